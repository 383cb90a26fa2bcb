// Menu items: the copied description, line breaking and drawing into list
// rows and grid cells on headless DirectFB.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "widget_fixture.h"
#include "zuMenuItem.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::kPaper;
using zu::test::Screen;
using zu::test::solid;
using zu::test::WidgetTest;

// The lines GetLine gives for a text.
std::vector<std::string> lines_of(const char* text, unsigned short maxChars, unsigned char noWrap = 0) {
  MENU_ITEM_EXT e{};
  e.text = const_cast<char*>(text);
  e.noWrap = noWrap;
  zuMenuItem item(&e, nullptr, nullptr);
  std::vector<std::string> out;
  unsigned short start = 0, next = 0;
  for (int guard = 0; guard < 100; ++guard) {
    unsigned short n = item.GetLine(start, next, maxChars);
    if (n == 0) break;
    out.emplace_back(text + start, n);
    if (next == 0) break;
    start = next;
  }
  return out;
}

TEST(MenuItemLines, BreakingRule) {
  using L = std::vector<std::string>;
  struct Case {
    const char* text;
    unsigned short maxChars;
    unsigned char noWrap;
    L lines;
  } cases[] = {
      {"abcdef", 3, 0, L{"abc", "def"}},
      {"abc def ghi", 3, 0, L{"abc", "def", "ghi"}},             // spaces dropped
      {"ab-cd-ef", 4, 0, L{"ab-", "cd-", "ef"}},                 // punctuation stays
      {"ab\n\ncd", 10, 0, L{"ab", "\ncd"}},                      // an empty line joins the next
      {"ab\r\ncd", 10, 0, L{"ab", "cd"}},
      {"Hello, world and more", 10, 0, L{"Hello,", "world and", "more"}},
      {"abcdefghijklmnopqrstuvwxyz0123", 5, 1, L{"abcdefghijklmnopqrstuvwxyz0123"}},
      {"one two\nthree", 40, 1, L{"one two", "three"}},
      {"\xE0\xE1\xE2 \xE3\xE4", 3, 0, L{"\xE0\xE1\xE2", "\xE3\xE4"}},  // CP1251 letters are characters
      {"", 3, 0, L{}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, c.maxChars, c.noWrap), c.lines) << c.text;
  // Without text, or at the end: 0 and next unchanged.
  zuMenuItem empty(static_cast<const char*>(nullptr), nullptr, 0);
  unsigned short next = 77;
  EXPECT_EQ(empty.GetLine(0, next, 5), 0);
  EXPECT_EQ(next, 77);
}

TEST(MenuItemData, DescriptionIsCopied) {
  std::string text = "Item", extra = "More";
  int target = 0;
  MENU_ITEM_EXT e{};
  e.text = text.data();
  e.extraText = extra.data();
  e.tag = reinterpret_cast<intptr_t>(&target);  // pointers fit
  e.extraValue = reinterpret_cast<uintptr_t>(&target);
  e.selectOnReset = 1;
  e.accelCode = 'k';
  zuMenuItem item(&e, nullptr, "first");
  text = "Changed";
  extra.clear();
  MENU_ITEM_EXT* own = item.GetExtData();
  EXPECT_STREQ(own->text, "Item");
  EXPECT_STREQ(own->extraText, "More");
  EXPECT_EQ(reinterpret_cast<int*>(own->tag), &target);
  EXPECT_EQ(reinterpret_cast<int*>(own->extraValue), &target);
  EXPECT_EQ(own->accelCode, 'k');
  EXPECT_STREQ(item.GetName(), "first");
  EXPECT_EQ(item.GetType(), ZU_TYPE_MENUITEM);
  EXPECT_EQ(item.IsSelectable(), 1);
  EXPECT_EQ(item.IsFocusable(), 0);
  item.UnSelectOnReset();
  EXPECT_EQ(own->selectOnReset, 0);
  item.SetText(nullptr);
  EXPECT_STREQ(item.GetText(), "Item");
  item.SetText(item.GetText());
  EXPECT_STREQ(item.GetText(), "Item");
  zuMenuItem plain("Text", nullptr, 'q');
  EXPECT_EQ(plain.GetExtData()->accelCode, 'q');
  EXPECT_EQ(plain.GetExtData()->tag, 0);
}

