// Image decoders of the toolkit, free of the object model: they parse the
// stored formats and write decoded pixels into 32-bit pixel memory.  The image
// classes (zuB16, zuBMP, zuGIF, zuJPG, zuPNG) are thin holders around them, and
// the fuzz targets call them directly.
//
// All size arithmetic is 64-bit; every read of stored data is checked against
// the data's length first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace zucodec {

// Largest width and height any image may have: sizes are 16-bit in the
// toolkit.
constexpr uint32_t kMaxDim = 65535;

// Pixel memory to draw into: 32-bit words 0x00RRGGBB, `pitch` bytes a row.
struct Surface {
  uint32_t* pixels = nullptr;
  uint32_t pitch = 0;
  int width = 0;
  int height = 0;
};

// A drawing window: `w` x `h` pixels from (`srcX`, `srcY`) of the image go to
// (`dstX`, `dstY`) of the surface.
struct Window {
  int64_t srcX = 0, srcY = 0;
  int64_t dstX = 0, dstY = 0;
  int64_t w = 0, h = 0;
};

// Cuts the window to the image (imgW x imgH) and to the surface, moving the
// source corner with the destination.  False when nothing remains.
bool clipWindow(Window& win, uint32_t imgW, uint32_t imgH, const Surface& s);

inline uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---------------------------------------------------------------- B16
constexpr size_t kB16HeaderSize = 54;

struct B16Header {
  uint16_t width = 0;
  uint16_t height = 0;
  bool hasKey = false;
  uint32_t key = 0;
  uint64_t pixelBytes = 0;  // 4 x width x height
};

// Reads the 54-byte header.  0, or -1 when it cannot be a B16 image.
int b16ParseHeader(const uint8_t* hdr, B16Header& out);

// Checks a B16 held in memory: 0 when the header is good and `size` holds all
// the pixels (they start at data + 54), else -1.  The key is reported even
// when the image does not load.
int b16FromMemory(const uint8_t* data, size_t size, B16Header& out);

// Copies a w x h array of 32-bit pixels into the surface; with `useKey`,
// pixels equal to `key` are not written.
void drawPixels32(const uint32_t* px, uint32_t w, uint32_t h, const Surface& s, Window win,
                  bool useKey, uint32_t key);

// ---------------------------------------------------------------- BMP
constexpr size_t kBmpHeaderSize = 54;

struct BmpInfo {
  uint16_t width = 0;
  uint16_t height = 0;
  bool topDown = false;
  uint16_t bitsPerPixel = 0;
  uint16_t stride = 0;        // bytes of a stored row with padding
  uint32_t dataOffset = 0;    // where the rows start
  uint32_t paletteOffset = 0; // 14 + information header size
  uint32_t paletteEntries = 0;// entries to read (0 for 24-bit)
  uint64_t keptBytes = 0;     // (height - 1) x stride + the last row unpadded
  uint64_t lastRowBytes = 0;
};

// Reads the 54 header bytes.  0, or -1 when the image is not one the toolkit
// reads (compressed, 16 or 32 bits, zero sizes, a stride beyond 16 bits).
int bmpParseHeader(const uint8_t* hdr, BmpInfo& out);

// Checks a BMP held in memory: 0 when the header is good and `size` holds
// the palette and the kept rows (at data + info.dataOffset).  `palette`
// receives up to 2^bitsPerPixel colours, `paletteCount` how many were read.
int bmpFromMemory(const uint8_t* data, size_t size, BmpInfo& info, uint32_t palette[256],
                  uint32_t& paletteCount);

// Draws the kept rows.  `pixels` holds info.keptBytes bytes; `palette` holds
// `paletteCount` colours (indexes at or beyond it are not drawn).
void bmpDraw(const BmpInfo& info, const uint8_t* pixels, const uint32_t* palette,
             uint32_t paletteCount, const Surface& s, Window win, bool useKey, uint32_t key);

// ---------------------------------------------------------------- GIF
// A byte source for the GIF block reader: a file or memory.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads exactly n bytes at the current position; false (position
  // unspecified) on a short read.
  virtual bool read(void* buf, size_t n) = 0;
  virtual bool seek(uint64_t pos) = 0;
};

