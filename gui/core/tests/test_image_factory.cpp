// Image factories, the release rule and the resource cache, on the real UI
// manager (headless DirectFB).
#include <sys/stat.h>

#include "image_screen.h"
#include "zuMemIcon.h"

int* __argc = nullptr;
char*** __argv = nullptr;

using namespace imgfix;
using namespace imgtest;

namespace {

class ImageFactory : public ImageScreen {
 protected:
  std::string pngFile(const std::string& name, int w = 6, int h = 4) {
    return write(name, png(pattern(w, h), PngSpec()));
  }
};

TEST_F(ImageFactory, ExtensionsPickTheClass) {
  Picture p = pattern(6, 4);
  BmpSpec bs = rgbBmp(p);
  GifSpec gs = solidGif(6, 4, {0, 0xFFFFFF});
  struct Case {
    std::string name;
    Bytes data;
    bool loads;
  } cases[] = {
      {"a.b16", b16(p), true},          {"a.bmp", bmp(bs), true},           {"a.gif", gif(gs), true},
      {"a.jpg", jpeg(p), true},         {"a.png", png(p, PngSpec()), true}, {"CAPS.PNG", png(p, PngSpec()), true},
      {"Mixed.Bmp", bmp(bs), true},     {"a.jpeg", jpeg(p), false},         {"noext", png(p, PngSpec()), false},
      {"a.bmp.bak", bmp(bs), false},    {"a.tif", png(p, PngSpec()), false}, {"a.", png(p, PngSpec()), false},
  };
  for (auto& c : cases) {
    std::string name = write(c.name, c.data);
    zuImage* img = zuImage::CreateFromFile(name.c_str());
    EXPECT_EQ(img != nullptr, c.loads) << c.name;
    if (img != nullptr) {
      EXPECT_EQ(img->width, 6) << c.name;
      EXPECT_EQ(img->height, 4) << c.name;
      EXPECT_STREQ(img->GetFileName(), name.c_str());
    }
    zuImage::Destroy(img);
  }
  // A '.' that stands only in a folder name.
  mkdir(path("dir.png").c_str(), 0755);
  write("dir.png/picture", png(p, PngSpec()));
  EXPECT_EQ(zuImage::CreateFromFile(path("dir.png/picture").c_str()), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(nullptr), nullptr);
  EXPECT_EQ(zuImage::CreateFromFile(path("missing.png").c_str()), nullptr);
  // The extension texts can be changed.
  const char* old = zuPNG::FILE_EXTENSION;
  zuPNG::FILE_EXTENSION = "pic";
  std::string pic = write("x.pic", png(p, PngSpec()));
  zuImage* img = zuImage::CreateFromFile(pic.c_str());
  EXPECT_NE(img, nullptr);
  zuImage::Destroy(img);
  zuPNG::FILE_EXTENSION = old;
}

TEST_F(ImageFactory, FromDataTypesAreExact) {
  Picture p = pattern(5, 3);
  BmpSpec bs = rgbBmp(p);
  GifSpec gs = solidGif(1, 1, {0, 1});
  struct Case {
    const char* type;
    Bytes data;
    bool loads;
  } cases[] = {{"b16", b16(p), true}, {"bmp", bmp(bs), true},  {"jpg", jpeg(p), true},
               {"png", png(p, PngSpec()), true}, {"PNG", png(p, PngSpec()), false},
               {"gif", gif(gs), false}, {"jpeg", jpeg(p), false}, {"", b16(p), false}};
  for (auto& c : cases) {
    zuImage* img = zuImage::CreateFromData(c.data.data(), (unsigned)c.data.size(), c.type);
    EXPECT_EQ(img != nullptr, c.loads) << c.type;
    if (img != nullptr) {
      EXPECT_EQ(img->width, 5);
      EXPECT_EQ(img->GetFileName(), nullptr);
    }
    zuImage::Destroy(img);
  }
  Bytes b = b16(p);
  EXPECT_EQ(zuImage::CreateFromData(nullptr, 100, "b16"), nullptr);
  EXPECT_EQ(zuImage::CreateFromData(b.data(), 0, "b16"), nullptr);
  // Data that does not parse gives null.
  Bytes junk(300, 0x5A);
  for (const char* t : {"b16", "bmp", "jpg", "png"})
    EXPECT_EQ(zuImage::CreateFromData(junk.data(), (unsigned)junk.size(), t), nullptr) << t;
}

TEST_F(ImageFactory, MemoryIconRecordsAreCheckedAndNeverCached) {
  useCache(0);
  // 10 x 3 record: 3 rows of 2 bytes; bits 5..0 of each second byte unused.
  const unsigned char rec[] = {10, 3, 0xFF, 0xC0, 0x80, 0x40, 0xFF, 0xFF};
  zuImage* img = zuImage::CreateFromData(rec, sizeof rec, nullptr);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 10);
  EXPECT_EQ(img->height, 3);
  img->SetColor(0xFF00FF);
  clear();
  EXPECT_EQ(img->Draw(fb, nullptr, 0, 0, 0, 0, 10, 3), 0);
  EXPECT_EQ(at(0, 0), 0xFF00FFu);
  EXPECT_EQ(at(9, 0), 0xFF00FFu);
  EXPECT_EQ(at(1, 1), kBg);
  EXPECT_EQ(at(9, 1), 0xFF00FFu);  // bit 6 of the row's second byte: column 9
  EXPECT_EQ(at(10, 2), kBg);
  zuImage::Destroy(img);
  // A record shorter than its bitmap is refused before it is read.
  EXPECT_EQ(zuImage::CreateFromData(rec, sizeof rec - 1, nullptr), nullptr);
  EXPECT_EQ(zuImage::CreateFromData(rec, 1, nullptr), nullptr);
  // A name starting with 0x01 carries a record; nothing is cached.
  const char name[] = {0x01, 4, 2, (char)0xF0, (char)0xF0, 0};
  img = zuImage::CreateFromFile(name);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->GetFileName(), nullptr);
  EXPECT_EQ(cache->GetCount(), 0);
  zuImage::Destroy(img);
  // A record of height 0 is discarded.
  const char flat[] = {0x01, 4, 0, 0};
  EXPECT_EQ(zuImage::CreateFromFile(flat), nullptr);
  // A caller's bitmap is copied.
  unsigned char bits[] = {0xAA, 0x55};
  img = zuImage::CreateMemDirect(8, 2, bits);
  ASSERT_NE(img, nullptr);
  bits[0] = 0;
  img->SetColor(0x00FF00);
  clear();
  img->Draw(fb, nullptr, 0, 0, 0, 0, 8, 2);
  EXPECT_EQ(at(0, 0), 0x00FF00u);
  EXPECT_EQ(at(1, 0), kBg);
  EXPECT_EQ(at(1, 1), 0x00FF00u);
  zuImage::Destroy(img);
  EXPECT_EQ(zuImage::CreateMemDirect(0, 2, bits), nullptr);
  EXPECT_EQ(zuImage::CreateMemDirect(8, 2, nullptr), nullptr);
  img = zuImage::CreateMemIcon(ZU_MEMICON_CHECK_ON);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->width, 20);
  zuImage::Destroy(img);
  img = zuImage_CreateMemIcon(ZU_MEMICON_OK);
  EXPECT_NE(img, nullptr);
  zuImage::Destroy(img);
  EXPECT_EQ(zuImage::CreateMemIcon((_ZU_TypeMemIcon)17), nullptr);
  EXPECT_EQ(zuImage::CreateMemIcon((_ZU_TypeMemIcon)-1), nullptr);
}

