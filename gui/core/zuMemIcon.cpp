// One-colour icons and the 17 built-in ones.
#include "zuMemIcon.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "zuFontData.h"
#include "zuFrameBuffer.h"
#include "zuViewPort.h"

namespace {

// Drawing, with or without an icon object, ends in drawInternal, which clips the bitmap and sets
// its pixels one by one. Built-in icons point straight into the constant record table, while the
// other two constructors copy the bitmap to the heap; ownsBits tells the destructor which case it
// has. An empty bitmap or a failed allocation shows as a zero width or height, and FromRecord and
// FromBits turn such an icon into null.
bool validKind(_ZU_TypeMemIcon kind) { return (unsigned)kind < (unsigned)zuMemIcon::kKinds; }

// Rows are padded to whole bytes: a 17 x 10 icon takes 10 * ((17 + 7) / 8) = 30.
size_t bitmapBytes(unsigned w, unsigned h) { return (size_t)h * ((w + 7) / 8); }

}  // namespace

zuMemIcon::zuMemIcon(_ZU_TypeMemIcon kind) {
  ownsBits = 0;
  // bits stays null for a bad kind, and Draw then answers ZU_ERR_ARG.
  if (!validKind(kind)) return;
  const unsigned char* rec = zuMemIconRecords[kind];
  width = rec[0];
  height = rec[1];
  bits = const_cast<unsigned char*>(rec + 2);  // constant data, never written
}

zuMemIcon::zuMemIcon(const unsigned char* record) {
  ownsBits = 1;
  if (!record) return;
  copyBits(record[0], record[1], record + 2);
}

zuMemIcon::zuMemIcon(unsigned short w, unsigned short h, unsigned char* src) {
  ownsBits = 1;
  if (!src) return;
  copyBits(w, h, src);
}

void zuMemIcon::copyBits(unsigned short w, unsigned short h, const unsigned char* src) {
  width = w;
  height = h;
  if (!w || !h) return;
  size_t n = bitmapBytes(w, h);
  bits = new (std::nothrow) unsigned char[n];
  if (!bits) {
    // The size must not promise a bitmap that is absent; the zero also lets the factories detect
    // the failure.
    width = height = 0;
    return;
  }
  memcpy(bits, src, n);
}

zuMemIcon::~zuMemIcon() {
  if (ownsBits) delete[] bits;
}

int zuMemIcon::GetSize() {
  return (int)sizeof(*this) + (bits ? (int)bitmapBytes(width, height) : 0);
}

int zuMemIcon::Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                    short dstX, short dstY, unsigned short w, unsigned short h) {
  return drawInternal(fb, port, srcX, srcY, dstX, dstY, w, h, color, width, height, bits);
}

int zuMemIcon::GetWidth(_ZU_TypeMemIcon kind) { return validKind(kind) ? zuMemIconRecords[kind][0] : 0; }

int zuMemIcon::GetHeight(_ZU_TypeMemIcon kind) { return validKind(kind) ? zuMemIconRecords[kind][1] : 0; }

unsigned char* zuMemIcon::GetData(_ZU_TypeMemIcon kind) {
  return validKind(kind) ? const_cast<unsigned char*>(zuMemIconRecords[kind] + 2) : nullptr;
}

zuImage* zuMemIcon::GetMemIcon(_ZU_TypeMemIcon kind) {
  // An invalid kind has width 0, so this covers the range check too.
  if (!GetWidth(kind) || !GetHeight(kind)) return nullptr;
  return new (std::nothrow) zuMemIcon(kind);
}

int zuMemIcon::DrawIcon(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                        short dstX, short dstY, unsigned short w, unsigned short h, _ZU_TypeMemIcon kind,
                        zuPixel color) {
  if (!validKind(kind)) return ZU_ERR_ARG;
  const unsigned char* rec = zuMemIconRecords[kind];
  return drawInternal(fb, port, srcX, srcY, dstX, dstY, w, h, color, rec[0], rec[1], rec + 2);
}

int zuMemIcon::DrawIcon(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                        short dstX, short dstY, unsigned short w, unsigned short h, unsigned char* record,
                        zuPixel color) {
  if (!record) return ZU_ERR_ARG;
  return drawInternal(fb, port, srcX, srcY, dstX, dstY, w, h, color, record[0], record[1], record + 2);
}

int zuMemIcon::drawInternal(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                            short dstX, short dstY, unsigned short w, unsigned short h, zuPixel color,
                            unsigned short iconWidth, unsigned short iconHeight, const unsigned char* bits) {
  if (!bits) return ZU_ERR_ARG;
  if (!fb || !fb->GetPixels()) return ZU_ERR_NOFB;
  zuViewPort::Recalculate(port, srcX, srcY, dstX, dstY, w, h);
  // The source corner is tested before the subtractions below, which therefore give at least 1.
  if (!w || !h || srcX >= iconWidth || srcY >= iconHeight) return 0;
  int cols = std::min<int>(w, iconWidth - srcX);
  int rows = std::min<int>(h, iconHeight - srcY);
  const int fbW = fb->PixelWidth(), fbH = fb->PixelHeight();
  // At dstX 630 in a buffer 640 wide, 16 columns become 10.
  if (dstX + cols >= fbW) cols = fbW - dstX;
  if (dstY + rows >= fbH) rows = fbH - dstY;
  // Whatever lies left of or above the pixel memory is skipped too.
  const int c0 = dstX < 0 ? -dstX : 0;
  const int r0 = dstY < 0 ? -dstY : 0;
  // With dstX = -3, c0 is 3: of 8 columns 3 to 7 remain, while a width of 3 or less leaves
  // nothing.
  if (cols <= c0 || rows <= r0) return 0;

  const size_t rowBytes = (iconWidth + 7u) / 8u;
  // Counted in pixels, as it is added to a zuPixel pointer, whereas rowBytes counts bytes of the
  // bitmap.
  const size_t stride = fb->GetStride();
  zuPixel* pixels = fb->GetPixels();
  // r never drops below r0, so dstY + r is not negative even when the icon starts above the
  // buffer.
  for (int r = rows - 1; r >= r0; --r) {
    const unsigned char* src = bits + (size_t)(srcY + r) * rowBytes;
    zuPixel* dst = pixels + (size_t)(dstY + r) * stride + dstX;
    for (int c = c0; c < cols; ++c) {
      unsigned bx = srcX + c;
      // bx = 10 reads byte 1 with mask 0x80 >> 2 = 0x20; a clear bit leaves the pixel as it was.
      if (src[bx >> 3] & (0x80u >> (bx & 7))) dst[c] = color;
    }
  }
  return 0;
}

zuImage* zuMemIcon::FromRecord(const unsigned char* record) {
  zuMemIcon* icon = new (std::nothrow) zuMemIcon(record);
  if (icon && (!icon->width || !icon->height)) {
    delete icon;
    icon = nullptr;
  }
  return icon;
}

zuImage* zuMemIcon::FromBits(unsigned short width, unsigned short height, unsigned char* bits) {
  zuMemIcon* icon = new (std::nothrow) zuMemIcon(width, height, bits);
  if (icon && (!icon->width || !icon->height)) {
    delete icon;
    icon = nullptr;
  }
  return icon;
}

