// B16 images.
#include "zuB16.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zuImageDraw.h"

// Holds an image as one block of 32-bit pixels, copied from memory or read from a file, and draws
// it through a view port. Both constructors let zucodec judge the header, and set the size only
// once all the pixels are in place. A load that fails leaves the pixel pointer null, which Draw
// answers with -1.
const char* zuB16::FILE_EXTENSION = "b16";

void zuB16::unload() {
  free(pixels);
  pixels = nullptr;
  width = height = 0;
}

zuB16::zuB16(const unsigned char* data, unsigned int size) {
  zucodec::B16Header h;
  int rc = zucodec::b16FromMemory(data, size, h);
  if (h.hasKey) SetTransparentColor(h.key);
  if (rc != 0) return;
  pixels = (zuPixel*)malloc(h.pixelBytes);
  if (pixels == nullptr) return;
  memcpy(pixels, data + zucodec::kB16HeaderSize, h.pixelBytes);
  width = h.width;
  height = h.height;
}

zuB16::zuB16(const char* name) {
  if (name == nullptr) return;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char hdr[zucodec::kB16HeaderSize];
  zucodec::B16Header h;
  struct stat st;
  if (fstat(fd, &st) == 0 && read(fd, hdr, sizeof hdr) == (ssize_t)sizeof hdr) {
    int rc = zucodec::b16ParseHeader(hdr, h);
    if (h.hasKey) SetTransparentColor(h.key);
    // The file must hold all its pixels before any memory is taken for them.
    if (rc == 0 && (uint64_t)st.st_size >= zucodec::kB16HeaderSize + h.pixelBytes) {
      pixels = (zuPixel*)malloc(h.pixelBytes);
      if (pixels != nullptr) {
        size_t got = 0;
        // One read may bring fewer bytes than asked for, so the loop goes on until the block is
        // full; end of file or an error stops it short.
        while (got < h.pixelBytes) {
          ssize_t k = read(fd, (unsigned char*)pixels + got, h.pixelBytes - got);
          if (k <= 0) break;
          got += (size_t)k;
        }
        if (got == h.pixelBytes) {
          width = h.width;
          height = h.height;
          setFileName(name);
        } else {
          unload();
        }
      }
    }
  }
  close(fd);
}

zuB16::~zuB16() { free(pixels); }

int zuB16::GetSize() {
  // Summed in 64 bits: 30000 x 20000 pixels take 2400000000 bytes, more than an int holds, and are
  // reported as 0x7FFFFFFF.
  long long n = (long long)sizeof(*this) + 4ll * width * height + fileNameSize();
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

int zuB16::Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
                short dstY, unsigned short w, unsigned short h) {
  zucodec::Surface s;
  if (fb == nullptr || pixels == nullptr || !zuimg::surfaceOf(fb, s)) return -1;
  zucodec::Window win;
  // Having no window to draw still counts as success, unlike a missing target or image.
  if (!zuimg::windowOf(port, srcX, srcY, dstX, dstY, w, h, win)) return 0;
  zucodec::drawPixels32(pixels, width, height, s, win, HasColorKey(), transparentColor);
  return 0;
}