TEST_F(WidgetTest, RowsAndCellsAreDrawn) {
  zuMenuItem* item = add(new zuMenuItem("HH HH", solid(10, 10), 0));
  item->SetFont(0);  // 6 x 8
  item->SetPassiveColor(0xFFFFFF, 0x000080);
  item->SetActiveColor(0xFFFF00, 0x0000FF);
  // A row, one line: background, image at x + 1, the text after it.
  EXPECT_EQ(item->DrawMenuItem(fb, nullptr, 0, 0, 0, 100, 20, 1, ZU_ITEM_ROW), 0);
  EXPECT_EQ(Screen::drawn(0, 0), 0x000080u);
  EXPECT_EQ(Screen::drawn(1, 5), 0xFFFFFFu);
  EXPECT_EQ(count(1, 5, 10, 10, 0xFFFFFF), 100);
  EXPECT_GT(count(13, 6, 30, 8, 0xFFFFFF), 10);
  EXPECT_EQ(count(13, 0, 87, 6, 0xFFFFFF), 0);  // one line, vertically centred
  // Two lines of at most 2 characters: "HH" above "HH".
  clear();
  EXPECT_EQ(item->DrawMenuItem(fb, nullptr, 0, 0, 0, 25, 20, 2, ZU_ITEM_ROW), 0);
  EXPECT_GT(count(13, 2, 12, 8, 0xFFFFFF), 5);
  EXPECT_GT(count(13, 10, 12, 8, 0xFFFFFF), 5);
  // A selected grid cell: active colours, a border, text at the bottom.
  clear();
  item->Select();
  EXPECT_EQ(item->DrawMenuItem(fb, nullptr, 0, 50, 50, 60, 40, 1, ZU_ITEM_CELL), 0);
  EXPECT_EQ(Screen::drawn(50, 50), 0xFFFF00u);  // border
  EXPECT_EQ(Screen::drawn(51, 51), 0x0000FFu);
  EXPECT_EQ(count(50 + 25, 50 + 9, 10, 10, 0xFFFF00), 100);  // image centred above the text
  // The text 2 pixels under the image (rows 71..78), centred (x 65).
  EXPECT_GT(count(65, 71, 30, 8, 0xFFFF00), 5);
  EXPECT_EQ(count(51, 79, 58, 10, 0xFFFF00), 0);
  // A picture too tall for the cell: the text keeps to the bottom, its last
  // row one pixel above the lower edge (rows 81..88 of a 40-high cell).
  clear();
  item->SetImage(solid(10, 38));
  EXPECT_EQ(item->DrawMenuItem(fb, nullptr, 0, 50, 50, 60, 40, 1, ZU_ITEM_CELL), 0);
  EXPECT_GT(count(65, 81, 10, 8, 0xFFFF00), 0);   // text left of the picture
  EXPECT_EQ(count(65, 51, 10, 30, 0xFFFF00), 0);  // nothing above it
  EXPECT_EQ(item->DrawMenuItem(nullptr, nullptr, 0, 0, 0, 10, 10, 1, ZU_ITEM_ROW), -4);
}

TEST_F(WidgetTest, ItemWithoutUsableFontDrawsNoText) {
  // An empty slot: nothing divides by its glyph width, no text is drawn.
  zuMenuItem* item = add(new zuMenuItem("Text that wraps", nullptr, 0));
  item->SetFont(9);
  item->SetPassiveColor(0xFFFFFF, 0x000080);
  EXPECT_EQ(item->DrawMenuItem(fb, nullptr, 0, 0, 0, 100, 40, 3, ZU_ITEM_ROW), 0);
  EXPECT_EQ(item->DrawMenuItem(fb, nullptr, 0, 0, 0, 100, 40, 3, ZU_ITEM_CELL), 0);
  EXPECT_EQ(count(0, 0, 100, 40, 0x000080), 4000);
  EXPECT_EQ(Screen::drawn(100, 0), kPaper);
}

}  // namespace
