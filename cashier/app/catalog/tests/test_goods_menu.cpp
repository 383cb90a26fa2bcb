// The level menus driven by a scripted screen: levels by keys, the search,
// a scanned code, departments.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fr_testkit.h"
#include "goods_menu.h"
#include "kkt_test.h"

namespace {

// Runs the goods and department menus without a screen. This port stands in for it: ShowLevel
// records the title and entry count of a level and answers with the next scripted pick, an entry
// index or a GOODS_MENU_ code, while the search and the scanned code come from preset fields. The
// fixture writes both lists and drops loaded ones; a test then scripts the picks, calls Goods_Menu
// or Dep_Menu, and compares the levels shown and the element or entry returned.
class ScriptedMenu : public GoodsMenuPort {
 public:
  std::vector<int> picks;          // results of ShowLevel in turn
  std::vector<std::string> titles; // UTF-8 titles of the levels shown
  std::vector<int> counts;
  mxml_node_t* searchResult = nullptr;
  int searches = 0;
  std::string scanned;
  int ShowLevel(const GoodsMenuLevel& l, const GoodsMenuEntry*, int count) override {
    titles.push_back(frtest::Utf8(l.title));
    counts.push_back(count);
    // A script that has run out cancels, so a menu that asks once too often ends instead of
    // looping; the extra title still shows up in titles.
    if (picks.empty()) return -1;
    int r = picks.front();
    picks.erase(picks.begin());
    return r;
  }
  mxml_node_t* SearchByCode() override { ++searches; return searchResult; }
  // The pointer leads into scanned and holds until that string is changed.
  const char* ScannedCode() override { return scanned.c_str(); }
};

const char* kGoods = R"(<goodlist name="Товары">
  <menu name="Напитки"><menu name="Соки"><item name="Яблочный" barcode="1"/></menu><item name="Вода"/></menu>
  <item name="Хлеб" barcode="4600000000008"/>
  <set name="Набор"><item name="Сок"/></set>
</goodlist>)";

class GoodsMenuTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  frtest::RecordingNotifier ui;
  ScriptedMenu menu;
  void SetUp() override {
    root.activate();
    root.write_file(GOODS_FILE, kGoods);
    root.write_file(DEP_FILE, "<deplist name=\"Отделы\"><menu name=\"А\"><item name=\"Бакалея\" depnum=\"3\" depname=\"Бакалея\" tax=\"2\" price=\"9\"/></menu></deplist>");
    // The tests here call no load function, so the menus load the lists themselves; dropping what
    // an earlier test left makes them read the files just written.
    Goods_Free();
    Dep_Free();
  }
  void TearDown() override {
    Goods_Free();
    Dep_Free();
  }
};

TEST_F(GoodsMenuTest, LevelsByKeys) {
  struct Case {
    const char* what;
    std::vector<int> picks;
    std::vector<std::string> titles;
    const char* chosen;  // UTF-8 name, null: none
  };
  // Picks are indexes within the level shown. In the second case 0, 0 lead to the innermost menu,
  // up returns to the one above it, and 1 takes its second entry. In the fourth, index 2 at the
  // root is a set, which is returned as a choice and not opened as a level.
  Case cases[] = {
      {"into two levels", {0, 0, 0}, {"Товары", "Напитки", "Соки"}, "Яблочный"},
      {"Backspace goes up one", {0, 0, GOODS_MENU_UP, 1}, {"Товары", "Напитки", "Соки", "Напитки"}, "Вода"},
      {"Backspace at the root stays", {GOODS_MENU_UP, 1}, {"Товары", "Товары"}, "Хлеб"},
      {"held Backspace to the root", {0, 0, GOODS_MENU_ROOT, 2}, {"Товары", "Напитки", "Соки", "Товары"}, "Набор"},
      {"cancel", {0, -1}, {"Товары", "Напитки"}, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    menu = ScriptedMenu();
    menu.picks = c.picks;
    mxml_node_t* el = Goods_Menu(&ui, &menu, 0, nullptr, nullptr);
    EXPECT_EQ(c.titles, menu.titles);
    EXPECT_EQ(3, menu.counts.at(0));  // the root: a menu, an item, a set
    if (!c.chosen) {
      EXPECT_EQ(nullptr, el);
      continue;
    }
    ASSERT_TRUE(el);
    GoodsEntry e;
    Goods_ToPosition(&ui, el, &e, 0);
    EXPECT_EQ(c.chosen, frtest::Utf8(e.name));
  }
  EXPECT_EQ(GOODS_MENU_UP, Goods_MenuKeyResult(8));
  EXPECT_EQ(GOODS_MENU_ROOT, Goods_MenuKeyResult(14));
  EXPECT_EQ(GOODS_MENU_SEARCH, Goods_MenuKeyResult(20));
  EXPECT_EQ(0, Goods_MenuKeyResult(13));
}

TEST_F(GoodsMenuTest, SearchAndScan) {
  menu.picks = {GOODS_MENU_SEARCH};
  EXPECT_EQ(nullptr, Goods_Menu(&ui, &menu, 0, nullptr, nullptr));  // the search's none ends the menu
  EXPECT_EQ(1, menu.searches);

  menu = ScriptedMenu();
  menu.scanned = "460000000000";  // the check digit added matches
  menu.picks = {GOODS_MENU_SCANNED};
  mxml_node_t* el = Goods_Menu(&ui, &menu, 0, nullptr, nullptr);
  ASSERT_TRUE(el);
  EXPECT_STREQ("4600000000008", mxmlElementGetAttr(el, "barcode"));

  menu = ScriptedMenu();
  menu.scanned = "999";  // unknown: the menu stays
  // The -1 is needed because the unknown code shows the level again, which makes two titles.
  menu.picks = {GOODS_MENU_SCANNED, -1};
  EXPECT_EQ(nullptr, Goods_Menu(&ui, &menu, 0, nullptr, nullptr));
  EXPECT_EQ(2u, menu.titles.size());

  menu = ScriptedMenu();
  menu.scanned = "ST00012|PersAcc=5|Sum=250";  // a payment code
  menu.picks = {GOODS_MENU_SCANNED};
  el = Goods_Menu(&ui, &menu, 0, nullptr, nullptr);
  ASSERT_TRUE(el);
  // The element is built from the QR text, not found in the list: 250 hundredths give 2.50.
  EXPECT_STREQ("2.50", mxmlElementGetAttr(el, "price"));
}

TEST_F(GoodsMenuTest, Departments) {
  // The first 0 opens the menu, the second takes its item. The item's price of 9 is left out of
  // the entry.
  menu.picks = {0, 0};
  GoodsEntry e;
  EXPECT_EQ(1, Dep_Menu(&ui, &menu, &e));
  EXPECT_EQ(3, e.depnum);
  EXPECT_EQ(2, e.tax);
  EXPECT_EQ(1, e.taxgiven);
  EXPECT_STREQ("", e.price);  // department only
  EXPECT_EQ("Бакалея", frtest::Utf8(e.depname));
  menu = ScriptedMenu();
  menu.picks = {-1};
  EXPECT_EQ(-1, Dep_Menu(&ui, &menu, &e));
}

}  // namespace
