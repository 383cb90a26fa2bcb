// The image decoders on plain pixel arrays: parsing, bounds, exact pixels.
#include <gtest/gtest.h>

#include <atomic>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header is not shipped with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

#include "image_fixtures.h"
#include "zuImageCodec.h"

using namespace imgfix;
using zucodec::Surface;
using zucodec::Window;

namespace {

// Background that each canvas starts with; a pixel still holding it counts as not drawn.
constexpr uint32_t kBg = 0x00123456;

// A plain pixel array posing as a drawing surface. The surface points into px, so px must not be
// resized and a canvas is handed on by reference. The pitch is in bytes: 64 pixels make 256.
struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Surface s;
  Canvas(int w_ = 64, int h_ = 48) : w(w_), h(h_), px((size_t)w_ * h_, kBg) {
    s.pixels = px.data();
    s.pitch = (uint32_t)w * 4;
    s.width = w;
    s.height = h;
  }
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Fields are 64 bits wide, so tests can pass negative corners and sizes far beyond the image.
Window win(int64_t sx, int64_t sy, int64_t dx, int64_t dy, int64_t w, int64_t h) {
  Window v;
  v.srcX = sx;
  v.srcY = sy;
  v.dstX = dx;
  v.dstY = dy;
  v.w = w;
  v.h = h;
  return v;
}

// Every canvas pixel: inside the placed window the picture's pixel, else the
// background.
void expectPlaced(const Canvas& c, const Picture& p, Window v, const char* what) {
  // Canvas pixel (x, y) inside the window must equal picture pixel (srcX + x - dstX, srcY + y -
  // dstY); with a destination of (4, 5) and source (0, 0), canvas (4, 5) shows picture (0, 0). The
  // window is not clipped here, so callers must pass one that already lies within the picture. A
  // failed ASSERT leaves only this helper, not the calling test.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      bool in = x >= v.dstX && x < v.dstX + v.w && y >= v.dstY && y < v.dstY + v.h;
      uint32_t want = in ? p.at((int)(v.srcX + x - v.dstX), (int)(v.srcY + y - v.dstY)) : kBg;
      ASSERT_EQ(c.at(x, y), want) << what << " at " << x << "," << y;
    }
}

}  // namespace

// ---------------------------------------------------------------- B16

TEST(ImageCodecB16, SizeChecksOfTheMemoryForm) {
  Picture p = pattern(5, 3);
  Bytes b = b16(p);
  zucodec::B16Header h;
  // 5 x 3 pixels need 4 x 5 x 3 = 60 bytes behind the 54-byte header. The exact length passes, one
  // byte less does not, and neither does a header alone.
  EXPECT_EQ(zucodec::b16FromMemory(b.data(), b.size(), h), 0);
  EXPECT_EQ(h.width, 5);
  EXPECT_EQ(h.height, 3);
  EXPECT_EQ(zucodec::b16FromMemory(b.data(), b.size() - 1, h), -1);
  EXPECT_EQ(zucodec::b16FromMemory(b.data(), 54, h), -1);
  // Bytes after the pixels are ignored.
  Bytes longer = b;
  longer.resize(b.size() + 9, 0xEE);
  EXPECT_EQ(zucodec::b16FromMemory(longer.data(), longer.size(), h), 0);
  // The offset field must not be 0; any other value loads with pixels at 54.
  EXPECT_EQ(zucodec::b16FromMemory(b16(p, false, 0, 0).data(), b.size(), h), -1);
  EXPECT_EQ(zucodec::b16FromMemory(b16(p, false, 0, 999).data(), b.size(), h), 0);
  // Huge sizes in a short buffer: no wrap in 4 x width x height.
  Bytes huge(60, 0);
  put16(huge, 10, 54);
  put16(huge, 18, 0xFFFF);
  put16(huge, 22, 0xFFFF);
  EXPECT_EQ(zucodec::b16FromMemory(huge.data(), huge.size(), h), -1);
  // 4 x 65535 x 65535 is 17179344900, far past 32 bits, so the product has to be formed in 64
  // bits. The header's pixelBytes is filled in even though the call answers -1.
  EXPECT_EQ(h.pixelBytes, 4ull * 0xFFFF * 0xFFFF);
}

TEST(ImageCodecB16, DrawsExactlyWithAndWithoutKey) {
  Picture p = pattern(20, 10);
  const uint32_t key = p.at(3, 4);
  {
    Canvas c;
    zucodec::drawPixels32(p.px.data(), 20, 10, c.s, win(0, 0, 4, 5, 20, 10), false, 0);
    expectPlaced(c, p, win(0, 0, 4, 5, 20, 10), "plain");
  }
  {
    Canvas c;
    // The key is the colour of picture pixel (3, 4). That pixel must leave the background standing
    // while its neighbour is drawn.
    zucodec::drawPixels32(p.px.data(), 20, 10, c.s, win(0, 0, 0, 0, 20, 10), true, key);
    EXPECT_EQ(c.at(3, 4), kBg);
    EXPECT_EQ(c.at(4, 4), p.at(4, 4));
  }
  {
    // Cut to the image and to the surface; the source corner moves with a
    // destination that hangs off the top left.
    Canvas c(16, 8);
    zucodec::drawPixels32(p.px.data(), 20, 10, c.s, win(2, 1, -3, -2, 500, 500), false, 0);
    // Cutting 3 columns and 2 rows off the top left moves the source corner from (2, 1) to (5, 3).
    // That leaves 20 - 5 = 15 columns and 10 - 3 = 7 rows, one less each way than the 16 x 8
    // canvas.
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 15; ++x) ASSERT_EQ(c.at(x, y), p.at(x + 5, y + 3));
    EXPECT_EQ(c.at(15, 0), kBg);  // the image ends at column 14
    EXPECT_EQ(c.at(0, 7), kBg);
  }
}

