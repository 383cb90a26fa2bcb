// Forms on headless DirectFB: the event routing of the fixture form as a
// table of (event, focus) -> (answer, focus, handled), focus movement, close
// codes, the time-out on the fake clock, options, coordinates and drawing.
#include <gtest/gtest.h>

#include <string>

#include "form_fixture.h"
#include "kkt_test.h"
#include "widget_fixture.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::FixtureForm;
using zu::test::StandInInput;
using zu::test::Screen;
using zu::test::WidgetTest;

zuEvent key(unsigned char code) {
  zuEvent e{};
  e.keyCode = code;
  return e;
}
zuEvent press(int x, int y) {
  zuEvent e{};
  e.phase = ZU_PHASE_PRESS;
  e.x = x;
  e.y = y;
  return e;
}
zuEvent with_key(zuEvent e, unsigned char code) {
  e.keyCode = code;
  return e;
}
zuEvent screen_key(unsigned char code) {
  zuEvent e{};
  e.screenKey = code;
  return e;
}

class Routing : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    if (HasFatalFailure()) return;
    fixture = new FixtureForm(form);
    form->SetCloseControlCode(3, 'z');
    form->SetCloseControlCode(5, 'z');  // equal codes: the lower index wins
    form->SetCloseControlCode(6, 'y');
    form->Reset();
  }
  void TearDown() override {
    delete fixture;
    WidgetTest::TearDown();
  }
  // Gives the focus to widget i; -1 leaves the form without focus (as when
  // every focusable widget was hidden at Reset).
  void focus(int i) {
    if (i >= 0) {
      form->SetFocused(fixture->widget(i));
      return;
    }
    if (form->GetFocused() != nullptr) form->GetFocused()->UnFocus();
    for (int w : {0, 1, 3}) fixture->widget(w)->SetVisible(0);
    form->Reset();
    for (int w : {0, 1, 3}) fixture->widget(w)->SetVisible(1);
    ASSERT_EQ(form->GetFocused(), nullptr);
  }
  FixtureForm* fixture = nullptr;
};

TEST_F(Routing, EventsAndFocus) {
  struct Case {
    const char* what;
    zuEvent event;
    int focusBefore;
    int answer;
    int focusAfter;
    int handled;
  } cases[] = {
      {"OK code before any widget", key(13), 0, 1, 0, 0},
      {"cancel code", key(27), 1, -1, 1, 0},
      {"digit to the focused input", key('7'), 0, 2, 0, 1},
      {"focused input ends the form", key('#'), 1, 100, 1, 0},
      {"next", key(5), 0, 2, 1, 0},
      {"next skips the button", key(5), 1, 2, 3, 0},
      {"next wraps", key(5), 3, 2, 0, 0},
      {"previous wraps to the last", key(6), 0, 2, 3, 0},
      {"previous", key(6), 3, 2, 1, 0},
      {"next without focus takes the first", key(5), -1, 2, 0, 0},
      {"previous without focus takes the last", key(6), -1, 2, 3, 0},
      {"button accelerator", key('x'), 0, 2, 0, 1},
      {"press on the menu box takes the focus", press(50, 120), 0, 2, 3, 1},
      {"press on the button", press(20, 80), 1, 2, 1, 1},
      {"focused menu box chooses", key('!'), 3, 1, 3, 0},
      {"a key nobody takes", key('q'), 0, 0, 0, 0},
      {"close code: the lower of two equal", key('z'), 0, 23, 0, 0},
      {"close code from the on-screen keyboard", screen_key('y'), 1, 26, 1, 0},
      {"close code after a widget took the event is not tested", with_key(press(50, 120), 'z'), 0, 2, 3, 1},
  };
  for (Case& c : cases) {
    focus(c.focusBefore);
    if (HasFatalFailure()) return;
    zuUI::handle.load()->pendingChar = 0;
    int answer = form->HandleEvent(&c.event);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(fixture->index(form->GetFocused()), c.focusAfter) << c.what;
    EXPECT_EQ(c.event.handled, c.handled) << c.what;
  }
  // The button fired on its accelerator and on the press-release pair only.
  zuUI::handle.load()->pendingChar = 0;
  zuEvent up{};
  up.phase = ZU_PHASE_RELEASE;
  up.x = 20;
  up.y = 80;
  EXPECT_EQ(form->HandleEvent(&up), 2);
  EXPECT_EQ(zuUI::handle.load()->pendingChar.load(), 'b');
  // A key the focused input took does not fire the button's accelerator.
  fixture->button->SetAccelCode('7');
  form->SetFocused(fixture->inputA);
  zuUI::handle.load()->pendingChar = 0;
  zuEvent seven = key('7');
  EXPECT_EQ(form->HandleEvent(&seven), 2);
  EXPECT_EQ(zuUI::handle.load()->pendingChar.load(), 0);
  EXPECT_EQ(fixture->inputA->typed, "77");
}

