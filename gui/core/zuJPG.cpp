// JPEG images through libjpeg.
#include "zuJPG.h"

#include <stdlib.h>
#include <string.h>

#include "zuImageDraw.h"

// Both constructors fill a malloc buffer and then probe it for the picture's size; a width and
// height other than zero are what Draw takes as a loaded image.
const char* zuJPG::FILE_EXTENSION = "jpg";

zuJPG::zuJPG(const unsigned char* d, unsigned int size) {
  if (zuimg::copyData(d, size, data, dataSize)) probe();
}

zuJPG::zuJPG(const char* name) {
  if (!zuimg::readFile(name, data, dataSize)) return;
  probe();
  // The name is set only after the probe has found a size.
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
  zucodec::Surface s;
  zucodec::Window win;
  int r = zuimg::drawTarget(fb, port, width != 0 && height != 0, srcX, srcY, dstX, dstY, w, h, s, win);
  // 0 ends here as well: the port left nothing to draw, so the decoder need not run.
  if (r <= 0) return r;
  // The colour key is not applied to JPEG pictures.
  zucodec::jpegDraw(data, dataSize, s, win);
  return 0;
}