// ---------------------------------------------------------------- BMP

namespace {

// Builds an indexed image whose values are palette indexes, not colours. The remainder keeps each
// index inside the palette, which must therefore not be empty.
BmpSpec paletteBmp(int w, int h, int bpp, std::vector<uint32_t> pal) {
  BmpSpec s;
  s.w = w;
  s.h = h;
  s.bpp = bpp;
  s.palette = std::move(pal);
  s.values.resize((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.values[(size_t)y * w + x] = (uint32_t)((x + 3 * y) % s.palette.size());
  return s;
}

// The entries are not really gray: red rises, green falls and blue moves in steps of 37, so
// swapped channels show up. For n = 16 the first entry is 0x00FF00 and the last 0xFF002B. The
// inner condition avoids dividing by zero when n is 1.
std::vector<uint32_t> grayPalette(int n) {
  std::vector<uint32_t> p;
  for (int i = 0; i < n; ++i) {
    uint32_t g = (uint32_t)(i * 255 / (n > 1 ? n - 1 : 1));
    p.push_back((g << 16) | ((255 - g) << 8) | (uint32_t)(i * 37 & 0xFF));
  }
  return p;
}

// At 24 bits the values already are colours; at the other depths they are looked up in the
// palette.
Picture expectedOf(const BmpSpec& s) {
  Picture p;
  p.w = s.w;
  p.h = s.h;
  for (uint32_t v : s.values) p.px.push_back(s.bpp == 24 ? v : s.palette[v]);
  return p;
}

// Parses on construction and keeps the file bytes, because info holds only an offset into them and
// draw reads the pixels from there. Check rc before calling draw. With no palette entries, draw
// passes a null palette.
struct LoadedBmp {
  zucodec::BmpInfo info;
  uint32_t pal[256];
  uint32_t count = 0;
  Bytes file;
  int rc = -1;
  explicit LoadedBmp(Bytes f) : file(std::move(f)) {
    rc = zucodec::bmpFromMemory(file.data(), file.size(), info, pal, count);
  }
  void draw(Canvas& c, Window v, bool key = false, uint32_t k = 0) {
    zucodec::bmpDraw(info, file.data() + info.dataOffset, count ? pal : nullptr, count, c.s, v, key, k);
  }
};

}  // namespace

TEST(ImageCodecBMP, EveryDepthDrawsItsPixelsFromAnyColumn) {
  struct Case {
    int bpp, palette;
  } cases[] = {{1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 64}, {7, 128}, {8, 256}, {24, 0}};
  for (auto cs : cases) {
    BmpSpec s = cs.bpp == 24 ? rgbBmp(pattern(13, 7)) : paletteBmp(13, 7, cs.bpp, grayPalette(cs.palette));
    Picture want = expectedOf(s);
    for (bool topDown : {false, true}) {
      s.topDown = topDown;
      LoadedBmp b(bmp(s));
      ASSERT_EQ(b.rc, 0) << cs.bpp;
      EXPECT_EQ(b.info.topDown, topDown);
      // Source columns that are not on a byte boundary start exactly there.
      for (int sx : {0, 1, 3, 5}) {
        Canvas c;
        // The width shrinks with the start column and 6 rows remain below row 1, so the window
        // stays within the 13 x 7 picture as expectPlaced requires.
        Window v = win(sx, 1, 2, 3, 13 - sx, 6);
        b.draw(c, v);
        expectPlaced(c, want, v, "bmp");
      }
    }
  }
}

TEST(ImageCodecBMP, HeaderRulesAndStride) {
  zucodec::BmpInfo bi;
  uint32_t pal[256], count;
  // 24-bit strides: 1 pixel -> 4 bytes, 4 pixels -> 12.
  for (auto [w, stride] : {std::pair{1, 4}, std::pair{4, 12}, std::pair{5, 16}}) {
    BmpSpec s;
    s.w = w;
    s.h = 2;
    s.values.assign((size_t)w * 2, 0x112233);
    Bytes f = bmp(s);
    ASSERT_EQ(zucodec::bmpFromMemory(f.data(), f.size(), bi, pal, count), 0);
    EXPECT_EQ(bi.stride, stride);
    // Two rows, of which only the first keeps its padding: for 5 pixels that is 16 + 15 = 31
    // bytes, for 1 pixel 4 + 3 = 7.
    EXPECT_EQ(bi.keptBytes, (uint64_t)stride + 3 * w);
  }
  // Colours used: 0 reads 2^bpp entries, 5 reads 5.
  BmpSpec s = paletteBmp(6, 2, 4, grayPalette(16));
  Bytes f = bmp(s);
  ASSERT_EQ(zucodec::bmpFromMemory(f.data(), f.size(), bi, pal, count), 0);
  EXPECT_EQ(count, 16u);
  s.colorsUsed = 5;
  f = bmp(s);
  ASSERT_EQ(zucodec::bmpFromMemory(f.data(), f.size(), bi, pal, count), 0);
  EXPECT_EQ(count, 5u);
  // ...and an index past the entries read is not drawn.
  {
    LoadedBmp b(f);
    Canvas c;
    b.draw(c, win(0, 0, 0, 0, 6, 2));
    // The top row holds indexes 0 to 5. Only 5 entries were read, so column 5 keeps the background
    // and the other columns are drawn.
    for (int x = 0; x < 6; ++x) {
      uint32_t v = s.values[(size_t)x];
      EXPECT_EQ(c.at(x, 0), v < 5 ? s.palette[v] : kBg) << x;
    }
  }
  // Refused: compression, 16 and 32 bits, zero sizes, zero offsets.
  BmpSpec t;
  t.w = 3;
  t.h = 3;
  t.values.assign(9, 0);
  for (int bpp : {16, 32, 0, 9}) {
    t.bpp = bpp;
    f = bmp(t);
    EXPECT_EQ(zucodec::bmpFromMemory(f.data(), f.size(), bi, pal, count), -1) << bpp;
  }
  t.bpp = 24;
  t.compression = 1;
  f = bmp(t);
  EXPECT_EQ(zucodec::bmpFromMemory(f.data(), f.size(), bi, pal, count), -1);
  t.compression = 0;
  f = bmp(t);
  // Byte offsets of header fields: pixel offset, header size, width and height. Each is zeroed
  // alone in a fresh copy, so the refusal can be pinned to that field.
  for (size_t field : {10u, 14u, 18u, 22u}) {
    Bytes g = f;
    put16(g, field, 0);
    // The height is a 32-bit field, so both of its halves are cleared.
    if (field == 22) put32(g, 22, 0);
    EXPECT_EQ(zucodec::bmpFromMemory(g.data(), g.size(), bi, pal, count), -1) << field;
  }
  // A stride that does not fit 16 bits (24-bit, 30000 wide) is refused.
  Bytes g = f;
  // 30000 pixels of 3 bytes make a row of 90000 bytes, above the 65535 that 16 bits can hold.
  put16(g, 18, 30000);
  EXPECT_EQ(zucodec::bmpFromMemory(g.data(), g.size(), bi, pal, count), -1);
  // Short data: every kept byte counts; the last row's padding is not kept.
  EXPECT_EQ(zucodec::bmpFromMemory(f.data(), f.size() - 3, bi, pal, count), 0);
  EXPECT_EQ(zucodec::bmpFromMemory(f.data(), f.size() - 4, bi, pal, count), -1);
  EXPECT_EQ(zucodec::bmpFromMemory(f.data(), 54, bi, pal, count), -1);
  // A negative height of huge magnitude does not wrap.
  g = f;
  // This is the lowest 32-bit signed value, whose magnitude does not fit the same type. Negating
  // it in 32 bits would overflow, so the size check needs wider arithmetic.
  put32(g, 22, 0x80000000u);
  EXPECT_EQ(zucodec::bmpFromMemory(g.data(), g.size(), bi, pal, count), -1);
}

TEST(ImageCodecBMP, ColourKeyOverAllBits) {
  BmpSpec s;
  s.w = 4;
  s.h = 1;
  // The second pixel differs from the key in its lowest bit alone and must be drawn, so the
  // comparison may not drop low bits. The black pixel shows that 0 is an ordinary colour when it
  // is not the key.
  s.values = {0x00FF00, 0x00FF01, 0x00FF00, 0x000000};
  LoadedBmp b(bmp(s));
  ASSERT_EQ(b.rc, 0);
  Canvas c;
  b.draw(c, win(0, 0, 0, 0, 4, 1), true, 0x00FF00);
  EXPECT_EQ(c.at(0, 0), kBg);
  EXPECT_EQ(c.at(1, 0), 0x00FF01u);
  EXPECT_EQ(c.at(2, 0), kBg);
  EXPECT_EQ(c.at(3, 0), 0u);
}

// ---------------------------------------------------------------- GIF

namespace {

// Blue equals the index, so up to 256 entries are all different and a wrong index shows as a wrong
// colour. Entry 2, for example, is 0x6AC202. None of them equals kBg, which lets tests count drawn
// pixels by comparing with the background.
std::vector<uint32_t> gifPalette(int n) {
  std::vector<uint32_t> p;
  for (int i = 0; i < n; ++i) p.push_back((uint32_t)((i * 53) & 0xFF) << 16 | (uint32_t)((i * 97) & 0xFF) << 8 | (uint32_t)i);
  return p;
}

// Fills the frame with a repeating pattern of indexes below colours; the seed shifts the pattern.
// Indexes are stored in 8 bits, so colours may be at most 256.
GifFrameSpec frameOf(int left, int top, int w, int h, int colours, uint32_t seed = 0) {
  GifFrameSpec f;
  f.left = left;
  f.top = top;
  f.w = w;
  f.h = h;
  f.idx.resize((size_t)w * h);
  for (int i = 0; i < w * h; ++i) f.idx[(size_t)i] = (uint8_t)(((i / 3) * 7 + (i % 5) + seed) % colours);
  return f;
}

// Parsing collects the frames with their data still compressed; draw decodes frame k when asked.
// The file bytes stay in the object beside the result. Check rc first, because draw indexes
// info.frames without a test.
struct ParsedGif {
  Bytes file;
  zucodec::GifInfo info;
  int rc;
  explicit ParsedGif(Bytes f) : file(std::move(f)) {
    zucodec::MemReader r(file.data(), file.size());
    rc = zucodec::gifParse(r, info);
  }
  void draw(size_t k, Canvas& c, int64_t sx, int64_t sy, int64_t dx, int64_t dy, int64_t w, int64_t h) {
    // The window is measured on the GIF's whole screen, not on the frame: a frame with left 10 and
    // top 20 appears at (10, 20) when the window starts at (0, 0).
    zucodec::GifTarget t;
    t.surface = &c.s;
    t.srcX = sx;
    t.srcY = sy;
    t.dstX = dx;
    t.dstY = dy;
    t.w = w;
    t.h = h;
    zucodec::gifDecodeFrame(info.frames[k], info.globalPalette.empty() ? nullptr : info.globalPalette.data(),
                            (uint32_t)info.globalPalette.size(), t);
  }
};

}  // namespace

TEST(ImageCodecGIF, BlockStructure) {
  GifSpec s;
  s.w = 10;
  s.h = 8;
  s.global = gifPalette(16);
  s.background = 3;
  s.comment = true;
  s.frames.push_back(frameOf(0, 0, 10, 8, 16));
  // This frame carries its own palette and a graphic control extension, while the first has
  // neither. The values checked below show that the settings stay with the second frame and the
  // first keeps zeros.
  GifFrameSpec f2 = frameOf(2, 1, 4, 3, 4);
  f2.local = gifPalette(4);
  f2.gce = true;
  f2.disposal = 1;
  f2.transparent = true;
  f2.transparentIndex = 2;
  f2.delay = 25;
  s.frames.push_back(f2);
  ParsedGif g(gif(s));
  ASSERT_EQ(g.rc, 0);
  EXPECT_EQ(g.info.width, 10);
  EXPECT_EQ(g.info.height, 8);
  EXPECT_EQ(g.info.backgroundIndex, 3);
  EXPECT_EQ(g.info.globalBits, 4);
  ASSERT_EQ(g.info.frames.size(), 2u);
  const auto& a = g.info.frames[0];
  EXPECT_EQ(a.disposal, 0);
  EXPECT_EQ(a.transparent, 0);
  EXPECT_EQ(a.delay, 0);
  EXPECT_TRUE(a.palette.empty());
  const auto& b = g.info.frames[1];
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 1);
  EXPECT_EQ(b.disposal, 1);
  EXPECT_EQ(b.transparent, 1);
  EXPECT_EQ(b.transparentIndex, 2);
  EXPECT_EQ(b.delay, 25);
  EXPECT_EQ(b.palette.size(), 4u);
  EXPECT_EQ(b.data.back(), 0);  // kept through the terminator

  Bytes good = gif(s);
  auto refuses = [](Bytes f, const char* what) {
    ParsedGif p(std::move(f));
    EXPECT_EQ(p.rc, -1) << what;
  };
  Bytes bad = good;
  bad[0] = 'J';
  refuses(bad, "signature");
  bad = good;
  put16(bad, 6, 0);
  refuses(bad, "zero width");
  // A graphic control extension with a block size other than 4.
  GifSpec t = s;
  t.comment = false;
  Bytes gce = gif(t);
  // The search starts behind the 13 bytes of header and screen descriptor and the 16 x 3 = 48
  // bytes of global palette, so colour bytes cannot be mistaken for the extension's marker.
  for (size_t i = 13 + 48; i + 2 < gce.size(); ++i)
    if (gce[i] == 0x21 && gce[i + 1] == 0xF9) {
      gce[i + 2] = 5;
      break;
    }
  refuses(gce, "gce size");
  bad = good;
  // Replaces the trailer byte with a value that introduces no GIF block.
  bad.back() = 0x3A;
  refuses(bad, "bad introducer");
  GifSpec none;
  none.w = 4;
  none.h = 4;
  refuses(gif(none), "no frames");
  // Some cuts fall after the first frame is complete. The parser must still answer -1 and not
  // settle for the frames it already has.
  for (size_t cut = 1; cut < good.size(); cut += 7) refuses(Bytes(good.begin(), good.begin() + cut), "short");
}

TEST(ImageCodecGIF, DecodesExactPixelsAndPlacement) {
  const auto pal = gifPalette(256);
  for (int colours : {2, 4, 16, 256}) {
    GifSpec s;
    s.w = 40;
    s.h = 30;
    s.global.assign(pal.begin(), pal.begin() + colours);
    GifFrameSpec f = frameOf(10, 20, 17, 9, colours, (uint32_t)colours);
    s.frames.push_back(f);
    ParsedGif g(gif(s));
    ASSERT_EQ(g.rc, 0);
    Canvas c;
    g.draw(0, c, 0, 0, 0, 0, 40, 30);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // The frame is 17 x 9 at (10, 20), so it covers columns 10 to 26 and rows 20 to 28. The
        // rest of the 40 x 30 screen must stay untouched, not be filled with a background colour.
        bool in = x >= 10 && x < 27 && y >= 20 && y < 29;
        uint32_t want = in ? pal[f.idx[(size_t)(y - 20) * 17 + (x - 10)]] : kBg;
        ASSERT_EQ(c.at(x, y), want) << colours << " " << x << "," << y;
      }
    // A window that excludes the frame draws nothing.
    Canvas d;
    // Ten columns end at column 9, directly before the frame's left edge, which would catch an
    // off-by-one in the clipping.
    g.draw(0, d, 0, 0, 0, 0, 10, 30);
    for (uint32_t v : d.px) ASSERT_EQ(v, kBg);
  }
}

