// Fixture of the tests that run the UI manager with its GUI thread over the
// headless screen: keys are posted into the UI window's event buffer, and
// the test waits for what the GUI thread shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "kkt_test.h"
#include "zu_screen.h"

namespace zu::test {

// Waits up to 10 s for pred.
inline bool until(const std::function<bool()>& pred) { return kkt::test::wait_until(pred, 10000); }

class GuiThreadTest : public ::testing::Test {
 protected:
  explicit GuiThreadTest(int statusBar = 20) : screen(statusBar) {}
  void SetUp() override {
    ASSERT_NE(zuUI::Init(0), nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
    events = zuUI::GetEvents();
    ASSERT_NE(events, nullptr);
  }
  void TearDown() override { EXPECT_EQ(zuUI::Done(), 0); }  // destroys the added forms

  void key(DFBWindowEventType type, uint32_t symbol) { ASSERT_EQ(post_key(events, type, symbol), DFB_OK); }
  // A key pressed and released.
  void press(uint32_t symbol) {
    key(DWET_KEYDOWN, symbol);
    key(DWET_KEYUP, symbol);
  }

  Screen screen;
  IDirectFBEventBuffer* events = nullptr;
};

}  // namespace zu::test
