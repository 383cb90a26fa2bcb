// Every image format drawn into the frame buffer of the real UI manager
// (headless DirectFB, RGB32), loaded from files and from memory.
#include <fcntl.h>

#include "image_screen.h"

int* __argc = nullptr;
char*** __argv = nullptr;

using namespace imgfix;
using namespace imgtest;

namespace {

class ImageDraw : public ImageScreen {
 protected:
  zuImage* load(const std::string& name, const Bytes& b) {
    std::string p = write(name, b);
    zuImage* img = zuImage::CreateFromFile(p.c_str());
    EXPECT_NE(img, nullptr) << name;
    return img;
  }
  // Result of a draw into a frame buffer without pixel memory.
  int drawUnlocked(zuImage* img) {
    fb->Unlock();
    int rc = img->Draw(fb, nullptr, 0, 0, 0, 0, 10, 10);
    fb->Lock();
    return rc;
  }
};

TEST_F(ImageDraw, B16FromFileAndMemoryWithItsColourKey) {
  Picture p = pattern(50, 30);
  const uint32_t key = p.at(10, 10);
  for (bool fromFile : {true, false}) {
    for (bool keyed : {false, true}) {
      clear();
      Bytes b = b16(p, keyed, key);
      zuImage* img = fromFile ? load("k.b16", b) : zuImage::CreateFromData(b.data(), (unsigned)b.size(), "b16");
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(img->HasColorKey(), keyed);
      EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 7, 9, 50, 30), 0);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
          uint32_t want = keyed && p.at(x, y) == key ? kBg : p.at(x, y);
          ASSERT_EQ(at(7 + x, 9 + y), want) << x << "," << y;
        }
      EXPECT_EQ(at(6, 9), kBg);
      EXPECT_EQ(at(57, 9), kBg);
      EXPECT_EQ(img->GetSize(), (int)sizeof(zuB16) + 4 * 50 * 30 + (fromFile ? (int)path("k.b16").size() + 1 : 0));
      EXPECT_EQ(img->Draw(nullptr, nullptr, 0, 0, 0, 0, 10, 10), -1);
      EXPECT_EQ(drawUnlocked(img), -1);
      zuImage::Destroy(img);
    }
  }
  // Files that do not load: truncated pixels, offset field 0, a short header.
  Bytes b = b16(p);
  EXPECT_EQ(zuImage::CreateFromFile(write("short.b16", Bytes(b.begin(), b.end() - 1)).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("off0.b16", b16(p, false, 0, 0)).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("hdr.b16", Bytes(b.begin(), b.begin() + 40)).c_str()), nullptr);
  // Huge sizes announced by a small file are refused before any allocation.
  Bytes huge = b16(pattern(2, 2));
  put16(huge, 18, 0xFFFF);
  put16(huge, 22, 0xFFFF);
  EXPECT_EQ(zuImage::CreateFromFile(write("huge.b16", huge).c_str()), nullptr);
  // Bytes after the pixels are ignored.
  Bytes longer = b;
  longer.resize(longer.size() + 17, 0xAB);
  zuImage* img = zuImage::CreateFromFile(write("long.b16", longer).c_str());
  EXPECT_NE(img, nullptr);
  zuImage::Destroy(img);
}

