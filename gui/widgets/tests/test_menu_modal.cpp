// A menu shown through the UI manager's GUI thread (headless DirectFB): keys
// posted into the window's event buffer move the highlight, which the screen
// shows, and Enter ends the run with the highlighted item.
#include <gtest/gtest.h>

#include <functional>

#include "../../core/tests/gui_thread_fixture.h"
#include "kkt_test.h"
#include "zuMenu.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::until;

class ModalMenu : public zu::test::GuiThreadTest {
 protected:
  void SetUp() override {
    GuiThreadTest::SetUp();
    if (HasFatalFailure()) return;
    menu = new zuMenu("Menu", nullptr, ZU_MENU_LIST);
    menu->SetOption(ZU_FORM_CANCEL);
    for (const char* t : {"One", "Two", "Three", "Four"}) menu->AddItem(t, nullptr, 0);
    menu->SetItemsActiveColor(0xFFFF, 0x00FF);
    menu->SetItemsPassiveColor(0xFFFF, 0xFF00);
    ASSERT_GE(zuUI::Add(menu), 0);
    menu->Reset();
  }
  // Screen pixel inside row n (from 0), right of the texts.
  uint32_t row(int n) {
    const int pitch = menu->GetRow() + menu->GetRowInterval();
    return screen.shown(250, menu->GetClientY() + n * pitch + 2);
  }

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
