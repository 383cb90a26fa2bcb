// Fixed-width 1-bit bitmap fonts, one byte a character (CP1251).
//
// Glyph encoding: bands of 8 rows from the top; each band is `width` bytes,
// one per column from the left; bit k of a column byte is row k of its band.
// Set bits are drawn in the text colour, clear bits leave the pixel alone.
#pragma once

#include <stdint.h>

#include "zuTypes.h"

class zuFrameBuffer;
struct zuViewPort;

class zuFont {
 public:
  zuFont() = default;
  zuFont(const zuFont&) = delete;
  zuFont& operator=(const zuFont&) = delete;
  virtual ~zuFont() = default;

  // Draws the glyph window of at most w x h pixels that starts at column
  // srcX, row srcY of glyph ch, with that corner at screen pixel (x, y).
  // 0 (also when nothing is drawn), -1 no frame buffer, -4 no pixel memory.
  virtual int DrawChar(zuFrameBuffer* fb, char ch, unsigned short srcX, unsigned short srcY, short x,
                       short y, unsigned short w, unsigned short h, zuPixel color) = 0;
  // Draws the window (srcX, srcY, w, h) of the image of the string (len
  // characters, 0 = up to the NUL; a NUL ends it earlier) at (x, y),
  // clipped by port.  0, -1 null fb or text, -5 unusable font, or the first
  // failure of DrawChar.
  virtual int DrawString(zuFrameBuffer* fb, zuViewPort* port, const char* text, unsigned short len,
                         unsigned short srcX, unsigned short srcY, short x, short y, unsigned short w,
                         unsigned short h, zuPixel color);

  uint8_t width = 0;   // cell width; 0 marks a font that cannot draw
  uint8_t height = 0;  // cell height; 0 marks a font that cannot draw
  uint16_t firstChar = 0;
  uint16_t charCount = 0;
  uint16_t glyphSize = 0;  // width * ceil(height / 8)

 protected:
  // Draws one glyph of `glyphs` (the font's array) with the rules above.
  int drawGlyph(zuFrameBuffer* fb, const unsigned char* glyphs, char ch, unsigned short srcX,
                unsigned short srcY, short x, short y, unsigned short w, unsigned short h, zuPixel color);
};

// The six fonts compiled into the library: 0 6x8, 1 12x16, 2 16x24
// ordinary; 3, 4, 5 the same sizes in a seven-segment style.
class zuMemFont : public zuFont {
 public:
  explicit zuMemFont(unsigned char type);
  int DrawChar(zuFrameBuffer* fb, char ch, unsigned short srcX, unsigned short srcY, short x, short y,
               unsigned short w, unsigned short h, zuPixel color) override;

  uint8_t type;
};

// A font read from a VFN file: a 16-byte header ("EF002" or the glyph count
// in 5 digits, CR LF, height in 2 digits, CR LF, width in 2 digits, CR LF,
// 0x1A) and the glyphs of codes 0, 1, 2, ...
class zuVFN : public zuFont {
 public:
  explicit zuVFN(const char* path);
  ~zuVFN() override;
  int DrawChar(zuFrameBuffer* fb, char ch, unsigned short srcX, unsigned short srcY, short x, short y,
               unsigned short w, unsigned short h, zuPixel color) override;

  // Value of n (1..5) ASCII digits, as an unsigned 16-bit number; 0 for any
  // other byte or n.
  static uint16_t parseHeaderNumber(const unsigned char* field, int n);

  unsigned char* data = nullptr;  // charCount * glyphSize bytes, owned
};