TEST_F(Routing, OptionsChangeWhatTheCodesDo) {
  // Without OK enabled, enter goes to the widgets like any other key.
  form->ClearOption(ZU_FORM_OK);
  zuEvent e = key(13);
  EXPECT_EQ(form->HandleEvent(&e), 0);
  // Equal OK and cancel codes with only OK enabled: that key answers 1.
  form->SetOption(ZU_FORM_OK);
  form->ClearOption(ZU_FORM_CANCEL);
  form->SetControlCodes(13, 13, 5, 6);
  e = key(13);
  EXPECT_EQ(form->HandleEvent(&e), 1);
  EXPECT_EQ(form->IsOption(0), 0);
  EXPECT_EQ(form->IsOption(ZU_FORM_OK | ZU_FORM_NO_FRAME), 1);
  EXPECT_EQ(form->IsOption(ZU_FORM_OK | ZU_FORM_CANCEL), 0);
  // Close code 0 never matches; an index above 7 is ignored.
  form->ResCloseControlCode();
  form->SetCloseControlCode(8, 'q');
  e = key('q');
  EXPECT_EQ(form->HandleEvent(&e), 0);
  e = key(0);
  EXPECT_EQ(form->processCloseControlCode(&e), 0);
}

TEST_F(Routing, ResetFocusesTheFirstFocusableAndSetFocusedChecks) {
  form->SetFocused(fixture->menu);
  form->Reset();
  EXPECT_EQ(form->GetFocused(), fixture->inputA);
  EXPECT_EQ(fixture->menu->IsActive(), 0);
  form->SetFocused(fixture->button);  // not focusable: refused
  EXPECT_EQ(form->GetFocused(), fixture->inputA);
  StandInInput stranger(0, 0);  // not a child: refused
  form->SetFocused(&stranger);
  EXPECT_EQ(form->GetFocused(), fixture->inputA);
  form->SetFocused(nullptr);
  EXPECT_EQ(form->GetFocused(), fixture->inputA);
  // Hidden widgets are left out of the walk and of focus movement.
  fixture->inputB->SetVisible(0);
  zuEvent e = key(5);
  EXPECT_EQ(form->HandleEvent(&e), 2);
  EXPECT_EQ(form->GetFocused(), fixture->menu);
}

TEST(FormBasics, TimeOutCountsFromResetTime) {
  zu::test::Screen screen;
  ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
  kkt::test::FakeClock clock(5000);
  zuForm* f = new zuForm();
  ASSERT_GE(zuUI::Add(f), 0);
  f->SetTimeOut(1000);
  EXPECT_EQ(f->IsTimeOut(), 0);  // not started
  clock.advance(5000);
  EXPECT_EQ(f->IsTimeOut(), 0);
  f->ResetTime();
  clock.advance(1000);
  EXPECT_EQ(f->IsTimeOut(), 0);
  clock.advance(1);
  EXPECT_EQ(f->IsTimeOut(), 1);
  zuEvent e{};
  EXPECT_EQ(f->HandleEvent(&e), 10);  // a form without widgets still times out
  e = key(27);
  EXPECT_EQ(f->HandleEvent(&e), -1);  // the codes come first
  f->SetTimeOut(0);
  e = key('a');
  EXPECT_EQ(f->HandleEvent(&e), 0);
  EXPECT_EQ(zuUI::Done(), 0);
}

