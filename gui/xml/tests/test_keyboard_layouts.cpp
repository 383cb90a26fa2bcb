// The ready-made keyboards on headless DirectFB: every row of both pages is
// twelve units, the pages alternate, and taps on a 320-pixel screen give the
// layout's bytes.
#include <gtest/gtest.h>

#include <string.h>

#include "../../core/tests/zu_fixture.h"
#include "zuForm.h"
#include "zuVirtualKeyboard.h"
#include "zuext_keyboard.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

class Layouts : public zu::test::FrameBufferTest {
 protected:
  Layouts() : FrameBufferTest(0x000000) {}
  void SetUp() override {
    FrameBufferTest::SetUp();
    if (HasFatalFailure()) return;
    form = new zuForm();
    ASSERT_GE(zuUI::Add(form), 0);
  }
  zuVirtualKeyboard* install(bool rus) {
    if (rus)
      zuext_SetVirtualKeyboardRus(form);
    else
      zuext_SetVirtualKeyboardEng(form);
    zuVirtualKeyboard* kb = form->GetVirtualKeyboard();
    EXPECT_NE(kb, nullptr);
    if (kb == nullptr) return nullptr;
    kb->SetParent(fb);
    kb->Activate(nullptr);
    return kb;
  }
  // The on-screen key of a tap on row r (0-based) at x.
  unsigned char tap(zuVirtualKeyboard* kb, int x, int row) {
    zuEvent e{};
    e.phase = ZU_PHASE_RELEASE;
    e.flags = ZU_TOUCH_CLICK;
    e.x = x;
    e.y = 220 - 100 + row * 20 + 10;
    kb->HandleEvent(&e);
    return e.screenKey;
  }
  int unitX(int unit) { return 4 + 26 * unit + 13; }
  zuForm* form = nullptr;
};

TEST_F(Layouts, RowsAreTwelveUnitsOnFiveRows) {
  zuVirtualKeyboard* kb = install(true);
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->GetOptions() & ZU_VK_FILLED, ZU_VK_FILLED);
  for (int page = 0; page < 2; ++page) {
    zuVirtualKeyboardItem* layout = kb->GetLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->GetRowCount(), 5);
    EXPECT_EQ(layout->GetHeight(), 100);
    EXPECT_EQ(layout->GetFontIndex(), 0);
    for (unsigned short r = 0; r < 5; ++r) {
      EXPECT_EQ(strlen(layout->GetCodes(r)), 12u) << page << " " << r;
      EXPECT_EQ(strlen(layout->GetCapsCodes(r)), 12u) << page << " " << r;
      EXPECT_EQ(strlen(layout->GetShiftCodes(r)), 12u) << page << " " << r;
    }
    // Next layout: the third-last and fourth-last units of row 5.
    EXPECT_EQ(tap(kb, unitX(9), 4), 0);
  }
  EXPECT_STREQ(kb->GetLayout()->GetName(), "\xD0\xD3\xD1");  // back on the first page
}

TEST_F(Layouts, RussianPageKeys) {
  zuVirtualKeyboard* kb = install(true);
  ASSERT_NE(kb, nullptr);
  struct Case {
    const char* what;
    int unit, row;
    unsigned char key;
  } plain[] = {
      {"first digit", 0, 0, '1'},
      {"last of row 1", 11, 0, '.'},
      {"first letter", 0, 1, 0xE9},
      {"yo", 11, 2, 0xB8},
      {"right of Caps", 1, 3, 0xFF},
      {"space bar", 3, 4, ' '},
  };
  for (const Case& c : plain) EXPECT_EQ(tap(kb, unitX(c.unit), c.row), c.key) << c.what;
  // Caps: the key right of Caps types Я.
  EXPECT_EQ(tap(kb, unitX(0), 3), 0);
  EXPECT_EQ(tap(kb, unitX(1), 3), 0xDF);
  EXPECT_EQ(tap(kb, unitX(0), 0), '1');  // digits stay under caps
  // Shift: that place is part of the wide space key; row 3's ends are
  // separate space keys.
  EXPECT_EQ(tap(kb, unitX(0), 4), 0);
  EXPECT_EQ(tap(kb, unitX(1), 3), ' ');
  EXPECT_EQ(tap(kb, unitX(0), 2), ' ');
  EXPECT_EQ(tap(kb, unitX(11), 2), ' ');
  EXPECT_EQ(tap(kb, unitX(9), 2), 0x7F);
  EXPECT_EQ(tap(kb, unitX(3), 1), 0xB9);
}

TEST_F(Layouts, LatinOnlyKeyboardStaysOnItsPage) {
  zuVirtualKeyboard* kb = install(false);
  ASSERT_NE(kb, nullptr);
  EXPECT_STREQ(kb->GetLayout()->GetName(), "LAT");
  EXPECT_EQ(tap(kb, unitX(0), 1), 'q');
  EXPECT_EQ(tap(kb, unitX(10), 0), '-');
  EXPECT_EQ(tap(kb, unitX(10), 4), 0);  // next layout
  EXPECT_EQ(kb->GetLayoutIndex(), 0);
  EXPECT_EQ(tap(kb, unitX(0), 3), 0);  // caps
  EXPECT_EQ(tap(kb, unitX(8), 3), '<');
  EXPECT_EQ(tap(kb, unitX(11), 2), '~');
  // The space bar is six units: 156 pixels, from x 30 to 185.
  EXPECT_EQ(tap(kb, 30, 4), ' ');
  EXPECT_EQ(tap(kb, 185, 4), ' ');
  EXPECT_EQ(tap(kb, 186, 4), 13);
}

}  // namespace