TEST_F(ImageDraw, ViewPortMovesAndClipsEveryFormat) {
  Picture p = pattern(40, 30);
  BmpSpec bs = rgbBmp(p);
  const std::pair<const char*, Bytes> files[] = {
      {"v.b16", b16(p)}, {"v.bmp", bmp(bs)}, {"v.png", png(p, PngSpec())}};
  for (auto& [name, data] : files) {
    zuImage* img = load(name, data);
    ASSERT_NE(img, nullptr);
    // The port sits at (100, 50), 20 x 15, with the object's origin at
    // (90, 40): the image is drawn from (90 + 5, 40 + 6) and cut to the port,
    // its source corner moving with what is cut on the left and at the top.
    zuViewPort port{100, 50, 20, 15, 90, 40};
    clear();
    EXPECT_EQ(img->Draw(fb, &port, 0, 0, 5, 6, 40, 30), 0);
    expectPlaced(p, 5, 4, 100, 50, 20, 15, name);
    // A source window from (3, 2), and a window past the image: cut to it.
    clear();
    EXPECT_EQ(img->Draw(fb, nullptr, 3, 2, 250, 200, 100, 100), 0);
    expectPlaced(p, 3, 2, 250, 200, 37, 20, name);
    // Off the screen to the top left.
    clear();
    EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, -10, -20, 40, 30), 0);
    expectPlaced(p, 10, 20, 0, 0, 30, 10, name);
    // Nothing: an empty port, a source corner outside the image.
    clear();
    zuViewPort empty{0, 0, 0, 10, 0, 0};
    EXPECT_EQ(img->Draw(fb, &empty, 0, 0, 0, 0, 40, 30), 0);
    EXPECT_EQ(img->Draw(fb, nullptr, 40, 0, 0, 0, 40, 30), 0);
    EXPECT_EQ(img->Draw(fb, nullptr, 0, 30, 0, 0, 40, 30), 0);
    EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 0, 0, 0, 30), 0);
    expectPlaced(p, 0, 0, 0, 0, 0, 0, name);
    zuImage::Destroy(img);
  }
}

TEST_F(ImageDraw, BmpDepthsOrderAndKey) {
  Picture p = pattern(21, 11);
  BmpSpec rgb = rgbBmp(p);
  BmpSpec pal;
  pal.w = 21;
  pal.h = 11;
  pal.bpp = 8;
  for (int i = 0; i < 256; ++i) pal.palette.push_back((uint32_t)(i * 0x010203) & 0xFFFFFF);
  for (int i = 0; i < 21 * 11; ++i) pal.values.push_back((uint32_t)(i * 13 % 256));
  Picture palPic;
  palPic.w = 21;
  palPic.h = 11;
  for (uint32_t v : pal.values) palPic.px.push_back(pal.palette[v]);
  BmpSpec mono = pal;
  mono.bpp = 1;
  mono.palette = {0x000000, 0xFFFFFF};
  for (auto& v : mono.values) v &= 1;
  Picture monoPic;
  monoPic.w = 21;
  monoPic.h = 11;
  for (uint32_t v : mono.values) monoPic.px.push_back(mono.palette[v]);
  struct Case {
    BmpSpec spec;
    const Picture* pic;
  } cases[] = {{rgb, &p}, {pal, &palPic}, {mono, &monoPic}};
  for (auto& c : cases) {
    for (bool topDown : {false, true}) {
      BmpSpec s = c.spec;
      s.topDown = topDown;
      zuBMP* img = static_cast<zuBMP*>(load("d.bmp", bmp(s)));
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(img->IsTopDown(), topDown);
      clear();
      EXPECT_EQ(img->Draw(fb, nullptr, 3, 1, 30, 40, 18, 10), 0);
      expectPlaced(*c.pic, 3, 1, 30, 40, 18, 10, "bmp");
      // The colour key of the image: pixels of that colour are not drawn.
      uint32_t key = c.pic->at(4, 2);
      img->SetTransparentColor(key);
      clear();
      img->Draw(fb, nullptr, 0, 0, 0, 0, 21, 11);
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(at(x, y), c.pic->at(x, y) == key ? kBg : c.pic->at(x, y));
      EXPECT_EQ(img->Draw(nullptr, nullptr, 0, 0, 0, 0, 5, 5), -4);
      EXPECT_EQ(drawUnlocked(img), -5);
      zuImage::Destroy(img);
    }
  }
  // The same file from memory draws the same.
  Bytes f = bmp(pal);
  zuImage* m = zuImage::CreateFromData(f.data(), (unsigned)f.size(), "bmp");
  ASSERT_NE(m, nullptr);
  clear();
  m->Draw(fb, nullptr, 0, 0, 0, 0, 21, 11);
  expectPlaced(palPic, 0, 0, 0, 0, 21, 11, "bmp memory");
  // 256 entries of 4 bytes + the kept rows (10 strides of 24 + 21 bytes).
  EXPECT_EQ(m->GetSize(), (int)sizeof(zuBMP) + 4 * 256 + 10 * 24 + 21);
  zuImage::Destroy(m);
  // Compressed, 16- and 32-bit BMPs and a truncated file do not load.
  BmpSpec t = rgb;
  t.compression = 1;
  EXPECT_EQ(zuImage::CreateFromFile(write("rle.bmp", bmp(t)).c_str()), nullptr);
  t.compression = 0;
  for (int bpp : {16, 32}) {
    t.bpp = bpp;
    EXPECT_EQ(zuImage::CreateFromFile(write("deep.bmp", bmp(t)).c_str()), nullptr) << bpp;
  }
  Bytes full = bmp(pal);
  EXPECT_EQ(zuImage::CreateFromFile(write("cut.bmp", Bytes(full.begin(), full.end() - 4)).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("cutpal.bmp", Bytes(full.begin(), full.begin() + 500)).c_str()), nullptr);
}

