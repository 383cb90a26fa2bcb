// The toolkit in a real X window (DirectFB system "x11" under Xvfb): draws a
// test picture, then shows a form, and checks PNG screenshots of the X screen.  Runs when the
// Xvfb test stage sets ZU_TEST_SHOT (and ZU_TEST_DFBARGS, DISPLAY); skipped
// otherwise.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "kkt_test.h"
#include "zuButton.h"
#include "zuForm.h"
#include "zuStatic.h"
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

// A form with a header, a label and a button, shown modally through the GUI
// thread and ended by Enter posted into the window's event buffer.
TEST(Window, FormShownInTheWindow) {
  const char* shot = getenv("ZU_TEST_SHOT");
  if (shot == nullptr || getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the Xvfb stage";
  zu::test::Screen screen(20);
  ASSERT_NE(zuUI::Init(0), nullptr);
  ASSERT_EQ(zuUI::GetLastError(), 0);
  zuForm* form = new zuForm("Window", nullptr);
  form->SetOption(ZU_FORM_FILLED);
  form->SetColors(0xFFFFFF, 0x000080);
  form->SetHeaderColors(0xFFFFFF, 0x008000);
  zuStatic* label = new zuStatic(10, 10, 100, 20, "Label", nullptr);
  label->SetTransparency(0);
  label->SetPassiveColor(0xFFFF00, 0x800000);
  form->Add(label);
  zuButton* button = new zuButton(10, 60, 100, 40, "OK", nullptr, 13);
  button->SetPassiveColor(0xFFFFFF, 0x00FF00);
  form->Add(button);
  ASSERT_GE(zuUI::Add(form), 0);
  form->Reset();
  ASSERT_EQ(zuUI::Show(form), 0);
  ASSERT_TRUE(kkt::test::wait_until([] { return zuUI::IsModal() == 1; }, 5000));
  const std::string png = std::string(shot) + ".form.png";
  std::string cmd = std::string("import -display \"$DISPLAY\" -window root '") + png + "'";
  // The run began with a draw and flip; let the window system show it.
  ASSERT_TRUE(kkt::test::wait_until(
      [&] { return system(cmd.c_str()) == 0 && png_pixel(png, 100, 20 + 5) == 0x008000u; }, 10000));
  const int bar = screen.bar();
  EXPECT_EQ(png_pixel(png, 0, bar + 100), 0xFFFFFFu);         // the form's frame
  EXPECT_EQ(png_pixel(png, 300, bar + 100), 0x000080u);       // its back colour
  EXPECT_EQ(png_pixel(png, 1 + 10 + 1, bar + 20 + 10 + 1), 0x800000u);  // the label's back colour
  EXPECT_EQ(png_pixel(png, 1 + 10 + 50, bar + 20 + 60 + 30), 0x00FF00u);  // inside the button
  EXPECT_EQ(png_pixel(png, 1 + 10, bar + 20 + 60 + 10), 0xFFFFFFu);  // the button's raised frame
  ASSERT_EQ(zu::test::post_key(zuUI::GetEvents(), DWET_KEYDOWN, DIKS_RETURN), DFB_OK);
  ASSERT_EQ(zu::test::post_key(zuUI::GetEvents(), DWET_KEYUP, DIKS_RETURN), DFB_OK);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->GetState(), 1);
  EXPECT_EQ(zuUI::Done(), 0);
}

}  // namespace
