// Decoders of the raw-pixel formats (B16, BMP) and of GIF.
#include "zuImageCodec.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace zucodec {

// Turns stored B16, BMP and GIF bytes into 32-bit surface pixels in two stages. A parse step
// checks the header and the data length and fills a description; a draw step indexes the pixels by
// that description, so it must run only after the parse returned 0. The B16 and BMP draws cut
// their window here first, while GIF frames compute their own bounds and test them per pixel. GIF
// blocks come through a Reader whose position and the running offset advance together, and both
// GIF decoding entry points share one LZW decoder that hands pixel values to a callback. No state
// is kept between calls.
bool clipWindow(Window& win, uint32_t imgW, uint32_t imgH, const Surface& s) {
  if (!s.pixels || s.width <= 0 || s.height <= 0) return false;
  if (win.w <= 0 || win.h <= 0) return false;
  if (win.srcX < 0 || win.srcY < 0) return false;
  if (win.srcX >= imgW || win.srcY >= imgH) return false;
  // The image cut comes before the shift for a negative destination, so the width still counts
  // from the original source corner. With a 100-pixel image, srcX 90, w 50 and dstX -4, w becomes
  // 10 here, then srcX 94, w 6 and dstX 0.
  win.w = std::min<int64_t>(win.w, (int64_t)imgW - win.srcX);
  win.h = std::min<int64_t>(win.h, (int64_t)imgH - win.srcY);
  if (win.dstX < 0) {
    win.srcX -= win.dstX;
    win.w += win.dstX;
    win.dstX = 0;
  }
  if (win.dstY < 0) {
    win.srcY -= win.dstY;
    win.h += win.dstY;
    win.dstY = 0;
  }
  // A destination beyond the right edge makes the width negative here; the final test turns that
  // into false.
  if (win.dstX + win.w > s.width) win.w = s.width - win.dstX;
  if (win.dstY + win.h > s.height) win.h = s.height - win.dstY;
  return win.w > 0 && win.h > 0;
}

static inline uint32_t* rowOf(const Surface& s, int64_t y) {
  // The pitch is in bytes, so the offset is added to a byte pointer before going back to 32-bit
  // words. Callers pass a row already inside the surface, since nothing is checked here.
  return (uint32_t*)((uint8_t*)s.pixels + (size_t)y * s.pitch);
}

// ---------------------------------------------------------------- B16

int b16ParseHeader(const uint8_t* hdr, B16Header& out) {
  out = B16Header();
  uint16_t off = le16(hdr + 10);
  uint16_t w = le16(hdr + 18);
  uint16_t h = le16(hdr + 22);
  if (hdr[46] & 1) {
    out.hasKey = true;
    out.key = le32(hdr + 48);
  }
  if (off == 0 || w == 0 || h == 0) return -1;
  out.width = w;
  out.height = h;
  // The 4ull makes the product 64-bit: 65535 x 65535 pixels need 17179344900 bytes, which 32 bits
  // cannot hold.
  out.pixelBytes = 4ull * w * h;
  return 0;
}

int b16FromMemory(const uint8_t* data, size_t size, B16Header& out) {
  out = B16Header();
  // The header parser takes no length and reads up to byte 51, so the size must be checked before
  // it is called. A file of exactly 54 bytes has no pixels and is refused too.
  if (!data || size <= kB16HeaderSize) return -1;
  if (b16ParseHeader(data, out) != 0) return -1;
  if ((uint64_t)size < kB16HeaderSize + out.pixelBytes) return -1;
  return 0;
}

void drawPixels32(const uint32_t* px, uint32_t w, uint32_t h, const Surface& s, Window win,
                  bool useKey, uint32_t key) {
  if (!px || !clipWindow(win, w, h, s)) return;
  for (int64_t r = 0; r < win.h; ++r) {
    // Source rows are packed, w words each without padding, so the unclipped image width is the
    // row step, not win.w.
    const uint32_t* src = px + (size_t)(win.srcY + r) * w + win.srcX;
    uint32_t* dst = rowOf(s, win.dstY + r) + win.dstX;
    if (!useKey) {
      memcpy(dst, src, (size_t)win.w * 4);
    } else {
      for (int64_t i = 0; i < win.w; ++i)
        if (src[i] != key) dst[i] = src[i];
    }
  }
}