// ---------------------------------------------------------------- GIF

TEST_F(ImageDraw, GifFramesFollowTheAnimationCount) {
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
  GifSpec s;
  s.w = 30;
  s.h = 20;
  s.global = {0x000000, red, green, blue};
  s.comment = true;
  s.frames.push_back(solid(0, 0, 10, 10, 1));   // frame 0: red block on the left
  s.frames.push_back(solid(10, 0, 10, 10, 2));  // frame 1: green block in the middle
  GifFrameSpec f2 = solid(20, 0, 10, 10, 3);    // frame 2: blue block on the right
  f2.gce = true;
  f2.disposal = 1;
  s.frames.push_back(f2);
  zuGIF* img = static_cast<zuGIF*>(load("anim.gif", gif(s)));
  ASSERT_NE(img, nullptr);
  EXPECT_TRUE(img->IsAnimate());
  EXPECT_EQ(img->GetFrameCount(), 3);
  auto drawAt = [&](unsigned short count) {
    clear();
    zuUI::handle.load()->animationCount = count;
    EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 0, 0, 30, 20), 0);
    return std::vector<uint32_t>{at(5, 5), at(15, 5), at(25, 5)};
  };
  EXPECT_EQ(drawAt(7), (std::vector<uint32_t>{kBg, green, kBg}));  // 7 mod 3: frame 1
  EXPECT_EQ(drawAt(9), (std::vector<uint32_t>{red, kBg, kBg}));    // frame 0
  // Frame 2 with disposal 1: frames 0 and 1 are drawn first.
  EXPECT_EQ(drawAt(5), (std::vector<uint32_t>{red, green, blue}));
  zuImage::Destroy(img);
  // With disposal 2 only the chosen frame.
  s.frames[2].disposal = 2;
  img = static_cast<zuGIF*>(load("anim2.gif", gif(s)));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(drawAt(2), (std::vector<uint32_t>{kBg, kBg, blue}));
  EXPECT_EQ(img->Draw(nullptr, nullptr, 0, 0, 0, 0, 30, 20), 0);
  zuImage::Destroy(img);
  // One frame: not animated, frame 0 whatever the count.
  GifSpec one = s;
  one.frames.resize(1);
  img = static_cast<zuGIF*>(load("one.gif", gif(one)));
  ASSERT_NE(img, nullptr);
  EXPECT_FALSE(img->IsAnimate());
  EXPECT_EQ(drawAt(4), (std::vector<uint32_t>{red, kBg, kBg}));
  zuImage::Destroy(img);
  // GIF cannot be built from memory.
  Bytes g = gif(one);
  EXPECT_EQ(zuImage::CreateFromData(g.data(), (unsigned)g.size(), "gif"), nullptr);
}

