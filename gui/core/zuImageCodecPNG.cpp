// PNG through libpng 1.6.  Every decoder error comes back to a recovery point
// here instead of ending the process.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>

#include "zuImageCodec.h"

namespace zucodec {

namespace {

struct Io {
  PngReadFn fn;
  void* io;
};

extern "C" void zuPngRead(png_structp png, png_bytep buf, size_t len) {
  Io* io = (Io*)png_get_io_ptr(png);
  // A short read must not hand libpng a buffer it thinks was filled.
  if (!io || !io->fn || !io->fn(io->io, buf, len)) png_error(png, "read past the end of the data");
}

extern "C" void zuPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void zuPngWarning(png_structp, png_const_charp) {}

// A read struct on io and its info struct; false (with nothing left to free)
// when either cannot be made.
bool create(Io* io, png_structp& png, png_infop& info) {
  png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, zuPngError, zuPngWarning);
  if (!png) return false;
  png_set_user_limits(png, kMaxDim, kMaxDim);
  // Ancillary chunks are not used; a huge one must not be buffered.
  png_set_chunk_malloc_max(png, 1u << 20);
  // libpng still buffers a known ancillary chunk (tEXt, iCCP, ...) whole
  // before it looks at it, whatever its announced length: a file of a few
  // bytes could make it ask for 2 GB.  Every chunk but the critical ones is
  // skipped unread instead.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(png, io, zuPngRead);
  info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  return true;
}

// Adam7: first column, column step, first row, row step of each pass.
constexpr int kXs[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kYs[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kDy[7] = {8, 8, 8, 4, 4, 2, 2};

inline uint32_t rgbAt(const uint8_t* p) {
  return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
}

}  // namespace

bool pngMemRead(void* io, uint8_t* buf, size_t len) {
  PngMem* m = (PngMem*)io;
  if (!m || !m->data || m->pos > m->size || len > m->size - m->pos) return false;
  memcpy(buf, m->data + m->pos, len);
  m->pos += len;
  return true;
}

int pngProbe(PngReadFn fn, void* iop, PngInfo& out) {
  out = PngInfo();
  Io io{fn, iop};
  png_structp png;
  png_infop info;
  if (!create(&io, png, info)) return -1;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  int rc = -1;
  if (png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr) == 1 && w > 0 &&
      h > 0 && w <= kMaxDim && h <= kMaxDim) {
    out.width = (uint16_t)w;
    out.height = (uint16_t)h;
    out.bitDepth = depth;
    out.colorType = type;
    out.interlaced = interlace != PNG_INTERLACE_NONE;
    rc = 0;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return rc;
}

int pngDraw(PngReadFn fn, void* iop, const Surface& s, Window win, bool useKey, uint32_t key) {
  Io io{fn, iop};
  png_structp png;
  png_infop info;
  if (!create(&io, png, info)) return -1;
  // Buffers that live across the recovery point.
  uint8_t* volatile row = nullptr;
  uint32_t* volatile winPix = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    free(row);
    free(winPix);
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
  // Everything becomes 8-bit RGB or RGBA: the first three bytes of a pixel
  // are red, green, blue.
  if (depth == 16) png_set_strip_16(png);
  png_set_packing(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (w == 0 || h == 0 || rowBytes < 3ull * w) {
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  const size_t bpp = rowBytes / w;
  if (!clipWindow(win, w, h, s)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  row = (uint8_t*)calloc(1, rowBytes);
  if (!row) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  const int64_t y0 = win.srcY, y1 = win.srcY + win.h;
  const int64_t x0 = win.srcX, x1 = win.srcX + win.w;
  auto dstRow = [&](int64_t y) {
    return (uint32_t*)((uint8_t*)s.pixels + (size_t)(win.dstY + y - y0) * s.pitch) + win.dstX;
  };
  if (passes <= 1) {
    for (int64_t y = 0; y < y1; ++y) {
      png_read_row(png, row, nullptr);
      if (y < y0) continue;
      uint32_t* dst = dstRow(y);
      const uint8_t* p = row + x0 * bpp;
      for (int64_t i = 0; i < win.w; ++i, p += bpp) {
        uint32_t c = rgbAt(p);
        if (!useKey || c != key) dst[i] = c;
      }
    }
    // The rest of the image is not needed.
    free(row);
    row = nullptr;
    if (y1 == (int64_t)h) png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  // Interlaced: each pixel arrives in exactly one pass.  The window's
  // pixels are gathered first and written once, so that the colour key acts
  // exactly as on the plain image.
  winPix = (uint32_t*)calloc((size_t)win.w * (size_t)win.h, sizeof(uint32_t));
  if (!winPix) {
    free(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  for (int p = 0; p < passes && p < 7; ++p) {
    for (int64_t y = 0; y < (int64_t)h; ++y) {
      png_read_row(png, row, nullptr);
      bool inPass = y >= kYs[p] && (y - kYs[p]) % kDy[p] == 0 && (int64_t)w > kXs[p];
      if (!inPass || y < y0 || y >= y1) continue;
      int64_t x = kXs[p];
      if (x < x0) x += (x0 - x + kDx[p] - 1) / kDx[p] * kDx[p];
      uint32_t* wrow = winPix + (size_t)(y - y0) * (size_t)win.w;
      for (; x < x1; x += kDx[p]) wrow[x - x0] = rgbAt(row + (size_t)x * bpp);
    }
  }
  free(row);
  row = nullptr;
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  for (int64_t r = 0; r < win.h; ++r) {
    uint32_t* dst = dstRow(y0 + r);
    const uint32_t* src = winPix + (size_t)r * (size_t)win.w;
    for (int64_t i = 0; i < win.w; ++i)
      if (!useKey || src[i] != key) dst[i] = src[i];
  }
  free(winPix);
  winPix = nullptr;
  return 0;
}

}  // namespace zucodec
