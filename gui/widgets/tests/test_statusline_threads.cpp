// The status line changed from the application's thread while a form runs
// on the GUI thread (headless DirectFB): texts set between
// EnableStatusLine(0) and (1), the level function read on the GUI thread and
// removed and installed again from the other thread.  Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "../../core/tests/gui_thread_fixture.h"
#include "kkt_test.h"
#include "zuBatLevel.h"
#include "zuForm.h"
#include "zuStatusLine.h"
#include "zuTextObject.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

constexpr zuPixel kStrip = 0x303030;
constexpr zuPixel kLevel = 0xFFFF00;
constexpr zuPixel kText = 0x00FF00;
constexpr zuPixel kForm = 0x0000FF;

std::atomic<unsigned short> g_level{0};
std::atomic<int> g_calls{0};
unsigned short level(intptr_t) {
  ++g_calls;
  return g_level;
}

using zu::test::until;

// Pixels of a colour in the strip (rows 0..15 of the window).
int stripPixels(zu::test::Screen& screen, zuPixel ink) {
  int w = 0, h = 0;
  const auto px = zu::test::Screen::layer_pixels(&w, &h);
  int n = 0;
  for (int y = screen.bar(); y < screen.bar() + 16 && y < h; ++y)
    for (int x = 0; x < w; ++x) n += px[static_cast<size_t>(y) * w + x] == ink;
  return n;
}

TEST(StatusLineThreads, ObjectsChangeWhileAFormRuns) {
  zu::test::Screen screen(20);
  ASSERT_NE(zuUI::Init(0), nullptr);
  auto* line = new zuStatusLine(16, ZU_STATUS_FILLED);
  line->SetColor(kStrip);
  auto* wait = new zuTextObject(0, 0, 100, 16, nullptr);
  wait->SetName("wait");
  wait->SetColor(kText, kStrip);
  auto* bat = new zuBatLevel(200, 2, 18, 12, nullptr);
  bat->SetName("batlevel");
  bat->SetColor(kLevel, kStrip);
  ASSERT_GE(line->Add(wait), 0);
  ASSERT_GE(line->Add(bat), 0);
  // The application finds its objects by name before it hands the line over.
  ASSERT_EQ(line->GetByName("wait"), wait);
  ASSERT_EQ(line->GetByName("batlevel"), bat);
  ASSERT_EQ(zuUI::SetStatusLine(line), 0);

  zuForm* form = new zuForm();
  form->SetOption(ZU_FORM_FILLED | ZU_FORM_NO_FRAME);
  form->SetColors(0, kForm);
  ASSERT_GE(zuUI::Add(form), 0);
  ASSERT_EQ(zuUI::Show(form), 0);
  ASSERT_TRUE(until([&] { return screen.shown(5, 30) == kForm; }));
  EXPECT_EQ(stripPixels(screen, kLevel), 0);  // no function yet: no level

  // The battery function installed and its level moved from this thread.
  g_level = 100;
  bat->SetUserFunc(level);
  ASSERT_TRUE(until([&] { return stripPixels(screen, kLevel) > 0; }));
  const int full = stripPixels(screen, kLevel);
  g_level = 25;
  ASSERT_TRUE(until([&] {
    const int n = stripPixels(screen, kLevel);
    return n > 0 && n < full;
  }));

  // The "wait" counter, the way the application updates it.
  for (int i = 1; i <= 20; ++i) {
    char text[8];
    snprintf(text, sizeof text, "%d", i);
    ASSERT_EQ(zuUI::EnableStatusLine(0), 0);
    wait->SetText(text);
    wait->SetBorder(1);
    ASSERT_EQ(zuUI::EnableStatusLine(1), 0);
    bat->SetUserFunc(i % 2 ? nullptr : level);
  }
  ASSERT_TRUE(until([&] { return stripPixels(screen, kText) > 2 * 100; }));  // border and text
  // Removed from this thread: the indicator goes back to its background.
  bat->SetUserFunc(nullptr);
  ASSERT_TRUE(until([&] { return stripPixels(screen, kLevel) == 0; }));
  const int calls = g_calls;
  EXPECT_GT(calls, 0);
  // Hidden: the strip is not refreshed, so the function is not called
  // through more than two refresh periods.
  ASSERT_EQ(zuUI::EnableStatusLine(0), 0);
  bat->SetUserFunc(level);
  usleep(1200 * 1000);
  EXPECT_EQ(zuUI::EndModal(form), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(g_calls.load(), calls);
  EXPECT_EQ(zuUI::Done(), 0);
}

}  // namespace