TEST_F(ImageDraw, GifPlacementTransparencyAndKey) {
  GifSpec s;
  s.w = 60;
  s.h = 50;
  s.global = {0x000000, 0x112233, 0x445566, 0x778899};
  GifFrameSpec f = solid(10, 20, 8, 6, 1);
  for (int i = 0; i < 48; i += 3) f.idx[(size_t)i] = 2;  // index 2 is transparent
  f.gce = true;
  f.transparent = true;
  f.transparentIndex = 2;
  f.local = {0x000000, 0xABCDEF, 0x00FF00, 0x123456};
  s.frames.push_back(f);
  zuImage* img = load("place.gif", gif(s));
  ASSERT_NE(img, nullptr);
  // The image's own colour key has no effect on GIF drawing.
  img->SetTransparentColor(0xABCDEF);
  clear();
  EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 100, 100, 60, 50), 0);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      uint32_t want = kBg;
      if (x >= 10 && x < 18 && y >= 20 && y < 26) {
        int i = (y - 20) * 8 + (x - 10);
        want = f.idx[(size_t)i] == 2 ? kBg : 0xABCDEF;  // local table
      }
      ASSERT_EQ(at(100 + x, 100 + y), want) << x << "," << y;
    }
  // A window that excludes the frame draws nothing; one that cuts it draws
  // the part inside, moved with the source corner.
  clear();
  img->Draw(fb, nullptr, 0, 0, 0, 0, 10, 50);
  img->Draw(fb, nullptr, 0, 30, 0, 0, 60, 20);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 70; ++x) ASSERT_EQ(at(x, y), kBg);
  clear();
  img->Draw(fb, nullptr, 14, 22, 0, 0, 60, 50);
  EXPECT_EQ(at(0, 0), f.idx[(size_t)(2 * 8 + 4)] == 2 ? kBg : 0xABCDEFu);
  EXPECT_EQ(at(3, 3), f.idx[(size_t)(5 * 8 + 7)] == 2 ? kBg : 0xABCDEFu);
  EXPECT_EQ(at(4, 3), kBg);
  EXPECT_EQ(at(3, 4), kBg);
  zuImage::Destroy(img);
  // Files that do not load.
  Bytes good = gif(s);
  Bytes bad = good;
  bad[1] = 'X';
  EXPECT_EQ(zuImage::CreateFromFile(write("sig.gif", bad).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("cut.gif", Bytes(good.begin(), good.end() - 3)).c_str()), nullptr);
  GifSpec none;
  none.w = 3;
  none.h = 3;
  EXPECT_EQ(zuImage::CreateFromFile(write("none.gif", gif(none)).c_str()), nullptr);
}

