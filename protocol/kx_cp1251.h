// Compile-time conversion of UTF-8 literals to CP1251, the screen encoding:
// the texts stay readable in the source and are CP1251 bytes in the library.
// Only ASCII, the Russian letters, Ё/ё, № and the angle quotes are mapped;
// anything else fails to compile.
#pragma once

#include <stddef.h>

namespace kx {

consteval unsigned char cp1251_of(unsigned cp) {
  if (cp < 0x80) return static_cast<unsigned char>(cp);
  if (cp >= 0x410 && cp <= 0x44F) return static_cast<unsigned char>(cp - 0x410 + 0xC0);
  if (cp == 0x401) return 0xA8;
  if (cp == 0x451) return 0xB8;
  if (cp == 0x2116) return 0xB9;
  if (cp == 0xAB) return 0xAB;
  if (cp == 0xBB) return 0xBB;
  throw "character without a CP1251 code";
}

template <size_t N>
struct Cp1251 {
  char s[N]{};
  consteval Cp1251(const char (&u)[N]) {
    size_t o = 0;
    for (size_t i = 0; i + 1 < N;) {
      unsigned c = static_cast<unsigned char>(u[i]);
      unsigned cp;
      if (c < 0x80) {
        cp = c;
        i += 1;
      } else if ((c & 0xE0) == 0xC0) {
        cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(u[i + 1]) & 0x3F);
        i += 2;
      } else if ((c & 0xF0) == 0xE0) {
        cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(u[i + 1]) & 0x3F) << 6) |
             (static_cast<unsigned char>(u[i + 2]) & 0x3F);
        i += 3;
      } else {
        throw "unsupported UTF-8 sequence";
      }
      s[o++] = static_cast<char>(cp1251_of(cp));
    }
    s[o] = 0;
  }
};

}  // namespace kx

// A CP1251 text with static storage from a UTF-8 literal.
#define KX_CP1251(literal)                                 \
  ([]() -> const char* {                                   \
    static constexpr ::kx::Cp1251 kx_text_{literal};       \
    return kx_text_.s;                                     \
  }())
