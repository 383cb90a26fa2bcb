// Bitmap fonts: string layout, the built-in fonts and VFN font files.
#include "zuFont.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "zuFontData.h"
#include "zuFrameBuffer.h"
#include "zuViewPort.h"

// Draws text with bitmap fonts of fixed cell size. DrawString cuts the requested window into
// character cells and passes each to the virtual DrawChar, whose two versions here only supply the
// glyph bytes, from a built-in table or a loaded VFN file, to the shared drawGlyph. That one clips
// to the frame buffer and sets the pixels. Only set bits are painted, so the background shows
// through. A font file that fails to load leaves width and height at 0, which DrawString answers
// with ZU_ERR_FONT.
int zuFont::DrawString(zuFrameBuffer* fb, zuViewPort* port, const char* text, unsigned short len,
                       unsigned short srcX, unsigned short srcY, short x, short y, unsigned short w,
                       unsigned short h, zuPixel color) {
  if (!fb || !text) return ZU_ERR_ARG;
  if (!width || !height) return ZU_ERR_FONT;
  zuViewPort::Recalculate(port, srcX, srcY, x, y, w, h);
  if (!w || !h || srcY >= height) return 0;

  const int cw = width;
  const int first = srcX / cw;
  // The characters that exist: never read past the terminating NUL, also
  // when len claims more.
  const size_t n = len ? strnlen(text, len) : strlen(text);
  if ((size_t)first >= n) return 0;

  // With cells 6 wide, srcX 15 and w 10, the window ends at column 25. Drawing starts in cell 2
  // and takes 3 columns there, 6 from cell 3 and 1 from cell 4.
  const int winEnd = srcX + w;  // first image column after the window
  const unsigned short rows = (unsigned short)std::min<int>(h, height - srcY);
  for (size_t i = (size_t)first;; ++i) {
    const int cellStart = (int)i * cw;
    const int from = std::max(cellStart, (int)srcX);
    const int to = std::min(cellStart + cw, winEnd);
    const int cols = to > from ? to - from : 0;
    const int screenX = x + (from - srcX);  // x for the first cell, x + (i - first) * width - sx0 after
    int r = DrawChar(fb, text[i], (unsigned short)(from - cellStart), srcY, (short)screenX, y,
                     (unsigned short)cols, rows, color);
    if (r != 0) return r;
    // When the window ends exactly on a cell edge, one more cell is visited with 0 columns, which
    // draws nothing.
    if (!((int)(i + 1) * cw <= winEnd && i + 1 < n)) return 0;
  }
}

int zuFont::drawGlyph(zuFrameBuffer* fb, const unsigned char* glyphs, char ch, unsigned short srcX,
                      unsigned short srcY, short x, short y, unsigned short w, unsigned short h,
                      zuPixel color) {
  zuPixel* pixels = fb->GetPixels();
  if (!pixels) return ZU_ERR_NOFB;
  // Without the cast, codes from 0x80 up would be negative where char is signed.
  const unsigned code = (unsigned char)ch;
  // A character the font lacks is skipped without an error, so the rest of the string is still
  // drawn.
  if (code < firstChar || code >= (unsigned)firstChar + charCount) return 0;
  const unsigned char* g = glyphs + (size_t)(code - firstChar) * glyphSize;

  // Glyph columns and rows drawn, then cut to the pixel memory (positions
  // left of or above the screen are skipped as well).
  int c0 = srcX, c1 = std::min<int>(srcX + w, width);
  int r0 = srcY, r1 = std::min<int>(srcY + h, height);
  const int fbW = fb->PixelWidth(), fbH = fb->PixelHeight();
  // At x = -3 with srcX 0 the first column becomes 3, which lands on screen column 0. At the
  // right, x = 316 on a 320 pixel buffer leaves columns 0 to 3.
  c0 = std::max(c0, srcX - x);
  r0 = std::max(r0, srcY - y);
  c1 = std::min(c1, srcX + (fbW - x));
  r1 = std::min(r1, srcY + (fbH - y));
  if (c0 >= c1 || r0 >= r1) return 0;

  const size_t stride = fb->GetStride();
  for (int r = r1 - 1; r >= r0; --r) {
    // Glyphs are stored in bands of 8 rows, one byte per column with the top row in bit 0. In a
    // font 12 wide, row 10 lies in the second band, 12 bytes on, at bit 2.
    const unsigned char* band = g + (r >> 3) * width;
    const unsigned bit = 1u << (r & 7);
    // Shifted by srcX so that the glyph column c can index the screen row directly. The clipping
    // above keeps the row number from being negative before the cast.
    zuPixel* row = pixels + (size_t)(y + (r - srcY)) * stride + (x - srcX);
    for (int c = c0; c < c1; ++c)
      if (band[c] & bit) row[c] = color;
  }
  return 0;
}

