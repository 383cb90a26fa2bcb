// Decimal money and quantity strings.
//
// Amounts, prices, quantities, discounts and percentages travel as decimal
// texts: an optional leading '-', digits, at most one '.', digits ("12.50",
// "-0.05", "3", ".5", "1.000").  The functions below compute on those texts
// with signed 64-bit fixed-point arithmetic (no overflow checks: the amounts
// of a register stay far below the range; an overflow wraps).
//
//   digit value  every '0'..'9' of the text read as one integer; any other
//                character is skipped; negative when the text starts with '-'
//   scale        characters after the last '.' (0 without a point, or when
//                the text ends with the point)
//
// Results are printed as a signed integer and given their scale by the
// point-insertion rule: behind the sign, '0's are put in front until at least
// scale + 1 digits stand there, and a '.' goes before the last scale digits
// (5 at scale 2 is "0.05").  Malformed texts give numbers, never errors.
//
// Every output takes its buffer size.  A result that does not fit leaves the
// empty text in the buffer (when it has a byte at all) and the call returns
// -1; otherwise the length of the result.  An output may be one of the inputs.
// Null inputs are read as the empty text.  Both programs link this room; it
// holds no state.
#pragma once

#include <stddef.h>
#include <stdint.h>

// 1 when a holds only '0' and '.' (the empty text too); "-0.00" gives 0.
int Dec_IsZero(const char* a);
// The digit value of a.
int64_t Dec_ToInt64(const char* a);
// Characters after the first '.'; 0 without one.
int Dec_FracLen(const char* a);
// Removes every non-digit in place, up to the terminator or the first byte of
// 0x80 or above (which stays, with everything behind it).  Returns a.
char* Dec_DigitsOnly(char* a);
// -1, 0, 1 comparing the numbers with their scales aligned.
int Dec_Compare(const char* a, const char* b);
// a + b, a - b at the larger scale.
int Dec_Add(const char* a, const char* b, char* out, size_t size);
int Dec_Sub(const char* a, const char* b, char* out, size_t size);
// Remainder of a / b at the larger scale with the sign of a (truncating
// division).  A zero divisor gives zero at that scale.
int Dec_Mod(const char* a, const char* b, char* out, size_t size);
// a x b exactly, at the sum of both scales.
int Dec_Mul(const char* a, const char* b, char* out, size_t size);
// amount x percent / 100 at the amount's scale: rounded half up at the
// division by 100, then once more for each fraction digit of the percent.
int Dec_Percent(const char* amount, const char* percent, char* out, size_t size);
int Dec_Percent2(const char* amount, const char* percent, char* out, size_t size);
// Digit value of a minus that of b, as a plain integer ("1.5" - "1" = "14").
int Dec_SubRaw(const char* a, const char* b, char* out, size_t size);
// Gives a (a buffer of size bytes) exactly n fraction digits: pads with
// zeros, or rounds half away from zero.  With n = 0 the result ends with the
// point ("12.5" -> "13.", ".5" -> "1.").  0, or -1 when the result does not
// fit (a is then unchanged).
int Dec_SetScale(char* a, size_t size, unsigned n);
// Tax contained in the amount at two places: codes 2 and 4 the 10/110 share,
// codes 3 and 5 the 20/120 share, any other code the amount itself.
int Dec_VatAmount(unsigned char code, const char* amount, char* out, size_t size);
// Puts a '.' before the last n characters of s (a buffer of size bytes),
// first prefixing '0's until s is at least n + 1 long.  Returns s, or null
// when the result does not fit (s is then unchanged).
char* Dec_InsertPoint(char* s, size_t size, unsigned n);
// Removes the first '.' of s in place; returns s.
char* StrDropPoint(char* s);

// Members with no caller in the application.
int Dec_IsHexDigit(int c);
// Cuts the last n characters (n not 0 and shorter than the text after its
// sign) and rounds the last kept digit up when the first cut one is '5' or
// above; a carry passes over the point.  Returns a.
char* Dec_Round(char* a, size_t size, unsigned n);
// The last n digits become '0', rounding the digits in front half up; fewer
// than n digits give zero.  The point keeps its place.  Returns a.
char* Dec_RoundPlace(char* a, size_t size, unsigned n);
// -1, 0, 1 of the digit values, scales not aligned.
int Dec_CompareRaw(const char* a, const char* b);
// Sum, truncated quotient and remainder of the digit values, no point (a zero
// divisor gives "0").
int Dec_AddRaw(const char* a, const char* b, char* out, size_t size);
int Dec_DivRaw(const char* a, const char* b, char* out, size_t size);
int Dec_ModRaw(const char* a, const char* b, char* out, size_t size);
// b as a percentage of a with n fraction digits, the last rounded half up
// (a zero a gives zero).
int Dec_Ratio(const char* a, const char* b, char* out, size_t size, unsigned n);
// Removes leading '0's while the text is longer than one character.
char* StrTrimZeros(char* s);