TEST(FormBasics, CoordinatesAndHeader) {
  zu::test::Screen screen(20);
  ASSERT_NE(zuUI::Init(ZU_OPT_SINGLE_THREAD), nullptr);
  zuForm* f = new zuForm("Title", nullptr);
  ASSERT_GE(zuUI::Add(f), 0);
  EXPECT_EQ(f->GetOptions(), 7);
  EXPECT_EQ(f->GetWidth(), 320);
  EXPECT_EQ(f->GetHeight(), 220);
  EXPECT_EQ(f->GetClientY(), 20);
  EXPECT_EQ(f->GetClientWidth(), 318);
  EXPECT_EQ(f->GetClientHeight(), 199);
  f->SetHeaderHeight(220);  // the form's own height: ignored
  EXPECT_EQ(f->GetHeaderHeight(), 20);
  f->SetHeaderHeight(30);
  EXPECT_EQ(f->GetClientY(), 30);
  f->ClearOption(ZU_FORM_HEADER);
  EXPECT_EQ(f->GetHeaderHeight(), 0);
  f->SetOption(ZU_FORM_NO_FRAME);
  f->UpdateCoordinates();
  EXPECT_EQ(f->GetClientX(), 0);
  EXPECT_EQ(f->GetClientY(), 0);
  EXPECT_EQ(f->GetClientWidth(), 320);
  EXPECT_EQ(f->GetClientHeight(), 220);
  f->SetHeaderJustify(0x03);  // both horizontal bits: ignored
  f->SetHeaderJustify(0x0C);
  EXPECT_EQ(f->GetHeaderJustify(), ZU_JUSTIFY_LEFT);
  f->SetHeaderJustify(0x16);
  EXPECT_EQ(f->GetHeaderJustify(), 0x6);
  f->SetHeaderText(f->GetHeaderText());  // its own text
  EXPECT_STREQ(f->GetHeaderText(), "Title");
  zuChildForm* child = new zuChildForm(10, 40, 220, 200);
  EXPECT_EQ(child->GetX(), 0);
  EXPECT_EQ(child->GetY(), 0);
  EXPECT_EQ(child->GetCorrectionX(), 10);
  EXPECT_EQ(child->GetCorrectionY(), 40);
  EXPECT_EQ(child->GetOptions(), 0x00A6);
  EXPECT_EQ(child->GetClientX(), 1);
  EXPECT_EQ(child->GetClientY(), 1);
  EXPECT_EQ(child->GetClientWidth(), 218);
  EXPECT_EQ(child->GetClientHeight(), 198);
  zuChildForm* dialog = new zuChildForm(10, 40, 220, 100, nullptr, nullptr);
  EXPECT_EQ(dialog->GetOptions(), 0x00A7);
  delete child;
  delete dialog;
  EXPECT_EQ(zuUI::Done(), 0);
}

TEST_F(WidgetTest, FormDrawing) {
  // A shaded form halves what lies under it and draws its frame.
  fb->Fill(nullptr, 0, 0, 320, 240, 0x808080);
  zuChildForm* dialog = new zuChildForm(100, 50, 100, 60, "Hi", nullptr);
  ASSERT_GE(zuUI::Add(dialog), 0);
  dialog->ClearOption(ZU_FORM_FILLED);
  dialog->SetColors(0xFF0000, 0x00FF00);
  dialog->SetHeaderColors(0xFFFFFF, 0x0000FF);
  EXPECT_EQ(dialog->Draw(fb), 0);
  EXPECT_EQ(Screen::drawn(100, 80), 0xFF0000u);  // frame
  EXPECT_EQ(Screen::drawn(150, 100), 0x404040u);  // shaded
  EXPECT_EQ(Screen::drawn(99, 100), 0x808080u);   // outside
  EXPECT_EQ(Screen::drawn(140, 52), 0x0000FFu);   // header background
  // The cancel and OK icons at the right end of the header.
  EXPECT_GT(count(180, 51, 18, 18, 0xFFFFFF), 10);
  EXPECT_GT(count(160, 51, 18, 18, 0xFFFFFF), 10);
  // Filled: the back colour.
  dialog->SetOption(ZU_FORM_FILLED);
  EXPECT_EQ(dialog->Draw(fb), 0);
  EXPECT_EQ(Screen::drawn(150, 100), 0x00FF00u);
  // Right-justified header text stays inside the dialog, left of the icons.
  dialog->SetHeaderJustify(ZU_JUSTIFY_RIGHT);
  dialog->SetHeaderFont(0);
  dialog->Draw(fb);
  EXPECT_GT(count(100 + 60 - 12, 56, 12, 8, 0xFFFFFF), 5);
  EXPECT_EQ(count(100, 56, 40, 8, 0xFFFFFF), 0);
  // A widget's failure stops the drawing of the later widgets.
  struct Failing : zuWidget {
    Failing() : zuWidget(0, 0, 10, 10) {}
    int DrawItem(zuFrameBuffer*, zuViewPort*) override { return -5; }
  };
  dialog->Add(new Failing);
  EXPECT_EQ(dialog->Draw(fb), -5);
  // Clipped away: nothing drawn, 0.
  zuChildForm* away = new zuChildForm(1000, 1000, 10, 10);
  ASSERT_GE(zuUI::Add(away), 0);
  EXPECT_EQ(away->Draw(fb), 0);
  EXPECT_EQ(away->ToScreen(fb), 0);
}