// --------------------------------------------------------------------------

namespace {

struct BuiltinFont {
  uint8_t width, height;
  const unsigned char* glyphs;
};

const BuiltinFont kBuiltin[6] = {
    {6, 8, zuMemFontGlyphs0},   {12, 16, zuMemFontGlyphs1}, {16, 24, zuMemFontGlyphs2},
    {6, 8, zuMemFontGlyphs3},   {12, 16, zuMemFontGlyphs4}, {16, 24, zuMemFontGlyphs5},
};

}  // namespace

zuMemFont::zuMemFont(unsigned char t) : type(t) {
  // The type is kept even when out of range, and DrawChar refuses it by the same test.
  if (type > 5) return;
  width = kBuiltin[type].width;
  height = kBuiltin[type].height;
  firstChar = 0;
  charCount = 256;
  // Rows are rounded up to whole bands: 12 x 16 takes 12 * 2 = 24 bytes a glyph.
  glyphSize = (uint16_t)(width * ((height + 7) / 8));
}

int zuMemFont::DrawChar(zuFrameBuffer* fb, char ch, unsigned short srcX, unsigned short srcY, short x,
                        short y, unsigned short w, unsigned short h, zuPixel color) {
  if (!fb) return ZU_ERR_ARG;
  if (type > 5) return ZU_ERR_FONT;
  return drawGlyph(fb, kBuiltin[type].glyphs, ch, srcX, srcY, x, y, w, h, color);
}

// --------------------------------------------------------------------------

uint16_t zuVFN::parseHeaderNumber(const unsigned char* field, int n) {
  if (!field || n < 1 || n > 5) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    // One non-digit voids the whole field. The 0 returned doubles as the failure mark, since no
    // header number may be 0.
    if (field[i] < '0' || field[i] > '9') return 0;
    v = v * 10 + (field[i] - '0');
  }
  return (uint16_t)v;
}

namespace {

// Reads exactly n bytes (short only at the end of the file or on an error).
bool readAll(int fd, unsigned char* buf, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= (size_t)r;
  }
  return true;
}

}  // namespace

zuVFN::zuVFN(const char* path) {
  width = height = 0;
  charCount = 128;
  firstChar = 0;
  if (!path) return;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;

  unsigned char hdr[16];
  struct stat st;
  // Only a regular file has a size that the check below can rely on.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, hdr, sizeof hdr)) {
    // Height comes before width. Two digits allow at most 99, so the later narrowing to 8 bits
    // loses nothing.
    uint16_t h = parseHeaderNumber(hdr + 7, 2);
    uint16_t w = parseHeaderNumber(hdr + 11, 2);
    // A file that starts with EF002 keeps the 128 characters set above; otherwise these five bytes
    // are the count, as in 00256.
    if (memcmp(hdr, "EF002", 5) != 0) charCount = parseHeaderNumber(hdr, 5);
    static const unsigned char kMarks[7] = {13, 10, 13, 10, 13, 10, 0x1A};
    const unsigned char marks[7] = {hdr[5], hdr[6], hdr[9], hdr[10], hdr[13], hdr[14], hdr[15]};
    if (charCount && w && h && memcmp(marks, kMarks, sizeof kMarks) == 0) {
      // For 256 characters of 12 x 16 this gives 24 bytes each and 6144 in total, so the file
      // needs at least 6160 bytes with its header.
      const size_t gs = (size_t)w * ((h + 7u) / 8u);
      const size_t total = (size_t)charCount * gs;
      // The glyphs must all be in the file before anything is allocated: a
      // header may promise far more than the file holds.
      if (st.st_size >= 16 && (uint64_t)(st.st_size - 16) >= total) {
        data = new (std::nothrow) unsigned char[total];
        if (data && readAll(fd, data, total)) {
          // The size is set last, once all glyphs are read, because a non-zero size marks the font
          // as usable.
          width = (uint8_t)w;
          height = (uint8_t)h;
          glyphSize = (uint16_t)gs;
        } else {
          delete[] data;
          data = nullptr;
        }
      }
    }
  }
  close(fd);
}

zuVFN::~zuVFN() { delete[] data; }

int zuVFN::DrawChar(zuFrameBuffer* fb, char ch, unsigned short srcX, unsigned short srcY, short x, short y,
                    unsigned short w, unsigned short h, zuPixel color) {
  if (!fb || !data) return ZU_ERR_ARG;
  return drawGlyph(fb, data, ch, srcX, srcY, x, y, w, h, color);
}
