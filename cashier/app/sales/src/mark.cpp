// Marking-code kinds and product codes.
#include "mark.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// Tells marking codes apart by length, character set and fixed positions, and turns a code into a
// hex product code. Mark_Classify gathers the class bit of each character into one mask and tests
// the known shapes against it. Mark_ProductCode classifies without the check digit, writes the
// kind as four hex digits and then appends the bytes that kind calls for. The appending helpers
// share one length cursor and report false on overflow, so a failure at any step ends in an empty
// result.
unsigned ClassOf(unsigned char c) {
  if (c >= '0' && c <= '9') return 1;
  if (c >= 'A' && c <= 'Z') return 2;
  if (c >= 'a' && c <= 'z') return 4;
  if (c == '-') return 8;
  if (strchr("%\"!&'()*+,.:;<=>?", c) && c) return 0x10;
  return 0x8000;
}

uint64_t Number(const char* s, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (unsigned)(s[i] - '0');
  return v;
}

bool AllDigits(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Appends printf output; false when it does not fit.
bool Put(char* out, size_t size, size_t& len, const char* text) {
  size_t n = strlen(text);
  if (len + n + 1 > size) return false;
  memcpy(out + len, text, n + 1);
  len += n;
  return true;
}

bool Hex(char* out, size_t size, size_t& len, const char* s, size_t n, bool lower = false) {
  for (size_t i = 0; i < n; ++i) {
    char b[4];
    snprintf(b, sizeof b, lower ? "%2.2x" : "%2.2X", (unsigned char)s[i]);
    if (!Put(out, size, len, b)) return false;
  }
  return true;
}

// Fixed width of 12 hex digits: the 14 decimal digits passed at most stay below 2^48, so the
// number never needs more. 255 gives 0000000000FF.
bool Num12(char* out, size_t size, size_t& len, uint64_t v) {
  char b[24];
  snprintf(b, sizeof b, "%012llX", (unsigned long long)v);
  return Put(out, size, len, b);
}

}  // namespace

// The weights 3, 1, 3... run leftwards from the digit before the last. For 12345670 the sum is
// 21+6+15+4+9+2+3 = 60, so the last digit must be 0. A text shorter than count is refused before
// its digits are read.
int Mark_CheckDigit(const char* digits, unsigned count) {
  if (!digits || count < 2 || strnlen(digits, count) < count || !AllDigits(digits, count)) return -1;
  unsigned s = 0, w = 3;
  for (int i = (int)count - 2; i >= 0; --i) {
    s += (unsigned)(digits[i] - '0') * w;
    w = w == 3 ? 1 : 3;
  }
  s %= 10;
  unsigned want = s ? 10 - s : 0;
  return (unsigned)(digits[count - 1] - '0') == want ? 0 : -1;
}

unsigned Mark_Classify(const char* text, int check) {
  if (!text) return 0;
  size_t n = strlen(text);
  unsigned classes = 0;
  for (size_t i = 0; i < n; ++i) classes |= ClassOf((unsigned char)text[i]);
  // Only digits were met when the mask is exactly 1. A code of these lengths with a wrong check
  // digit passes no later test and ends as 0.
  if (n && classes == 1 && (!check || Mark_CheckDigit(text, (unsigned)n) == 0)) {
    if (n == 8) return MARK_EAN8;
    if (n == 13) return MARK_EAN13;
    if (n == 14) return MARK_ITF14;
  }
  // 11 is the digit, capital and hyphen bits together, so one character of another class rules
  // this kind out.
  if (n == 21 && (classes & ~11u) == 0 && text[2] == '-' && text[9] == '-') return MARK_FUR;
  if ((classes & ~3u) == 0 && n) {
    if (n == 68) return MARK_EGAIS2;
    if (n == 150) return MARK_EGAIS3;
  }
  if (!(classes & 0x8000) && n == 29 && (!check || Mark_CheckDigit(text, 14) == 0)) return MARK_GS1;
  // Guards the reads of text[16] and text[17] below.
  if (n <= 17) return 0;
  if (text[0] == '0' && text[1] == '1' && text[16] == '2' && text[17] == '1' &&
      (!check || Mark_CheckDigit(text + 2, 14) == 0))
    return MARK_GS1;
  return 0;
}

