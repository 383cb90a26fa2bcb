// Money, quantities, rates, dates and times of the fiscal core, and the small
// parsers and formatters that work on field texts.
//
// Field texts lie inside the receive ring and end at FS (0x1C); other texts end
// at NUL.  Every parser stops at either.  Parsers return true on success and
// write their result through the out-argument (left unchanged on failure,
// except for the date and time parsers, which write 0xFFFF).  Formatters write
// a NUL-ended text into `out` and return its length; `out` must hold the
// longest text of the formatter (21 bytes is always enough).
#pragma once

#include <cstddef>
#include <cstdint>

#include "KxFrame.h"

namespace core {

// Field separators of the fiscal command protocol.
constexpr char kFieldSep = (char)kx::FS;
constexpr char kFrameEnd = (char)kx::ETX;

// Seconds of the last time parsed by ParseTimeSec.
extern unsigned char Sec;

// ---- parsers --------------------------------------------------------------
// Money in hundredths: digits with an optional ',' or '.'; at most 8 integer
// digits without a point, 7 with one; a third decimal is not read; no sign.
bool ParseMoney(const char* text, int64_t* value);
// Quantity in ten-thousandths: optional '-', up to four decimals, at most
// 99,999,999,999 in magnitude.
bool ParseQuantity(const char* text, int64_t* value);
// Thousandths value (rates, three-decimal numbers): optional '-', up to three
// decimals, must fit in 32 bits.
bool ParseNumber3(const char* text, int32_t* value);
// 1-2, 1-3, 1-5 decimal digits (empty gives 0); the value modulo 256 / 65536.
bool ParseDec2(const char* text, unsigned char* value);
bool ParseDec3(const char* text, unsigned char* value);
bool ParseDec5(const char* text, unsigned short* value);
// Two hex digits (either case).
bool HexPairToByte(const char* text, unsigned char* value);
bool ParseHexByte(const char* text, unsigned char* value);
// Four / eight hex digits, low byte first ("3412" is 0x1234).
bool ParseHexWord(const char* text, unsigned short* value);
bool ParseHexDword(const char* text, uint32_t* value);
// DDMMYY (field of exactly 6 digits, a valid date): the packed date word.
bool ParseDate(const char* text, unsigned short* date);
// HHMM (exactly 4 digits): minutes since midnight.
bool ParseTime(const char* text, unsigned short* minutes);
// HHMMSS (exactly 6 digits): minutes since midnight; the seconds go to Sec.
bool ParseTimeSec(const char* text, unsigned short* minutes);
// A valid date of a two-digit year (96..99: 1996..1999, 00..95: 2000..2095).
bool CheckDate(int day, int month, int year2);

// ---- packed dates ---------------------------------------------------------
// day | month << 5 | (year - 1996) << 9
inline unsigned short PackDate(int day, int month, int year) {
  return (unsigned short)((day & 31) | ((month & 15) << 5) | (((year - 1996) & 127) << 9));
}
inline int DateDay(unsigned short d) { return d & 31; }
inline int DateMonth(unsigned short d) { return (d >> 5) & 15; }
inline int DateYear(unsigned short d) { return 1996 + (d >> 9); }
// Days since 1 January 1900, modulo 65536.
unsigned short DateToDays(unsigned short date);

// ---- formatters -----------------------------------------------------------
int PutHexByte(char* out, unsigned char value);         // "0A"
int PutHexWord(char* out, unsigned short value);        // low byte first
int PutHexDword(char* out, uint32_t value);             // lowest byte first
int PutDec2(char* out, unsigned value);                 // two digits, 0..99
int PutDigitsN(char* out, unsigned short value, int n); // n digits, leading zeros
int PutDec5(char* out, unsigned short value);           // PutDigitsN(.., 5)
int PutDigits64(char* out, uint64_t value, int n);      // n lowest digits (n <= 19)
int WordToText(char* out, unsigned short value);        // "0" for 0
int UInt32ToText(char* out, uint32_t value);            // "0" for 0
int UInt64ToText(char* out, int64_t value);             // "" for 0 or below
int MoneyToText(char* out, int64_t money);              // -0.05, 0.00, 123.45
int Fixed3ToText(char* out, int32_t value);             // 10.5, 0, -1.5
int DecimalToText(char* out, int64_t value, int decimals);
int PutDateDigits(char* out, unsigned short date);      // DDMMYY
int PutDateText(char* out, unsigned short date);        // DD.MM.YYYY
int PutTimeDigits(char* out, unsigned short minutes);   // HHMM
int PutTimeText(char* out, unsigned short minutes);     // HH:MM
// floor(log2(v)) for v >= 2, else 0.
int Log2Floor(uint32_t value);
// CP1251 Cyrillic letters (А..я, Ё, ё) to CP866; other bytes unchanged.
unsigned char CharToCp866(unsigned char c);

// ---- fields and texts -----------------------------------------------------
// Index of the first c or NUL; 0xFFFF when ETX or FS comes first (FS counts as
// found when c is FS) or when none is found within 1010 characters.
unsigned short FieldFindChar(const char* text, char c);
// Length up to FS or NUL; 0xFFFF when ETX comes first.
unsigned short FieldLength(const char* text);
// Index of the first '|', FS, NUL or '<'; 0xFFFF when none within 1010.
unsigned short ItemTextLength(const char* text);
// Copy a field / an item text into dst (size bytes with the NUL) and end it
// with NUL; the copied length, or -1 when the field has no end or does not
// fit (dst then holds an empty text).
int CopyField(char* dst, size_t size, const char* field);
int CopyItemText(char* dst, size_t size, const char* text);
// Append a field to the NUL-ended text in dst (size bytes in all); the new
// length, or -1 when it does not fit (dst unchanged).
int AppendField(char* dst, size_t size, const char* field);
// True when the field (FS-ended) equals the NUL-ended text.
bool FieldEquals(const char* text, const char* field);
// True when the field / text holds a character other than c (an empty one
// counts as made only of c).
bool FieldAllChar(const char* field, char c);
bool TextAllChar(const char* text, char c);
// Fills n bytes of buffer with fill and centres text on a 40-column line
// (from position (40 - length) / 2, moved left when the text would pass n);
// a NUL follows the n bytes (buffer of n + 1).  False when n is above 40 or
// the text is longer than n (the caller then refuses with error 165, sub 6).
bool FieldCenter(const char* text, char* buffer, int n, char fill);
// a = a + b, wrapping.
inline void MoneyAdd(int64_t* a, int64_t b) { *a = (int64_t)((uint64_t)*a + (uint64_t)b); }

}  // namespace core
