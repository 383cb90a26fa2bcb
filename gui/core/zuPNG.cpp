// PNG images through libpng.
#include "zuPNG.h"

#include <stdlib.h>
#include <string.h>

#include "zuImageDraw.h"

// Keeps the compressed file in memory and lets the decoder pull it piece by piece through
// ReadData. Both constructors store the bytes and then run probe, which fills in the header
// fields; Draw decodes again from the stored bytes. Probing and drawing share readPos, so each of
// them rewinds it before it starts.
const char* zuPNG::FILE_EXTENSION = "png";

namespace {

bool readFromImage(void* io, uint8_t* buf, size_t len) {
  zuPNG* img = static_cast<zuPNG*>(io);
  return len <= 0xFFFFFFFFu && img->ReadData(buf, (unsigned int)len) == 0;
}

}  // namespace

extern "C" void ReadDataFromMem(png_structp png, png_bytep buf, size_t len) {
  zuPNG* img = static_cast<zuPNG*>(png_get_io_ptr(png));
  if (img == nullptr) return;
  // png_error does not return, so libpng cannot go on with a buffer that was not filled.
  if (!readFromImage(img, buf, len)) png_error(png, "read past the end of the data");
}

zuPNG::zuPNG(const unsigned char* d, unsigned int size) {
  if (zuimg::copyData(d, size, data, dataSize)) probe();
}

zuPNG::zuPNG(const char* name) {
  if (!zuimg::readFile(name, data, dataSize)) return;
  probe();
  if (width != 0 && height != 0) setFileName(name);
}

void zuPNG::probe() {
  readPos = 0;
  zucodec::PngInfo info;
  if (zucodec::pngProbe(readFromImage, this, info) == 0) {
    width = info.width;
    height = info.height;
    bitDepth = info.bitDepth;
    colorType = info.colorType;
    interlaced = info.interlaced;
  }
}

zuPNG::~zuPNG() { free(data); }

int zuPNG::ReadData(void* buf, unsigned int len) {
  // Comparing with the remainder avoids overflow: with dataSize 100 and readPos 90, a len of 11
  // exceeds 10 and fails, however large len gets.
  if (data == nullptr || readPos > dataSize || len > dataSize - readPos) return -1;
  memcpy(buf, data + readPos, len);
  readPos += len;
  return 0;
}

int zuPNG::GetSize() { return (int)sizeof(*this) + (int)dataSize + fileNameSize(); }

int zuPNG::Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
                short dstY, unsigned short w, unsigned short h) {
  zucodec::Surface s;
  zucodec::Window win;
  int r = zuimg::drawTarget(fb, port, width != 0 && height != 0, srcX, srcY, dstX, dstY, w, h, s, win);
  if (r <= 0) return r;
  readPos = 0;
  zucodec::pngDraw(readFromImage, this, s, win, HasColorKey(), transparentColor);
  return 0;
}