TEST_F(ImageDraw, GifFrameReadFromAnOpenFile) {
  GifSpec s;
  s.w = 8;
  s.h = 4;
  s.global = {0, 0xFFFFFF};
  GifFrameSpec f = solid(1, 2, 5, 2, 1);
  f.local = {0x111111, 0x222222, 0x333333, 0x444444};
  s.frames.push_back(f);
  Bytes b = gif(s);
  const unsigned start = 13 + 6 + 1;  // header, global table, the 0x2C introducer
  ASSERT_EQ(b[start - 1], 0x2C);
  std::string name = write("part.gif", b);
  int fd = open(name.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  lseek(fd, start, SEEK_SET);
  unsigned int pos = start;
  zuGIFpart part(fd, pos, (2 << 2) | 1, 30, 3);
  EXPECT_EQ(pos, b.size() - 1);  // everything up to the trailer
  EXPECT_EQ(part.GetDisposal(), 2);
  EXPECT_EQ(part.Frame().transparent, 1);
  EXPECT_EQ(part.Frame().transparentIndex, 3);
  EXPECT_EQ(part.Frame().delay, 30);
  EXPECT_EQ(part.Frame().left, 1);
  EXPECT_EQ(part.Frame().top, 2);
  EXPECT_EQ(part.Frame().palette.size(), 4u);
  EXPECT_EQ(part.Frame().dataOffset, start + 9 + 12 + 1);
  EXPECT_EQ(part.GetSize(), (int)sizeof(zuGIFpart) + 4 * 4 + (int)part.Frame().data.size());
  close(fd);
  // A frame cut short sets the offset to 0.
  std::string cut = write("partcut.gif", Bytes(b.begin(), b.end() - 4));
  fd = open(cut.c_str(), O_RDONLY);
  lseek(fd, start, SEEK_SET);
  pos = start;
  zuGIFpart bad(fd, pos, 0, 0, 0);
  EXPECT_EQ(pos, 0u);
  close(fd);
}

// ---------------------------------------------------------------- JPEG and PNG

Picture smooth(int w, int h) {
  Picture p;
  p.w = w;
  p.h = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.px.push_back((uint32_t)(x * 200 / w + 20) << 16 | (uint32_t)(y * 200 / h + 30) << 8 | 0x60);
  return p;
}

bool near(uint32_t a, uint32_t b, int tol) {
  for (int sh : {16, 8, 0})
    if (abs((int)((a >> sh) & 0xFF) - (int)((b >> sh) & 0xFF)) > tol) return false;
  return (a >> 24) == 0;
}

TEST_F(ImageDraw, JpegDrawsWithinToleranceAndIgnoresTheKey) {
  Picture p = smooth(64, 48);
  Bytes f = jpeg(p);
  for (bool fromFile : {true, false}) {
    zuImage* img = fromFile ? load("p.jpg", f) : zuImage::CreateFromData(f.data(), (unsigned)f.size(), "jpg");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 64);
    EXPECT_EQ(img->height, 48);
    EXPECT_EQ(img->GetSize(), (int)sizeof(zuJPG) + (int)f.size() + (fromFile ? (int)path("p.jpg").size() + 1 : 0));
    img->SetTransparentColor(p.at(30, 20));
    clear();
    // Rows 10 to 29 of the picture.
    EXPECT_EQ(img->Draw(fb, nullptr, 5, 10, 100, 60, 40, 20), 0);
    for (int y = 0; y < 240 - 20; ++y)
      for (int x = 0; x < 320; ++x) {
        bool in = x >= 100 && x < 140 && y >= 60 && y < 80;
        if (!in) {
          ASSERT_EQ(at(x, y), kBg) << x << "," << y;
          continue;
        }
        ASSERT_TRUE(near(at(x, y), p.at(x - 100 + 5, y - 60 + 10), 8)) << x << "," << y;
      }
    // A window down to the last row.
    clear();
    EXPECT_EQ(img->Draw(fb, nullptr, 0, 40, 0, 0, 64, 100), 0);
    EXPECT_TRUE(near(at(63, 7), p.at(63, 47), 8));
    EXPECT_EQ(at(0, 8), kBg);
    EXPECT_EQ(img->Draw(nullptr, nullptr, 0, 0, 0, 0, 5, 5), -4);
    EXPECT_EQ(drawUnlocked(img), -5);
    zuImage::Destroy(img);
  }
  // Gray pictures and broken files give null, and the process lives on.
  EXPECT_EQ(zuImage::CreateFromFile(write("g.jpg", jpeg(p, true)).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("junk.jpg", Bytes(100, 0x33)).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("head.jpg", Bytes(f.begin(), f.begin() + 20)).c_str()), nullptr);
  // A file cut in its data loads (the header is whole) and draws what it can.
  zuImage* cut = zuImage::CreateFromFile(write("cut.jpg", Bytes(f.begin(), f.begin() + f.size() / 2)).c_str());
  if (cut != nullptr) {
    EXPECT_EQ(cut->Draw(fb, nullptr, 0, 0, 0, 0, 64, 48), 0);
    zuImage::Destroy(cut);
  }
}

