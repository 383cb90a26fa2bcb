// The fixture form shown modally from the test's thread through the UI
// manager's GUI thread (headless DirectFB): keys posted into the window's
// event buffer move the focus, type and end the run; the result is read
// back with WaitEndModal and GetState, and the screen shows the focus.
#include <gtest/gtest.h>

#include <functional>

#include "../../core/tests/gui_thread_fixture.h"
#include "form_fixture.h"
#include "kkt_test.h"
#include "zuVirtualKeyboard.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::FixtureForm;

using zu::test::until;

class ModalForm : public zu::test::GuiThreadTest {
 protected:
  void SetUp() override {
    GuiThreadTest::SetUp();
    if (HasFatalFailure()) return;
    form = new zuForm();
    fixture = new FixtureForm(form);
    ASSERT_GE(zuUI::Add(form), 0);
    form->Reset();
  }
  void TearDown() override {
    delete fixture;
    GuiThreadTest::TearDown();
  }
  // The screen pixel of a point of the form's client area.
  uint32_t shown(int x, int y) { return screen.shown(x, y); }

  zuForm* form = nullptr;
  FixtureForm* fixture = nullptr;
};

TEST_F(ModalForm, KeysRouteThroughTheRunAndEndIt) {
  ASSERT_EQ(zuUI::Show(form), 0);
  EXPECT_EQ(zuUI::IsModal(), 1);
  // The first input has the focus: drawn in its active back colour.
  ASSERT_TRUE(until([&] { return shown(50, 15) == 0x0000FFu; }));
  EXPECT_EQ(shown(50, 45), 0x000000u);
  press('4');
  press('2');
  ASSERT_TRUE(until([&] { return fixture->inputA->typed == "42"; }));
  // Up (key code 5, the next code) moves the focus to the second input.
  press(DIKS_CURSOR_UP);
  ASSERT_TRUE(until([&] { return shown(50, 45) == 0x0000FFu; }));
  EXPECT_EQ(shown(50, 15), 0x000000u);
  press('7');
  ASSERT_TRUE(until([&] { return fixture->inputB->typed == "7"; }));
  EXPECT_EQ(zuUI::IsModal(), 1);
  // Enter ends the form with 1 before any widget sees it.
  press(DIKS_RETURN);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(zuUI::GetLastError(), 1);
  EXPECT_EQ(form->GetState(), 1);
  EXPECT_EQ(fixture->inputB->typed, "7");
}

TEST_F(ModalForm, ButtonAcceleratorInjectsItsCodeAndAWidgetEndsTheRun) {
  ASSERT_EQ(zuUI::Show(form), 0);
  press('x');  // the button's accelerator: its code 'b' is the next key
  press('#');  // the focused input ends the run with 100
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->GetState(), 100);
}

int cancel_on_b(zuEvent* e, intptr_t) { return e->keyCode == 'b' ? -1 : 0; }

TEST_F(ModalForm, CallbackSeesTheInjectedCodeAndOverrides) {
  ASSERT_EQ(zuUI::Show(form, cancel_on_b), 0);
  press('x');
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->GetState(), -1);
}

TEST_F(ModalForm, TimeOutEndsTheRunWithTen) {
  form->SetTimeOut(300);
  ASSERT_EQ(zuUI::Show(form), 0);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->GetState(), 10);
}

TEST_F(ModalForm, TheFormsKeyboardFollowsTheFocus) {
  auto* kb = new zuVirtualKeyboard();
  auto* layout = new zuVirtualKeyboardItem(0, "T");
  layout->AddRow("1234567890-+", nullptr, nullptr);
  ASSERT_EQ(kb->AddItem(layout), 0);
  kb->SetColors(0xFF00FF, 0x000000);
  form->SetVirtualKeyboard(kb);  // the form owns it
  ASSERT_EQ(zuUI::Show(form), 0);
  // The focused input asks for it: drawn at the bottom of the 220 rows, key
  // frames in the keyboard's frame colour.
  ASSERT_TRUE(until([&] { return shown(5, 201) == 0xFF00FFu; }));
  EXPECT_EQ(zuUI::GetVirtualKeyboard(), kb);
  EXPECT_EQ(kb->IsActive(), 1);
  // A keypad key hides it and still reaches the input.
  press('4');
  ASSERT_TRUE(until([&] { return fixture->inputA->typed == "4"; }));
  EXPECT_EQ(kb->IsActive(), 0);
  // The button takes no keyboard: moving the focus to the menu box keeps it
  // hidden, back on an input shows it again.
  press(DIKS_CURSOR_DOWN);  // previous: wraps to the menu box
  press(DIKS_CURSOR_UP);    // next: back to the first input
  ASSERT_TRUE(until([&] { return kb->IsActive() == 1 && shown(5, 201) == 0xFF00FFu; }));
  press(DIKS_ESCAPE);
  EXPECT_EQ(zuUI::WaitEndModal(), 0);
  EXPECT_EQ(form->GetState(), -1);
  // The run is over: the manager let go of it, the form keeps it, hidden.
  EXPECT_EQ(zuUI::GetVirtualKeyboard(), nullptr);
  EXPECT_EQ(form->GetVirtualKeyboard(), kb);
  EXPECT_EQ(kb->IsActive(), 0);
}

}  // namespace
