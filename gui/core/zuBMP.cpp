// Uncompressed BMP images.
#include "zuBMP.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zuImageDraw.h"

// Keeps a bitmap's rows just as the file stores them, with the palette in a table of its own, and
// decodes them at each Draw. Loading goes in order through header, palette and rows, and
// keepLayout records the layout last. Draw rebuilds a BmpInfo from those recorded fields, so
// whatever bmpDraw needs must be kept by keepLayout or worked out again.
const char* zuBMP::FILE_EXTENSION = "bmp";

namespace {

bool readAll(int fd, void* buf, size_t n) {
  unsigned char* p = (unsigned char*)buf;
  while (n > 0) {
    ssize_t k = read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}

// The stored order is blue, green, red and a fourth byte that is dropped: 0x10 0x20 0x30 0x00
// becomes 0x302010.
void toPalette(const unsigned char* src, unsigned int n, zuPixel* out) {  // entries of 4 bytes
  for (unsigned int i = 0; i < n; ++i)
    out[i] = ((zuPixel)src[4 * i + 2] << 16) | ((zuPixel)src[4 * i + 1] << 8) | src[4 * i];
}

}  // namespace

// The palette stays; the destructor frees it.
void zuBMP::unload() {
  free(pixels);
  pixels = nullptr;
  width = height = 0;
}

// Called only after the rows are in memory, because Draw takes a non-zero size together with
// pixels as a loaded image.
void zuBMP::keepLayout(const zucodec::BmpInfo& bi) {
  topDown = bi.topDown;
  bitsPerPixel = bi.bitsPerPixel;
  stride = bi.stride;
  keptBytes = bi.keptBytes;
  dataOffset = bi.dataOffset;
  width = bi.width;
  height = bi.height;
}

zuBMP::zuBMP(const unsigned char* data, unsigned int size) {
  zucodec::BmpInfo bi;
  uint32_t pal[256];
  uint32_t count = 0;
  if (zucodec::bmpFromMemory(data, size, bi, pal, count) != 0) return;
  if (bi.paletteEntries != 0) {
    // Sized for all the indices the depth can express and zero-filled, so an index past the stored
    // entries still falls inside the table and finds black.
    palette = (zuPixel*)calloc(1u << bi.bitsPerPixel, sizeof(zuPixel));
    if (palette == nullptr) return;
    memcpy(palette, pal, count * sizeof(zuPixel));
    paletteCount = count;
  }
  pixels = (unsigned char*)malloc(bi.keptBytes);
  if (pixels == nullptr) return;
  memcpy(pixels, data + bi.dataOffset, bi.keptBytes);
  keepLayout(bi);
}

zuBMP::zuBMP(const char* name) {
  if (name == nullptr) return;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char hdr[zucodec::kBmpHeaderSize];
  zucodec::BmpInfo bi;
  struct stat st;
  // From here on ok carries the state: once it is false the later steps are skipped and control
  // falls through to unload and close.
  bool ok = fstat(fd, &st) == 0 && readAll(fd, hdr, sizeof hdr) && zucodec::bmpParseHeader(hdr, bi) == 0;
  if (ok && bi.paletteEntries != 0) {
    // A header may declare more entries than the depth can index. With 4 bits and 20 declared
    // entries, 16 are kept and the other 4 are read and dropped.
    unsigned int keep = bi.paletteEntries < (1u << bi.bitsPerPixel) ? bi.paletteEntries : (1u << bi.bitsPerPixel);
    ok = (uint64_t)st.st_size >= (uint64_t)bi.paletteOffset + 4ull * bi.paletteEntries &&
         lseek(fd, bi.paletteOffset, SEEK_SET) == (off_t)bi.paletteOffset;
    if (ok) palette = (zuPixel*)calloc(1u << bi.bitsPerPixel, sizeof(zuPixel));
    ok = ok && palette != nullptr;
    for (unsigned int i = 0; ok && i < bi.paletteEntries; ++i) {
      unsigned char e[4];
      ok = readAll(fd, e, 4);
      if (ok && i < keep) toPalette(e, 1, palette + i);
    }
    if (ok) paletteCount = keep;
  }
  // The file must hold all the kept rows before memory is taken for them.
  ok = ok && (uint64_t)st.st_size >= (uint64_t)bi.dataOffset + bi.keptBytes &&
       lseek(fd, bi.dataOffset, SEEK_SET) == (off_t)bi.dataOffset;
  if (ok) pixels = (unsigned char*)malloc(bi.keptBytes);
  if (ok && pixels != nullptr && readAll(fd, pixels, bi.keptBytes)) {
    keepLayout(bi);
    setFileName(name);
  } else {
    unload();
  }
  close(fd);
}

zuBMP::~zuBMP() {
  free(pixels);
  free(palette);
}

int zuBMP::GetSize() {
  long long n = (long long)sizeof(*this) + (palette ? 4ll << bitsPerPixel : 0) + (long long)keptBytes + fileNameSize();
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

int zuBMP::Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
                short dstY, unsigned short w, unsigned short h) {
  zucodec::Surface s;
  zucodec::Window win;
  int r = zuimg::drawTarget(fb, port, width != 0 && height != 0 && pixels != nullptr, srcX, srcY, dstX, dstY, w, h,
                            s, win);
  // Zero means nothing to draw and a negative value is an error; both go back to the caller
  // unchanged.
  if (r <= 0) return r;
  zucodec::BmpInfo bi;
  bi.width = width;
  bi.height = height;
  bi.topDown = topDown != 0;
  bi.bitsPerPixel = bitsPerPixel;
  bi.stride = stride;
  bi.keptBytes = keptBytes;
  // The bytes of a row without padding, which are not kept as a field. At width 5, 24 bits give 15
  // bytes and 4 bits give (20 + 7) / 8 = 3.
  bi.lastRowBytes = bitsPerPixel == 24 ? 3ull * width : ((unsigned long long)bitsPerPixel * width + 7) / 8;
  zucodec::bmpDraw(bi, pixels, palette, paletteCount, s, win, HasColorKey(), transparentColor);
  return 0;
}
