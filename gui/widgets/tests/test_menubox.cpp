// Menu boxes on a form on headless DirectFB: the selected-but-not-focused
// box of a search screen, focus by touch, quick choice, pages, refilling
// after Clear, the scroll bar and a box of 5,000 items; the item list a box
// shares with the full-screen menu.
#include <gtest/gtest.h>

#include <string>

#include "widget_fixture.h"
#include "zuColor.h"
#include "zuMenu.h"
#include "zuMenuBox.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::WidgetTest;

class MenuBoxTest : public WidgetTest {
 protected:
  zuMenuBox* make(int items, unsigned short options = ZU_MENU_KEEP, unsigned char kind = ZU_MENU_LIST,
                  unsigned short h = 130) {
    zuMenuBox* b = add(new zuMenuBox(10, 20, 200, h, kind, options));
    fill(b, items);
    b->Reset();
    return b;
  }
  static void fill(zuMenuBox* b, int items, int from = 1) {
    for (int i = from; i < from + items; ++i) {
      MENU_ITEM_EXT ext{};
      std::string text = "Row " + std::to_string(i);
      ext.text = text.data();
      ext.tag = i;
      EXPECT_GE(b->AddItemExt(&ext, nullptr), 0);
    }
  }
  static int press(zuMenuBox* b, unsigned char k, uint32_t mask = 0) {
    zuEvent e{};
    e.keyCode = k;
    e.keyMask = mask;
    return b->HandleEvent(&e);
  }
  static int touch(zuMenuBox* b, unsigned char phase, unsigned char flags, int x, int y) {
    zuEvent e{};
    e.phase = phase;
    e.flags = flags;
    e.x = x;
    e.y = y;
    return b->HandleEvent(&e);
  }
  // A point inside row n (from 0) of a list box at (10, 20).
  static int rowY(zuMenuBox* b, int n) { return 20 + n * (b->GetRow() + b->GetRowInterval()) + 3; }
};

TEST_F(MenuBoxTest, SelectedBoxTakesOnlyItsKeysUntilFocused) {
  zuMenuBox* b = make(6);
  b->SetControlCodes(5, 6, 0, 0);
  ASSERT_EQ(b->Select(), 1);
  ASSERT_EQ(b->IsActive(), 1);
  struct Step {
    unsigned char k;
    int answer;
    unsigned short to;
  } steps[] = {
      {6, 2, 2}, {6, 2, 3}, {5, 2, 2},
      {'2', 0, 2}, {'8', 0, 2}, {'5', 0, 2}, {'7', 0, 2}, {'1', 0, 2}, {'4', 0, 2}, {'6', 0, 2},
      {13, 1, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.k));
    EXPECT_EQ(press(b, s.k), s.answer);
    EXPECT_EQ(b->GetSelected(), s.to);
  }
  form->SetFocused(b);
  EXPECT_EQ(press(b, '8'), 2);
  EXPECT_EQ(b->GetSelected(), 3);
  EXPECT_EQ(press(b, '5'), 1);
  b->UnSelect();
  b->UnFocus();
  EXPECT_EQ(press(b, 13), 0);  // not active: no keys
  b->SetVisible(0);
  EXPECT_EQ(press(b, 6), 0);
}

TEST_F(MenuBoxTest, TouchTakesTheFocusFirst) {
  zuMenuBox* b = make(4);
  ASSERT_EQ(b->IsActive(), 0);
  EXPECT_EQ(touch(b, ZU_PHASE_PRESS, 0, 50, rowY(b, 0)), 3);  // highlighted already: focus
  EXPECT_EQ(touch(b, ZU_PHASE_PRESS, 0, 50, rowY(b, 2)), 2);  // another row: highlighted
  EXPECT_EQ(b->GetSelected(), 3);
  EXPECT_EQ(touch(b, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 50, rowY(b, 2)), 3);  // not chosen yet
  form->SetFocused(b);
  EXPECT_EQ(touch(b, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 50, rowY(b, 2)), 1);
  EXPECT_EQ(touch(b, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 250, rowY(b, 1)), 0);  // outside
  EXPECT_EQ(b->GetSelectedExt()->tag, 3);
}

