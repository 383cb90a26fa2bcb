// List boxes (radio and check boxes) on a form on headless DirectFB: line
// breaking, keys without wrap-around, checking by Enter and by tap, the
// values, the screen and a list of 5,000 items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widget_fixture.h"
#include "zuCheckBox.h"
#include "zuRadio.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::press;
using zu::test::touch;
using zu::test::WidgetTest;

// Collects the lines by following GetLine from one start offset to the next until it answers
// length 0 or leaves next at 0. The guard of 100 passes turns a GetLine that never advances into a
// failed comparison instead of a hang.
std::vector<std::string> lines(zuBoxItem& item, unsigned short width) {
  std::vector<std::string> out;
  unsigned short start = 0;
  for (int guard = 0; guard < 100; ++guard) {
    unsigned short next = 0;
    unsigned short n = item.GetLine(start, next, width);
    if (n == 0) break;
    // start and n are an offset and a length in the item's own text. With "abcdefghijkl" at width
    // 5 the starts are 0, 5 and 10 and the lengths 5, 5 and 2.
    out.emplace_back(item.GetText() + start, n);
    if (next == 0) break;
    start = next;
  }
  return out;
}

// The width counts characters here. A space at the break is dropped, a hyphen stays on its line,
// and a word wider than the line is cut. Only one line end is consumed per break, so the second of
// two newlines opens the next line. Line mode 1 ignores the width, and width 0 still advances by
// one character.
TEST(BoxItemLines, Breaking) {
  struct Case {
    const char* text;
    unsigned char lineMode;
    unsigned short width;
    std::vector<std::string> expected;
  } cases[] = {
      {"Hello, world and more", 0, 10, {"Hello,", "world and", "more"}},
      {"ab\n\ncd", 0, 10, {"ab", "\ncd"}},
      {"ab\r\ncd", 0, 10, {"ab", "cd"}},
      {"abcdefghijkl", 0, 5, {"abcde", "fghij", "kl"}},
      {"one-two-three", 0, 5, {"one-", "two-", "three"}},
      {"Hello, world and more", 1, 10, {"Hello, world and more"}},
      {"abc", 0, 0, {"a", "b", "c"}},
      {"", 0, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zuBoxItem item(c.text, nullptr);
    item.SetLineMode(c.lineMode);
    EXPECT_EQ(lines(item, c.width), c.expected);
  }
  zuBoxItem none(nullptr, nullptr);
  // 7 is a marker: without a text, GetLine must answer 0 and leave next as it was.
  unsigned short next = 7;
  EXPECT_EQ(none.GetLine(0, next, 10), 0);
  EXPECT_EQ(next, 7);
}

class ListBoxTest : public WidgetTest {
 protected:
  template <class B>
  B* make(int items, unsigned short h = 100) {
    B* b = add(new B(10, 20, 200, h));
    // AddItem answers an index from 0, while selection, radio values and GetItem count from 1.
    for (int i = 1; i <= items; ++i) EXPECT_EQ(b->AddItem(("Choice " + std::to_string(i)).c_str(), nullptr), i - 1);
    b->Reset();
    return b;
  }
};

TEST_F(ListBoxTest, EmptyListsAnswerNothing) {
  zuRadio* r = make<zuRadio>(0);
  zuCheckBox* c = make<zuCheckBox>(0);
  form->SetFocused(r);
  EXPECT_EQ(r->GetSelected(), 0u);
  EXPECT_EQ(c->GetSelected(), 0u);
  EXPECT_EQ(r->Draw(fb), 0);
  EXPECT_EQ(r->checkItem(1), 0);
}

// The radio box keeps the selected row apart from the checked item. Moving changes only
// GetSelectedItem; Enter or '5' then makes that row the value. The answer is 2 when the key had an
// effect and 0 at either end of the list.
TEST_F(ListBoxTest, KeysMoveWithoutWrapAndEnterChecks) {
  zuRadio* r = make<zuRadio>(4);
  form->SetFocused(r);
  EXPECT_EQ(r->GetSelected(), 1u);  // Reset checks item 1
  struct Step {
    unsigned char k;
    int answer;
    unsigned short selected;
    unsigned int value;
  } steps[] = {
      {5, 2, 1, 1},     // no selection: item 1
      {5, 0, 1, 1},     // first item: nothing
      {6, 2, 2, 1}, {'8', 2, 3, 1}, {6, 2, 4, 1},
      {6, 0, 4, 1},     // last item: no wrap
      {13, 2, 4, 4},    // Enter checks the selected item
      {'2', 2, 3, 4}, {'5', 2, 3, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.k));
    EXPECT_EQ(press(r, s.k), s.answer);
    EXPECT_EQ(r->GetSelectedItem(), s.selected);
    EXPECT_EQ(r->GetSelected(), s.value);
  }
  // 0 and 9 lie outside items 1 to 4, so both are ignored and item 3 stays checked.
  r->SetValue(0);
  r->SetValue(9);
  EXPECT_EQ(r->GetSelected(), 3u);
  r->SetValue(0x10002);  // the low 16 bits
  EXPECT_EQ(r->GetSelected(), 2u);
}

