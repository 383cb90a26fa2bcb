// The message box in a real X window (DirectFB system "x11" under Xvfb), as
// a user sees it: a box drawn once (flag 0x0004, no buttons) answers at once
// and its picture stays on the X screen, read back by a screenshot, until
// the next redraw.  Runs when the Xvfb test stage sets ZU_TEST_SHOT (and
// ZU_TEST_DFBARGS, DISPLAY); skipped otherwise.
#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../core/tests/zu_screen.h"
#include "kkt_test.h"
#include "zuForm.h"
#include "zuUI.h"
#include "zuext_msgbox.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// The X screen's pixels (RGB, row by row) through ImageMagick.
std::vector<uint32_t> x_screen(const std::string& png, int w, int h) {
  std::string cmd = std::string("import -display \"$DISPLAY\" -window root '") + png + "' && convert '" + png +
                    "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+0+0 -depth 8 rgb:-";
  std::vector<uint32_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  unsigned char rgb[3];
  while (fread(rgb, 1, 3, p) == 3) out.push_back((uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2]);
  pclose(p);
  return out;
}

size_t differ(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(MessageBoxWindow, DrawnOnceStaysOnTheXScreen) {
  const char* shot = getenv("ZU_TEST_SHOT");
  if (shot == nullptr || getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the Xvfb stage";
  zu::test::Screen screen(20);
  ASSERT_NE(zuUI::Init(0), nullptr);
  ASSERT_EQ(zuUI::GetLastError(), 0);
  const int w = zuUI::GetWidth(), h = 240;
  // over an empty screen, then over a program's form shown before it
  for (bool over_form : {false, true}) {
    SCOPED_TRACE(over_form);
    zuForm* main = nullptr;
    if (over_form) {
      main = new zuForm("MAIN", nullptr);
      main->SetOption(ZU_FORM_FILLED);
      main->SetColors(main->GetFrontColor(), 0x004000);
      ASSERT_GE(zuUI::Add(main), 0);
      main->Reset();
      ASSERT_EQ(zuUI::View(main), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::vector<uint32_t> before = x_screen(shot, w, h);
    ASSERT_EQ(before.size(), (size_t)w * h);
    EXPECT_EQ(zuext_MessageBox(zuUI::GetUI(), "WAIT", "printing the report", 0x0004), 1);
    for (int ms : {50, 600, 1500}) {
      SCOPED_TRACE(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // the GUI thread runs on meanwhile
      const std::vector<uint32_t> after = x_screen(shot, w, h);
      ASSERT_EQ(after.size(), before.size());
      EXPECT_GT(differ(before, after), after.size() / 10);
    }
    if (main) zuUI::Del(main);
  }
  EXPECT_EQ(zuUI::Done(), 0);
}

}  // namespace