// The cache of the UI manager itself: created with the option 0x4000 and
// the budget, images shared through it, and deleted with the manager (the
// leak checker sees anything left).
TEST(ImageManagerCache, TheManagersCacheLivesAndDiesWithIt) {
  zu::test::Screen screen{20};
  Picture p = pattern(6, 4);
  std::string a = screen.root().dir() + "/m.png";
  ASSERT_TRUE(writeFile(a, png(p, PngSpec())));
  ASSERT_NE(zuUI::InitExt(ZU_OPT_SINGLE_THREAD | ZU_OPT_RESOURCES, 100000), nullptr);
  zuResources* r = zuUI::GetResources();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetBudget(), 100000);
  zuImage* x = zuImage::CreateFromFile(a.c_str());
  zuImage* y = zuImage::CreateFromFile(a.c_str());
  EXPECT_EQ(x, y);
  zuImage::Destroy(x);
  EXPECT_EQ(r->GetCount(), 1);
  zuUI::Done();
  EXPECT_EQ(zuUI::GetResources(), nullptr);
  // Without the option there is no cache.
  ASSERT_NE(zuUI::InitExt(ZU_OPT_SINGLE_THREAD, 100000), nullptr);
  EXPECT_EQ(zuUI::GetResources(), nullptr);
  zuUI::Done();
}

