// JPEG images through libjpeg.
#include "zuJPG.h"

#include <stdlib.h>
#include <string.h>

#include "zuImageDraw.h"

const char* zuJPG::FILE_EXTENSION = "jpg";

zuJPG::zuJPG(const unsigned char* d, unsigned int size) {
  if (d == nullptr || size == 0) return;
  data = (unsigned char*)malloc(size);
  if (data == nullptr) return;
  memcpy(data, d, size);
  dataSize = size;
  probe();
}

zuJPG::zuJPG(const char* name) {
  if (!zuimg::readFile(name, data, dataSize)) return;
  probe();
  if (width != 0 && height != 0) setFileName(name);
}

void zuJPG::probe() {
  unsigned short w = 0, h = 0;
  if (zucodec::jpegProbe(data, dataSize, w, h) == 0) {
    width = w;
    height = h;
  }
}

zuJPG::~zuJPG() { free(data); }

int zuJPG::GetSize() { return (int)sizeof(*this) + (int)dataSize + fileNameSize(); }

int zuJPG::Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
                short dstY, unsigned short w, unsigned short h) {
  if (fb == nullptr) return -4;
  zucodec::Surface s;
  if (width == 0 || height == 0 || !zuimg::surfaceOf(fb, s)) return -5;
  zucodec::Window win;
  if (!zuimg::windowOf(port, srcX, srcY, dstX, dstY, w, h, win)) return 0;
  // The colour key is not applied to JPEG pictures.
  zucodec::jpegDraw(data, dataSize, s, win);
  return 0;
}
