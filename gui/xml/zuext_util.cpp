// Text and XML utilities of the form loader.
#include "zuext_util.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <climits>

namespace {

// One converter per thread and direction, opened on first use and closed when
// the thread ends.  iconv_open is costly and the tables here are stateless, so
// the converter is only reset before each use.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {}
  ~Converter() {
    if (cd_ != (iconv_t)-1) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The reset converter, or (iconv_t)-1 when it cannot be opened.
  iconv_t get() {
    if (cd_ == (iconv_t)-1) cd_ = iconv_open(to_, from_);
    if (cd_ != (iconv_t)-1) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  const char* to_;
  const char* from_;
  iconv_t cd_ = (iconv_t)-1;
};

Converter& toUtf8() {
  thread_local Converter c("UTF8", "CP1251");
  return c;
}

Converter& toWin1251() {
  thread_local Converter c("CP1251", "UTF8");
  return c;
}

// Length of the well-formed UTF-8 sequence at s (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), 0 when it is malformed or
// cut by the end (n bytes are left).
size_t utf8SequenceLength(const unsigned char* s, size_t n) {
  unsigned char c = s[0];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads the fields of the colour and frame syntaxes: a field is taken only
// when a comma follows it, except the last, which is the rest of the text;
// fields longer than 15 characters and an empty last field stay 0.
void readFields(const char* text, uint32_t* fields, int count) {
  for (int i = 0; i < count; ++i) fields[i] = 0;
  if (!text) return;
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    const char* comma = strchr(p, ',');
    bool last = i == count - 1;
    size_t len;
    if (last) {
      len = strlen(p);
      if (len == 0) return;
    } else {
      if (!comma) return;
      len = (size_t)(comma - p);
    }
    if (len <= 15) {
      char field[16];
      memcpy(field, p, len);
      field[len] = '\0';
      fields[i] = zuext_StrToUint(field);
    }
    if (last) return;
    p = comma + 1;
  }
}

// Removes n bytes at p of the NUL-ended text.
void closeGap(char* p, size_t n) { memmove(p, p + n, strlen(p + n) + 1); }

// A byte a numeric reference may produce: no control byte except TAB and LF,
// so a text read from a file cannot carry protocol or printer control codes.
bool allowedReferenceByte(uint32_t v) { return v >= 0x20 ? v <= 255 : (v == '\t' || v == '\n'); }

// Converts the text src through cd into dst (size bytes with the NUL); the
// length written.  Where cd stops at a sequence, skip (reading errno) tells
// how many input bytes a '?' stands for, 0 to stop there.
int convertText(iconv_t cd, const char* src, char* dst, size_t size, size_t (*skip)(const char* in, size_t inLeft)) {
  if (cd == (iconv_t)-1) return 0;
  char* in = const_cast<char*>(src);
  size_t inLeft = strlen(src);
  char* out = dst;
  size_t outLeft = size - 1;
  while (inLeft > 0 && outLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != (size_t)-1) break;
    size_t n = skip(in, inLeft);
    if (n == 0) break;
    *out++ = '?';
    --outLeft;
    in += n;
    inLeft -= n;
  }
  *out = '\0';
  return (int)(out - dst);
}

}  // namespace