TEST_F(MenuBoxTest, QuickChoiceAndPages) {
  zuMenuBox* q = make(5, ZU_MENU_KEEP | ZU_MENU_QUICK);
  form->SetFocused(q);
  EXPECT_EQ(press(q, '3'), 1);
  EXPECT_EQ(q->GetSelected(), 3);
  EXPECT_EQ(press(q, '9'), 0);
  zuMenuBox* b = make(20);
  form->SetFocused(b);
  const int p = b->GetHeight() / (b->GetRow() + b->GetRowInterval());
  ASSERT_GT(p, 1);
  b->selectItem(2);
  press(b, '7');
  EXPECT_EQ(b->GetSelected(), 2 + p);
  b->selectItem(20 - 1);
  press(b, '7');
  EXPECT_EQ(b->GetSelected(), 20);
  b->selectItem(p);
  press(b, '1');
  EXPECT_EQ(b->GetSelected(), 1);
  zuMenuBox* g = make(9, ZU_MENU_KEEP, ZU_MENU_ICONS);
  form->SetFocused(g);
  g->selectItem(2);
  press(g, '1');  // a grid's page up from the first row goes to item 1
  EXPECT_EQ(g->GetSelected(), 1);
  press(g, '6');
  EXPECT_EQ(g->GetSelected(), 2);
}

TEST_F(MenuBoxTest, RefilledBoxNeverHandsBackAStaleItem) {
  zuMenuBox* b = make(6, 0);
  form->SetFocused(b);
  b->selectItem(6);
  ASSERT_EQ(b->GetSelectedExt()->tag, 6);
  b->Clear();
  EXPECT_EQ(b->GetCount(), 0);
  EXPECT_EQ(b->GetSelected(), 0);
  EXPECT_EQ(b->GetSelectedExt(), nullptr);
  fill(b, 2, 100);
  EXPECT_EQ(b->GetSelected(), 0);
  EXPECT_EQ(b->GetSelectedObject(), nullptr);
  EXPECT_EQ(press(b, 6), 2);  // the first move highlights item 1
  EXPECT_EQ(b->GetSelectedExt()->tag, 100);
  zuMenuBox* keep = make(6);
  keep->selectItem(5);
  keep->Clear();
  fill(keep, 3, 200);
  EXPECT_EQ(keep->GetSelected(), 1);  // highlighted anew when the first item comes
  EXPECT_EQ(keep->GetSelectedExt()->tag, 200);
  EXPECT_EQ(keep->AddItem(nullptr, nullptr, 0), -1);
}

TEST_F(MenuBoxTest, ScrollBarOnlyWhenRowsDoNotFit) {
  zuMenuBox* fits = make(2, ZU_MENU_KEEP, ZU_MENU_LIST, 200);
  EXPECT_EQ(fits->GetScrollLimitY(), 0);
  EXPECT_EQ(fits->GetItemWidth(), 200 - 4 - 2);
  zuMenuBox* tall = make(20, ZU_MENU_KEEP, ZU_MENU_LIST, 100);
  EXPECT_GT(tall->GetScrollLimitY(), 0);
  EXPECT_EQ(tall->GetItemWidth(), 200 - 4 - 2 - 2);
  fits->SetVisible(0);
  tall->SetPassiveColor(0xFF00FF, 0x000000);
  tall->SetActiveColor(0xFFFF00, 0x000000);
  clear();
  EXPECT_EQ(tall->Draw(fb), 0);
  // The base draws the bar from the drag state at the right edge.
  EXPECT_GT(count(10 + 200 - 3, 20, 2, 100, 0xFF00FF), 50);  // dotted, doubled
  EXPECT_GT(count(10 + 200 - 3, 20, 2, 17, 0xFFFF00), 10);  // the thumb at the top
}

TEST_F(MenuBoxTest, FiveThousandItemsScrollToTheEndAndBack) {
  constexpr int kItems = 5000;
  zuMenuBox* b = make(kItems);
  b->SetControlCodes(5, 6, 30, 31);
  ASSERT_EQ(b->Select(), 1);
  ASSERT_GT(b->GetScrollLimitY(), 65535);
  int presses = 0;
  while (b->GetSelected() < kItems && presses < 2 * kItems) {
    press(b, 31);
    ++presses;
  }
  EXPECT_EQ(b->GetSelected(), kItems);
  EXPECT_EQ(b->GetScrollY(), b->GetScrollLimitY());
  EXPECT_EQ(press(b, 13), 1);
  EXPECT_EQ(b->GetSelectedExt()->tag, kItems);
  EXPECT_EQ(b->Draw(fb), 0);
  while (b->GetSelected() > 1 && presses-- > 0) press(b, 30);
  EXPECT_EQ(b->GetSelected(), 1);
  EXPECT_EQ(b->GetScrollY(), 0);
}

