// Event sampling of a pass: keys posted into the UI window's event buffer
// (real DirectFB, headless) with the key callback's kinds, and the touch
// phases and gesture flags on a scripted touch pad and the fake clock.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "kkt_test.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zu_screen.h"

int* __argc = nullptr;
char*** __argv = nullptr;

// The touch pad of this program: a scripted contact instead of tslib.  The
// library's calls reach this definition (the program's symbol comes first).
namespace {
bool g_contact = false;
int g_x = 0, g_y = 0;
}  // namespace
int zuTouchPad::GetState(int* px, int* py) {
  if (!g_contact) return 0;
  if (px) *px = g_x;
  if (py) *py = g_y;
  return 1;
}

namespace {

using kkt::test::FakeClock;

std::vector<std::tuple<int, int, unsigned>> g_keys;
void key_callback(unsigned char kind, unsigned char key, unsigned int mask) { g_keys.emplace_back(kind, key, mask); }

std::vector<zuEvent> g_touches;
void touch_callback(zuEvent* e) { g_touches.push_back(*e); }

class Sampling : public ::testing::Test {
 protected:
  void SetUp() override {
    ui = zuUI::Init(ZU_OPT_SINGLE_THREAD);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(zuUI::GetLastError(), 0);
    events = zuUI::GetEvents();
    ASSERT_NE(events, nullptr);
    zuKeyboard::Flush();
    zuUI::SetKeyboard(key_callback);
    zuUI::SetTouchCallBack(touch_callback);
    g_keys.clear();
    g_touches.clear();
    g_contact = false;
  }
  void TearDown() override {
    zuTouchPad::presence = 0;
    zuUI::Done();
  }

  void post(DFBWindowEventType type, uint32_t symbol) {
    ASSERT_EQ(zu::test::post_key(events, type, symbol), DFB_OK);
  }

  // One sampling step of a pass, after ms of the clock.
  int touch(int after_ms, bool contact, int x = 0, int y = 0) {
    clock.advance(after_ms);
    g_contact = contact;
    g_x = x;
    g_y = y;
    return ui->getTouchState(event, last, pressTime, pressX, pressY);
  }

  zu::test::Screen screen{20};
  FakeClock clock;
  zuUI* ui = nullptr;
  IDirectFBEventBuffer* events = nullptr;
  zuEvent event{}, last{};
  uint32_t pressTime = 0;
  int32_t pressX = 0, pressY = 0;
};

TEST_F(Sampling, KeyKinds) {
  // Pressed and released within one pass: kind 17 with its code.
  post(DWET_KEYDOWN, '5');
  post(DWET_KEYUP, '5');
  EXPECT_EQ(ui->getKeyCode(), '5');
  ASSERT_EQ(g_keys.size(), 1u);
  EXPECT_EQ(g_keys[0], std::make_tuple(17, int('5'), 0u));
  // Nothing new: no call.
  EXPECT_EQ(ui->getKeyCode(), 0);
  EXPECT_EQ(g_keys.size(), 1u);
  // Held: kind 16 when it goes down, kind 17 when it comes up.
  post(DWET_KEYDOWN, 0xF003);  // cursor down
  EXPECT_EQ(ui->getKeyCode(), 0);
  ASSERT_EQ(g_keys.size(), 2u);
  EXPECT_EQ(g_keys[1], std::make_tuple(16, 0, 0x40000u));
  EXPECT_EQ(ui->keyMask, 0x40000u);
  post(DWET_KEYUP, 0xF003);
  EXPECT_EQ(ui->getKeyCode(), 6);
  EXPECT_EQ(g_keys[2], std::make_tuple(17, 6, 0u));
  // An injected character comes when no key waits, once.
  zuUI::SetChar('A');
  EXPECT_EQ(ui->getKeyCode(), 'A');
  EXPECT_EQ(g_keys[3], std::make_tuple(18, int('A'), 0u));
  EXPECT_EQ(ui->getKeyCode(), 0);
  EXPECT_EQ(g_keys.size(), 4u);
  // A waiting key goes before the injected character.
  zuUI::SetChar('B');
  post(DWET_KEYDOWN, '1');
  post(DWET_KEYUP, '1');
  EXPECT_EQ(ui->getKeyCode(), '1');
  EXPECT_EQ(ui->getKeyCode(), 'B');
}

TEST_F(Sampling, NoTouchScreen) {
  zuTouchPad::presence = 0;
  event.screenKey = 9;
  EXPECT_EQ(touch(10, true, 5, 5), 0);
  EXPECT_EQ(event.screenKey, 0);
  EXPECT_EQ(event.phase, 0);
  EXPECT_TRUE(g_touches.empty());
}

TEST_F(Sampling, TapAndLongPress) {
  zuTouchPad::presence = 1;
  // A tap shorter than one pass: press, then release with the click flag.
  EXPECT_EQ(touch(0, true, 40, 50), 1);
  EXPECT_EQ(event.phase, ZU_PHASE_PRESS);
  EXPECT_EQ(event.duration, 0u);
  EXPECT_EQ(touch(30, false), 0);
  EXPECT_EQ(event.phase, ZU_PHASE_RELEASE);
  EXPECT_EQ(event.flags, ZU_TOUCH_CLICK);
  EXPECT_EQ(event.x, 40);  // the last point with contact
  EXPECT_EQ(event.duration, 30u);
  EXPECT_EQ(touch(100, false), 0);
  EXPECT_EQ(event.phase, ZU_PHASE_NONE);
  EXPECT_EQ(event.duration, 0u);
  // Held still for 600 ms: no click.
  touch(0, true, 40, 50);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(touch(100, true, 40, 50), 1);
    EXPECT_EQ(event.phase, ZU_PHASE_MOVE);
  }
  EXPECT_EQ(event.duration, 600u);
  touch(10, false);
  EXPECT_EQ(event.phase, ZU_PHASE_RELEASE);
  EXPECT_EQ(event.flags, 0);
  // The callback saw every sampling.
  EXPECT_EQ(g_touches.size(), 3u + 1 + 6 + 1);
  EXPECT_EQ(g_touches[1].phase, ZU_PHASE_RELEASE);
}

TEST_F(Sampling, GestureFlags) {
  zuTouchPad::presence = 1;
  // Dragged 30 pixels right, then back: the stroke turned.
  touch(0, true, 100, 100);
  touch(60, true, 130, 100);
  EXPECT_EQ(event.flags, ZU_TOUCH_RIGHT);
  touch(60, true, 100, 100);
  EXPECT_EQ(event.flags, 0x8F);
  touch(30, false);
  EXPECT_EQ(event.flags, 0x8F);  // no click
  // A slow drift of 10 pixels per check: no direction, but away once the
  // point is 15 or more pixels from the press point.
  touch(100, false);
  touch(0, true, 100, 100);
  touch(60, true, 110, 100);
  EXPECT_EQ(event.flags, 0);
  touch(60, true, 120, 100);
  EXPECT_EQ(event.flags, ZU_TOUCH_AWAY);
  // Motion is only checked every 50 ms.
  touch(100, false);
  touch(0, true, 100, 100);
  touch(20, true, 100, 160);
  EXPECT_EQ(event.flags, 0);
  touch(40, true, 100, 160);
  EXPECT_EQ(event.flags, ZU_TOUCH_DOWN);
  // Up after down: turned.
  touch(60, true, 100, 100);
  EXPECT_EQ(event.flags, 0x8F);
}

}  // namespace
