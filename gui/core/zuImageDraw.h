// Internal: the step from a Draw call of an image class to the decoders'
// surface and window.
#pragma once

#include "zuFrameBuffer.h"
#include "zuImageCodec.h"
#include "zuViewPort.h"

namespace zuimg {

// The frame buffer's pixel memory; false when it has none.
inline bool surfaceOf(zuFrameBuffer* fb, zucodec::Surface& s) {
  if (fb == nullptr || fb->GetPixels() == nullptr || fb->PixelWidth() <= 0 || fb->PixelHeight() <= 0)
    return false;
  s.pixels = fb->GetPixels();
  s.pitch = fb->GetPitch();
  s.width = fb->PixelWidth();
  s.height = fb->PixelHeight();
  return true;
}

// Clips the window through the port (moving the source corner with the
// destination); false when nothing is left.
inline bool windowOf(zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX, short dstY,
                     unsigned short w, unsigned short h, zucodec::Window& win) {
  zuViewPort::Recalculate(port, srcX, srcY, dstX, dstY, w, h);
  if (w == 0 || h == 0) return false;
  win.srcX = srcX;
  win.srcY = srcY;
  win.dstX = dstX;
  win.dstY = dstY;
  win.w = w;
  win.h = h;
  return true;
}

// The steps before an image draws: -4 without a frame buffer, -5 when the
// image is not loaded (`ready` false) or the buffer has no pixels, 0 when the
// port leaves nothing to draw, 1 with the surface and window to draw into.
inline int drawTarget(zuFrameBuffer* fb, zuViewPort* port, bool ready, unsigned short srcX, unsigned short srcY,
                      short dstX, short dstY, unsigned short w, unsigned short h, zucodec::Surface& s,
                      zucodec::Window& win) {
  if (fb == nullptr) return -4;
  if (!ready || !surfaceOf(fb, s)) return -5;
  if (!windowOf(port, srcX, srcY, dstX, dstY, w, h, win)) return 0;
  return 1;
}

// Copies size bytes into a new buffer (malloc); false when there is nothing
// to copy or no memory.
bool copyData(const unsigned char* src, unsigned int size, unsigned char*& data, unsigned int& dataSize);

// Reads a whole file into a new buffer (malloc); false when it cannot be
// read completely or is empty.
bool readFile(const char* name, unsigned char*& data, unsigned int& size);

}  // namespace zuimg
