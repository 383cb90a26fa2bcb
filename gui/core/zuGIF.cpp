// GIF images.
#include "zuGIF.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <utility>

#include "zuImageDraw.h"
#include "zuUI.h"

// Loads a GIF into a chain of still compressed frames and decodes one afresh at each draw. The
// zuGIF constructor parses the file, copies the global palette and moves each parsed frame into a
// part. Draw picks a frame from the UI's animation count, DrawFrame clips the window, and the
// part's Draw decodes straight into the frame buffer's pixels. Width and height are set last, so a
// load that stops early leaves them 0, which the factory takes as failure.
const char* zuGIF::FILE_EXTENSION = "gif";

// The descriptor stays the caller's and is not closed here. The offset passes through a local
// because the reader takes a uint32_t by reference.
zuGIFpart::zuGIFpart(int fd, unsigned int& pos, unsigned char packed, unsigned short delay,
                     unsigned char transparentIndex) {
  zucodec::FdReader r(fd);
  uint32_t p = pos;
  zucodec::gifReadFrame(r, p, packed, delay, transparentIndex, f);
  pos = p;
}

zuGIFpart::zuGIFpart(zucodec::GifFrameData&& frame) : f(std::move(frame)) {}

// Counts 4 bytes for each palette entry plus the compressed data. The sum is made in 64 bits and
// capped, so the int result cannot turn negative.
int zuGIFpart::GetSize() {
  long long n = (long long)sizeof(*this) + 4ll * (long long)f.palette.size() + (long long)f.data.size();
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

int zuGIFpart::Draw(const zuPixel* palette, unsigned int paletteCount, unsigned short, zuFrameBuffer* fb,
                    unsigned short srcX, unsigned short srcY, short dstX, short dstY, unsigned short width,
                    unsigned short height) {
  zucodec::Surface s;
  // Without usable pixel memory the frame is skipped, and the result is still 0.
  if (!zuimg::surfaceOf(fb, s)) return 0;
  zucodec::GifTarget t;
  t.surface = &s;
  t.srcX = srcX;
  t.srcY = srcY;
  t.dstX = dstX;
  t.dstY = dstY;
  t.w = width;
  t.h = height;
  zucodec::gifDecodeFrame(f, palette, paletteCount, t);
  return 0;
}

zuGIF::zuGIF(const char* name) {
  frames = new (std::nothrow) zuChain();
  if (name == nullptr || frames == nullptr) return;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  zucodec::FdReader r(fd);
  zucodec::GifInfo info;
  int rc = zucodec::gifParse(r, info);
  close(fd);
  if (rc != 0) return;
  if (!info.globalPalette.empty()) {
    globalPalette = (zuPixel*)malloc(info.globalPalette.size() * sizeof(zuPixel));
    if (globalPalette == nullptr) return;
    memcpy(globalPalette, info.globalPalette.data(), info.globalPalette.size() * sizeof(zuPixel));
  }
  globalBits = info.globalBits;
  backgroundIndex = info.backgroundIndex;
  for (auto& fr : info.frames) {
    zuGIFpart* part = new (std::nothrow) zuGIFpart(std::move(fr));
    if (part == nullptr) return;
    if (frames->Add(part) < 0) {
      // A part that the chain refused has no other owner.
      delete part;
      return;
    }
  }
  width = info.width;
  height = info.height;
  setFileName(name);
}

zuGIF::~zuGIF() {
  free(globalPalette);
  delete frames;
}

int zuGIF::GetSize() {
  long long n = (long long)sizeof(*this) + (frames ? frames->GetSize() : 0) +
                (globalPalette ? 4ll << globalBits : 0) + fileNameSize();
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

bool zuGIF::IsAnimate() { return frames != nullptr && frames->GetCount() > 1; }

int zuGIF::DrawFrame(unsigned int index, zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX,
                     unsigned short srcY, short dstX, short dstY, unsigned short w, unsigned short h) {
  if (fb == nullptr || frames == nullptr) return 0;
  zuViewPort::Recalculate(port, srcX, srcY, dstX, dstY, w, h);
  if (w == 0 || h == 0 || srcX >= width || srcY >= height) return 0;
  // The checks above keep srcX below width, so the difference is at least 1: width 100, srcX 30
  // and w 90 give 70.
  if (w > width - srcX) w = (unsigned short)(width - srcX);
  if (h > height - srcY) h = (unsigned short)(height - srcY);
  zuGIFpart* chosen = GetFrame((unsigned short)index);
  if (chosen == nullptr) return 0;
  // DrawFrame passes this as the number of palette entries, so globalPalette must hold 1 <<
  // globalBits of them: 8 bits mean 256 entries.
  const unsigned int palCount = globalPalette ? (1u << globalBits) : 0;
  // No composed picture is kept between draws, so a frame that builds on the earlier ones has them
  // decoded again: index 3 draws 0, 1, 2 and then 3. The cost grows with the index.
  if (chosen->GetDisposal() == 1 && index > 0) {
    for (unsigned int k = 0; k < index; ++k) {
      zuGIFpart* p = GetFrame((unsigned short)k);
      if (p != nullptr) p->Draw(globalPalette, palCount, backgroundIndex, fb, srcX, srcY, dstX, dstY, w, h);
    }
  }
  return chosen->Draw(globalPalette, palCount, backgroundIndex, fb, srcX, srcY, dstX, dstY, w, h);
}

int zuGIF::Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
                short dstY, unsigned short w, unsigned short h) {
  int n = GetFrameCount();
  // A count of 7 with 3 frames shows frame 1. The test for n <= 1 also avoids a division by zero
  // when no frame was loaded.
  unsigned int index = n <= 1 ? 0 : (unsigned int)zuUI::GetAnimationCount() % (unsigned int)n;
  return DrawFrame(index, fb, port, srcX, srcY, dstX, dstY, w, h);
}
