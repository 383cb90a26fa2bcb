// The toolkit in a real X window (DirectFB system "x11" under Xvfb): draws a
// test picture and checks a PNG screenshot of the X screen.  Runs when the
// Xvfb test stage sets ZU_TEST_SHOT (and ZU_TEST_DFBARGS, DISPLAY); skipped
// otherwise.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "zuForm.h"
#include "zu_screen.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// The colour of one pixel of a PNG, through ImageMagick.
uint32_t png_pixel(const std::string& png, int x, int y) {
  std::string cmd = "convert '" + png + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                    " -depth 8 rgb:-";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0xDEADBEEF;
  unsigned char rgb[3] = {};
  size_t n = fread(rgb, 1, 3, p);
  pclose(p);
  if (n != 3) return 0xDEADBEEF;
  return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

TEST(Window, ScreenshotShowsTheDrawing) {
  const char* shot = getenv("ZU_TEST_SHOT");
  if (shot == nullptr || getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the Xvfb stage";
  zu::test::Screen screen(20);
  ASSERT_NE(zuUI::Init(0), nullptr);
  ASSERT_EQ(zuUI::GetLastError(), 0);
  ASSERT_EQ(zuUI::GetWidth(), 320);
  // Drawn on the GUI thread's frame buffer while the thread is idle: the
  // test stands in for a form's Draw.  View composes the background first.
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0x0000FF);
  zuForm* blank = new zuForm();
  blank->SetOption(ZU_FORM_NO_FRAME | ZU_FORM_NO_SHADE);
  ASSERT_GE(zuUI::Add(blank), 0);
  ASSERT_EQ(zuUI::View(blank), 0);
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  fb->Fill(nullptr, 10, 10, 100, 50, 0xFF0000);
  fb->Border(nullptr, 150, 100, 60, 40, 0xFFFFFF);
  fb->Line(nullptr, 0, 200, 320, 200, 0x00FF00, 1);
  ASSERT_EQ(zuUI::Refresh(), 0);
  std::string cmd = std::string("import -display \"$DISPLAY\" -window root '") + shot + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const int bar = screen.bar();
  EXPECT_EQ(png_pixel(shot, 5, bar + 5), 0x0000FFu);
  EXPECT_EQ(png_pixel(shot, 50, bar + 30), 0xFF0000u);
  EXPECT_EQ(png_pixel(shot, 150, bar + 120), 0xFFFFFFu);
  EXPECT_EQ(png_pixel(shot, 160, bar + 120), 0x0000FFu);
  EXPECT_EQ(png_pixel(shot, 100, bar + 201), 0x00FF00u);
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0xFFFFFF);
  EXPECT_EQ(zuUI::Done(), 0);
}

}  // namespace