TEST_F(ImageFactory, CacheSharesOneImagePerFile) {
  std::string a = pngFile("a.png");
  // Without a cache: independent images, each deleted by Destroy (the leak
  // checker sees any that is not).
  zuImage* x = zuImage::CreateFromFile(a.c_str());
  zuImage* y = zuImage::CreateFromFile(a.c_str());
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_NE(x, y);
  zuImage::Destroy(x);
  zuImage::Destroy(y);

  useCache(0);
  x = zuImage::CreateFromFile(a.c_str());
  y = zuImage::CreateFromFile(a.c_str());
  EXPECT_EQ(x, y);
  EXPECT_EQ(cache->GetCount(), 1);
  zuImage::Destroy(x);
  zuImage::Destroy(y);
  // Still alive and shared: a colour key set through one holder is seen by all.
  zuImage* z = zuImage::CreateFromFile(a.c_str());
  EXPECT_EQ(z, x);
  z->SetTransparentColor(0x123456);
  EXPECT_TRUE(x->HasColorKey());
  EXPECT_EQ(cache->Search(a.c_str()), x);
  // Names are compared byte for byte.
  std::string upper = a;
  upper.replace(upper.size() - 3, 3, "PNG");
  EXPECT_EQ(cache->Search(upper.c_str()), nullptr);
  EXPECT_EQ(cache->Search(nullptr), nullptr);
  // Images without a file name are never admitted.
  Bytes data = png(pattern(2, 2), PngSpec());
  zuImage* mem = zuImage::CreateFromData(data.data(), (unsigned)data.size(), "png");
  cache->Add(mem);
  EXPECT_EQ(cache->GetCount(), 1);
  zuImage::Destroy(mem);
  // A file that does not load leaves the cache as it was.
  std::string broken = write("broken.png", Bytes(40, 7));
  EXPECT_EQ(zuImage::CreateFromFile(broken.c_str()), nullptr);
  EXPECT_EQ(cache->GetCount(), 1);
}

