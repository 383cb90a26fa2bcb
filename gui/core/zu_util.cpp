#include "zu_util.h"

#include <string.h>
#include <sys/stat.h>

extern "C" int32_t _SYS_FILE_SIZE_NAME(const char* path) {
  if (path == nullptr) return -1;
  struct stat st{};
  if (stat(path, &st) != 0) return -1;
  if (st.st_size > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(st.st_size);
}

unsigned short word_to_intel(unsigned short value, unsigned char* out) {
  if (out != nullptr) {
    out[0] = static_cast<unsigned char>(value & 0xFF);
    out[1] = static_cast<unsigned char>(value >> 8);
  }
  return value;
}

unsigned int dword_to_intel(unsigned int value, unsigned char* out) {
  if (out != nullptr)
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
  return value;
}

char* str_lwr(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != 0; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return text;
}

// Read from the last character to the first: each octet is built from its
// lowest digit up, and the octets from the last byte of out to the first.
int inet_aton(const char* text, unsigned char* out) {
  if (text == nullptr || out == nullptr) return 0;
  memset(out, 0, 4);
  size_t len = strlen(text);
  if (len == 0) return 0;
  if (text[len - 1] < '0' || text[len - 1] > '9') return 0;
  int octet = 3;           // byte being filled
  unsigned value = 0;      // its value so far
  unsigned multiplier = 1;
  bool digits = false;     // the current octet has a digit
  bool spaces = false;     // a run of spaces follows (in reading order) the digits
  for (size_t i = len; i-- > 0;) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      if (spaces) return 0;  // a space between the digits of one octet
      // Leading zeros are allowed; the multiplier stops growing at 1000,
      // where any other digit is too big, so a long run cannot wrap.
      if (c != '0') {
        if (multiplier >= 1000) return 0;
        value += static_cast<unsigned>(c - '0') * multiplier;
        if (value > 255) return 0;
      }
      out[octet] = static_cast<unsigned char>(value);
      if (multiplier < 1000) multiplier *= 10;
      digits = true;
    } else if (c == '.') {
      if (!digits || octet == 0) return 0;
      --octet;
      value = 0;
      multiplier = 1;
      digits = false;
      spaces = false;
    } else if (c == ' ') {
      if (!digits) return 0;  // spaces only before an octet's digits
      spaces = true;
    } else {
      return 0;
    }
  }
  return octet == 0 && digits ? 1 : 0;
}