// ---------------------------------------------------------------- BMP

int bmpParseHeader(const uint8_t* hdr, BmpInfo& out) {
  out = BmpInfo();
  uint32_t off = le16(hdr + 10);
  uint32_t hs = le16(hdr + 14);
  uint32_t w = le16(hdr + 18);
  int32_t h32 = (int32_t)le32(hdr + 22);
  uint32_t bpp = le16(hdr + 28);
  uint32_t comp = le32(hdr + 30);
  uint32_t used = le16(hdr + 46);
  // Widened before the sign change, because the most negative 32-bit value has no positive 32-bit
  // counterpart. A negative height marks rows stored from the top down.
  int64_t mag = h32 < 0 ? -(int64_t)h32 : h32;
  if (off == 0 || hs == 0 || w == 0 || mag == 0 || mag > (int64_t)kMaxDim) return -1;
  if (!((bpp >= 1 && bpp <= 8) || bpp == 24)) return -1;
  if (comp != 0) return -1;
  // Rows are padded to whole 32-bit words. A 24-bit row of 3 pixels has 72 bits: (72 + 31) / 32 is
  // 3 words, or 12 bytes.
  uint64_t stride = ((uint64_t)bpp * w + 31) / 32 * 4;
  // The stride field is 16 bits wide. This caps 24-bit images at 21844 pixels across (stride
  // 65532); one more pixel gives 65536.
  if (stride > 0xFFFF) return -1;
  out.width = (uint16_t)w;
  out.height = (uint16_t)mag;
  out.topDown = h32 < 0;
  out.bitsPerPixel = (uint16_t)bpp;
  out.stride = (uint16_t)stride;
  out.dataOffset = off;
  out.paletteOffset = 14 + hs;
  // A colour count of zero means the full table for the depth, for example 16 entries at 4 bits.
  out.paletteEntries = bpp == 24 ? 0 : (used ? used : (1u << bpp));
  out.lastRowBytes = bpp == 24 ? 3ull * w : ((uint64_t)bpp * w + 7) / 8;
  // The last stored row may lack its padding. For 3 x 2 pixels at 24 bits this is 12 + 9 = 21
  // bytes, not 24. The zero-height test above keeps height - 1 from going negative.
  out.keptBytes = (uint64_t)(out.height - 1) * stride + out.lastRowBytes;
  return 0;
}

int bmpFromMemory(const uint8_t* data, size_t size, BmpInfo& info, uint32_t palette[256],
                  uint32_t& paletteCount) {
  paletteCount = 0;
  info = BmpInfo();
  if (!data || size <= kBmpHeaderSize) return -1;
  if (bmpParseHeader(data, info) != 0) return -1;
  if (info.paletteEntries != 0) {
    // The file must hold every entry it declares, even those beyond what the depth can index and
    // which are dropped below.
    if ((uint64_t)size < (uint64_t)info.paletteOffset + 4ull * info.paletteEntries) return -1;
    // At most 2 to the power of the depth is kept. Indexed depths end at 8, so the caller's 256
    // entries cannot overflow.
    uint32_t keep = std::min<uint32_t>(info.paletteEntries, 1u << info.bitsPerPixel);
    const uint8_t* p = data + info.paletteOffset;
    for (uint32_t i = 0; i < keep; ++i, p += 4)
      palette[i] = ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
    paletteCount = keep;
  }
  if ((uint64_t)size < (uint64_t)info.dataOffset + info.keptBytes) return -1;
  return 0;
}

