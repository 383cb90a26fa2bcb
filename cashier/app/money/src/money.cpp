// Decimal strings: digit values, scales and the point-insertion rule.
#include "money.h"

#include <string.h>

#include <string>

namespace {

const char* nz(const char* s) { return s ? s : ""; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digit value with 64-bit wrap-around (done unsigned, so it is defined).
int64_t digit_value(const char* s) {
  s = nz(s);
  uint64_t v = 0;
  size_t len = strlen(s);
  // Grows only when a digit is met, so skipped characters leave no gap: "12.50" gives 0 + 5 x 10 +
  // 2 x 100 + 1 x 1000 = 1250.
  uint64_t place = 1;
  for (size_t i = len; i-- > 0;) {
    if (is_digit(s[i])) {
      v += place * (uint64_t)(s[i] - '0');
      place *= 10;
    }
  }
  if (s[0] == '-') v = 0 - v;
  return (int64_t)v;
}

// Measures from the last point, while Dec_FracLen measures from the first: "1.2.3" gives 1 here
// and 3 there.
unsigned scale_of(const char* s) {
  s = nz(s);
  const char* p = strrchr(s, '.');
  return p ? (unsigned)strlen(p + 1) : 0;
}

// The three helpers work in uint64_t, where overflow wraps by definition; the same overflow on
// int64_t would be undefined behaviour.
int64_t wrap_mul(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
int64_t wrap_add(int64_t a, int64_t b) { return (int64_t)((uint64_t)a + (uint64_t)b); }
int64_t wrap_sub(int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); }

// The result wraps from n = 19 on and is 0 from n = 64, because 10^64 contains the factor 2^64.
int64_t pow10(unsigned n) {
  int64_t p = 1;
  for (unsigned i = 0; i < n; ++i) p = wrap_mul(p, 10);
  return p;
}

// Truncating division and remainder that stay defined for every operand.
int64_t div_t0(int64_t a, int64_t b) {
  if (b == 0) return 0;
  // The lowest int64_t divided by -1 has no int64_t result, so this divisor goes through the
  // wrapping negation.
  if (b == -1) return wrap_sub(0, a);
  return a / b;
}
int64_t mod_t0(int64_t a, int64_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// The point-insertion rule on a printed integer.
std::string with_point(std::string digits, unsigned scale) {
  // No point is added at scale 0, unlike Dec_InsertPoint, which then leaves one at the end.
  if (scale == 0) return digits;
  std::string sign;
  // The sign is set aside so that the padding lands behind it: -5 at scale 2 goes "5", "005",
  // "0.05", "-0.05".
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  if (digits.size() < scale + 1) digits.insert(0, scale + 1 - digits.size(), '0');
  digits.insert(digits.size() - scale, ".");
  return sign + digits;
}

std::string print(int64_t v, unsigned scale) { return with_point(std::to_string(v), scale); }

// The result is complete in r before out is written, which is why out may be one of the inputs.
int put(const std::string& r, char* out, size_t size) {
  if (!out || size == 0) return -1;
  if (r.size() + 1 > size) {
    out[0] = 0;
    return -1;
  }
  memcpy(out, r.c_str(), r.size() + 1);
  return (int)r.size();
}

// Both operands at the larger scale.
struct Aligned {
  int64_t a, b;
  unsigned scale;
};
// Brings "1.5" and "0.25" to 150 and 25 at scale 2. The operand with fewer places is multiplied
// up, never the other divided down, so no digit is rounded away.
Aligned align(const char* a, const char* b) {
  unsigned sa = scale_of(a), sb = scale_of(b);
  unsigned s = sa > sb ? sa : sb;
  return {wrap_mul(digit_value(a), pow10(s - sa)), wrap_mul(digit_value(b), pow10(s - sb)), s};
}

// Adds one unit to the digit at index last of s, walking to the front over
// the carries; characters that are not digits are passed over.  When the
// walk leaves the text at its front, '1' is put at from.
void carry(std::string& s, size_t from, size_t last_plus_one) {
  // The end is exclusive, so an empty range needs no case of its own: the loop is skipped and the
  // '1' is inserted.
  size_t i = last_plus_one;
  while (i > from) {
    --i;
    char c = s[i];
    if (!is_digit(c)) continue;
    if (c != '9') {
      s[i] = (char)(c + 1);
      return;
    }
    s[i] = '0';
  }
  s.insert(from, "1");
}

// Compares rather than subtracts, since a difference could overflow.
int cmp(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int Dec_IsZero(const char* a) {
  for (const char* p = nz(a); *p; ++p)
    if (*p != '0' && *p != '.') return 0;
  return 1;
}

int64_t Dec_ToInt64(const char* a) { return digit_value(a); }

int Dec_FracLen(const char* a) {
  if (!a) return 0;
  const char* p = strchr(a, '.');
  return p ? (int)strlen(p + 1) : 0;
}

char* Dec_DigitsOnly(char* a) {
  if (!a) return a;
  char* w = a;
  char* r = a;
  // The cast matters where char is signed: a byte of 0x80 or above would be negative there and
  // pass the test.
  for (; *r && (unsigned char)*r < 0x80; ++r)
    if (is_digit(*r)) *w++ = *r;
  // r stands at the terminator or at the high byte that stopped the loop; either way the rest
  // moves down together with its terminator.
  if (w != r) memmove(w, r, strlen(r) + 1);
  return a;
}

int Dec_Compare(const char* a, const char* b) {
  Aligned v = align(a, b);
  return cmp(v.a, v.b);
}

int Dec_Add(const char* a, const char* b, char* out, size_t size) {
  Aligned v = align(a, b);
  return put(print(wrap_add(v.a, v.b), v.scale), out, size);
}

int Dec_Sub(const char* a, const char* b, char* out, size_t size) {
  Aligned v = align(a, b);
  return put(print(wrap_sub(v.a, v.b), v.scale), out, size);
}

int Dec_Mod(const char* a, const char* b, char* out, size_t size) {
  Aligned v = align(a, b);
  return put(print(mod_t0(v.a, v.b), v.scale), out, size);
}

int Dec_Mul(const char* a, const char* b, char* out, size_t size) {
  return put(print(wrap_mul(digit_value(a), digit_value(b)), scale_of(a) + scale_of(b)), out, size);
}

int Dec_Percent(const char* amount, const char* percent, char* out, size_t size) {
  int64_t z = wrap_mul(digit_value(amount), digit_value(percent));
  int64_t t = z / 100;
  if (z % 100 > 49) t = wrap_add(t, 1);
  // Each step rounds the already rounded value. "10" at "14.5": 10 x 145 = 1450, by 100 gives 15,
  // by 10 gives 2, where one rounding of 1.45 would give 1.
  for (unsigned i = scale_of(percent); i > 0; --i) {
    int64_t r = t % 10;
    t /= 10;
    if (r > 4) t = wrap_add(t, 1);
  }
  return put(print(t, scale_of(amount)), out, size);
}

int Dec_Percent2(const char* amount, const char* percent, char* out, size_t size) {
  return Dec_Percent(amount, percent, out, size);
}

int Dec_SubRaw(const char* a, const char* b, char* out, size_t size) {
  return put(std::to_string(wrap_sub(digit_value(a), digit_value(b))), out, size);
}

int Dec_SetScale(char* a, size_t size, unsigned n) {
  if (!a) return -1;
  std::string s = a;
  unsigned sc = scale_of(a);
  // A matching scale leaves the text as it is, so at n = 0 "7" gets no point and "5." keeps its
  // own.
  if (sc == n) return 0;
  if (sc < n) {
    // "5." has scale 0 too; the check on the last character keeps it from getting a second point.
    if (sc == 0 && (s.empty() || s.back() != '.')) s += '.';
    s.append(n - sc, '0');
  } else {
    size_t from = (!s.empty() && s[0] == '-') ? 1 : 0;
    size_t dot = s.rfind('.');
    // A scale above n implies a point, so dot is valid. Without the point, the digits to drop are
    // simply the last ones: "99.999" to 2 goes 99999, 9999, 10000, "100.00".
    s.erase(dot, 1);
    size_t drop = sc - n;
    char first_dropped = s[s.size() - drop];
    s.resize(s.size() - drop);
    if (first_dropped >= '5' && first_dropped <= '9') carry(s, from, s.size());
    // Counted from the end, so a digit the carry put in front does not shift the point.
    s.insert(s.size() - n, ".");
  }
  if (s.size() + 1 > size) return -1;
  memcpy(a, s.c_str(), s.size() + 1);
  return 0;
}

int Dec_VatAmount(unsigned char code, const char* amount, char* out, size_t size) {
  std::string buf = nz(amount);
  // Room for the most Dec_SetScale can add: a point, two zeros and the terminator.
  buf.resize(buf.size() + 4);
  if (Dec_SetScale(buf.data(), buf.size(), 2) != 0) {
    put("", out, size);
    return -1;
  }
  // Cuts off the spare bytes; the last branch hands buf to put, which goes by its size and not by
  // the terminator.
  buf.resize(strlen(buf.c_str()));
  int64_t x = digit_value(buf.c_str());
  // The shares are 1/11 and 1/6 of the amount. One extra digit is kept for rounding: "1.00" with
  // code 2 gives 1000 / 11 = 90, then (90 + 5) / 10 = 9, so "0.09".
  int64_t t;
  if (code == 2 || code == 4)
    t = (wrap_mul(x, 10) / 11 + 5) / 10;
  else if (code == 3 || code == 5)
    t = (wrap_mul(x, 10) / 6 + 5) / 10;
  else
    return put(buf, out, size);
  return put(print(t, 2), out, size);
}

char* Dec_InsertPoint(char* s, size_t size, unsigned n) {
  if (!s) return nullptr;
  std::string r = s;
  // Counts every character, a '-' included, and pads at the very front; with_point is the one that
  // handles a sign.
  if (r.size() < n + 1) r.insert(0, n + 1 - r.size(), '0');
  r.insert(r.size() - n, ".");
  if (r.size() + 1 > size) return nullptr;
  memcpy(s, r.c_str(), r.size() + 1);
  return s;
}

char* StrDropPoint(char* s) {
  if (!s) return s;
  char* p = strchr(s, '.');
  if (p) memmove(p, p + 1, strlen(p + 1) + 1);
  return s;
}

int Dec_IsHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

char* Dec_Round(char* a, size_t size, unsigned n) {
  if (!a || n == 0) return a;
  std::string s = a;
  size_t from = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (n >= s.size() - from) return a;
  // n counts the point as a character: "19.95" cut by 2 leaves "19.", and the cut '9' carries over
  // the point to "20.".
  char first_cut = s[s.size() - n];
  s.resize(s.size() - n);
  if (first_cut >= '5' && first_cut <= '9') carry(s, from, s.size());
  if (s.size() + 1 > size) return a;
  memcpy(a, s.c_str(), s.size() + 1);
  return a;
}

char* Dec_RoundPlace(char* a, size_t size, unsigned n) {
  if (!a || n == 0) return a;
  std::string s = a;
  bool had_point = strchr(a, '.') != nullptr;
  unsigned sc = scale_of(a);
  size_t from = (!s.empty() && s[0] == '-') ? 1 : 0;
  size_t dot = s.rfind('.');
  // With the point out, n counts digits only; sc puts it back at the same distance from the end.
  if (dot != std::string::npos) s.erase(dot, 1);
  size_t digits = s.size() - from;
  if (digits < n) {
    for (size_t i = from; i < s.size(); ++i) s[i] = '0';
  } else {
    // "12.56" with n = 2: the top digit of 56 is '5', so 1200 becomes 1300 and prints "13.00".
    // When n equals the digit count, the carry puts a '1' in front: "56" gives "100".
    char top = s[s.size() - n];
    for (size_t i = s.size() - n; i < s.size(); ++i) s[i] = '0';
    if (top >= '5' && top <= '9') carry(s, from, s.size() - n);
  }
  if (had_point) s.insert(s.size() - sc, ".");
  // A carry can make the text one character longer; if that does not fit, a keeps its old value.
  if (s.size() + 1 > size) return a;
  memcpy(a, s.c_str(), s.size() + 1);
  return a;
}

int Dec_CompareRaw(const char* a, const char* b) { return cmp(digit_value(a), digit_value(b)); }

int Dec_AddRaw(const char* a, const char* b, char* out, size_t size) {
  return put(std::to_string(wrap_add(digit_value(a), digit_value(b))), out, size);
}

int Dec_DivRaw(const char* a, const char* b, char* out, size_t size) {
  return put(std::to_string(div_t0(digit_value(a), digit_value(b))), out, size);
}

int Dec_ModRaw(const char* a, const char* b, char* out, size_t size) {
  return put(std::to_string(mod_t0(digit_value(a), digit_value(b))), out, size);
}

int Dec_Ratio(const char* a, const char* b, char* out, size_t size, unsigned n) {
  Aligned v = align(a, b);
  // The factor 1000 is 100 for the percentage and 10 for a spare digit that decides the rounding:
  // 1 of 3 with n = 1 gives 10000 / 3 = 3333, then 333 and "33.3".
  int64_t q = div_t0(wrap_mul(wrap_mul(v.b, 1000), pow10(n)), v.a);
  int64_t r = q % 10;
  q /= 10;
  if (r > 4) q = wrap_add(q, 1);
  return put(print(q, n), out, size);
}

char* StrTrimZeros(char* s) {
  if (!s) return s;
  size_t len = strlen(s), i = 0;
  while (len - i > 1 && s[i] == '0') ++i;
  if (i) memmove(s, s + i, len - i + 1);
  return s;
}
