// Menus on headless DirectFB: navigation in lists and grids, pages, wrap,
// quick choice, escape, accelerator codes, touch selection, the layout of
// multi-line rows and the screen, a menu of 5,000 items scrolled to its end
// and back, and a modal run driven by posted keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../core/tests/zu_fixture.h"
#include "kkt_test.h"
#include "zuColor.h"
#include "zuFont.h"
#include "zuKeyboard.h"
#include "zuMenu.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::FrameBufferTest;
using zu::test::key;
using zu::test::press;
using zu::test::touch;

constexpr zuPixel kPaper = 0x102030;

class MenuTest : public FrameBufferTest {
 protected:
  MenuTest() : FrameBufferTest(kPaper) {}
  zuMenu* make(unsigned char kind, int items, unsigned short extraOptions = 0) {
    zuMenu* m = new zuMenu("Menu", nullptr, kind);
    m->SetOption(extraOptions);
    for (int i = 1; i <= items; ++i) {
      MENU_ITEM_EXT ext{};
      std::string text = "Item " + std::to_string(i);
      ext.text = text.data();
      ext.tag = i;
      EXPECT_GE(m->AddItemExt(&ext, nullptr), 0);
    }
    EXPECT_GE(zuUI::Add(m), 0);
    m->Reset();
    return m;
  }
};

TEST_F(MenuTest, EmptyMenuAnswersNothingEvenAfterItsTimeOut) {
  kkt::test::FakeClock clock(10000);
  zuMenu* m = make(ZU_MENU_LIST, 0);
  m->SetTimeOut(100);
  m->ResetTime();
  clock.advance(1000);
  EXPECT_EQ(m->GetSelected(), 0);
  for (int k : {13, 27, int('8'), 0}) EXPECT_EQ(press(m, static_cast<unsigned char>(k)), 0);
  EXPECT_EQ(touch(m, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 50, 50), 0);
  EXPECT_EQ(m->GetSelectedExt(), nullptr);
}

TEST_F(MenuTest, KeyNavigation) {
  struct Case {
    const char* name;
    unsigned char kind;
    int items;
    unsigned short options;
    unsigned short from;
    unsigned char k;
    unsigned short to;
    int answer;
  } cases[] = {
      {"list up wraps", ZU_MENU_LIST, 5, ZU_MENU_WRAP, 1, '2', 5, 2},
      {"list down wraps", ZU_MENU_LIST, 5, ZU_MENU_WRAP, 5, '8', 1, 2},
      {"list up stops", ZU_MENU_LIST, 5, 0, 1, '2', 1, 0},
      {"list down stops", ZU_MENU_LIST, 5, 0, 5, 8, 5, 0},
      {"list down code 6", ZU_MENU_LIST, 5, 0, 2, 6, 3, 2},
      {"list left does nothing", ZU_MENU_LIST, 5, ZU_MENU_WRAP, 3, '4', 3, 0},
      {"grid up to the last row", ZU_MENU_ICONS, 10, ZU_MENU_WRAP, 2, '2', 8, 2},
      {"grid up from item 1", ZU_MENU_ICONS, 10, ZU_MENU_WRAP, 1, '2', 10, 2},
      {"grid down to the first row", ZU_MENU_ICONS, 10, ZU_MENU_WRAP, 9, '8', 3, 2},
      {"grid right wraps", ZU_MENU_ICONS, 10, ZU_MENU_WRAP, 10, '6', 1, 2},
      {"grid left wraps", ZU_MENU_ICONS, 10, ZU_MENU_WRAP, 1, '4', 10, 2},
      {"grid down", ZU_MENU_ICONS, 10, 0, 4, '8', 7, 2},
      {"enter chooses", ZU_MENU_LIST, 5, 0, 3, 13, 3, 1},
      {"key 5 chooses", ZU_MENU_LIST, 5, 0, 4, '5', 4, 1},
      {"quick choice", ZU_MENU_LIST, 9, ZU_MENU_QUICK, 1, '5', 5, 1},
      {"quick choice beyond the items", ZU_MENU_LIST, 4, ZU_MENU_QUICK, 2, '7', 2, 0},
      {"no quick choice over 9 items", ZU_MENU_LIST, 10, ZU_MENU_QUICK, 1, '8', 2, 2},
      {"escape with the cancel bit", ZU_MENU_LIST, 5, ZU_FORM_CANCEL, 2, 27, 2, -1},
      {"escape without it", ZU_MENU_LIST, 5, 0, 2, 27, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuMenu* m = make(c.kind, c.items, c.options);
    ASSERT_EQ(m->GetSelected(), 1);
    m->selectItem(c.from);
    EXPECT_EQ(press(m, c.k), c.answer);
    EXPECT_EQ(m->GetSelected(), c.to);
    EXPECT_EQ(m->GetSelectedExt()->tag, c.to);
    zuUI::Del(m);
  }
}

TEST_F(MenuTest, PagesAndMenuCodes) {
  zuMenu* m = make(ZU_MENU_LIST, 20);
  const int p = m->GetClientHeight() / (m->GetRow() + m->GetRowInterval());  // rows per page
  ASSERT_GT(p, 1);
  ASSERT_LT(3 * p, 20);
  m->SetControlCodes(30, 31, 32, 33);
  const uint32_t held7 = 0x4000, held21 = 0x2000;
  struct Step {
    unsigned char k;
    uint32_t mask;
    int to;
  } steps[] = {
      {'7', 0, 1 + p},          // page down
      {33, 0, 1 + 2 * p},       // page down code
      {'1', 0, 1 + p},          // page up
      {32, 0, 1},               // page up code
      {32, 0, 1},               // on the first page: item 1
      {31, 0, 2},               // next code alone: down
      {30, 0, 1},               // previous code alone: up
      {31, held21, 20},         // next with key 21 held: last row
      {'7', 0, 20},             // page down on the last page stays on the last item
      {30, held7, 20 - p},      // previous with key 7 held: page up
      {31, held7, 20},          // next with key 7 held: page down to the end
      {30, held21, 1},          // previous with key 21 held: first row
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.k));
    press(m, s.k, s.mask);
    EXPECT_EQ(m->GetSelected(), s.to);
  }
}

