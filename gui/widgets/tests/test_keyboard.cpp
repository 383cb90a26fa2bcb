// The on-screen keyboard on headless DirectFB: key geometry and drawing,
// what a tap on each kind of key does, docking by the focused widget, and
// taps on a real tslib touch screen (touchkit packets on a pseudo-terminal)
// sampled into events as the modal loop does.
#include <gtest/gtest.h>

#include "form_fixture.h"
#include "kkt_test.h"
#include "touch_ui_fixture.h"
#include "widget_fixture.h"
#include "zuTouchPad.h"
#include "zuVirtualKeyboard.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::Screen;
using zu::test::WidgetTest;

// A two-page keyboard: page "A" with a letter row, a row of special keys
// and a row without caps variant; page "B" (no name) with one row.
zuVirtualKeyboard* make_keyboard() {
  auto* kb = new zuVirtualKeyboard();
  auto* a = new zuVirtualKeyboardItem(0, "A");
  a->AddRow("qwertyuiop[]", "QWERTYUIOP{}", "!@#$%^&*()_=");
  a->AddRow("\x11      \x0D\x0D\x12\x12\x01", "\x11      \x0D\x0D\x12\x12\x01", "\x11      \x0D\x0D\x12\x12\x01");
  a->AddRow("\x10zxcvbnm,.\x08\x08", nullptr, "          \x08\x08");
  auto* b = new zuVirtualKeyboardItem(0, nullptr);
  b->AddRow("abc\x12", "ABC\x12", "abc\x12");
  EXPECT_EQ(kb->AddItem(a), 0);
  EXPECT_EQ(kb->AddItem(b), 1);
  EXPECT_EQ(kb->AddItem(nullptr), -2);
  return kb;
}

class Keyboard : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (HasFatalFailure()) return;
    kb = make_keyboard();
    kb->SetParent(fb);
    kb->SetOption(ZU_VK_FILLED);
    kb->Activate(nullptr);
  }
  void TearDown() override {
    delete kb;
    WidgetTest::TearDown();
  }
  // A tap (release with the click flag) at a point of the keyboard, which
  // lies at the bottom of the 220-pixel client area, as high as its current
  // layout.
  zuEvent tap(int x, int kbY) {
    zuEvent e{};
    e.phase = ZU_PHASE_RELEASE;
    e.flags = ZU_TOUCH_CLICK;
    e.x = x;
    e.y = top() + kbY;
    return e;
  }
  int top() const { return 220 - (kb->GetLayout() != nullptr ? kb->GetLayout()->GetHeight() : 0); }
  zuVirtualKeyboard* kb = nullptr;
};

TEST_F(Keyboard, KeysAreDrawnInUnitsFromTheCentredStart) {
  EXPECT_EQ(kb->Draw(fb), 0);
  EXPECT_EQ(kb->GetHeight(), 60);
  EXPECT_EQ(kb->GetWidth(), 320);
  const zuPixel frame = zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 0);
  const zuPixel fill = zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 1);
  // 12 units of 26 pixels from x 4: key k's box is (4 + 26k + 1, top + 1, 24, 18).
  for (int k : {0, 5, 11}) {
    const int bx = 4 + 26 * k + 1;
    EXPECT_EQ(Screen::drawn(bx, top() + 1), frame) << k;
    EXPECT_EQ(Screen::drawn(bx + 23, top() + 18), frame) << k;
    EXPECT_EQ(Screen::drawn(bx + 1, top() + 2), fill) << k;
  }
  // Row 2: the space bar is one key six units wide (no frame inside it).
  const int row2 = top() + 20;
  EXPECT_EQ(Screen::drawn(4 + 26 + 1, row2 + 1), frame);
  EXPECT_EQ(Screen::drawn(4 + 26 * 2 + 1, row2 + 10), fill);
  EXPECT_EQ(Screen::drawn(4 + 26 * 7 - 2, row2 + 10), frame);  // its right edge
  // The strip's margins are shaded, not drawn over.
  EXPECT_EQ(Screen::drawn(1, top() + 5), (zu::test::kPaper >> 1) & 0x7F7F7Fu);
  // Hidden, or without layouts: nothing to draw.
  kb->Reset();
  EXPECT_EQ(kb->Draw(fb), -5);
  zuVirtualKeyboard empty;
  empty.SetParent(fb);
  empty.Activate(nullptr);
  EXPECT_EQ(empty.Draw(fb), -5);
  EXPECT_EQ(empty.Add(nullptr), -1);
}