TEST_F(ImageDraw, PngInterlacedDrawsAsPlainAndRepeats) {
  Picture p = pattern(45, 33);
  for (int i = 0; i < 45 * 33; i += 4) p.px[(size_t)i] = 0x000000;
  for (uint32_t key : {0x000000u, p.at(5, 5)}) {
    PngSpec plainSpec, interSpec;
    interSpec.interlace = true;
    zuPNG* plain = static_cast<zuPNG*>(load("plain.png", png(p, plainSpec)));
    zuPNG* inter = static_cast<zuPNG*>(load("inter.png", png(p, interSpec)));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(inter, nullptr);
    EXPECT_FALSE(plain->IsInterlaced());
    EXPECT_TRUE(inter->IsInterlaced());
    EXPECT_EQ(inter->GetBitDepth(), 8);
    EXPECT_EQ(inter->GetColorType(), PNG_COLOR_TYPE_RGB);
    plain->SetTransparentColor(key);
    inter->SetTransparentColor(key);
    std::vector<uint32_t> a, b;
    clear();
    plain->Draw(fb, nullptr, 2, 3, 10, 10, 40, 30);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) a.push_back(at(x, y));
    for (int round = 0; round < 2; ++round) {  // a second draw gives the same
      clear();
      EXPECT_EQ(inter->Draw(fb, nullptr, 2, 3, 10, 10, 40, 30), 0);
      b.clear();
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) b.push_back(at(x, y));
      EXPECT_TRUE(a == b) << key << " round " << round;
    }
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        uint32_t src = p.at(x + 2, y + 3);
        ASSERT_EQ(a[(size_t)(y + 10) * 60 + (x + 10)], src == key ? kBg : src);
      }
    EXPECT_EQ(plain->Draw(nullptr, nullptr, 0, 0, 0, 0, 5, 5), -4);
    EXPECT_EQ(drawUnlocked(plain), -5);
    zuImage::Destroy(plain);
    zuImage::Destroy(inter);
  }
}

TEST_F(ImageDraw, PngKindsAndReadData) {
  Picture p;
  p.w = 4;
  p.h = 2;
  std::vector<uint32_t> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  std::vector<uint32_t> vals = {0, 1, 2, 3, 3, 2, 1, 0};
  for (uint32_t v : vals) p.px.push_back(pal[v]);
  PngSpec ps;
  ps.colorType = PNG_COLOR_TYPE_PALETTE;
  ps.bitDepth = 8;
  ps.palette = pal;
  Bytes f = png(p, ps, &vals);
  zuPNG* img = static_cast<zuPNG*>(zuImage::CreateFromData(f.data(), (unsigned)f.size(), "png"));
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->GetColorType(), PNG_COLOR_TYPE_PALETTE);
  clear();
  img->Draw(fb, nullptr, 0, 0, 0, 0, 4, 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(at(i % 4, i / 4), p.px[(size_t)i]);
  // RGBA: colours drawn, alpha ignored.
  Picture q = pattern(5, 5);
  PngSpec rgba;
  rgba.colorType = PNG_COLOR_TYPE_RGBA;
  zuImage* a = zuImage::CreateFromData(png(q, rgba).data(), (unsigned)png(q, rgba).size(), "png");
  ASSERT_NE(a, nullptr);
  clear();
  a->Draw(fb, nullptr, 0, 0, 0, 0, 5, 5);
  expectPlaced(q, 0, 0, 0, 0, 5, 5, "rgba");
  zuImage::Destroy(a);
  // ReadData: more than remains copies nothing and keeps the position.
  unsigned char buf[16];
  img->Draw(fb, nullptr, 0, 0, 0, 0, 4, 2);
  unsigned int pos = img->GetReadPos();
  EXPECT_EQ(img->ReadData(buf, (unsigned)f.size()), -1);
  EXPECT_EQ(img->GetReadPos(), pos);
  zuImage::Destroy(img);
  // Broken files give null.
  EXPECT_EQ(zuImage::CreateFromFile(write("cut.png", Bytes(f.begin(), f.begin() + 30)).c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(write("junk.png", Bytes(200, 0x89)).c_str()), nullptr);
  // A file whose data is cut after the header loads and ends its draw early.
  Picture big = pattern(60, 60);
  Bytes bf = png(big, PngSpec());
  zuImage* cut = zuImage::CreateFromFile(write("half.png", Bytes(bf.begin(), bf.begin() + bf.size() / 2)).c_str());
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Draw(fb, nullptr, 0, 0, 0, 0, 60, 60), 0);
  zuImage::Destroy(cut);
}

}  // namespace