TEST(ImageCodecGIF, TransparentIndexLeavesDestination) {
  GifSpec s;
  s.w = 6;
  s.h = 2;
  s.global = gifPalette(4);
  GifFrameSpec f = frameOf(0, 0, 6, 2, 4);
  f.idx = {0, 1, 2, 3, 2, 1, 2, 2, 0, 0, 3, 3};
  f.gce = true;
  f.transparent = true;
  f.transparentIndex = 2;
  s.frames.push_back(f);
  ParsedGif g(gif(s));
  ASSERT_EQ(g.rc, 0);
  Canvas c;
  g.draw(0, c, 0, 0, 0, 0, 6, 2);
  for (int i = 0; i < 12; ++i) {
    // Index 2 does have a palette colour, so a decoder that ignored the transparent index would
    // paint it over the background.
    uint32_t want = f.idx[(size_t)i] == 2 ? kBg : s.global[f.idx[(size_t)i]];
    EXPECT_EQ(c.at(i % 6, i / 6), want) << i;
  }
}

TEST(ImageCodecGIF, InterlacedRowsInStoredOrderAndBadStreams) {
  GifSpec s;
  s.w = 8;
  s.h = 8;
  s.global = gifPalette(16);
  GifFrameSpec f = frameOf(0, 0, 8, 8, 16);
  f.interlaceFlag = true;
  s.frames.push_back(f);
  ParsedGif g(gif(s));
  ASSERT_EQ(g.rc, 0);
  Canvas c;
  g.draw(0, c, 0, 0, 0, 0, 8, 8);
  // With the interlace flag set, rows are still expected in the order of the stored indexes: index
  // 10 belongs at column 2, row 1. Reordering them in the decoder would break this.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(c.at(i % 8, i / 8), s.global[f.idx[(size_t)i]]);

  // A minimum code size of 12 or more draws nothing.
  for (int cs : {12, 13, 255}) {
    GifSpec t = s;
    t.frames[0].interlaceFlag = false;
    t.frames[0].forceCodeSize = cs;
    ParsedGif h(gif(t));
    ASSERT_EQ(h.rc, 0);
    Canvas d;
    h.draw(0, d, 0, 0, 0, 0, 8, 8);
    for (uint32_t v : d.px) ASSERT_EQ(v, kBg);
  }
  // A frame whose data ends early draws what was decoded so far.
  GifSpec big;
  big.w = 60;
  big.h = 40;
  big.global = gifPalette(256);
  GifFrameSpec bf = frameOf(0, 0, 60, 40, 256);
  // The multiplication scatters the indexes so that they hardly compress. The stream has to be
  // long enough to be cut in the middle.
  for (size_t i = 0; i < bf.idx.size(); ++i) bf.idx[i] = (uint8_t)((i * 2654435761u) >> 24);
  big.frames.push_back(bf);
  ParsedGif full(gif(big));
  ASSERT_EQ(full.rc, 0);
  auto& data = full.info.frames[0].data;
  ASSERT_GT(data.size(), 600u);
  // Keep the first two sub-blocks and end the sequence there.
  size_t keep = 2 * 256;
  data.resize(keep);
  data.push_back(0);
  Canvas d(60, 40);
  full.draw(0, d, 0, 0, 0, 0, 60, 40);
  EXPECT_EQ(d.at(0, 0), big.global[bf.idx[0]]);
  EXPECT_EQ(d.at(59, 39), kBg);
  size_t drawn = 0;
  // Each pixel that was drawn must be right, and the count must lie strictly between little and
  // everything. The exact number depends on where the last complete code ends, so it is not fixed
  // here.
  for (int i = 0; i < 2400; ++i)
    if (d.at(i % 60, i / 60) != kBg) {
      ASSERT_EQ(d.at(i % 60, i / 60), big.global[bf.idx[(size_t)i]]) << i;
      ++drawn;
    }
  EXPECT_GT(drawn, 100u);
  EXPECT_LT(drawn, 2400u);
}

