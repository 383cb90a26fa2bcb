// Uncompressed Windows BMP, 1 to 8 bits with a palette or 24-bit colour.
#pragma once

#include "zuImage.h"

namespace zucodec {
struct BmpInfo;
}

class zuBMP : public zuImage {
 public:
  static const char* FILE_EXTENSION;  // "bmp"

  zuBMP(const unsigned char* data, unsigned int size);
  explicit zuBMP(const char* name);
  ~zuBMP() override;

  int GetSize() override;
  // -4 without frame buffer; -5 for an empty image or no pixel memory; else 0.
  int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
           short dstY, unsigned short width, unsigned short height) override;

  unsigned short GetBitsPerPixel() const { return bitsPerPixel; }
  unsigned short GetStride() const { return stride; }
  bool IsTopDown() const { return topDown != 0; }
  unsigned int GetPaletteCount() const { return paletteCount; }

 private:
  void unload();
  void keepLayout(const zucodec::BmpInfo& bi);  // the row layout and size of a loaded image

  unsigned char* pixels = nullptr;  // stored rows in file order
  zuPixel* palette = nullptr;       // null for 24-bit images
  unsigned char topDown = 0;
  unsigned short bitsPerPixel = 0;
  unsigned short stride = 0;
  unsigned int paletteCount = 0;    // entries read (at most 2^bitsPerPixel kept)
  unsigned long long keptBytes = 0;
  unsigned int dataOffset = 0;
};
