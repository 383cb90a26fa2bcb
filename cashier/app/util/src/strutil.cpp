// Bounded string helpers.
#include "strutil.h"

#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <errno.h>

namespace {

const char* nz(const char* s) { return s ? s : ""; }

// Lower case of an ASCII or CP1251 letter.
unsigned char fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return (unsigned char)(c + 32);
  // In CP1251 the capitals 0xC0 to 0xDF lie 32 below their small letters; the pair 0xA8 and 0xB8
  // lies outside that block and is handled next.
  if (c >= 0xC0 && c <= 0xDF) return (unsigned char)(c + 32);
  if (c == 0xA8) return 0xB8;
  return c;
}

}  // namespace

size_t StrLenSafe(const char* s) { return s ? strlen(s) : 0; }

int StrIsSet(const char* s) { return s && *s ? 1 : 0; }

char* StrTrim(char* s) {
  if (!s) return s;
  size_t len = strlen(s), b = 0;
  while (b < len && (unsigned char)s[b] >= 1 && (unsigned char)s[b] <= 32) ++b;
  while (len > b && (unsigned char)s[len - 1] >= 1 && (unsigned char)s[len - 1] <= 32) --len;
  // Source and target overlap, hence memmove. "  ab " has b = 2 and len = 4 here, so two
  // characters move to the front. A text of blanks only has b == len and becomes empty.
  memmove(s, s + b, len - b);
  s[len - b] = 0;
  return s;
}

char* StrTrimRight(char* s) {
  if (!s) return s;
  size_t len = strlen(s);
  while (len > 0 && s[len - 1] == ' ') s[--len] = 0;
  return s;
}

int StrCompareNoCase(const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)nz(a);
  const unsigned char* q = (const unsigned char*)nz(b);
  for (;; ++p, ++q) {
    int d = fold(*p) - fold(*q);
    // If one text ends first, its 0 differs from the other's character and d is not 0, so neither
    // pointer runs past its terminator.
    if (d || !*p) return d;
  }
}

int SafeSnprintf(char* dst, size_t size, const char* fmt, ...) {
  if (!dst || size == 0 || !fmt) return -1;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(dst, size, fmt, ap);
  va_end(ap);
  dst[size - 1] = 0;
  if (n < 0) dst[0] = 0;
  // When the text was cut, n is size or more; callers can detect truncation by that.
  return n;
}

char* SafeStrncat(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  // size is the whole buffer, not the room left as in strncat. A dst with no terminator inside it
  // is cut to size - 1 characters.
  size_t len = strnlen(dst, size);
  if (len >= size) {
    dst[size - 1] = 0;
    return dst;
  }
  size_t add = StrLenSafe(src);
  // With size 8, "abcde" plus "xyz" leaves room for 2 and gives "abcdexy".
  if (add > size - 1 - len) add = size - 1 - len;
  memcpy(dst + len, nz(src), add);
  dst[len + add] = 0;
  return dst;
}

char* SafeStrncpy(char* dst, const char* src, size_t size) {
  if (!dst || size == 0) return dst;
  // Looks at no more than size - 1 characters, so src needs no terminator beyond them; memmove
  // then allows src to overlap dst.
  size_t n = strnlen(nz(src), size - 1);
  memmove(dst, nz(src), n);
  dst[n] = 0;
  return dst;
}

const char* ErrorCodeText(int code) {
  // The next call on the same thread overwrites the text, so two results cannot be used in one
  // expression.
  static thread_local char buf[32];
  snprintf(buf, sizeof buf, "ERROR: %d", code);
  return buf;
}

int ReadLine(int fd, char* buf, size_t n) {
  if (!buf || n < 2) return 0;
  size_t len = 0;
  bool any = false;
  for (;;) {
    char c;
    // Reading one byte at a time takes nothing beyond the newline, so the next call on fd starts
    // at the next line.
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // Set for every byte read, even a dropped one: an empty line returns 1, while end of file
    // before any byte returns 0. A last line without '\n' is still delivered.
    any = true;
    if (c == '\n') break;
    if (c == '\r') continue;
    if (len < n - 1) buf[len++] = c;
  }
  buf[len] = 0;
  return any ? 1 : 0;
}

void* PassThrough(void* p) { return p; }

void YieldCpu(void) { usleep(0); }

int CompareTriple(long a, long b, long c, long d, long e, long f) {
  // Comparing instead of subtracting avoids overflow for values far apart.
  if (a != d) return a < d ? -1 : 1;
  if (b != e) return b < e ? -1 : 1;
  if (c != f) return c < f ? -1 : 1;
  return 0;
}

char* StrNewlinesToBlanks(char* s) {
  for (char* p = s; p && *p; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
  return s;
}

const char* StrDigitTail(const char* s) {
  if (!s) return "";
  // Walks back from the terminator: "A12B045" gives "045". The result points into s and is the
  // empty end of s when no digit stands there.
  const char* e = s + strlen(s);
  while (e > s && e[-1] >= '0' && e[-1] <= '9') --e;
  return e;
}

int StrIsDigits(const char* s) {
  if (!s || !*s) return 0;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return 0;
  return 1;
}

int StrHasToken(const char* list, const char* word, char sep) {
  if (!list || !word || !*word) return 0;
  const char* p = strstr(list, word);
  if (!p) return 0;
  size_t wl = strlen(word);
  // p[-1] is read only when p is not the start of the list.
  bool front = p == list || p[-1] == sep;
  bool back = p[wl] == 0 || p[wl] == sep;
  return front && back ? 1 : 0;
}

namespace {
const char* format_time(const struct tm* tm, const char* fmt, char* buf, size_t size) {
  // Declared outside the if because tm may point to it until strftime has run.
  struct tm now;
  if (!tm) {
    time_t t = time(nullptr);
    localtime_r(&t, &now);
    tm = &now;
  }
  // strftime returns 0 when the text does not fit and leaves the buffer contents undefined.
  if (strftime(buf, size, fmt, tm) == 0) buf[0] = 0;
  return buf;
}
}  // namespace

const char* TimeText(const struct tm* tm) {
  static thread_local char buf[32];
  return format_time(tm, "%T", buf, sizeof buf);
}

// Has its own buffer, so a date and a time text can be used together.
const char* DateText(const struct tm* tm) {
  static thread_local char buf[32];
  return format_time(tm, "%d.%m.%Y", buf, sizeof buf);
}