namespace {
// Receives each decoded index. The position is dropped, so the tests using it check the order and
// number of the indexes, not their coordinates.
void collect(void* ctx, uint32_t, uint32_t, uint8_t v) { static_cast<std::vector<uint8_t>*>(ctx)->push_back(v); }
}  // namespace

TEST(ImageCodecGIF, FullTableWithDeferredClearAddsNoEntries) {
  // Noise fills the 4096-entry table; afterwards the encoder keeps writing
  // 12-bit codes without a clear, and uses entry 4095 again.
  std::vector<uint8_t> idx;
  // A fixed seed makes the noise the same in each run, so the table fills in the same way.
  uint32_t st = 12345;
  for (int i = 0; i < 30000; ++i) {
    st = st * 1103515245 + 12345;
    idx.push_back((uint8_t)(st >> 24));
  }
  std::vector<uint8_t> s4095;
  // The first encoding only serves to learn which run of indexes entry 4095 stands for. Appending
  // that run leaves the earlier data as it was, so the second encoding can use the entry after the
  // table is full; the assertion on used4095AfterFull makes sure it did.
  lzwEncode(idx, 8, true, &s4095);
  ASSERT_FALSE(s4095.empty());
  for (int i = 0; i < 5; ++i) idx.insert(idx.end(), s4095.begin(), s4095.end());
  LzwResult enc = lzwEncode(idx, 8, true);
  ASSERT_TRUE(enc.used4095AfterFull);
  const uint16_t w = 100;
  // Rounded up, so the picture has room for every index; 30010 of them would give 301 rows. The
  // last row may be incomplete, and the decoder must then stop at the end of the stream instead of
  // padding the output.
  const uint16_t h = (uint16_t)((idx.size() + w - 1) / w);
  std::vector<uint8_t> out;
  zucodec::gifDecodeIndexes(enc.subBlocks.data(), enc.subBlocks.size(), 8, w, h, collect, &out);
  ASSERT_EQ(out.size(), idx.size());
  EXPECT_TRUE(out == idx);
  // The same data with ordinary clears decodes too.
  LzwResult plain = lzwEncode(idx, 8, false);
  out.clear();
  zucodec::gifDecodeIndexes(plain.subBlocks.data(), plain.subBlocks.size(), 8, w, h, collect, &out);
  EXPECT_TRUE(out == idx);
  // Any code size from 1 to 8 round-trips.
  for (int cs = 1; cs <= 8; ++cs) {
    std::vector<uint8_t> small;
    // The remainder keeps the indexes below 2 to the power of cs, and 5000 of them fill the 50 x
    // 100 picture exactly. Odd code sizes are encoded with the deferred clear, even ones with
    // ordinary clears.
    for (size_t i = 0; i < 5000; ++i) small.push_back((uint8_t)((i * i + i / 7) % (1u << cs)));
    LzwResult e = lzwEncode(small, cs, (cs & 1) != 0);
    out.clear();
    zucodec::gifDecodeIndexes(e.subBlocks.data(), e.subBlocks.size(), (uint8_t)cs, 50, 100, collect, &out);
    EXPECT_TRUE(out == small) << cs;
  }
}