TEST_F(Keyboard, TapsByKind) {
  struct Case {
    const char* what;
    int x, y;
    unsigned char screenKey, keyCode;
    unsigned short modeAfter;
    unsigned short layoutAfter;
  } cases[] = {
      {"left border pixel of the first key", 4, 5, 'q', 0, ZU_VK_SHOWN, 0},
      {"left of the first key", 3, 5, 0, 0, ZU_VK_SHOWN, 0},
      {"a unit boundary belongs to the right key", 30, 5, 'w', 0, ZU_VK_SHOWN, 0},
      {"last pixel of the last key", 4 + 26 * 12 - 1, 5, ']', 0, ZU_VK_SHOWN, 0},
      {"right of the last key", 4 + 26 * 12, 5, 0, 0, ZU_VK_SHOWN, 0},
      {"space bar", 100, 25, ' ', 0, ZU_VK_SHOWN, 0},
      {"enter", 4 + 26 * 8, 25, 13, 0, ZU_VK_SHOWN, 0},
      {"backspace is a key code", 300, 45, 0, 8, ZU_VK_SHOWN, 0},
      {"caps on", 10, 45, 0, 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON, 0},
      {"caps letter", 10, 5, 'Q', 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON, 0},
      {"caps row without a caps variant has no keys", 60, 45, 0, 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON, 0},
      {"shift on", 10, 25, 0, 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON | ZU_VK_SHIFT_ON, 0},
      {"shift comes before caps", 10, 5, '!', 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON | ZU_VK_SHIFT_ON, 0},
      {"shift row: the wide space key", 10, 45, ' ', 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON | ZU_VK_SHIFT_ON, 0},
      {"next layout: shift off, caps stays", 4 + 26 * 9, 25, 0, 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON, 1},
      {"caps letter on the second layout (4 units of 80)", 85, 5, 'B', 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON, 1},
      {"next layout on the last wraps", 250, 5, 0, 0, ZU_VK_SHOWN | ZU_VK_CAPS_ON, 0},
      {"hide", 4 + 26 * 11 + 3, 25, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    zuEvent e = tap(c.x, c.y);
    EXPECT_EQ(kb->HandleEvent(&e), 2) << c.what;
    EXPECT_EQ(e.handled, 1) << c.what;
    EXPECT_EQ(e.screenKey, c.screenKey) << c.what;
    EXPECT_EQ(e.keyCode, c.keyCode) << c.what;
    EXPECT_EQ(kb->GetModeFlags(), c.modeAfter) << c.what;
    EXPECT_EQ(kb->GetLayoutIndex(), c.layoutAfter) << c.what;
  }
}

TEST_F(Keyboard, DocksAwayFromTheFocusedWidget) {
  zu::test::StandInInput* above = add(new zu::test::StandInInput(0, 150));
  zu::test::StandInInput* onLine = add(new zu::test::StandInInput(0, 160));
  kb->Activate(above);  // its top 10 pixels above the keyboard's top line
  EXPECT_EQ(kb->GetOptions() & ZU_VK_TOP, 0);
  kb->UpdateCoordinates();
  EXPECT_EQ(kb->GetCorrectionY(), 160);
  kb->Activate(onLine);
  EXPECT_NE(kb->GetOptions() & ZU_VK_TOP, 0);
  kb->UpdateCoordinates();
  EXPECT_EQ(kb->GetCorrectionY(), 0);
  EXPECT_EQ(kb->GetModeFlags(), ZU_VK_SHOWN);
  // A keypad key hides it and goes on to the form.
  zuEvent key{};
  key.keyCode = '5';
  EXPECT_EQ(kb->HandleEvent(&key), 0);
  EXPECT_EQ(kb->IsActive(), 0);
  EXPECT_EQ(key.handled, 0);
}

TEST_F(Keyboard, PressSlideOffAndReleaseTypesNothing) {
  zuEvent down = tap(10, 5);
  down.phase = ZU_PHASE_PRESS;
  down.flags = 0;
  EXPECT_EQ(kb->HandleEvent(&down), 2);
  // Drawn pressed: the key's box in the active colours.
  kb->Draw(fb);
  EXPECT_EQ(Screen::drawn(5, top() + 1), zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 2));
  zuEvent away = tap(10, -30);  // above the keyboard
  away.phase = ZU_PHASE_MOVE;
  away.flags = ZU_TOUCH_UP;
  EXPECT_EQ(kb->HandleEvent(&away), 0);
  zuEvent up = tap(10, -30);
  EXPECT_EQ(kb->HandleEvent(&up), 0);
  EXPECT_EQ(up.screenKey, 0);
  // A held press released on the key without the click flag types nothing.
  zuEvent held = tap(10, 5);
  held.flags = 0;
  EXPECT_EQ(kb->HandleEvent(&held), 2);
  EXPECT_EQ(held.screenKey, 0);
  // Images: only the five special keys take one.
  zuImage* icon = zuImage::CreateMemIcon(ZU_MEMICON_DOT);
  kb->SetImage(5, icon);  // stays with the caller
  zuImage::Destroy(icon);
  kb->SetImage(ZU_VK_ENTER, nullptr);
  EXPECT_EQ(kb->Draw(fb), 0);
}

