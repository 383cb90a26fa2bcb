// Fixture of the image class tests: the UI manager on headless DirectFB, an
// optional resource cache, and image files written under a temporary root.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "image_fixtures.h"
#include "zuB16.h"
#include "zuBMP.h"
#include "zuFrameBuffer.h"
#include "zuGIF.h"
#include "zuImage.h"
#include "zuJPG.h"
#include "zuPNG.h"
#include "zuResources.h"
#include "zu_screen.h"

namespace imgtest {

constexpr uint32_t kBg = 0x00203040;

class ImageScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
    fb = zuUI::GetFrameBuffer();
    ASSERT_NE(fb, nullptr);
    ASSERT_NE(fb->GetPixels(), nullptr);
    clear();
  }
  void TearDown() override {
    dropCache();
    zuUI::Done();
  }

  // Gives the manager a cache with the budget (0: no bound).
  void useCache(int budget) {
    dropCache();
    cache = new zuResources(budget);
    zuUI::handle.load()->resources = cache;
  }
  void dropCache() {
    if (cache != nullptr) {
      if (zuUI::handle != nullptr) zuUI::handle.load()->resources = nullptr;
      delete cache;
      cache = nullptr;
    }
  }

  void clear(uint32_t colour = kBg) { fb->Fill(nullptr, 0, 0, 320, 240, colour); }
  uint32_t at(int x, int y) { return zu::test::Screen::drawn(x, y); }
  int screenW() { return fb->PixelWidth(); }
  int screenH() { return fb->PixelHeight(); }

  std::string path(const std::string& name) { return screen.root().dir() + "/" + name; }
  std::string write(const std::string& name, const imgfix::Bytes& b) {
    std::string p = path(name);
    EXPECT_TRUE(imgfix::writeFile(p, b)) << p;
    return p;
  }

  // Every frame-buffer pixel: the picture inside the placed window, the
  // background elsewhere.
  void expectPlaced(const imgfix::Picture& p, int sx, int sy, int dx, int dy, int w, int h, const char* what) {
    for (int y = 0; y < screenH(); ++y)
      for (int x = 0; x < screenW(); ++x) {
        bool in = x >= dx && x < dx + w && y >= dy && y < dy + h;
        uint32_t want = in ? p.at(sx + x - dx, sy + y - dy) : kBg;
        ASSERT_EQ(at(x, y), want) << what << " at " << x << "," << y;
      }
  }

  zu::test::Screen screen{20};
  zuFrameBuffer* fb = nullptr;
  zuResources* cache = nullptr;
};

}  // namespace imgtest
