// Frame buffer primitives and flips on real DirectFB (headless), read back
// from the frame buffer's memory and from the composed screen.
#include <gtest/gtest.h>

#include "zu_fixture.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::Screen;

class FrameBuffer : public zu::test::FrameBufferTest {
 protected:
  FrameBuffer() : FrameBufferTest(0) {}

  // Number of pixels of the colour in the frame buffer's memory.
  int count(uint32_t colour) {
    int n = 0;
    for (int y = 0; y < fb->GetHeight(); ++y)
      for (int x = 0; x < fb->GetWidth(); ++x) n += (Screen::drawn(x, y) == colour);
    return n;
  }
};

TEST_F(FrameBuffer, WindowBelowStatusBarInRgb32) {
  EXPECT_EQ(zuUI::GetWidth(), 320);
  EXPECT_EQ(zuUI::GetHeight(), 220);
  EXPECT_EQ(fb->GetType(), 0);
  EXPECT_GE(fb->GetPitch(), 320u * 4);
  DFBSurfacePixelFormat format;
  zuUI::GetSurface()->GetPixelFormat(zuUI::GetSurface(), &format);
  EXPECT_EQ(format, DSPF_RGB32);
  EXPECT_EQ(fb->GetClientHeight(), 220);  // no status line
}

TEST_F(FrameBuffer, FillClipsToScreenAndPort) {
  EXPECT_EQ(fb->Fill(nullptr, -5, -5, 10, 10, 0xFF0000), 0);
  EXPECT_EQ(count(0xFF0000), 25);
  EXPECT_EQ(Screen::drawn(4, 4), 0xFF0000u);
  EXPECT_EQ(Screen::drawn(5, 5), 0u);
  // Far outside and huge: clipped, nothing written out of bounds.
  EXPECT_EQ(fb->Fill(nullptr, 300, 200, 65535, 65535, 0x00FF00), 0);
  EXPECT_EQ(count(0x00FF00), 20 * 20);
  zuViewPort port{100, 100, 10, 10, 50, 50};
  EXPECT_EQ(fb->Fill(&port, 45, 45, 100, 100, 0x0000FF), 0);
  EXPECT_EQ(count(0x0000FF), 100);
  EXPECT_EQ(Screen::drawn(100, 100), 0x0000FFu);
  EXPECT_EQ(Screen::drawn(110, 110), 0u);
  // A port that reaches past the screen still cannot leave the pixels.
  zuViewPort wide{0, 0, 60000, 60000, 0, 0};
  EXPECT_EQ(fb->Fill(&wide, 0, 0, 60000, 60000, 0x123456), 0);
  EXPECT_EQ(count(0x123456), 320 * 220);
}

TEST_F(FrameBuffer, BorderDrawsOnlyUncutEdges) {
  zuViewPort port{50, 50, 100, 100, 0, 0};
  EXPECT_EQ(fb->Border(&port, 40, 60, 30, 20, 0xFFFFFF), 0);
  EXPECT_EQ(Screen::drawn(50, 60), 0xFFFFFFu);   // top edge starts at the cut
  EXPECT_EQ(Screen::drawn(69, 60), 0xFFFFFFu);   // top right corner
  EXPECT_EQ(Screen::drawn(69, 70), 0xFFFFFFu);   // right edge
  EXPECT_EQ(Screen::drawn(55, 79), 0xFFFFFFu);   // bottom edge
  EXPECT_EQ(Screen::drawn(50, 70), 0u);          // no left edge along the cut
  EXPECT_EQ(count(0xFFFFFF), 20 + 20 + 20 - 2);
  fb->Fill(nullptr, 0, 0, 320, 240, 0);
  EXPECT_EQ(fb->Border(nullptr, 10, 10, 5, 4, 0xFFFFFF), 0);
  EXPECT_EQ(count(0xFFFFFF), 5 + 5 + 2 + 2);
}

