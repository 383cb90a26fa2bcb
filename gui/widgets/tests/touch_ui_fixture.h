// Fixture of the widget tests on a real touch screen: the UI manager in
// single-thread mode over the headless screen, with the touchkit screen of
// touch_screen.h on the fake clock, and the touch sampling of one pass of the
// modal loop.
#pragma once

#include <gtest/gtest.h>

#include "../../core/tests/touch_screen.h"
#include "../../core/tests/zu_screen.h"
#include "kkt_test.h"
#include "zuEvent.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace zu::test {

class TouchUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = zuUI::Init(ZU_OPT_SINGLE_THREAD);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(zuTouchPad::presence, 1);
    zuTouchPad::GetState(nullptr, nullptr);  // the driver sets the line up
    clock_.advance(1000);
  }
  void TearDown() override { zuUI::Done(); }

  // The sampling of a pass after ms of the clock: `event` holds what the
  // samples read so far make of it.
  void sample(int ms) {
    clock_.advance(ms);
    event.keyCode = 0;
    event.handled = 0;
    ui->getTouchState(event, last, pressTime, pressX, pressY);
  }

  Screen screen_{20};
  TouchScreen touch_{screen_.root().dir()};
  kkt::test::FakeClock clock_;
  zuUI* ui = nullptr;
  zuEvent event{}, last{};
  uint32_t pressTime = 0;
  int32_t pressX = 0, pressY = 0;
};

}  // namespace zu::test