TEST_F(MenuTest, AcceleratorCodeIsTheNextKey) {
  zuMenu* m = new zuMenu("Menu", nullptr, ZU_MENU_LIST);
  m->SetOption(ZU_FORM_CANCEL);
  m->AddItem("Plain", nullptr, 0);
  m->AddItem("Leave", nullptr, 27);
  ASSERT_GE(zuUI::Add(m), 0);
  m->Reset();
  m->SetCloseControlCode(2, 'q');
  press(m, '8');
  EXPECT_EQ(press(m, 13), 0);  // not chosen: the code goes to the manager
  EXPECT_EQ(zuUI::GetUI()->pendingChar.load(), 27);
  EXPECT_EQ(press(m, 27), -1);
  EXPECT_EQ(press(m, 'q'), 22);  // a close code
  EXPECT_EQ(m->GetSelected(), 2);
}

TEST_F(MenuTest, TouchHighlightsThenChooses) {
  zuMenu* m = make(ZU_MENU_LIST, 3);
  const int pitch = m->GetRow() + m->GetRowInterval();
  const int top = m->GetClientY();
  const int y3 = top + 2 * pitch + pitch / 2;  // inside row 3
  EXPECT_EQ(touch(m, ZU_PHASE_PRESS, 0, 40, y3), 2);
  EXPECT_EQ(m->GetSelected(), 3);
  EXPECT_EQ(touch(m, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 40, y3), 1);
  // Press and release in one event: highlight and choose at once.
  const int y1 = top + pitch / 2;
  EXPECT_EQ(touch(m, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 40, y1), 1);
  EXPECT_EQ(m->GetSelected(), 1);
  // Below the last row nothing is hit.
  EXPECT_EQ(touch(m, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 40, top + 3 * pitch + 4), 0);
  m->SetOption(ZU_MENU_NO_TOUCH);
  const int y2 = top + pitch + pitch / 2;
  EXPECT_EQ(touch(m, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 40, y2), 2);  // only highlighted
  EXPECT_EQ(m->GetSelected(), 2);
}

TEST_F(MenuTest, DragScrollsUnlessForbidden) {
  zuMenu* m = make(ZU_MENU_LIST, 30);
  ASSERT_GT(m->GetDeltaLimitY(), 0);
  int32_t last = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(touch(m, ZU_PHASE_MOVE, ZU_TOUCH_UP, 40, 100), 2);
    EXPECT_GT(m->GetDeltaY(), last);
    last = m->GetDeltaY();
  }
  zuEvent idle{};
  int passes = 0;
  while (m->HandleEvent(&idle) == 2 && passes < 1000) ++passes;
  EXPECT_LT(passes, 1000);  // coasts to a stop
  EXPECT_GE(m->GetDeltaY(), last);
  EXPECT_LE(m->GetDeltaY(), m->GetDeltaLimitY());
  const int32_t coasted = m->GetDeltaY();
  for (int i = 0; i < 4; ++i) touch(m, ZU_PHASE_MOVE, ZU_TOUCH_DOWN, 40, 100);
  EXPECT_LT(m->GetDeltaY(), coasted);
  zuMenu* fixed = make(ZU_MENU_LIST, 30, ZU_MENU_NO_DRAG);
  touch(fixed, ZU_PHASE_MOVE, ZU_TOUCH_UP, 40, 100);
  EXPECT_EQ(fixed->GetDeltaY(), 0);
}