void bmpDraw(const BmpInfo& info, const uint8_t* pixels, const uint32_t* palette,
             uint32_t paletteCount, const Surface& s, Window win, bool useKey, uint32_t key) {
  if (!pixels || !clipWindow(win, info.width, info.height, s)) return;
  const uint32_t bpp = info.bitsPerPixel;
  // With a count of zero every index fails the range test below, so a missing palette draws
  // nothing instead of being read.
  if (bpp != 24 && !palette) paletteCount = 0;
  for (int64_t r = 0; r < win.h; ++r) {
    uint64_t y = (uint64_t)(win.srcY + r);
    // Bottom-up files store image row 0 last: at height 10, row 0 is stored row 9.
    uint64_t stored = info.topDown ? y : (uint64_t)info.height - 1 - y;
    const uint8_t* row = pixels + stored * info.stride;
    uint32_t* dst = rowOf(s, win.dstY + r) + win.dstX;
    if (bpp == 24) {
      const uint8_t* p = row + 3 * win.srcX;
      for (int64_t i = 0; i < win.w; ++i, p += 3) {
        uint32_t c = ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
        if (!useKey || c != key) dst[i] = c;
      }
    } else if (bpp == 8) {
      const uint8_t* p = row + win.srcX;
      for (int64_t i = 0; i < win.w; ++i) {
        uint32_t v = p[i];
        // An index without a colour leaves the surface pixel as it was.
        if (v >= paletteCount) continue;
        uint32_t c = palette[v];
        if (!useKey || c != key) dst[i] = c;
      }
    } else {
      // Bits counted from the most significant bit of the row's first byte; a
      // pixel may straddle two bytes (depths 3, 5, 6, 7).
      const uint64_t rowBytes = info.lastRowBytes;
      const uint32_t mask = (1u << bpp) - 1;
      for (int64_t i = 0; i < win.w; ++i) {
        uint64_t bit = (uint64_t)bpp * (uint64_t)(win.srcX + i);
        uint64_t b = bit >> 3;
        uint32_t two = (uint32_t)row[b] << 8;
        // On the last stored row the following byte may be outside the kept data. It is not needed
        // there, because a pixel starting in the row's final byte also ends in it.
        if (b + 1 < rowBytes) two |= row[b + 1];
        // The two bytes form a 16-bit window with the pixel bit & 7 places from its top. At depth
        // 3, pixel 2 starts at bit 6, so the shift is 16 - 3 - 6 = 7 and bits 6 to 8 remain.
        // Depths here are at most 7, so the shift never drops below 2.
        uint32_t v = (two >> (16 - bpp - (bit & 7))) & mask;
        if (v >= paletteCount) continue;
        uint32_t c = palette[v];
        if (!useKey || c != key) dst[i] = c;
      }
    }
  }
}

// ---------------------------------------------------------------- readers