unsigned Mark_ClassifyChecked(const char* text) { return Mark_Classify(text, 1); }

// Appends at most count characters of text as hex pairs after what target holds; when they do not
// fit, target is cut back to its former text.
int Mark_HexAppend(const char* text, char* target, size_t size, unsigned count) {
  if (!text || !target || size == 0) return -1;
  size_t len = strnlen(target, size);
  if (len >= size) return -1;
  size_t start = len;
  size_t n = strnlen(text, count);
  if (!Hex(target, size, len, text, n)) {
    target[start] = 0;
    return -1;
  }
  return 0;
}

// Returns the length written, 0 with an empty out for a null or empty code, or -1 with out
// emptied.
int Mark_ProductCode(const char* code, char* out, size_t size) {
  if (!out || size == 0) return -1;
  out[0] = 0;
  if (!code || !code[0]) return 0;
  size_t n = strlen(code), len = 0;
  unsigned kind = Mark_Classify(code, 0);
  char head[8];
  snprintf(head, sizeof head, "%4.4X", kind);
  bool ok = Put(out, size, len, head);
  switch (kind) {
    case 0:
      ok = ok && Hex(out, size, len, code, n < 30 ? n : 30);
      break;
    case MARK_EAN8:
    case MARK_EAN13:
    case MARK_ITF14:
      ok = ok && Num12(out, size, len, Number(code, n));
      break;
    case MARK_GS1:
      if (n == 29) {
        // The digits are tested here because the classification ran without the check digit and
        // lets letters through in the first 14 places.
        ok = ok && AllDigits(code, 14) && Num12(out, size, len, Number(code, 14)) &&
             Hex(out, size, len, code + 14, 11) && Put(out, size, len, "2020");
      } else {
        ok = ok && AllDigits(code + 2, 14) && Num12(out, size, len, Number(code + 2, 14));
        // The serial: from the 19th character, at most 13, up to a separator.
        size_t k = 0;
        // Control characters end the serial, and so do the two spelled-out forms of the separator.
        for (size_t i = 18; ok && i < n && k < 13; ++i, ++k) {
          if ((unsigned char)code[i] <= 31 || strncmp(code + i, "{GS}", 4) == 0 ||
              strncmp(code + i, "\\u001d", 6) == 0)
            break;
          ok = Hex(out, size, len, code + i, 1);
        }
        // The price element 8005, only where an element starts (after a
        // separator), its digits bounded by the output.
        for (size_t i = 1; ok && i + 4 <= n; ++i) {
          bool start = (unsigned char)code[i - 1] == 0x1d || (i >= 4 && strncmp(code + i - 4, "{GS}", 4) == 0) ||
                       (i >= 6 && strncmp(code + i - 6, "\\u001d", 6) == 0);
          if (!start || strncmp(code + i, "8005", 4) != 0) continue;
          for (size_t j = i + 4; ok && j < n && code[j] >= '0' && code[j] <= '9'; ++j)
            ok = Hex(out, size, len, code + j, 1, true);
          break;
        }
      }
      break;
    case MARK_FUR:
      ok = ok && Hex(out, size, len, code, 21);
      break;
    case MARK_EGAIS2:
      // The length of 68 was settled by the classification, so characters 9 to 31 exist.
      ok = ok && Hex(out, size, len, code + 8, 23);
      break;
    case MARK_EGAIS3:
      ok = ok && Hex(out, size, len, code, 14);
      break;
  }
  if (!ok) {
    out[0] = 0;
    return -1;
  }
  return (int)len;
}