// The item list of menus and menu boxes: the same calls answer alike on
// both, in both layouts; only where the items live and the intervals (the
// menu keeps its own) differ.
TEST_F(MenuBoxTest, MenusAndBoxesShareTheirItemList) {
  struct Holder {
    const char* name;
    unsigned char kind;
    bool menu;
  };
  const Holder holders[] = {
      {"list menu", ZU_MENU_LIST, true},
      {"icon menu", ZU_MENU_ICONS, true},
      {"list box", ZU_MENU_LIST, false},
      {"grid box", ZU_MENU_ICONS, false},
  };
  const zuPixel passiveFront = zuColor::GetColor(ZU_TYPE_MENU, 4);
  const zuPixel activeBack = zuColor::GetColor(ZU_TYPE_MENU, 7);
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    zuMenu* menu = h.menu ? new zuMenu("Menu", nullptr, h.kind) : nullptr;
    zuMenuBox* box = h.menu ? nullptr : add(new zuMenuBox(10, 20, 200, 130, h.kind, ZU_MENU_KEEP));
    zuMenuItemList& list = h.menu ? static_cast<zuMenuItemList&>(*menu) : *box;
    zuViewContainerObject* owner = h.menu ? menu : nullptr;  // box items have no parent

    EXPECT_EQ(list.AddItem(nullptr, nullptr, 1), -1);
    EXPECT_EQ(list.AddItemExt(nullptr, nullptr), -1);
    EXPECT_EQ(list.InsertItemExt(nullptr, nullptr, 0, "x"), -1);
    EXPECT_EQ(list.GetSelected(), 0);
    EXPECT_EQ(list.AddItem("b", nullptr, 0), 0);
    EXPECT_EQ(list.GetSelected(), 1);  // an item is always highlighted
    EXPECT_EQ(list.AddItem("c", nullptr, 0), 1);
    MENU_ITEM_EXT ext{};
    ext.text = const_cast<char*>("a");
    ext.tag = 7;
    EXPECT_EQ(list.InsertItemExt(&ext, nullptr, 1, "first"), 0);
    EXPECT_EQ(list.GetSelected(), 2);  // the highlighted item moved down
    ASSERT_NE(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(4), nullptr);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_STREQ(list.GetItem(1)->GetText(), "a");
    EXPECT_STREQ(list.GetItem(1)->GetName(), "first");
    EXPECT_EQ(list.GetItem(1)->GetFontIndex(), 1);
    EXPECT_STREQ(list.GetSelectedObject()->GetText(), "b");
    for (unsigned short n = 1; n <= 3; ++n) {
      zuMenuItem* item = list.GetItem(n);
      EXPECT_EQ(item->GetParent(), owner) << n;
      EXPECT_EQ(item->GetPassiveFrontColor(), passiveFront) << n;
      EXPECT_EQ(item->GetActiveBackColor(), activeBack) << n;
      if (n > 1) {
        EXPECT_EQ(item->GetFontIndex(), h.kind == ZU_MENU_LIST ? 2 : 0) << n;
      }
    }

    list.SetItemsActiveColor(0x1234, 0x5678);
    list.SetItemsPassiveColor(0x0102, 0x0304);
    for (unsigned short n = 1; n <= 3; ++n) {
      EXPECT_EQ(list.GetItem(n)->GetActiveFrontColor(), 0x1234u) << n;
      EXPECT_EQ(list.GetItem(n)->GetPassiveBackColor(), 0x0304u) << n;
    }
    list.SetColumns(4);
    list.SetColumns(0);
    EXPECT_EQ(list.GetColumns(), h.kind == ZU_MENU_ICONS ? 4 : 1);
    list.SetRowInterval(9);
    list.SetColumnInterval(7);
    EXPECT_EQ(list.GetRowInterval(), h.menu ? 2 : 9);
    EXPECT_EQ(list.GetColumnInterval(), h.menu ? 2 : 7);

    // Marked before Reset, highlighted by it; a position past the end
    // changes nothing.
    list.SelectOnReset(2);
    list.SelectOnReset(3);
    if (h.menu)
      menu->Reset();
    else
      box->Reset();
    EXPECT_EQ(list.GetSelected(), 3);
    EXPECT_GT(list.GetRow(), 0);
    EXPECT_GT(list.GetItemWidth(), 0);
    EXPECT_EQ(list.GetSelectedExt(), list.GetItem(3)->GetExtData());
    EXPECT_EQ(list.selectItem(3), 0);
    EXPECT_EQ(list.selectItem(4), 0);
    EXPECT_EQ(list.selectItem(1), 2);
    EXPECT_EQ(list.GetSelectedExt()->tag, 7);
    delete menu;
  }
}

}  // namespace