TEST_F(WidgetTest, FocusMovesWithOneOrNoFocusableWidget) {
  // One focusable widget: next keeps the focus on it and asks for a redraw.
  auto* only = add(new zu::test::StandInInput(0, 0));
  add(new zuButton(0, 30, 40, 20, "B", nullptr, 'b'));
  form->Reset();
  ASSERT_EQ(form->GetFocused(), only);
  zuEvent next = key(ZU_CODE_NEXT);
  EXPECT_EQ(form->HandleEvent(&next), 2);
  EXPECT_EQ(form->GetFocused(), only);
  EXPECT_EQ(only->IsActive(), 1);
  // No focusable widget and no focus: next answers what the widgets answered.
  zuForm* plain = new zuForm();
  ASSERT_GE(zuUI::Add(plain), 0);
  plain->Add(new zuButton(0, 30, 40, 20, "B", nullptr, 'b'));
  plain->Reset();
  EXPECT_EQ(plain->GetFocused(), nullptr);
  next = key(ZU_CODE_NEXT);
  EXPECT_EQ(plain->HandleEvent(&next), 0);
  zuEvent previous = key(ZU_CODE_PREVIOUS);
  EXPECT_EQ(plain->HandleEvent(&previous), 0);
}

TEST_F(WidgetTest, DeletingTheFocusedWidgetDropsTheFocus) {
  // The focus never points at a widget the form has destroyed: deleting the
  // focused child, or clearing the form, leaves no focus, and the next focus
  // change or event touches only live widgets.
  auto* first = add(new zu::test::StandInInput(0, 0));
  auto* second = add(new zu::test::StandInInput(0, 30));
  form->Reset();
  ASSERT_EQ(form->GetFocused(), first);
  EXPECT_EQ(form->Del(first), 0);
  EXPECT_EQ(form->GetFocused(), nullptr);
  form->SetFocused(second);
  EXPECT_EQ(form->GetFocused(), second);
  zuEvent next = key(ZU_CODE_NEXT);
  form->HandleEvent(&next);
  EXPECT_EQ(form->GetFocused(), second);
  form->Clear();
  EXPECT_EQ(form->GetFocused(), nullptr);
  zuEvent other = key(ZU_CODE_NEXT);
  EXPECT_EQ(form->HandleEvent(&other), 0);
}

TEST_F(WidgetTest, PartialFormFlipsOnlyItsRectangle) {
  // A full-screen form shows everything.
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0x0000FF);
  ASSERT_EQ(zuUI::View(form), 0);
  EXPECT_EQ(screen.shown(5, 5), 0x0000FFu);
  // A dialog: the frame buffer is composed again (UI colour now red), but
  // only the dialog's rectangle reaches the screen.
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0xFF0000);
  zuChildForm* dialog = new zuChildForm(100, 50, 80, 40);
  dialog->SetColors(0xFFFFFF, 0x00FF00);
  ASSERT_GE(zuUI::Add(dialog), 0);
  ASSERT_EQ(zuUI::View(dialog), 0);
  EXPECT_EQ(Screen::drawn(5, 5), 0xFF0000u);
  EXPECT_EQ(screen.shown(5, 5), 0x0000FFu);
  EXPECT_EQ(screen.shown(120, 70), 0x00FF00u);
  EXPECT_EQ(screen.shown(100, 50), 0xFFFFFFu);  // its frame
  EXPECT_EQ(screen.shown(99, 50), 0x0000FFu);
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0xFFFFFF);
}

}  // namespace