// The value is a bit mask with item n in bit n - 1, so 0x5 means items 1 and 3. Items past 32 have
// no bit, and SetValue must neither check nor clear them.
TEST_F(ListBoxTest, CheckBoxValueCoversTheFirst32Items) {
  zuCheckBox* c = make<zuCheckBox>(40);
  form->SetFocused(c);
  press(c, 13);  // selects item 1 without checking it
  EXPECT_EQ(c->GetSelected(), 0u);
  press(c, 13);
  EXPECT_EQ(c->GetSelected(), 1u);
  press(c, 13);  // toggles back
  EXPECT_EQ(c->GetSelected(), 0u);
  c->GetItem(35)->Check(1);
  c->GetItem(36)->Check(0);
  c->SetValue(0xFFFFFFFFu);
  EXPECT_EQ(c->GetSelected(), 0xFFFFFFFFu);
  EXPECT_EQ(c->GetItem(33)->IsChecked(), 0);
  EXPECT_EQ(c->GetItem(35)->IsChecked(), 1);
  c->SetValue(0x5);
  EXPECT_EQ(c->GetSelected(), 0x5u);
  EXPECT_EQ(c->GetItem(35)->IsChecked(), 1);
  c->Reset();
  EXPECT_EQ(c->GetSelected(), 0u);
}

TEST_F(ListBoxTest, TapSelectsAndChecks) {
  zuCheckBox* c = make<zuCheckBox>(3);
  // The middle of the second row: the box top at 20, one whole item, then half an item.
  const int row2 = 20 + c->GetItemHeight() + c->GetItemHeight() / 2;
  EXPECT_EQ(touch(c, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 50, row2), 3);  // not active: focus
  EXPECT_EQ(c->GetSelectedItem(), 2);
  EXPECT_EQ(c->GetSelected(), 2u);  // checked at the release
  form->SetFocused(c);
  EXPECT_EQ(touch(c, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 50, row2), 2);
  EXPECT_EQ(c->GetSelected(), 0u);
  EXPECT_EQ(touch(c, ZU_PHASE_RELEASE, ZU_TOUCH_CLICK, 250, row2), 0);  // outside
}

TEST_F(ListBoxTest, ScreenShowsTheMarksInTheRowColours) {
  zuRadio* r = make<zuRadio>(3);
  r->SetPassiveColor(0xFF00FF, 0x000000);
  r->SetActiveColor(0xFFFF00, 0x000000);
  form->SetFocused(r);
  // The first key selects item 1, as nothing is selected yet, and the second moves to item 2.
  press(r, 6);
  press(r, 6);  // item 2 selected, item 1 checked
  clear();
  EXPECT_EQ(r->Draw(fb), 0);
  const int h = r->GetItemHeight();
  // Inside the border (drawn in the active colour while focused).
  EXPECT_GT(count(12, 22, 190, h - 2, 0xFF00FF), 20);  // row 1 passive
  EXPECT_EQ(count(12, 22, 190, h - 2, 0xFFFF00), 0);
  EXPECT_GT(count(12, 21 + h, 190, h - 2, 0xFFFF00), 20);  // row 2 selected
  // The checked mark and the unchecked one differ.
  auto mark = [&](int row, zuPixel ink) { return art(12, 21 + row * h, 16, h - 2, ink); };
  // Rows 1 and 3 are both passive, so they share an ink and only the mark can differ; the labels
  // differ only in their last character, well outside these 16 pixels.
  EXPECT_NE(mark(0, 0xFF00FF), mark(2, 0xFF00FF));
}

TEST_F(ListBoxTest, MultiLineItemsDrawTheirLines) {
  zuCheckBox* c = add(new zuCheckBox(10, 20, 200, 120));
  c->SetMaxLines(3);
  c->AddItem("one two three four five six seven eight nine ten", nullptr);
  c->Reset();
  EXPECT_EQ(c->GetItemHeight(), 3 * 16 + 2);
  c->SetPassiveColor(0xFF00FF, 0);
  clear();
  EXPECT_EQ(c->Draw(fb), 0);
  // Three text rows of the 12x16 font in the item.
  for (int line = 0; line < 3; ++line) EXPECT_GT(count(40, 22 + 16 * line, 160, 16, 0xFF00FF), 10) << line;
}

TEST_F(ListBoxTest, FiveThousandItemsScrollToTheEndAndBack) {
  constexpr int kItems = 5000;
  zuRadio* r = make<zuRadio>(kItems);
  form->SetFocused(r);
  // The scroll range must exceed 16 bits, or a truncated scroll position would go unnoticed.
  ASSERT_GT(r->GetScrollLimitY(), 65535);
  // Counts the keys on the way down, capped so that a stuck selection ends the loop. The way back
  // then spends the same count and may not need more.
  int presses = 0;
  while (r->GetSelectedItem() < kItems && presses < 2 * kItems) {
    press(r, '7');
    ++presses;
  }
  EXPECT_EQ(r->GetSelectedItem(), kItems);
  EXPECT_EQ(r->GetScrollY(), r->GetScrollLimitY());
  EXPECT_EQ(press(r, 13), 2);
  EXPECT_EQ(r->GetSelected(), unsigned(kItems));
  EXPECT_EQ(r->Draw(fb), 0);
  while (r->GetSelectedItem() > 1 && presses-- > 0) press(r, '1');
  EXPECT_EQ(r->GetSelectedItem(), 1);
  EXPECT_EQ(r->GetScrollY(), 0);
}

}  // namespace
