// A menu shown through the UI manager's GUI thread (headless DirectFB): keys
// posted into the window's event buffer move the highlight, which the screen
// shows, and Enter ends the run with the highlighted item.
#include <gtest/gtest.h>

#include <functional>

#include "../../core/tests/zu_screen.h"
#include "kkt_test.h"
#include "zuMenu.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

bool until(const std::function<bool()>& pred) { return kkt::test::wait_until(pred, 10000); }

class ModalMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(zuUI::Init(0), nullptr);
    events = zuUI::GetEvents();
    ASSERT_NE(events, nullptr);
    menu = new zuMenu("Menu", nullptr, ZU_MENU_LIST);
    menu->SetOption(ZU_FORM_CANCEL);
    for (const char* t : {"One", "Two", "Three", "Four"}) menu->AddItem(t, nullptr, 0);
    menu->SetItemsActiveColor(0xFFFF, 0x00FF);
    menu->SetItemsPassiveColor(0xFFFF, 0xFF00);
    ASSERT_GE(zuUI::Add(menu), 0);
    menu->Reset();
  }
  void TearDown() override { EXPECT_EQ(zuUI::Done(), 0); }
  void press(uint32_t symbol) {
    ASSERT_EQ(zu::test::post_key(events, DWET_KEYDOWN, symbol), DFB_OK);
    ASSERT_EQ(zu::test::post_key(events, DWET_KEYUP, symbol), DFB_OK);
  }
  // Screen pixel inside row n (from 0), right of the texts.
  uint32_t row(int n) {
    const int pitch = menu->GetRow() + menu->GetRowInterval();
    return screen.shown(250, menu->GetClientY() + n * pitch + 2);
  }

  zu::test::Screen screen{20};
  IDirectFBEventBuffer* events = nullptr;
  zuMenu* menu = nullptr;
};

TEST_F(ModalMenu, KeysMoveTheHighlightAndEnterChooses) {
  ASSERT_EQ(zuUI::Show(menu), 0);
  ASSERT_TRUE(until([&] { return row(0) == 0x0000FFu; }));
  EXPECT_EQ(row(2), 0x00FF00u);
  press('8');
  press('8');
  ASSERT_TRUE(until([&] { return row(2) == 0x0000FFu; }));
  EXPECT_EQ(row(0), 0x00FF00u);
  press(DIKS_RETURN);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(menu->GetState(), 1);
  EXPECT_EQ(menu->GetSelected(), 3);
  EXPECT_STREQ(menu->GetSelectedObject()->GetText(), "Three");
}

TEST_F(ModalMenu, EscapeCancelsAndKeepsTheHighlight) {
  ASSERT_EQ(zuUI::Show(menu), 0);
  press('8');
  press(DIKS_ESCAPE);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(menu->GetState(), -1);
  EXPECT_EQ(menu->GetSelected(), 2);
}

}  // namespace
