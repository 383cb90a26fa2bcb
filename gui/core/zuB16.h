// B16: the toolkit's own image format of 32-bit pixels, and uncompressed
// Windows BMP; both decoded once at loading and kept as raw pixels.
#pragma once

#include "zuImage.h"

class zuB16 : public zuImage {
 public:
  static const char* FILE_EXTENSION;  // "b16"

  zuB16(const unsigned char* data, unsigned int size);
  explicit zuB16(const char* name);
  ~zuB16() override;

  int GetSize() override;
  // -1 without frame buffer, pixels or pixel memory; else 0.
  int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
           short dstY, unsigned short width, unsigned short height) override;

  const zuPixel* GetPixels() const { return pixels; }

 private:
  void unload();
  zuPixel* pixels = nullptr;  // width x height words, rows from the top
};