bool MemReader::read(void* buf, size_t n) {
  // Comparing n with the remaining bytes avoids the sum pos_ + n, which could wrap. A failed read
  // moves to the end, so later non-empty reads fail as well until a seek.
  if (pos_ > size_ || n > size_ - pos_) {
    pos_ = size_;
    return false;
  }
  if (n) memcpy(buf, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool MemReader::seek(uint64_t pos) {
  // The position just past the last byte is accepted; only a non-empty read from there fails.
  if (pos > size_) return false;
  pos_ = (size_t)pos;
  return true;
}

bool FdReader::read(void* buf, size_t n) {
  uint8_t* p = (uint8_t*)buf;
  while (n > 0) {
    // The system call may deliver fewer bytes than asked, so the loop goes on until n are in. End
    // of file and an error both count as a short read.
    ssize_t k = ::read(fd_, p, n);
    if (k <= 0) return false;
    p += k;
    n -= (size_t)k;
  }
  return true;
}

bool FdReader::seek(uint64_t pos) { return lseek(fd_, (off_t)pos, SEEK_SET) == (off_t)pos; }

// ---------------------------------------------------------------- GIF

static bool readTable(Reader& r, uint32_t& pos, uint32_t entries, std::vector<uint32_t>& out) {
  uint8_t rgb[3 * 256];
  // Must precede the read, since the stack buffer holds 256 entries of 3 bytes.
  if (entries > 256) return false;
  if (!r.read(rgb, 3 * entries)) return false;
  pos += 3 * entries;
  out.resize(entries);
  for (uint32_t i = 0; i < entries; ++i)
    out[i] = ((uint32_t)rgb[3 * i] << 16) | ((uint32_t)rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
  return true;
}

int gifSkipDataBlocks(Reader& r, uint32_t& pos) {
  uint8_t buf[256];
  uint8_t n;
  if (!r.read(&n, 1)) return -1;
  pos += 1;
  while (n > 0) {
    // Reads a sub-block's data together with the next length byte, which lands in buf[n]. For 02
    // AA BB 00, n is 2, three bytes are read, buf[2] is 0 and the loop ends with pos advanced by
    // 4. A full block of 255 plus that byte just fits the buffer.
    if (!r.read(buf, (size_t)n + 1)) return -1;
    pos += (uint32_t)n + 1;
    n = buf[n];
  }
  return 0;
}

void gifReadFrame(Reader& r, uint32_t& pos, uint8_t packed, uint16_t delay, uint8_t transparentIndex,
                  GifFrameData& f) {
  f = GifFrameData();
  // Bits 2 to 4 hold the disposal and bit 0 the transparency flag: a packed value of 0x09 gives
  // disposal 2 and transparent 1.
  f.disposal = (packed >> 2) & 7;
  f.transparent = packed & 1;
  f.transparentIndex = transparentIndex;
  f.delay = delay;
  uint8_t d[9];
  if (!r.read(d, 9)) {
    pos = 0;
    return;
  }
  pos += 9;
  f.left = le16(d);
  f.top = le16(d + 2);
  f.width = le16(d + 4);
  f.height = le16(d + 6);
  f.descFlags = d[8];
  if (f.descFlags & 0x80) {
    // The low three flag bits give the table size: flags of 0x81 mean 1 << 2 = 4 entries.
    if (!readTable(r, pos, 1u << ((f.descFlags & 7) + 1), f.palette)) {
      pos = 0;
      return;
    }
  }
  if (!r.read(&f.codeSize, 1)) {
    pos = 0;
    return;
  }
  pos += 1;
  // Used below as an absolute seek target, so pos must equal the reader's own position. This holds
  // when parsing began at position 0.
  f.dataOffset = pos;
  uint32_t end = pos;
  // The blocks are walked once to measure them, then read again in one piece. The vector is thus
  // sized from data that was really present, not from a declared length. The end < pos test
  // catches a wrapped 32-bit offset.
  if (gifSkipDataBlocks(r, end) != 0 || end < pos || !r.seek(f.dataOffset)) {
    pos = 0;
    return;
  }
  uint32_t size = end - pos;
  f.data.resize(size);
  if (!r.read(f.data.data(), size)) {
    f.data.clear();
    pos = 0;
    return;
  }
  pos = end;
}

int gifParse(Reader& r, GifInfo& out) {
  out = GifInfo();
  uint8_t h[13];
  if (!r.read(h, 13)) return -1;
  uint32_t pos = 13;
  uint16_t w = le16(h + 6), ht = le16(h + 8);
  if (h[10] & 0x80) {
    uint16_t bits = (h[10] & 7) + 1;
    // The table is consumed before the signature is tested; a failure of either returns -1.
    if (!readTable(r, pos, 1u << bits, out.globalPalette)) return -1;
    out.globalBits = bits;
  }
  if (memcmp(h, "GIF", 3) != 0 || w == 0 || ht == 0) return -1;
  out.width = w;
  out.height = ht;
  out.backgroundIndex = h[11];
  uint8_t packed = 0, ti = 0;
  uint16_t delay = 0;
  for (;;) {
    uint8_t intro;
    // Data that ends before the trailer byte fails the whole parse, even if frames were already
    // read.
    if (!r.read(&intro, 1)) return -1;
    pos += 1;
    if (intro == 0x2C) {
      out.frames.emplace_back();
      gifReadFrame(r, pos, packed, delay, ti, out.frames.back());
      // Zero can serve as the failure mark because 13 header bytes have already been counted.
      if (pos == 0) return -1;
      // Graphic control values apply to one frame only. Without this reset a later frame lacking
      // its own control block would inherit them.
      packed = 0;
      ti = 0;
      delay = 0;
    } else if (intro == 0x21) {
      uint8_t label;
      if (!r.read(&label, 1)) return -1;
      pos += 1;
      if (label == 0xF9) {
        // Takes the length byte, four data bytes and the terminator in one read, leaving the
        // reader at the next block.
        uint8_t g[6];
        if (!r.read(g, 6)) return -1;
        pos += 6;
        if (g[0] != 4) return -1;
        packed = g[1];
        delay = le16(g + 2);
        ti = g[4];
      } else if (gifSkipDataBlocks(r, pos) != 0) {
        return -1;
      }
    } else if (intro == 0x3B) {
      // A file without a single frame is treated as not loadable.
      return out.frames.empty() ? -1 : 0;
    } else {
      return -1;
    }
  }
}

namespace {

// Lies above every 12-bit code, so the walk down a string stops on it as it does on an
// out-of-range code.
constexpr uint32_t kNone = 4098;
constexpr uint32_t kMaxCode = 4095;

struct LzwTables {
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t stack[4100];
};

// Decodes the LZW stream of a frame; out(v) receives each pixel value in
// stored order and answers false once the frame is complete.  Stops at the
// first fault of the stream.
template <class Out>
void lzwDecode(const uint8_t* data, size_t size, uint8_t codeSize, Out&& out) {
  // Codes are at most 12 bits and the first width is codeSize + 1, so 11 is the largest usable
  // size.
  if (!data || size == 0 || codeSize > 11) return;
  LzwTables t;
  const uint32_t clear = 1u << codeSize;
  const uint32_t end = clear + 1;
  for (uint32_t i = 0; i < 4096; ++i) t.prefix[i] = (uint16_t)kNone;
  uint32_t width = codeSize + 1;
  uint32_t limit = 1u << width;
  // Runs ahead of the table: it is raised for each code read, before the code is handled, and the
  // entry being defined is next - 2. The first code after a clear has no predecessor and defines
  // nothing; the second defines clear + 2.
  uint32_t next = clear + 2;
  uint32_t last = kNone;
  uint32_t acc = 0, nbits = 0;
  size_t pos = 0;     // next byte of data
  uint32_t left = 0;  // bytes left in the current sub-block

  // First character of the last code's string: the bottom of its walk.
  uint32_t lastFirst = 0;

  for (;;) {
    if (width > 12) return;
    while (nbits < width) {
      if (left == 0) {
        if (pos >= size) return;
        left = data[pos++];
        if (left == 0) return;
        // Checked once per sub-block, which lets the byte reads below go without a test of their
        // own.
        if (pos + left >= size) return;  // the terminator must follow
      }
      acc |= (uint32_t)data[pos++] << nbits;
      nbits += 8;
      --left;
    }
    const uint32_t codeBits = width;
    // Codes are packed from the low bit up. With code size 2, the bytes 4C 01 give 3-bit codes 4,
    // 1 and 5: clear, pixel value 1, end.
    const uint32_t code = acc & ((1u << codeBits) - 1);
    acc >>= codeBits;
    nbits -= codeBits;
    // Stops at 4097, so next - 2 stays at 4095 once the table is full.
    if (next < kMaxCode + 2) {
      ++next;
      // With code size 2 the limit is 8 and next starts at 6. The third code raises it to 9 and
      // defines entry 7, the last that 3 bits can name, so the fourth code is read with 4 bits.
      if (next > limit && width < 12) {
        limit <<= 1;
        ++width;
      }
    }
    if (code == end) return;
    if (code == clear) {
      for (uint32_t i = 0; i < 4096; ++i) t.prefix[i] = (uint16_t)kNone;
      width = codeSize + 1;
      limit = 1u << width;
      next = clear + 2;
      last = kNone;
      continue;
    }
    uint32_t first;  // first character of this code's string
    if (code < clear) {
      if (!out(code)) return;
      first = code;
    } else {
      uint32_t sp = 0;
      uint32_t cur;
      if (t.prefix[code] == kNone) {
        // A code not yet in the table can only be the one being defined now:
        // the last string followed by its own first character.
        if (code != next - 2 || last == kNone) return;
        t.stack[sp++] = (uint8_t)lastFirst;
        t.suffix[code] = (uint8_t)lastFirst;
        cur = last;
      } else {
        cur = code;
      }
      // Follows the prefixes from the last character to the first, stacking each one; popping
      // restores the reading order.
      while (cur > clear && cur <= kMaxCode) {
        // Bounds the walk, leaving room in the stack for the root character pushed after it.
        if (sp >= 4094) return;
        t.stack[sp++] = t.suffix[cur];
        cur = t.prefix[cur];
      }
      if (cur > kMaxCode) return;
      first = cur;
      t.stack[sp++] = (uint8_t)cur;
      while (sp > 0)
        if (!out(t.stack[--sp])) return;
    }
    // The table takes no entries once it is full (the encoder may defer its
    // clear code): the entry at next - 2 is defined only once.  Its last
    // character is the first of this code's string (of the last code's when
    // this code is the entry itself, which is the same character).
    if (last != kNone && next - 2 <= kMaxCode && t.prefix[next - 2] == kNone) {
      uint32_t e = next - 2;
      t.prefix[e] = (uint16_t)last;
      t.suffix[e] = (uint8_t)first;
    }
    lastFirst = first;
    last = code;
  }
}

}  // namespace

void gifDecodeFrame(const GifFrameData& f, const uint32_t* globalPalette, uint32_t globalCount,
                    const GifTarget& t) {
  if (f.data.empty() || !t.surface || !t.surface->pixels || t.w <= 0 || t.h <= 0) return;
  const uint32_t* pal = f.palette.empty() ? globalPalette : f.palette.data();
  // A count of zero when neither table exists keeps the null palette from being indexed, since
  // each value is compared with it first.
  uint32_t palCount = f.palette.empty() ? (globalPalette ? globalCount : 0) : (uint32_t)f.palette.size();
  const Surface& s = *t.surface;
  // Screen rectangle that may be written, in logical-screen coordinates.
  int64_t x0 = t.srcX, y0 = t.srcY, x1 = t.srcX + t.w, y1 = t.srcY + t.h;
  // ... and cut to the surface.
  if (t.dstX < 0) x0 += -t.dstX;
  if (t.dstY < 0) y0 += -t.dstY;
  // The surface's right edge expressed in screen coordinates. With srcX 10, dstX 5 and a surface
  // 100 wide, the limit is 105, which maps to column 100.
  x1 = std::min<int64_t>(x1, t.srcX + (s.width - t.dstX));
  y1 = std::min<int64_t>(y1, t.srcY + (s.height - t.dstY));
  const uint32_t fw = f.width, fh = f.height;
  if (fw == 0 || fh == 0) return;
  const bool useT = f.transparent != 0;
  const uint32_t tIndex = f.transparentIndex;
  uint32_t x = 0, y = 0;
  // The destination row of frame row y, null while that row is outside the
  // window; screen positions are 16-bit like the frame's offsets.
  auto rowFor = [&](uint32_t fy) -> uint32_t* {
    int64_t Y = (uint16_t)(f.top + fy);
    if (Y < y0 || Y >= y1) return nullptr;
    return rowOf(s, t.dstY + Y - t.srcY);
  };
  // Converts a screen column to a surface column. With srcX 10 and dstX -3, x0 is 13 and the
  // offset -13, so the first visible pixel goes to column 0.
  const int64_t xOff = t.dstX - t.srcX;
  uint32_t* row = rowFor(0);
  lzwDecode(f.data.data(), f.data.size(), f.codeSize, [&](uint32_t v) -> bool {
    // Skipped pixels still advance the position below; otherwise everything after a transparent or
    // clipped pixel would shift.
    if (row && !(useT && v == tIndex) && v < palCount) {
      int64_t X = (uint16_t)(f.left + x);
      if (X >= x0 && X < x1) row[xOff + X] = pal[v];
    }
    if (++x >= fw) {
      x = 0;
      if (++y >= fh) return false;
      // Looked up once per row, not per pixel. It follows the height test, so no row past the
      // frame is asked for.
      row = rowFor(y);
    }
    return true;
  });
}

uint64_t gifDecodeIndexes(const uint8_t* data, size_t size, uint8_t codeSize, uint16_t width,
                          uint16_t height, GifIndexSink out, void* ctx) {
  uint64_t n = 0;
  uint32_t x = 0, y = 0;
  if (width == 0 || height == 0) return 0;
  lzwDecode(data, size, codeSize, [&](uint32_t v) -> bool {
    // The sink is optional: without one the pixels are only counted.
    if (out) out(ctx, x, y, (uint8_t)v);
    ++n;
    if (++x >= width) {
      x = 0;
      ++y;
    }
    // Turns false with the last pixel of the last row, so the count never exceeds width x height;
    // a smaller result means the stream stopped early.
    return y < height;
  });
  return n;
}

}  // namespace zucodec