// ------------------------------------------------ taps on a real touch screen

class TouchKeyboard : public zu::test::TouchUiTest {
 protected:
  void SetUp() override {
    TouchUiTest::SetUp();
    if (HasFatalFailure()) return;
    kb = make_keyboard();
    ASSERT_EQ(zuUI::SetVirtualKeyboard(kb), 0);  // the manager owns it now
    kb->Activate(nullptr);
  }
  // Taps a point of the UI area (the status bar of 20 rows lies above it)
  // and runs passes of sampling, as the modal loop does, handing each
  // pass's event to the keyboard; answers the on-screen key that came.
  unsigned char tapAt(int x, int y) {
    touch_.send(touch_.packet(true, x, y + 20));
    unsigned char got = 0;
    bool released = false;
    for (int pass = 0; pass < 8 && !released; ++pass) {
      if (pass == 1) touch_.send(touch_.packet(false, x, y + 20));
      sample(30);
      kb->HandleEvent(&event);
      if (event.screenKey != 0) got = event.screenKey;
      released = event.phase == ZU_PHASE_RELEASE;
    }
    clock_.advance(500);
    ui->getTouchState(event, last, pressTime, pressX, pressY);
    return got;
  }

  zuVirtualKeyboard* kb = nullptr;
};

TEST_F(TouchKeyboard, TapsTypeTheLayoutsCharacters) {
  // The keyboard (60 rows) lies at the bottom of the 220-row UI area.
  EXPECT_EQ(tapAt(4 + 26 * 2 + 10, 165), 'e');
  EXPECT_EQ(tapAt(4 + 26 * 11 + 10, 165), ']');
  EXPECT_EQ(tapAt(100, 185), ' ');
  // Caps, then the letter under it.
  EXPECT_EQ(tapAt(10, 205), 0);
  EXPECT_EQ(kb->GetModeFlags() & ZU_VK_CAPS_ON, ZU_VK_CAPS_ON);
  EXPECT_EQ(tapAt(4 + 26 + 5, 165), 'W');
}

}  // namespace