TEST_F(MenuTest, SelectionAfterResetAndClearOfHighlights) {
  zuMenu* m = make(ZU_MENU_LIST, 4);
  EXPECT_EQ(m->GetSelected(), 1);
  m->SelectOnReset(2);
  m->SelectOnReset(9);  // past the last item: nothing changes
  m->selectItem(4);
  m->Reset();
  EXPECT_EQ(m->GetSelected(), 3);
  EXPECT_EQ(m->GetItem(4)->IsSelect(), 0);
  EXPECT_EQ(m->GetItem(3)->IsSelect(), 1);
  m->SetItemsActiveColor(0xFFFF, 0);
  EXPECT_EQ(m->GetItem(1)->GetActiveFrontColor(), 0x00FFFFu);
  EXPECT_EQ(m->AddItem(nullptr, nullptr, 0), -1);
  EXPECT_EQ(m->AddItemExt(nullptr, nullptr), -1);
  EXPECT_EQ(m->InsertItem("First", nullptr, 0), 0);
  EXPECT_STREQ(m->GetItem(1)->GetText(), "First");
  EXPECT_EQ(m->GetSelectedExt()->tag, 3);  // the highlight follows its item
}

TEST_F(MenuTest, RowsAsHighAsTheLongestText) {
  zuMenu* m = new zuMenu("Menu", nullptr, ZU_MENU_LIST);
  m->SetMaxLines(0);
  m->AddItem("One", nullptr, 0);
  m->AddItem("Two\nlines", nullptr, 0);
  m->AddItem("A\nB\nC", nullptr, 0);
  ASSERT_GE(zuUI::Add(m), 0);
  m->Reset();
  EXPECT_EQ(m->GetLines(), 3);
  EXPECT_EQ(m->GetRow(), 3 * zuUI::GetFontHeight(2) + m->GetRowDelta());
  // An item font slot without a font: one character a line, no division by 0.
  zuMenu* g = new zuMenu("Grid", nullptr, ZU_MENU_ICONS);
  g->SetColumns(0);  // ignored
  EXPECT_EQ(g->GetColumns(), 3);
  g->AddItem("abc", nullptr, 0, 40);
  ASSERT_GE(zuUI::Add(g), 0);
  g->Reset();
  EXPECT_EQ(g->GetLines(), 3);
  EXPECT_EQ(press(g, '6'), 0);
  EXPECT_EQ(g->Draw(fb), 0);
}

TEST_F(MenuTest, ScreenShowsTheHighlightedRowAndNumbers) {
  std::vector<std::vector<std::string>> shown;
  for (int opt : {0, int(ZU_MENU_NUMBERS)}) {
    clear();
    zuMenu* m = make(ZU_MENU_LIST, 4, static_cast<unsigned short>(opt));
    m->SetItemsActiveColor(0xFFFF, 0x00FF);   // cyan on blue
    m->SetItemsPassiveColor(0xFFFF, 0xFF00);  // cyan on green
    m->selectItem(2);
    EXPECT_EQ(m->Draw(fb), 0);
    const int pitch = m->GetRow() + m->GetRowInterval();
    const int top = m->GetClientY();
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(zu::test::Screen::drawn(200, top + row * pitch + 1), row == 1 ? 0x0000FFu : 0x00FF00u) << row;
    shown.push_back(art(0, top, 40, pitch, 0x00FFFF));
    zuUI::Del(m);
  }
  EXPECT_NE(shown[0], shown[1]);  // the number moves the text and shows itself
}

TEST_F(MenuTest, FiveThousandItemsScrollToTheEndAndBack) {
  constexpr int kItems = 5000;
  zuMenu* m = make(ZU_MENU_LIST, kItems);
  m->SetControlCodes(30, 31, 0, 0);
  ASSERT_GT(m->GetDeltaLimitY(), 65535);  // beyond 16 bits
  int steps = 0;
  while (m->GetSelected() < kItems && steps < 2 * kItems) {
    press(m, '7');
    ++steps;
  }
  EXPECT_EQ(m->GetSelected(), kItems);
  EXPECT_EQ(m->GetDeltaY(), m->GetDeltaLimitY());
  EXPECT_EQ(press(m, 13), 1);
  EXPECT_EQ(m->GetSelectedExt()->tag, kItems);
  EXPECT_STREQ(m->GetSelectedObject()->GetText(), "Item 5000");
  EXPECT_EQ(m->Draw(fb), 0);
  press(m, 30, 0x2000);  // first row
  EXPECT_EQ(m->GetSelected(), 1);
  EXPECT_EQ(m->GetDeltaY(), 0);
  press(m, 31, 0x2000);  // last row
  EXPECT_EQ(m->GetSelectedExt()->tag, kItems);
}

}  // namespace