class MemReader : public Reader {
 public:
  MemReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool read(void* buf, size_t n) override;
  bool seek(uint64_t pos) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class FdReader : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  bool read(void* buf, size_t n) override;
  bool seek(uint64_t pos) override;

 private:
  int fd_;
};

struct GifFrameData {
  uint32_t dataOffset = 0;
  std::vector<uint32_t> palette;  // local table; empty when none
  uint16_t top = 0, left = 0, width = 0, height = 0;
  uint8_t descFlags = 0;
  uint8_t codeSize = 0;
  std::vector<uint8_t> data;      // sub-blocks with length bytes, through the terminator
  uint8_t disposal = 0;
  uint8_t transparent = 0;
  uint8_t transparentIndex = 0;
  uint16_t delay = 0;
};

struct GifInfo {
  uint16_t width = 0, height = 0;
  uint16_t backgroundIndex = 0;
  uint16_t globalBits = 0;              // 0 when there is no global table
  std::vector<uint32_t> globalPalette;  // empty when none
  std::vector<GifFrameData> frames;
};

// Skips a data sub-block sequence; `pos` counts the bytes consumed.  0 or -1.
int gifSkipDataBlocks(Reader& r, uint32_t& pos);

// Reads one frame positioned just after its 0x2C introducer; `pos` is the
// running offset.  On failure `pos` becomes 0.
void gifReadFrame(Reader& r, uint32_t& pos, uint8_t packed, uint16_t delay, uint8_t transparentIndex,
                  GifFrameData& f);

// Parses a whole GIF file.  0, or -1 when it does not load.
int gifParse(Reader& r, GifInfo& out);

// Where a decoded frame goes: the window of the logical screen and the
// surface.
struct GifTarget {
  const Surface* surface = nullptr;
  int64_t srcX = 0, srcY = 0, dstX = 0, dstY = 0, w = 0, h = 0;
};

// Decodes one frame (LZW) and writes its pixels.  A corrupt stream ends the
// decoding where the fault is; pixels already written stay.  The decoder's
// tables live on the caller's stack, so this is re-entrant.
void gifDecodeFrame(const GifFrameData& f, const uint32_t* globalPalette, uint32_t globalCount,
                    const GifTarget& t);

// Decodes one frame into a plain index sink (for tests): calls out(x, y, v)
// for every decoded pixel value in stored order.  Returns the number of
// pixels produced.
using GifIndexSink = void (*)(void* ctx, uint32_t x, uint32_t y, uint8_t v);
uint64_t gifDecodeIndexes(const uint8_t* data, size_t size, uint8_t codeSize, uint16_t width,
                          uint16_t height, GifIndexSink out, void* ctx);

// ---------------------------------------------------------------- JPEG
// Reads the header of an in-memory JPEG: 0 with its size when it is a 3-component
// (RGB) image, -1 otherwise (also for any decoder error).
int jpegProbe(const uint8_t* data, size_t size, uint16_t& width, uint16_t& height);

// Decodes from the top down to the window's last row and writes the window.
// 0, or -1 when the decoder could not be set up or failed (rows already
// written stay).
int jpegDraw(const uint8_t* data, size_t size, const Surface& s, Window win);

// ---------------------------------------------------------------- PNG
// The read function libpng is given: `io` is handed back to it.  It must
// fill `len` bytes or return false.
using PngReadFn = bool (*)(void* io, uint8_t* buf, size_t len);

struct PngInfo {
  uint16_t width = 0, height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool interlaced = false;
};

// Reads the header.  0, or -1 when the data is not a PNG the toolkit reads.
int pngProbe(PngReadFn fn, void* io, PngInfo& out);

// Decodes and writes the window; with `useKey`, colours equal to `key` are
// not written.  Interlaced images draw exactly what the plain image draws.
// 0, or -1 when the decoder failed (rows already written stay).
int pngDraw(PngReadFn fn, void* io, const Surface& s, Window win, bool useKey, uint32_t key);

// A memory read function for the above.
struct PngMem {
  const uint8_t* data;
  size_t size;
  size_t pos;
};
bool pngMemRead(void* io, uint8_t* buf, size_t len);

}  // namespace zucodec