TEST(ImageCodecGIF, HostileStreamsStayInBounds) {
  // Undefined codes, codes far past the table, streams of clears: decoding
  // stops or goes on without touching memory it does not own.
  std::vector<uint8_t> out;
  const uint8_t undefined[] = {3, 0x04, 0xFF, 0x0F, 0};   // clear, then a code not yet defined
  zucodec::gifDecodeIndexes(undefined, sizeof undefined, 2, 4, 4, collect, &out);
  // Only the upper bound is checked, 4 x 4 = 16 indexes: how much comes out before the decoder
  // meets the bad code is left open.
  EXPECT_LE(out.size(), 16u);
  Bytes clears = {255};
  for (int i = 0; i < 255; ++i) clears.push_back(0x84);  // clear codes of width 3 and junk
  clears.push_back(0);
  out.clear();
  zucodec::gifDecodeIndexes(clears.data(), clears.size(), 2, 8, 8, collect, &out);
  EXPECT_LE(out.size(), 64u);
  // A length byte that runs past the data.
  const uint8_t overrun[] = {200, 0x00, 0x01};
  out.clear();
  // The block announces 200 bytes but only 2 follow. None of them may be decoded, so the output
  // stays empty.
  zucodec::gifDecodeIndexes(overrun, sizeof overrun, 2, 4, 4, collect, &out);
  EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- PNG

namespace {

// Builds a new reader at position 0 for each draw, because reading moves the position and one used
// for a probe no longer stands at the start.
int drawPng(const Bytes& f, Canvas& c, Window v, bool key = false, uint32_t k = 0) {
  zucodec::PngMem m{f.data(), f.size(), 0};
  return zucodec::pngDraw(zucodec::pngMemRead, &m, c.s, v, key, k);
}

}  // namespace

TEST(ImageCodecPNG, EveryColourTypeDraws) {
  Picture p = pattern(23, 17);
  struct Case {
    int type, depth;
  } cases[] = {{PNG_COLOR_TYPE_RGB, 8},  {PNG_COLOR_TYPE_RGBA, 8},      {PNG_COLOR_TYPE_RGB, 16},
               {PNG_COLOR_TYPE_RGBA, 16}, {PNG_COLOR_TYPE_GRAY, 8},     {PNG_COLOR_TYPE_GRAY, 16},
               {PNG_COLOR_TYPE_GRAY, 4}, {PNG_COLOR_TYPE_GRAY, 1},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
               {PNG_COLOR_TYPE_GRAY_ALPHA, 16}};
  for (auto cs : cases) {
    for (bool interlace : {false, true}) {
      PngSpec sp;
      sp.colorType = cs.type;
      sp.bitDepth = cs.depth;
      sp.interlace = interlace;
      Bytes f = png(p, sp);
      ASSERT_FALSE(f.empty());
      zucodec::PngMem m{f.data(), f.size(), 0};
      zucodec::PngInfo info;
      ASSERT_EQ(zucodec::pngProbe(zucodec::pngMemRead, &m, info), 0);
      EXPECT_EQ(info.width, 23);
      EXPECT_EQ(info.colorType, cs.type);
      EXPECT_EQ(info.bitDepth, cs.depth);
      EXPECT_EQ(info.interlaced, interlace);
      Picture want = p;
      // Turns the source picture into what the file can hold. Gray is taken from the green
      // channel. Below 8 bits only the top bits survive and are stretched back to the full range:
      // at depth 4, 0xB7 becomes 11, and 11 * 255 / 15 gives 187. Alpha types expect the same
      // colours as those without alpha, and 16-bit files the same as 8-bit ones.
      for (auto& c : want.px) {
        bool gray = cs.type == PNG_COLOR_TYPE_GRAY || cs.type == PNG_COLOR_TYPE_GRAY_ALPHA;
        if (gray) {
          uint32_t g = (c >> 8) & 0xFF;
          if (cs.depth < 8) {
            uint32_t v = g >> (8 - cs.depth);
            g = v * 255 / ((1u << cs.depth) - 1);
          }
          c = (g << 16) | (g << 8) | g;
        }
      }
      Canvas c;
      Window v = win(3, 2, 5, 6, 18, 40);
      ASSERT_EQ(drawPng(f, c, v), 0);
      // The draw was asked for 40 rows, but only 17 - 2 = 15 exist below the start row.
      // expectPlaced does not clip, so the window is shortened before the comparison.
      v.h = 15;  // cut to the image
      expectPlaced(c, want, v, "png");
    }
  }
}

TEST(ImageCodecPNG, PaletteImage) {
  Picture p;
  p.w = 9;
  p.h = 5;
  std::vector<uint32_t> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
  std::vector<uint32_t> vals;
  for (int i = 0; i < 45; ++i) vals.push_back((uint32_t)(i * 7 % 4));
  for (uint32_t v : vals) p.px.push_back(pal[v]);
  // At depth 2 a row of 9 indexes takes 18 bits and ends in a partly used third byte; at depth 8
  // each index has its own byte. Both must give the same picture.
  for (int depth : {2, 8}) {
    PngSpec sp;
    sp.colorType = PNG_COLOR_TYPE_PALETTE;
    sp.bitDepth = depth;
    sp.palette = pal;
    Bytes f = png(p, sp, &vals);
    Canvas c;
    ASSERT_EQ(drawPng(f, c, win(0, 0, 0, 0, 9, 5)), 0);
    expectPlaced(c, p, win(0, 0, 0, 0, 9, 5), "palette");
  }
}

TEST(ImageCodecPNG, InterlacedWithColourKeyDrawsLikePlain) {
  Picture p = pattern(37, 29);
  // Keyed colours spread over every pass, black among them.
  for (int i = 0; i < 37 * 29; i += 5) p.px[(size_t)i] = 0x00FF00;
  for (int i = 2; i < 37 * 29; i += 11) p.px[(size_t)i] = 0x000000;
  for (uint32_t key : {0x00FF00u, 0x000000u}) {
    PngSpec plain, inter;
    inter.interlace = true;
    // The whole picture, a part from its inside, and a window that hangs off the canvas at the top
    // left and is larger than the image.
    for (Window v : {win(0, 0, 0, 0, 37, 29), win(5, 3, 2, 1, 20, 11), win(1, 1, -4, -2, 60, 60)}) {
      Canvas a, b;
      ASSERT_EQ(drawPng(png(p, plain), a, v, true, key), 0);
      ASSERT_EQ(drawPng(png(p, inter), b, v, true, key), 0);
      EXPECT_TRUE(a.px == b.px) << key;
      // Two canvases left empty would also be equal; this pixel lies in all three windows and has
      // to be drawn.
      EXPECT_EQ(a.at(7, 5) == kBg, false);
    }
  }
}

TEST(ImageCodecPNG, BrokenFilesAreRefused) {
  Picture p = pattern(16, 16);
  Bytes f = png(p, PngSpec());
  zucodec::PngInfo info;
  // Cut anywhere: the probe or the draw fails cleanly, never the process.
  for (size_t cut = 0; cut < f.size(); cut += 9) {
    Bytes g(f.begin(), f.begin() + cut);
    zucodec::PngMem m{g.data(), g.size(), 0};
    // A short file may still hold a complete header, so the probe is allowed to succeed. In that
    // case the draw must be the one to report the missing data.
    if (zucodec::pngProbe(zucodec::pngMemRead, &m, info) == 0) {
      Canvas c;
      EXPECT_EQ(drawPng(g, c, win(0, 0, 0, 0, 16, 16)), -1) << cut;
    }
  }
  Bytes g = f;
  g[1] = 'Q';
  zucodec::PngMem m{g.data(), g.size(), 0};
  EXPECT_EQ(zucodec::pngProbe(zucodec::pngMemRead, &m, info), -1);
  // A corrupt data stream (bad CRC in IDAT) ends the draw with an error.
  g = f;
  // Looks for the chunk type behind the 8-byte signature. The data starts 4 bytes after the type,
  // so i + 6 is its third byte; the stored checksum is left as it was and no longer matches.
  for (size_t i = 8; i + 8 < g.size(); ++i)
    if (memcmp(&g[i], "IDAT", 4) == 0) {
      g[i + 6] ^= 0xFF;
      break;
    }
  Canvas c;
  EXPECT_EQ(drawPng(g, c, win(0, 0, 0, 0, 16, 16)), -1);
}

#if defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<size_t> g_largestAlloc{0};
// Keeps the largest request seen. When another thread changes the value first, the exchange loads
// that newer value into cur and the loop ends as soon as it is large enough. This runs inside the
// allocator, so it must not allocate memory itself.
void noteAlloc(const volatile void*, size_t size) {
  size_t cur = g_largestAlloc.load();
  while (size > cur && !g_largestAlloc.compare_exchange_weak(cur, size)) {
  }
}
void noteFree(const volatile void*) {}
}  // namespace
#endif