extern "C" {

int zuext_Win1251toUtf8(const char* src, char* dst, size_t size) {
  if (!dst || size == 0) return -1;
  dst[0] = '\0';
  if (!src) return 0;
  return convertText(toUtf8().get(), src, dst, size, [](const char*, size_t) -> size_t {
    // A byte CP1251 leaves undefined (0x98); E2BIG: the next character does
    // not fit whole.
    return errno == EILSEQ ? 1 : 0;
  });
}

namespace {
void toWin1251Raw(const char* src, char* dst, size_t size) {
  convertText(toWin1251().get(), src, dst, size, [](const char* in, size_t inLeft) -> size_t {
    if (errno != EILSEQ && errno != EINVAL) return 0;  // E2BIG: the room is used up
    // A character CP1251 lacks is skipped whole; a malformed or cut sequence
    // one byte at a time.  Either leaves a '?'.
    size_t n = utf8SequenceLength(reinterpret_cast<const unsigned char*>(in), inLeft);
    return n == 0 ? 1 : n;
  });
}
}  // namespace

int zuext_Utf8toWin1251(const char* src, char* dst, size_t size) {
  if (!dst || size == 0) return -1;
  dst[0] = '\0';
  if (!src) return 0;
  toWin1251Raw(src, dst, size);
  zuext_RemoveXmlSpecial(dst);
  return (int)strlen(dst);
}

int zuext_Utf8toWin1251Text(const char* src, char* dst, size_t size) {
  if (!dst || size == 0) return -1;
  dst[0] = '\0';
  if (!src) return 0;
  toWin1251Raw(src, dst, size);
  zuext_DropControlBytes(dst);
  return (int)strlen(dst);
}

char* zuext_DropControlBytes(char* text) {
  if (!text) return text;
  char* out = text;
  for (const char* p = text; *p; ++p)
    if (allowedReferenceByte((unsigned char)*p)) *out++ = *p;
  *out = '\0';
  return text;
}

char* zuext_RemoveXmlSpecial(char* text) {
  if (!text) return text;

  static const struct {
    const char* entity;
    char c;
  } kNamed[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  for (const auto& e : kNamed) {
    size_t len = strlen(e.entity);
    char* from = text;
    while (char* p = strstr(from, e.entity)) {
      *p = e.c;
      closeGap(p + 1, len - 1);
      // The produced character can complete an occurrence that starts before
      // it; no occurrence can start earlier than len - 1 bytes back.
      from = (size_t)(p - text) >= len - 1 ? p - (len - 1) : text;
    }
  }

  char* from = text;
  while (char* p = strstr(from, "&#")) {
    char* r = p + 2;
    bool hex = *r == 'x' || *r == 'X';
    if (hex) {
      ++r;
      while (hexDigit((unsigned char)*r) >= 0) ++r;
    } else {
      while (decDigit((unsigned char)*r)) ++r;
    }
    if ((!hex && r == p + 2) || *r != ';') {
      from = r;
      continue;
    }
    uint32_t v = zuext_StrToUint(p + 2);
    if (v >= 1 && allowedReferenceByte(v)) {
      *p = (char)(unsigned char)v;
      closeGap(p + 1, (size_t)(r + 1 - (p + 1)));
    } else {
      closeGap(p, (size_t)(r + 1 - p));
    }
    from = p;  // a produced '&' followed by '#' starts a new reference
  }
  return text;
}

uint32_t zuext_StrToUint(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  uint32_t v = 0;
  if (*p == 'x' || *p == 'X') {
    for (++p; hexDigit(*p) >= 0; ++p) v = v * 16u + (uint32_t)hexDigit(*p);
  } else {
    for (; decDigit(*p); ++p) v = v * 10u + (uint32_t)(*p - '0');
  }
  return v;
}

uint32_t zuext_StrToColor(const char* text) {
  uint32_t f[3];
  readFields(text, f, 3);
  return ((f[0] & 0xFF) << 16) | ((f[1] & 0xFF) << 8) | (f[2] & 0xFF);
}

void zuext_StrToFrame(const char* text, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h) {
  uint32_t f[4];
  readFields(text, f, 4);
  if (x) *x = (uint16_t)f[0];
  if (y) *y = (uint16_t)f[1];
  if (w) *w = (uint16_t)f[2];
  if (h) *h = (uint16_t)f[3];
}

char* zuext_StrFromList(char* dst, size_t size, int index, const char* list, char sep) {
  if (!dst || !list || size == 0 || !*list || index < 0) return nullptr;
  const char* item = list;
  for (int k = 0; k < index; ++k) {
    const char* s = strchr(item, sep);
    if (!s || sep == '\0') return nullptr;
    item = s + 1;
  }
  const char* end = sep ? strchr(item, sep) : nullptr;
  size_t len = end ? (size_t)(end - item) : strlen(item);
  if (len > size - 1) len = size - 1;
  memcpy(dst, item, len);
  dst[len] = '\0';
  return dst;
}

uint32_t zuext_UintFromList(int index, const char* list, char sep) {
  char item[16];
  if (!list || !*list) return 0;
  if (!zuext_StrFromList(item, sizeof item, index, list, sep)) return 0;
  return zuext_StrToUint(item);
}

int zuext_Base64decode(const char* text, unsigned char* out, size_t cap) {
  static const signed char* const kTable = [] {
    static signed char t[256];
    memset(t, -1, sizeof t);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[(unsigned char)alphabet[i]] = (signed char)i;
    return t;
  }();
  if (!text) return 0;
  size_t written = 0;
  uint32_t bits = 0;
  int nbits = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    int v = kTable[*p];
    if (v < 0) continue;
    bits = (bits << 6) | (uint32_t)v;
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      if (!out || written >= cap || written >= (size_t)INT_MAX) return -1;
      out[written++] = (unsigned char)(bits >> nbits);
      bits &= (1u << nbits) - 1;
    }
  }
  return (int)written;
}

mxml_node_t* mxml_GetByPath(mxml_node_t* node, const char* path) {
  if (!node || !path) return nullptr;
  for (;;) {
    const char* slash = strchr(path, '/');
    size_t len = slash ? (size_t)(slash - path) : strlen(path);
    if (len == 0) return nullptr;
    mxml_node_t* found = nullptr;
    for (mxml_node_t* c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c)) {
      const char* name = mxmlGetElement(c);
      if (name && strlen(name) == len && memcmp(name, path, len) == 0) {
        found = c;
        break;
      }
    }
    if (!found || !slash) return found;
    node = found;
    path = slash + 1;
  }
}

int mxml_CopyAttr(mxml_node_t* src, mxml_node_t* dst) {
  if (!src || !dst) return -1;
  int count = mxmlElementGetAttrCount(src);
  if (count <= 0 || src == dst) return count;
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    const char* value = mxmlElementGetAttrByIndex(src, i, &name);
    if (name) mxmlElementSetAttr(dst, name, value);
  }
  return count;
}

mxml_node_t* mxml_Debug(mxml_node_t* node) { return node; }

}  // extern "C"
