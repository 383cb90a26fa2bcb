// PNG images: the compressed file is kept and decoded again on every Draw.
#pragma once

#include <png.h>

#include "zuImage.h"

class zuPNG : public zuImage {
 public:
  static const char* FILE_EXTENSION;  // "png"

  zuPNG(const unsigned char* data, unsigned int size);
  explicit zuPNG(const char* name);
  ~zuPNG() override;

  int GetSize() override;
  // -4 without frame buffer; -5 for an empty image or no pixel memory; else 0.
  // An interlaced image draws exactly the pixels of its plain version.
  int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
           short dstY, unsigned short width, unsigned short height) override;

  // Copies the next `len` bytes of the kept file into `buf`.  When fewer
  // remain nothing is copied, readPos stays and the answer is -1; else 0.
  int ReadData(void* buf, unsigned int len);

  int GetBitDepth() const { return bitDepth; }
  int GetColorType() const { return colorType; }
  unsigned int GetReadPos() const { return readPos; }
  bool IsInterlaced() const { return interlaced; }

 private:
  void probe();

  unsigned char* data = nullptr;
  unsigned int dataSize = 0;
  unsigned int readPos = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool interlaced = false;
};

// The read function handed to libpng: the image is the reader's input
// pointer.  A read past the end of the kept file is a decoder error.
extern "C" void ReadDataFromMem(png_structp png, png_bytep buf, size_t len);