TEST(ImageCodecPNG, HugeAncillaryChunkIsSkippedNotBuffered) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "allocation sizes are watched through the sanitizer's hooks";
#else
  Picture p = pattern(12, 9);
  Bytes f = png(p, PngSpec());
  // After the signature and IHDR (8 + 25 bytes): a tEXt chunk that announces
  // 1.9 GB and brings a handful of bytes.
  const uint8_t chunk[] = {0x74, 0x45, 0x58, 0x05, 't', 'E', 'X', 't', 'd', 'a', 't', 'o'};
  // Spliced in right after IHDR, the oversized length makes all the real chunks look like part of
  // the text chunk. The reader then runs out of data, which is why both the probe and the draw are
  // expected to answer -1.
  Bytes g(f.begin(), f.begin() + 33);
  g.insert(g.end(), chunk, chunk + sizeof chunk);
  g.insert(g.end(), f.begin() + 33, f.end());
  ASSERT_EQ(__sanitizer_install_malloc_and_free_hooks(noteAlloc, noteFree), 1);
  g_largestAlloc = 0;
  zucodec::PngMem m{g.data(), g.size(), 0};
  zucodec::PngInfo info;
  int rc = zucodec::pngProbe(zucodec::pngMemRead, &m, info);
  Canvas c;
  int drawn = drawPng(g, c, win(0, 0, 0, 0, 12, 9));
  // Read before the checks, so that memory used for reporting a result does not count.
  size_t largest = g_largestAlloc.load();
  __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(drawn, -1);
  // The limit of 4 MiB is well above the 64 x 48 x 4 = 12288 bytes of the canvas and far below the
  // announced chunk, so only a buffer sized from the length field would exceed it.
  EXPECT_LT(largest, 4u << 20) << "the decoder asked for " << largest << " bytes";