TEST_F(ImageFactory, BudgetBoundsTheCache) {
  std::string a = pngFile("a.png");
  std::string b = pngFile("b.png", 7, 5);
  // The accounted size: chain 12, then 8 + GetSize per member.
  zuImage* probeA = zuImage::CreateFromFile(a.c_str());
  zuImage* probeB = zuImage::CreateFromFile(b.c_str());
  const int sa = probeA->GetSize(), sb = probeB->GetSize();
  EXPECT_EQ(sa, (int)sizeof(zuPNG) + (int)png(pattern(6, 4), PngSpec()).size() + (int)a.size() + 1);
  zuImage::Destroy(probeA);
  zuImage::Destroy(probeB);

  // Admission counts the cache as it stands plus the new image: a total
  // exactly equal to the budget is admitted, one byte more is not.
  useCache(12 + 8 + sa + sb);
  zuImage* x = zuImage::CreateFromFile(a.c_str());
  zuImage* y = zuImage::CreateFromFile(b.c_str());
  EXPECT_EQ(cache->GetCount(), 2);
  EXPECT_EQ(cache->GetSize(), 12 + 8 + sa + 8 + sb);
  zuImage::Destroy(x);
  zuImage::Destroy(y);

  useCache(12 + 8 + sa + sb - 1);
  x = zuImage::CreateFromFile(a.c_str());
  y = zuImage::CreateFromFile(b.c_str());
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(cache->GetCount(), 1);
  EXPECT_EQ(cache->Search(b.c_str()), nullptr);
  // The refused image has one owner: Destroy deletes it, the next call loads
  // the file again.
  zuImage::Destroy(y);
  zuImage* y2 = zuImage::CreateFromFile(b.c_str());
  ASSERT_NE(y2, nullptr);
  EXPECT_EQ(cache->GetCount(), 1);
  zuImage::Destroy(y2);
  zuImage::Destroy(x);

  // An uncached image whose name the cache later took for another load is
  // still deleted by Destroy (the leak checker sees it otherwise).
  useCache(12 + 8 + sa + sb - 1);
  x = zuImage::CreateFromFile(a.c_str());
  y = zuImage::CreateFromFile(b.c_str());
  ASSERT_EQ(cache->Search(b.c_str()), nullptr);
  EXPECT_EQ(zuImage::Remove(a.c_str()), 0);
  zuImage* y3 = zuImage::CreateFromFile(b.c_str());
  EXPECT_EQ(cache->Search(b.c_str()), y3);
  EXPECT_NE(y3, y);
  zuImage::Destroy(y);
  zuImage::Destroy(y3);
  EXPECT_EQ(cache->GetCount(), 1);

  // Budget 0 admits everything.
  useCache(0);
  for (int i = 0; i < 5; ++i) {
    std::string base = "n";
    base += std::to_string(i);
    base += ".png";
    std::string n = pngFile(base, 40, 40);
    zuImage::Destroy(zuImage::CreateFromFile(n.c_str()));
  }
  EXPECT_EQ(cache->GetCount(), 5);
  EXPECT_EQ(cache->GetBudget(), 0);
}

TEST_F(ImageFactory, RemoveDropsTheImageAndTheFile) {
  useCache(0);
  std::string a = pngFile("a.png");
  zuImage* x = zuImage::CreateFromFile(a.c_str());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(zuImage::Remove(a.c_str()), 0);
  EXPECT_EQ(cache->GetCount(), 0);
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  // A name that is not cached still deletes the file; a missing file is -1.
  std::string b = pngFile("b.png");
  EXPECT_EQ(zuImage::Remove(b.c_str()), 0);
  EXPECT_NE(access(b.c_str(), F_OK), 0);
  EXPECT_EQ(zuImage::Remove(b.c_str()), -1);
  EXPECT_EQ(zuImage::Remove(nullptr), 0);
  // The flat functions pass through.
  std::string c = pngFile("c.png");
  zuImage* img = zuImage_CreateFromFile(c.c_str());
  ASSERT_NE(img, nullptr);
  zuImage_SetTransparentColor(img, 5);
  EXPECT_EQ(img->transparentColor, 5u);
  EXPECT_EQ(zuImage_Remove(c.c_str()), 0);
}

TEST_F(ImageFactory, ResourceCacheOnItsOwn) {
  zuResources r(0);
  r.Add(nullptr);
  r.Del(nullptr);
  EXPECT_EQ(r.GetSize(), 12);
  std::string a = pngFile("a.png");
  zuImage* x = zuImage::CreateFromFile(a.c_str());  // no process cache here
  r.Add(x);
  EXPECT_EQ(r.Search(a.c_str()), x);
  EXPECT_EQ(r.GetSize(), 12 + 8 + x->GetSize());
  // Deleting an object that is not cached does nothing; the destructor
  // deletes what is cached.
  zuImage* y = zuImage::CreateFromFile(a.c_str());
  r.Del(y);
  EXPECT_EQ(r.GetCount(), 1);
  zuImage::Destroy(y);
}

}  // namespace
