// Money, numbers and dates of the fiscal core.
#include "KxFrame.h"
#include "numbers.h"

#include <cstring>

namespace core {

// Seconds of the last time ParseTimeSec accepted, since its minute count has no room for them. A
// refused text leaves this unchanged, and the next accepted one overwrites it.
unsigned char Sec = 0;

namespace {

inline bool AtEnd(char c) { return c == 0 || c == kFieldSep; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsPoint(char c) { return c == '.' || c == ','; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}


// Signed fixed-point text: optional '-', digits, optional point, up to
// `decimals` decimals.  `limit` is the length rule: after each character the
// characters taken (sign and point included) plus, when `countMissing`, the
// decimals still missing may not pass limit (limit + 1 with the sign).  With
// `stopAtLast` the parse ends as soon as the last decimal has been read.
bool ParseSigned(const char* s, int decimals, int limit, bool countMissing, bool stopAtLast,
                 int64_t* out) {
  while (*s == ' ') ++s;
  bool neg = false;
  int taken = 0;
  if (*s == '-') {
    neg = true;
    ++s;
    ++taken;
  }
  const int lim = neg ? limit + 1 : limit;
  uint64_t v = 0;
  bool point = false;
  int dec = 0;
  bool done = false;
  for (; !AtEnd(*s); ++s) {
    char c = *s;
    if (IsPoint(c)) {
      if (point) return false;
      point = true;
    } else if (IsDigit(c)) {
      if (point) {
        if (dec >= decimals) return false;  // more decimals than the kind has
        ++dec;
      }
      v = v * 10 + (uint64_t)(c - '0');
    } else {
      return false;
    }
    ++taken;
    // Missing decimals are charged in advance: for ParseNumber3, 1234567 counts 7 + 3 = 10 and
    // passes, while an eighth digit makes 11 and is refused.
    if (taken + (countMissing ? decimals - dec : 0) > lim) return false;
    if (stopAtLast && point && dec == decimals) {
      done = true;
      break;
    }
  }
  (void)done;
  // Scales to the full number of decimals: 1.5 with four decimals has v = 15 and dec = 1, so three
  // more tens give 15000. With the callers' limit of 10 characters this stays far below the 64-bit
  // range.
  for (int i = dec; i < decimals; ++i) v *= 10;
  *out = neg ? -(int64_t)v : (int64_t)v;
  return true;
}

// Stops early at the end of the field, so 7 and 07 give the same value. An empty field gives 0
// with success, and characters after maxDigits are not looked at.
bool ParseDecN(const char* s, int maxDigits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < maxDigits && !AtEnd(s[i]); ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (uint32_t)(s[i] - '0');
  }
  *out = v;
  return true;
}

bool AllDigits(const char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (!IsDigit(s[i])) return false;
  return true;
}

inline int Two(const char* s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

bool LeapYear(int y) {
  if (y % 4000 == 0) return false;
  if (y % 400 == 0) return true;
  if (y % 100 == 0) return false;
  return y % 4 == 0;
}

// Writes v (unsigned) right-aligned into the scratch from the end, returns the
// first character.
char* Digits(char* end, uint64_t v) {
  *end = 0;
  char* p = end;
  do {
    *--p = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  return p;
}

int CopyOut(char* out, const char* from) {
  size_t n = strlen(from);
  memmove(out, from, n + 1);
  return (int)n;
}

}  // namespace

// Reads an unsigned amount into hundredths: 12.5 leaves v = 125 with one decimal, and the padding
// makes it 1250. Leading zeros are skipped so they don't use up the length. An empty field gives 0
// with success.
bool ParseMoney(const char* s, int64_t* value) {
  while (*s == ' ') ++s;
  while (*s == '0' && !IsPoint(s[1])) ++s;
  uint64_t v = 0;
  bool point = false;
  int dec = 0, taken = 0;
  for (; !AtEnd(*s); ++s) {
    char c = *s;
    if (IsPoint(c)) {
      if (point) return false;
      point = true;
    } else if (IsDigit(c)) {
      v = v * 10 + (uint64_t)(c - '0');
      if (point) ++dec;
    } else {
      return false;
    }
    ++taken;
    // Room for the two decimals is charged in advance: 12345678 counts 8 + 2 = 10 and passes, but
    // with a point only seven digits fit before it, as in 1234567.89.
    if (taken + (2 - dec) > 10) return false;
    if (dec == 2) break;
  }
  for (int i = dec; i < 2; ++i) v *= 10;
  *value = (int64_t)v;
  return true;
}

bool ParseQuantity(const char* s, int64_t* value) {
  int64_t v;
  if (!ParseSigned(s, 4, 10, false, false, &v)) return false;
  // The value is in ten-thousandths, and the length rule alone would let ten whole digits through:
  // 1234567 scales to 12345670000 and passes, 12345678 to 123456780000 and is refused.
  if (v > 99999999999LL || v < -99999999999LL) return false;
  *value = v;
  return true;
}

bool ParseNumber3(const char* s, int32_t* value) {
  int64_t v;
  if (!ParseSigned(s, 3, 10, true, true, &v)) return false;
  // Seven whole digits pass the length rule yet may not fit 32 bits: 9999999 becomes 9999999000,
  // above INT32_MAX, and is refused.
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *value = (int32_t)v;
  return true;
}

namespace {
// Up to maxDigits decimal digits into the low bits that T holds.
template <typename T>
bool ParseDecInto(const char* s, int maxDigits, T* value) {
  uint32_t v;
  if (!ParseDecN(s, maxDigits, &v)) return false;
  *value = (T)v;
  return true;
}
}  // namespace

bool ParseDec2(const char* s, unsigned char* value) { return ParseDecInto(s, 2, value); }
bool ParseDec3(const char* s, unsigned char* value) { return ParseDecInto(s, 3, value); }
bool ParseDec5(const char* s, unsigned short* value) { return ParseDecInto(s, 5, value); }

bool HexPairToByte(const char* s, unsigned char* value) {
  int h = HexValue(s[0]);
  if (h < 0) return false;
  int l = HexValue(s[1]);
  if (l < 0) return false;
  *value = (unsigned char)(h << 4 | l);
  return true;
}

bool ParseHexByte(const char* s, unsigned char* value) { return HexPairToByte(s, value); }

bool ParseHexWord(const char* s, unsigned short* value) {
  unsigned char lo, hi;
  // The low byte stands first in the text: 3412 gives lo = 0x34, hi = 0x12 and the word 0x1234.
  if (!HexPairToByte(s, &lo) || !HexPairToByte(s + 2, &hi)) return false;
  *value = (unsigned short)(lo | hi << 8);
  return true;
}

bool ParseHexDword(const char* s, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char b;
    if (!HexPairToByte(s + 2 * i, &b)) return false;
    v |= (uint32_t)b << (8 * i);
  }
  *value = v;
  return true;
}

bool CheckDate(int day, int month, int year2) {
  if (month < 1 || month > 12 || day < 1 || year2 < 0 || year2 > 99) return false;
  int year = year2 >= 96 ? 1900 + year2 : 2000 + year2;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = kDays[month - 1];
  if (month == 2 && LeapYear(year)) max = 29;
  return day <= max;
}

bool ParseDate(const char* s, unsigned short* date) {
  *date = 0xFFFF;
  // The length is checked first, so the digit test stays inside the field, and Two gets only
  // digits. A refused date leaves 0xFFFF in the result.
  if (FieldLength(s) != 6 || !AllDigits(s, 6)) return false;
  int d = Two(s), m = Two(s + 2), y = Two(s + 4);
  if (!CheckDate(d, m, y)) return false;
  // Packs the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1996 above them.
  // 150324 gives 15 + 3 * 32 + 28 * 512 = 14447.
  int off = y >= 96 ? y - 96 : y + 4;
  *date = (unsigned short)(d | m << 5 | off << 9);
  return true;
}

bool ParseTime(const char* s, unsigned short* minutes) {
  *minutes = 0xFFFF;
  if (FieldLength(s) != 4 || !AllDigits(s, 4)) return false;
  int h = Two(s), m = Two(s + 2);
  if (h > 23 || m > 59) return false;
  *minutes = (unsigned short)(h * 60 + m);
  return true;
}

bool ParseTimeSec(const char* s, unsigned short* minutes) {
  *minutes = 0xFFFF;
  if (FieldLength(s) != 6 || !AllDigits(s, 6)) return false;
  int h = Two(s), m = Two(s + 2), sec = Two(s + 4);
  if (h > 23 || m > 59 || sec > 59) return false;
  *minutes = (unsigned short)(h * 60 + m);
  Sec = (unsigned char)sec;
  return true;
}

// Counts days from 1 January 1900, which is day 0, and returns the low 16 bits. Years are taken to
// begin in March, so a leap day falls at the end of its year and shifts no month.
unsigned short DateToDays(unsigned short date) {
  int day = DateDay(date), m = DateMonth(date), y = DateYear(date);
  int mi;
  if (m <= 2) {
    mi = m + 9;
    --y;
  } else {
    mi = m - 3;
  }
  // For 1 March 2000 c is 100 and mi is 0, so the sum is 36525 + 1 + 0 + 0 + 58 = 36584.
  int c = y - 1900;
  uint32_t days = 0;
  if (c >= 100) days += 36525;
  days += (uint32_t)day;
  days += (uint32_t)(((c % 100) * 1461) / 4);
  days += (uint32_t)((mi * 153 + 2) / 5);
  days += 58;
  return (unsigned short)(days & 0xFFFF);
}

int PutHexByte(char* out, unsigned char v) {
  out[0] = kx::HexDigit(v >> 4);
  out[1] = kx::HexDigit(v);
  out[2] = 0;
  return 2;
}

int PutHexWord(char* out, unsigned short v) {
  PutHexByte(out, (unsigned char)(v & 0xFF));
  PutHexByte(out + 2, (unsigned char)(v >> 8));
  return 4;
}

int PutHexDword(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) PutHexByte(out + 2 * i, (unsigned char)(v >> (8 * i)));
  return 8;
}

int PutDec2(char* out, unsigned v) {
  v %= 100;
  out[0] = (char)('0' + v / 10);
  out[1] = (char)('0' + v % 10);
  out[2] = 0;
  return 2;
}

int PutDigits64(char* out, uint64_t v, int n) {
  if (n < 0) n = 0;
  if (n > 19) n = 19;
  // Fills from the right, padding with zeros and dropping high digits that don't fit: with n = 3,
  // 7 gives 007 and 12345 gives 345.
  for (int i = n - 1; i >= 0; --i) {
    out[i] = (char)('0' + v % 10);
    v /= 10;
  }
  out[n] = 0;
  return n;
}

int PutDigitsN(char* out, unsigned short v, int n) { return PutDigits64(out, v, n); }
int PutDec5(char* out, unsigned short v) { return PutDigitsN(out, v, 5); }

int UInt32ToText(char* out, uint32_t v) {
  char tmp[24];
  return CopyOut(out, Digits(tmp + 23, v));
}

int WordToText(char* out, unsigned short v) { return UInt32ToText(out, v); }

int UInt64ToText(char* out, int64_t v) {
  // Zero and negative values give an empty text, unlike UInt32ToText, which writes 0.
  if (v <= 0) {
    out[0] = 0;
    return 0;
  }
  char tmp[24];
  return CopyOut(out, Digits(tmp + 23, (uint64_t)v));
}

int DecimalToText(char* out, int64_t value, int n) {
  if (n < 0) n = 0;
  if (n > 18) n = 18;
  bool neg = value < 0;
  // Negating as unsigned keeps the lowest int64_t value defined, as it has no positive
  // counterpart.
  uint64_t v = neg ? 0 - (uint64_t)value : (uint64_t)value;
  char tmp[48];
  char* p = tmp + sizeof tmp - 1;
  *p = 0;
  char* fracEnd = p;
  // Cuts off n fraction digits, the lowest first. With n = 3, 1500 gives 500, trimmed to 5 and
  // written as 1.5, while 2000 loses its whole fraction and the point and gives 2.
  for (int i = 0; i < n; ++i) {
    *--p = (char)('0' + v % 10);
    v /= 10;
  }
  char* fracStart = p;
  // drop the trailing zeros of the fraction
  while (fracEnd > fracStart && fracEnd[-1] == '0') *--fracEnd = 0;
  if (n > 0) {
    if (fracEnd > fracStart) *--p = '.';
  }
  do {
    *--p = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  if (neg) *--p = '-';
  return CopyOut(out, p);
}

int Fixed3ToText(char* out, int32_t v) { return DecimalToText(out, v, 3); }

int MoneyToText(char* out, int64_t money) {
  bool neg = money < 0;
  uint64_t v = neg ? 0 - (uint64_t)money : (uint64_t)money;
  char tmp[32];
  char* p = tmp + sizeof tmp - 1;
  *p = 0;
  *--p = (char)('0' + v % 10);
  v /= 10;
  *--p = (char)('0' + v % 10);
  v /= 10;
  *--p = '.';
  do {
    *--p = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  if (neg) *--p = '-';
  return CopyOut(out, p);
}

int PutDateDigits(char* out, unsigned short date) {
  PutDec2(out, (unsigned)DateDay(date));
  PutDec2(out + 2, (unsigned)DateMonth(date));
  PutDec2(out + 4, (unsigned)(DateYear(date) % 100));
  return 6;
}

int PutDateText(char* out, unsigned short date) {
  PutDec2(out, (unsigned)DateDay(date));
  // The dot must follow the day, since PutDec2 has just put its closing zero in this place.
  out[2] = '.';
  PutDec2(out + 3, (unsigned)DateMonth(date));
  out[5] = '.';
  PutDigitsN(out + 6, (unsigned short)DateYear(date), 4);
  return 10;
}

int PutTimeDigits(char* out, unsigned short minutes) {
  PutDec2(out, (unsigned)(minutes / 60 % 100));
  PutDec2(out + 2, (unsigned)(minutes % 60));
  return 4;
}

int PutTimeText(char* out, unsigned short minutes) {
  PutDec2(out, (unsigned)(minutes / 60 % 100));
  out[2] = ':';
  PutDec2(out + 3, (unsigned)(minutes % 60));
  return 5;
}

int Log2Floor(uint32_t v) {
  if (v < 2) return 0;
  int n = 0;
  while (v >>= 1) ++n;
  return n;
}

unsigned char CharToCp866(unsigned char c) {
  // The input is CP1251, where the letters from А to п are one run; CP866 splits the alphabet
  // after п, so the rest needs another shift.
  if (c >= 0xC0 && c <= 0xEF) return (unsigned char)(c - 0x40);  // А..Я, а..п
  if (c >= 0xF0) return (unsigned char)(c - 0x10);                // р..я
  if (c == 0xA8) return 0xF0;                                     // Ё
  if (c == 0xB8) return 0xF1;                                     // ё
  return c;
}

unsigned short FieldFindChar(const char* s, char c) {
  for (unsigned i = 0; i < 1010; ++i) {
    char x = s[i];
    // The asked-for character is tested before the separators, so FieldLength can search for the
    // separator itself. A zero byte counts as found, and its index is returned.
    if (x == c || x == 0) return (unsigned short)i;
    if (x == kFrameEnd || x == kFieldSep) return 0xFFFF;
  }
  return 0xFFFF;
}

unsigned short FieldLength(const char* s) { return FieldFindChar(s, kFieldSep); }

unsigned short ItemTextLength(const char* s) {
  for (unsigned i = 0; i < 1010; ++i) {
    char x = s[i];
    if (x == '|' || x == kFieldSep || x == 0 || x == '<') return (unsigned short)i;
  }
  return 0xFFFF;
}

namespace {
int CopyN(char* dst, size_t size, const char* src, unsigned short n) {
  if (size == 0) return -1;
  // 0xFFFF marks a text without an end and must not be taken as a length. A text that doesn't fit
  // is refused whole, leaving dst empty, never cut.
  if (n == 0xFFFF || (size_t)n + 1 > size) {
    dst[0] = 0;
    return -1;
  }
  memmove(dst, src, n);
  dst[n] = 0;
  return n;
}
}  // namespace

int CopyField(char* dst, size_t size, const char* field) {
  return CopyN(dst, size, field, FieldLength(field));
}

int CopyItemText(char* dst, size_t size, const char* text) {
  return CopyN(dst, size, text, ItemTextLength(text));
}

int AppendField(char* dst, size_t size, const char* field) {
  size_t have = strnlen(dst, size);
  // A dst without a closing zero within size is refused; each refusal here leaves dst unchanged.
  if (have >= size) return -1;
  unsigned short n = FieldLength(field);
  if (n == 0xFFFF || have + n + 1 > size) return -1;
  memmove(dst + have, field, n);
  dst[have + n] = 0;
  return (int)(have + n);
}

bool FieldEquals(const char* text, const char* field) {
  unsigned short n = FieldLength(field);
  if (n == 0xFFFF || strlen(text) != n) return false;
  return memcmp(text, field, n) == 0;
}

// True when some character differs from c; an empty field, or one without an end, gives false.
bool FieldAllChar(const char* field, char c) {
  unsigned short n = FieldLength(field);
  if (n == 0xFFFF) return false;
  for (unsigned i = 0; i < n; ++i)
    if (field[i] != c) return true;
  return false;
}

bool TextAllChar(const char* text, char c) {
  for (; *text; ++text)
    if (*text != c) return true;
  return false;
}

bool FieldCenter(const char* text, char* buffer, int n, char fill) {
  int len = (int)strlen(text);
  if (n > 40 || n < 0 || len > n) return false;
  memset(buffer, fill, (size_t)n);
  // Centres on a 40-column line even when n is shorter, and on n only if that would overrun: 10
  // characters start at 15 for n = 30, but at 5 for n = 20.
  int pos = (40 - len) / 2;
  if (pos + len > n) pos = (n - len) / 2;
  memcpy(buffer + pos, text, (size_t)len);
  buffer[n] = 0;
  return true;
}

}  // namespace core