#endif
}

// ---------------------------------------------------------------- JPEG

TEST(ImageCodecJPEG, RgbDrawsWithinToleranceGrayIsRefused) {
  // Smooth content keeps the JPEG error small.
  Picture p;
  p.w = 40;
  p.h = 32;
  // Red reaches at most 39 * 6 = 234 and green 31 * 7 = 217, so neither spills into the next
  // channel.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x) p.px.push_back((uint32_t)(x * 6) << 16 | (uint32_t)(y * 7) << 8 | 0x80);
  for (bool progressive : {false, true}) {
    Bytes f = jpeg(p, false, 95, progressive);
    uint16_t w, h;
    ASSERT_EQ(zucodec::jpegProbe(f.data(), f.size(), w, h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 32);
    Canvas c;
    Window v = win(4, 10, 1, 2, 30, 20);
    ASSERT_EQ(zucodec::jpegDraw(f.data(), f.size(), c.s, v), 0);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        bool in = x >= 1 && x < 31 && y >= 2 && y < 22;
        uint32_t got = c.at(x, y);
        if (!in) {
          ASSERT_EQ(got, kBg);
          continue;
        }
        // Undoes the placement: canvas (1, 2) shows picture (4, 10).
        uint32_t want = p.at(x - 1 + 4, y - 2 + 10);
        for (int sh : {16, 8, 0}) {
          // JPEG is lossy, so each channel may be off by up to 6. Channels are compared one at a
          // time, since an error of 1 in red would look huge in the packed value.
          int d = (int)((got >> sh) & 0xFF) - (int)((want >> sh) & 0xFF);
          ASSERT_LE(abs(d), 6) << x << "," << y;
        }
        ASSERT_EQ(got >> 24, 0u);
      }
  }
  Bytes g = jpeg(p, true);
  uint16_t w, h;
  EXPECT_EQ(zucodec::jpegProbe(g.data(), g.size(), w, h), -1);
  // Broken files: refused or drawn partly, never the end of the process.
  Bytes f = jpeg(p);
  for (size_t cut = 0; cut < f.size(); cut += 13) {
    Bytes t(f.begin(), f.begin() + cut);
    // The result of the draw is deliberately not checked: after a good header a cut file may be
    // drawn in part. Getting through the loop is what counts.
    if (zucodec::jpegProbe(t.data(), t.size(), w, h) == 0) {
      Canvas c;
      zucodec::jpegDraw(t.data(), t.size(), c.s, win(0, 0, 0, 0, 40, 32));
    }
  }
  Bytes junk(500, 0xFF);
  EXPECT_EQ(zucodec::jpegProbe(junk.data(), junk.size(), w, h), -1);
}
