// JPEG and PNG images: the compressed file is kept and decoded again on every
// Draw, straight into the frame buffer.
#pragma once

#include "zuImage.h"

class zuJPG : public zuImage {
 public:
  static const char* FILE_EXTENSION;  // "jpg"

  zuJPG(const unsigned char* data, unsigned int size);
  explicit zuJPG(const char* name);
  ~zuJPG() override;

  int GetSize() override;
  // -4 without frame buffer; -5 for an empty image or no pixel memory; else 0.
  int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
           short dstY, unsigned short width, unsigned short height) override;

 private:
  void probe();

  unsigned char* data = nullptr;
  unsigned int dataSize = 0;
};