TEST_F(FrameBuffer, ShadowHalvesChannels) {
  fb->Fill(nullptr, 0, 0, 10, 10, 0xFFFFFF);
  EXPECT_EQ(fb->Shadow(nullptr, 0, 0, 5, 5), 0);
  EXPECT_EQ(fb->Shadow(nullptr, 0, 0, 5, 5), 0);
  EXPECT_EQ(Screen::drawn(0, 0), 0x3F3F3Fu);
  EXPECT_EQ(Screen::drawn(5, 5), 0xFFFFFFu);
  fb->Fill(nullptr, 20, 20, 1, 1, 0xFF8001);
  fb->Shadow(nullptr, 20, 20, 1, 1);
  EXPECT_EQ(Screen::drawn(20, 20), 0x7F4000u);
}

TEST_F(FrameBuffer, Lines) {
  struct Case {
    short x1, y1, x2, y2;
    unsigned short flags;
    std::vector<std::pair<int, int>> lit;
  };
  const Case cases[] = {
      {10, 20, 15, 20, 0, {{10, 20}, {11, 20}, {12, 20}, {13, 20}, {14, 20}}},
      {15, 20, 10, 20, 0, {{10, 20}, {11, 20}, {12, 20}, {13, 20}, {14, 20}}},
      {2, 5, 6, 5, 2, {{2, 5}, {4, 5}}},
      {3, 3, 3, 6, 1, {{3, 3}, {3, 4}, {3, 5}, {4, 3}, {4, 4}, {4, 5}}},
      {0, 0, 3, 3, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 3, 1, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {7, 7, 7, 7, 0, {}},
  };
  for (const Case& c : cases) {
    fb->Fill(nullptr, 0, 0, 320, 240, 0);
    EXPECT_EQ(fb->Line(nullptr, c.x1, c.y1, c.x2, c.y2, 0xFFFFFF, c.flags), 0);
    EXPECT_EQ(count(0xFFFFFF), static_cast<int>(c.lit.size())) << c.x1 << "," << c.y1;
    for (auto [x, y] : c.lit) EXPECT_EQ(Screen::drawn(x, y), 0xFFFFFFu) << x << "," << y;
  }
  // A diagonal with one end outside the port draws nothing.
  fb->Fill(nullptr, 0, 0, 320, 240, 0);
  zuViewPort port{0, 0, 50, 50, 0, 0};
  EXPECT_EQ(fb->Line(&port, 10, 10, 60, 30, 0xFFFFFF), 0);
  EXPECT_EQ(count(0xFFFFFF), 0);
  // Horizontal lines far outside the 16-bit range are clipped to the screen.
  EXPECT_EQ(fb->Line(nullptr, -30000, 219, 30000, 219, 0xFFFFFF, 1), 0);
  EXPECT_EQ(count(0xFFFFFF), 319);
}

TEST_F(FrameBuffer, FlipsShowWhatWasDrawn) {
  fb->Fill(nullptr, 0, 0, 320, 220, 0x0000FF);
  EXPECT_EQ(fb->ToScreen(), 0);
  EXPECT_EQ(screen.shown(0, 0), 0x0000FFu);
  EXPECT_EQ(screen.shown(319, 219), 0x0000FFu);
  // A band: only its rows change on the screen.
  fb->Fill(nullptr, 0, 0, 320, 220, 0xFF0000);
  EXPECT_EQ(fb->ToScreen(100, 10), 0);
  EXPECT_NE(fb->GetPixels(), nullptr);  // locked again
  EXPECT_EQ(screen.shown(5, 105), 0xFF0000u);
  EXPECT_EQ(screen.shown(5, 99), 0x0000FFu);
  EXPECT_EQ(screen.shown(5, 110), 0x0000FFu);
  // A rectangle.
  fb->Fill(nullptr, 0, 0, 320, 220, 0x00FF00);
  EXPECT_EQ(fb->ToScreen(10, 10, 5, 5), 0);
  EXPECT_EQ(screen.shown(12, 12), 0x00FF00u);
  EXPECT_EQ(screen.shown(16, 12), 0x0000FFu);
  // Regions outside the surface are refused.
  EXPECT_EQ(fb->ToScreen(1, 0, 320, 220), -4);
  EXPECT_EQ(fb->ToScreen(0, 220, 320, 1), -4);
  EXPECT_EQ(fb->ToScreen(220, 1), -4);
  EXPECT_EQ(fb->ToScreen(200, 21), -4);
  EXPECT_NE(fb->GetPixels(), nullptr);
}

TEST_F(FrameBuffer, NoPixelsAnswersMinusFour) {
  fb->Unlock();
  EXPECT_EQ(fb->Fill(nullptr, 0, 0, 1, 1, 0), -4);
  EXPECT_EQ(fb->Border(nullptr, 0, 0, 1, 1, 0), -4);
  EXPECT_EQ(fb->Shadow(nullptr, 0, 0, 1, 1), -4);
  EXPECT_EQ(fb->Line(nullptr, 0, 0, 5, 0, 0), -4);
  EXPECT_EQ(fb->ToScreen(), -4);
  fb->Lock();
  EXPECT_NE(fb->GetPixels(), nullptr);
}

TEST_F(FrameBuffer, FontSlots) {
  for (unsigned short i = 0; i < 6; ++i) EXPECT_NE(fb->GetFont(i), nullptr) << i;
  for (unsigned short i = 6; i < 12; ++i) EXPECT_EQ(fb->GetFont(i), nullptr) << i;
  EXPECT_EQ(zuUI::GetFontWidth(0), 6);
  EXPECT_EQ(zuUI::GetFontHeight(1), 16);
  EXPECT_EQ(zuUI::GetFontWidth(5), 16);
  EXPECT_EQ(zuUI::GetFontWidth(7), 0);
  // A missing file keeps the built-in font; deleting a built-in slot puts a
  // fresh built-in font back.
  zuFont* builtin = fb->GetFont(3);
  EXPECT_EQ(fb->SetFont(3, "/nonexistent.vfn"), -5);
  EXPECT_EQ(fb->GetFont(3), builtin);
  fb->DelFont(3);
  EXPECT_NE(fb->GetFont(3), nullptr);
  EXPECT_EQ(zuUI::GetFontHeight(3), 8);
  EXPECT_EQ(zuUI::FreeFont(3), 0);
  EXPECT_NE(fb->GetFont(3), nullptr);
  // A font file in a free slot: 128 glyphs of 8 x 16.
  std::string vfn = "EF002\r\n16\r\n08\r\n\x1a" + std::string(128 * 16, '\x55');
  screen.root().write_file("/tmp/font.vfn", vfn);
  std::string path = screen.root().path("/tmp/font.vfn");
  EXPECT_EQ(zuUI::SetFileFont(7, path.c_str()), 0);
  EXPECT_EQ(zuUI::GetFontWidth(7), 8);
  EXPECT_EQ(zuUI::GetFontHeight(7), 16);
  EXPECT_EQ(zuUI::FreeFont(7), 0);
  EXPECT_EQ(fb->GetFont(7), nullptr);
}

TEST_F(FrameBuffer, FontSlotArguments) {
  EXPECT_EQ(fb->SetFont(3, nullptr), -1);
  EXPECT_EQ(fb->SetFont(12, "x.vfn"), -1);
  EXPECT_EQ(fb->SetFont(7, "/nonexistent.vfn"), -5);
  EXPECT_EQ(fb->GetFont(12), nullptr);
  EXPECT_EQ(fb->GetFont(7), nullptr);
  fb->DelFont(7);
  EXPECT_EQ(fb->GetFont(7), nullptr);
  EXPECT_EQ(zuUI::SetFileFont(3, nullptr), -1);
  EXPECT_EQ(zuUI::FreeFont(7), -1);
}

}  // namespace
