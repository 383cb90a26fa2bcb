// The widget base, static texts, buttons and the progress bar on headless
// DirectFB: state word rules, the drawing frame, label layout, the button's
// touch and accelerator paths and the progress bar's caption.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "widget_fixture.h"
#include "zuButton.h"
#include "zuCheckBox.h"
#include "zuColor.h"
#include "zuFont.h"
#include "zuInput.h"
#include "zuMenuBox.h"
#include "zuMultiLine.h"
#include "zuProgress.h"
#include "zuRadio.h"
#include "zuSignBox.h"
#include "zuStatic.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using zu::test::kPaper;
using zu::test::Screen;
using zu::test::solid;
using zu::test::WidgetTest;

// A widget whose drag state and flags a test can set, and which counts what
// the drawing frame calls.
class Probe : public zuWidget {
 public:
  using zuWidget::zuWidget;
  void setFlags(unsigned short f) { flags = f; }
  void setDeltaY(int32_t d, int32_t limit) {
    deltaY = d;
    deltaLimitY = limit;
  }
  int DrawItem(zuFrameBuffer*, zuViewPort*) override {
    ++items;
    return itemAnswer;
  }
  int DrawHint(zuFrameBuffer*, zuViewPort*) override {
    ++hints;
    return 7;
  }
  int items = 0;
  int hints = 0;
  int itemAnswer = 0;
};

TEST(WidgetState, JustifyValues) {
  struct Case {
    unsigned char justify;
    unsigned short flagsAfter;  // from 0x1000 | 0x4000 (left, top)
  } cases[] = {
      {0x0E, 0x5000},  // vertical 3: nothing changes
      {0x07, 0x5000},  // horizontal 3: nothing changes
      {0x16, 0x6000},  // right, top; bit 4 ignored
      {0x00, 0x0000},  // centre, centre
      {0x09, 0x9000},  // left, bottom
  };
  for (const Case& c : cases) {
    Probe w(0, 0, 10, 10);
    w.setFlags(0x5000);
    w.SetJustify(c.justify);
    EXPECT_EQ(w.GetFlags(), c.flagsAfter) << std::hex << int(c.justify);
  }
}

TEST(WidgetState, HiddenWidgetReadsInactiveAndKeepsItsBits) {
  Probe w(0, 0, 10, 10);
  w.setFlags(ZU_WIDGET_SELECTABLE | ZU_WIDGET_FOCUSABLE);
  EXPECT_EQ(w.Select(), 1);
  EXPECT_EQ(w.Focus(), 1);
  w.SetVisible(0);
  EXPECT_EQ(w.IsVisible(), 0);
  EXPECT_EQ(w.IsSelect(), 0);
  EXPECT_EQ(w.IsActive(), 0);
  EXPECT_EQ(w.IsSelectable(), 0);
  EXPECT_EQ(w.IsFocusable(), 0);
  EXPECT_EQ(w.UnSelect(), 0);  // refused: the bit stays
  EXPECT_EQ(w.UnFocus(), 0);
  w.SetVisible(1);
  EXPECT_EQ(w.IsSelect(), 1);
  EXPECT_EQ(w.IsActive(), 1);
  // Without the capability bit nothing changes.
  Probe plain(0, 0, 10, 10);
  EXPECT_EQ(plain.Select(), 0);
  EXPECT_EQ(plain.Focus(), 0);
  EXPECT_EQ(plain.GetFlags(), 0);
}

TEST(WidgetState, ActiveInversionsOfTransparencyAndBorder) {
  struct Case {
    unsigned short flags;
    bool active;
    int transparent, border;
  } cases[] = {
      {ZU_WIDGET_TRANSPARENT | ZU_WIDGET_ACTIVE_TRANSPARENT, false, 1, 0},
      {ZU_WIDGET_TRANSPARENT | ZU_WIDGET_ACTIVE_TRANSPARENT, true, 0, 0},
      {ZU_WIDGET_ACTIVE_TRANSPARENT, true, 1, 0},
      {ZU_WIDGET_BORDER | ZU_WIDGET_ACTIVE_BORDER, true, 0, 0},
      {ZU_WIDGET_ACTIVE_BORDER, true, 0, 1},
      {ZU_WIDGET_BORDER, true, 0, 1},
  };
  for (const Case& c : cases) {
    Probe w(0, 0, 10, 10);
    w.SetActiveColor(0x111111, 0x222222);
    w.setFlags(static_cast<unsigned short>(c.flags | ZU_WIDGET_SELECTABLE | (c.active ? ZU_WIDGET_SELECTED : 0)));
    EXPECT_EQ(w.IsTransparency(), c.transparent) << c.flags << c.active;
    EXPECT_EQ(w.IsBorder(), c.border) << c.flags << c.active;
    EXPECT_EQ(w.GetFrontColor(), c.active ? 0x111111u : w.GetPassiveFrontColor());
  }
}

TEST(WidgetState, ScrollBarsAndDeltas) {
  Probe narrow(0, 0, 19, 100), wide(0, 0, 20, 100);
  for (Probe* w : {&narrow, &wide}) {
    w->setFlags(ZU_WIDGET_SCROLL_Y);
    w->setDeltaY(30, 100);
  }
  EXPECT_EQ(narrow.GetScrollBarYWidth(), 0);
  EXPECT_EQ(wide.GetScrollBarYWidth(), 2);
  EXPECT_EQ(wide.GetScrollBarXHeight(), 0);
  struct Case {
    int32_t delta, limit;
    int32_t whole, rest;
  } cases[] = {{30, 100, 30, 70}, {100, 100, 100, 0}, {30, 0, 0, 0}, {60000, 80000, 60000, 20000}};
  for (const Case& c : cases) {
    wide.setDeltaY(c.delta, c.limit);
    EXPECT_EQ(wide.GetDeltaY(0), c.whole) << c.delta << "/" << c.limit;
    EXPECT_EQ(wide.GetDeltaY(1), c.rest) << c.delta << "/" << c.limit;
  }
  // Reset clears the drag state.
  wide.Reset();
  EXPECT_EQ(wide.GetScrollBarYWidth(), 0);
}

TEST_F(WidgetTest, DrawFrameFillsBordersAndScrolls) {
  Probe* w = add(new Probe(10, 10, 40, 30));
  w->SetPassiveColor(0xFFFFFF, 0x0000FF);
  w->SetActiveColor(0xFFFF00, 0x0000FF);
  w->SetBorder(1);
  w->setFlags(static_cast<unsigned short>(w->GetFlags() | ZU_WIDGET_SCROLL_Y));
  w->setDeltaY(70000, 70000);  // a long list scrolled to its end
  EXPECT_EQ(w->Draw(fb), 7);   // the hint's answer
  EXPECT_EQ(w->items, 1);
  EXPECT_EQ(Screen::drawn(20, 20), 0x0000FFu);  // background
  EXPECT_EQ(Screen::drawn(10, 10), 0xFFFFFFu);  // border
  EXPECT_EQ(Screen::drawn(9, 9), kPaper);
  // The knob (active front colour) sits at the bottom of the track.
  EXPECT_EQ(Screen::drawn(47, 35), 0xFFFF00u);
  EXPECT_NE(Screen::drawn(47, 12), 0xFFFF00u);
  // A failing item answer is passed on and the hint is not drawn.
  w->itemAnswer = -5;
  EXPECT_EQ(w->Draw(fb), -5);
  EXPECT_EQ(w->hints, 1);
  EXPECT_EQ(w->Draw(nullptr), -4);
  // Hidden: nothing.  Clipped away: only the hint.
  w->SetVisible(0);
  EXPECT_EQ(w->Draw(fb), 0);
  EXPECT_EQ(w->items, 2);
  Probe* outside = add(new Probe(1000, 10, 40, 30));
  EXPECT_EQ(outside->Draw(fb), 7);
  EXPECT_EQ(outside->items, 0);
  EXPECT_EQ(outside->hints, 1);
}

TEST_F(WidgetTest, BackgroundImageCentredOrCut) {
  // Smaller image: centred, the rest filled with the back colour.
  Probe* small = add(new Probe(0, 0, 40, 20));
  small->SetPassiveColor(0xFFFFFF, 0x00FF00);
  small->SetPassiveBackImage(solid(10, 10));
  small->Draw(fb);
  EXPECT_EQ(count(0, 0, 40, 20, 0x00FF00), 40 * 20);  // the image takes the back colour
  // Transparent: only the image, centred at (15, 5).
  clear();
  small->SetTransparency(1);
  small->Draw(fb);
  EXPECT_EQ(count(0, 0, 40, 20, 0x00FF00), 100);
  EXPECT_EQ(Screen::drawn(15, 5), 0x00FF00u);
  EXPECT_EQ(Screen::drawn(14, 5), kPaper);
  // A larger image covers the widget: no fill, cut to the widget.
  clear();
  Probe* big = add(new Probe(100, 100, 10, 10));
  big->SetPassiveColor(0xFFFFFF, 0xFF0000);
  big->SetPassiveBackImage(solid(30, 30));
  big->Draw(fb);
  EXPECT_EQ(count(90, 90, 30, 30, 0xFF0000), 100);
}

// ------------------------------------------------------------ static text

TEST_F(WidgetTest, StaticLabelLayouts) {
  zuFont* font = fb->GetFont(0);  // 6 x 8
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->width, 6);
  struct Case {
    unsigned char justify;
    int imageX, imageY;  // top-left of the 40 x 20 image
    int textX, textY;    // top-left of the 30 x 8 text
  } cases[] = {
      // Centre and top: content 40 x 28, the image centred above the text.
      {ZU_JUSTIFY_CENTRE | ZU_JUSTIFY_TOP, 30, 0, 35, 20},
      // Left and top: image left of the text, content 70 x 20, text at the top.
      {ZU_JUSTIFY_LEFT | ZU_JUSTIFY_TOP, 0, 0, 40, 0},
      // Centre, centre: content 70 x 20 centred in 100 x 40.
      {ZU_JUSTIFY_CENTRE, 15, 10, 55, 16},
  };
  for (const Case& c : cases) {
    clear();
    zuStatic* s = add(new zuStatic(0, 0, 100, 40, "HHHHH", solid(40, 20)));
    s->SetFont(0);
    s->SetJustify(c.justify);
    s->SetPassiveColor(0xFFFFFF, 0);
    EXPECT_EQ(s->Draw(fb), 0);
    EXPECT_EQ(Screen::drawn(c.imageX, c.imageY), 0xFFFFFFu) << int(c.justify);
    EXPECT_EQ(Screen::drawn(c.imageX + 39, c.imageY + 19), 0xFFFFFFu) << int(c.justify);
    EXPECT_EQ(count(c.imageX, c.imageY, 40, 20, 0xFFFFFF), 800) << int(c.justify);
    // The text's five cells hold ink and nothing is drawn right of them.
    EXPECT_GT(count(c.textX, c.textY, 30, 8, 0xFFFFFF), 10) << int(c.justify);
    EXPECT_EQ(count(c.textX + 30, c.textY, 100 - c.textX - 30, 8, 0xFFFFFF), 0) << int(c.justify);
    form->Del(s);
  }
}

TEST_F(WidgetTest, StaticTextIsCutAtTheEdges) {
  zuStatic* left = add(new zuStatic(0, 0, 30, 10, "HHHHHHHHHH", nullptr));
  left->SetFont(0);
  left->SetJustify(ZU_JUSTIFY_LEFT);
  left->Draw(fb);
  EXPECT_EQ(count(30, 0, 60, 10, left->GetPassiveFrontColor()), 0);
  EXPECT_GT(count(0, 0, 30, 10, left->GetPassiveFrontColor()), 0);
  // Centred: 60 wide in 30, cut on both sides (the middle of the text shows).
  clear();
  zuStatic* mid = add(new zuStatic(100, 0, 30, 10, "HHHHHHHHHH", nullptr));
  mid->SetFont(0);
  mid->Draw(fb);
  EXPECT_EQ(count(70, 0, 30, 10, mid->GetPassiveFrontColor()), 0);
  EXPECT_EQ(count(130, 0, 30, 10, mid->GetPassiveFrontColor()), 0);
  EXPECT_GT(count(100, 0, 30, 10, mid->GetPassiveFrontColor()), 0);
}

TEST(StaticText, TextCopies) {
  zuStatic s(0, 0, 10, 10, "", nullptr);
  ASSERT_NE(s.GetText(), nullptr);  // an empty text stays an empty string
  EXPECT_STREQ(s.GetText(), "");
  s.SetText("abc");
  s.SetText(nullptr);  // ignored
  EXPECT_STREQ(s.GetText(), "abc");
  s.SetText(s.GetText());  // its own text: copied before the old one goes
  EXPECT_STREQ(s.GetText(), "abc");
  zuButton b(0, 0, 10, 10, "", nullptr, 13);
  EXPECT_EQ(b.GetText(), nullptr);  // an empty caption stays null
  b.SetText("OK");
  b.SetText(b.GetText());
  EXPECT_STREQ(b.GetText(), "OK");
  b.SetText(nullptr);  // clears the caption
  EXPECT_EQ(b.GetText(), nullptr);
}

// ---------------------------------------------------------------- buttons

// A touch event at a point of the frame buffer.
zuEvent touch(unsigned char phase, int x, int y) {
  zuEvent e{};
  e.phase = phase;
  e.x = x;
  e.y = y;
  return e;
}

TEST_F(WidgetTest, ButtonAnswersByCodeAndOption) {
  struct Case {
    unsigned char code;
    unsigned short options;
    int answer;
  } cases[] = {{13, 0, 1}, {13, ZU_BUTTON_STAY, 2}, {27, 0, -1}, {27, ZU_BUTTON_STAY, 2}, {5, 0, 2}};
  for (const Case& c : cases) {
    zuButton* b = add(new zuButton(10, 10, 50, 20, "Go", nullptr, c.code));
    zuStatic* slave = add(new zuStatic(0, 100, 50, 10, "old", nullptr));
    b->SetOption(c.options);
    b->SetSlaveWidget(slave);
    b->SetSlaveValue("new");
    zuUI::handle.load()->pendingChar = 0;
    zuEvent press = touch(ZU_PHASE_PRESS, 20, 20);
    EXPECT_EQ(b->HandleEvent(&press), 2);
    EXPECT_EQ(press.handled, 1);
    EXPECT_EQ(b->IsSelect(), 1);
    zuEvent release = touch(ZU_PHASE_RELEASE, 20, 20);
    EXPECT_EQ(b->HandleEvent(&release), c.answer) << int(c.code) << " " << c.options;
    EXPECT_EQ(release.handled, 1);
    EXPECT_EQ(b->IsSelect(), 0);
    EXPECT_EQ(zuUI::handle.load()->pendingChar.load(), c.code);
    EXPECT_STREQ(slave->GetText(), "new");
    form->Del(b);
    form->Del(slave);
  }
}

TEST_F(WidgetTest, ButtonTouchPathsAndAccelerator) {
  zuButton* b = add(new zuButton(10, 10, 50, 20, "Go", nullptr, 'g'));
  b->SetAccelCode('a');
  struct Step {
    zuEvent event;
    int answer;
    int selected;
    bool fires;
  } steps[] = {
      {touch(ZU_PHASE_PRESS, 200, 200), 0, 0, false},  // outside
      {touch(ZU_PHASE_MOVE, 20, 20), 2, 1, false},      // slid in
      {touch(ZU_PHASE_MOVE, 25, 20), 0, 1, false},      // stays in
      {touch(ZU_PHASE_MOVE, 200, 20), 2, 0, false},     // slid off
      {touch(ZU_PHASE_RELEASE, 200, 20), 0, 0, false},  // released outside: nothing fires
      {touch(ZU_PHASE_PRESS, 20, 20), 2, 1, false},
      {touch(ZU_PHASE_RELEASE, 20, 20), 2, 0, true},
  };
  int n = 0;
  for (Step& s : steps) {
    zuUI::handle.load()->pendingChar = 0;
    EXPECT_EQ(b->HandleEvent(&s.event), s.answer) << "step " << n;
    EXPECT_EQ(b->IsSelect(), s.selected) << "step " << n;
    EXPECT_EQ(zuUI::handle.load()->pendingChar.load(), s.fires ? 'g' : 0) << "step " << n;
    ++n;
  }
  // The accelerator fires without a touch; an event already handled does not.
  zuEvent key{};
  key.keyCode = 'a';
  zuUI::handle.load()->pendingChar = 0;
  EXPECT_EQ(b->HandleEvent(&key), 2);
  EXPECT_EQ(key.handled, 1);
  EXPECT_EQ(zuUI::handle.load()->pendingChar.load(), 'g');
  zuUI::handle.load()->pendingChar = 0;
  EXPECT_EQ(b->HandleEvent(&key), 0);
  EXPECT_EQ(zuUI::handle.load()->pendingChar.load(), 0);
  // A touch another widget handled neither selects nor fires it.
  zuEvent taken = touch(ZU_PHASE_PRESS, 20, 20);
  taken.handled = 1;
  EXPECT_EQ(b->HandleEvent(&taken), 0);
  EXPECT_EQ(b->IsSelect(), 0);
}

TEST_F(WidgetTest, ButtonFrameRaisedOrPressed) {
  zuButton* b = add(new zuButton(10, 10, 40, 20, nullptr, nullptr, 13));
  b->SetPassiveColor(0xFFFFFF, 0x000080);
  b->SetActiveColor(0xFFFF00, 0x0000FF);
  b->Draw(fb);
  EXPECT_EQ(Screen::drawn(10, 10), 0xFFFFFFu);  // top-left stroke
  EXPECT_EQ(Screen::drawn(49, 20), 0x000080u);  // no right edge while raised
  EXPECT_EQ(Screen::drawn(12, 20), 0xFFFFFFu);  // inner border
  b->Select();
  b->Draw(fb);
  EXPECT_EQ(Screen::drawn(10, 10), 0xFFFF00u);
  EXPECT_EQ(Screen::drawn(49, 20), 0xFFFF00u);  // pressed: all four sides
  EXPECT_EQ(Screen::drawn(20, 15), 0x0000FFu);  // active back colour
  // Flat: no frame at all.
  clear();
  b->UnSelect();
  b->SetOption(ZU_BUTTON_FLAT);
  b->Draw(fb);
  EXPECT_EQ(Screen::drawn(10, 10), 0x000080u);
}

// ----------------------------------------------------------- progress bar

TEST_F(WidgetTest, ProgressBarAndCaption) {
  zuProgress* p = add(new zuProgress(0, 0, 101, 20));
  p->SetFont(0);
  p->SetPassiveColor(0xFFFFFF, 0x0000FF);
  p->SetValue(50);
  zuEvent e{};
  EXPECT_EQ(p->HandleEvent(&e), 2);  // catches up once
  EXPECT_EQ(p->HandleEvent(&e), 0);
  EXPECT_EQ(p->Draw(fb), 0);
  // Bar 50 pixels; the caption "50%" (18 wide) is centred at x 41.
  EXPECT_EQ(Screen::drawn(0, 0), 0xFFFFFFu);
  EXPECT_EQ(Screen::drawn(49, 0), 0xFFFFFFu);
  EXPECT_EQ(Screen::drawn(50, 0), 0x0000FFu);
  // Caption over the bar in the back colour, right of it in the front colour.
  EXPECT_GT(count(41, 6, 9, 8, 0x0000FF), 0);
  EXPECT_GT(count(50, 6, 9, 8, 0xFFFFFF), 0);
  // 150% draws a bar over the whole widget, clipped to it.
  p->SetValue(150);
  p->HandleEvent(&e);
  clear();
  p->Draw(fb);
  EXPECT_EQ(Screen::drawn(100, 0), 0xFFFFFFu);
  EXPECT_EQ(Screen::drawn(101, 0), kPaper);
  // Right-justified: the bar grows from the right edge.
  p->SetValue(20);
  p->HandleEvent(&e);
  p->SetJustify(ZU_JUSTIFY_RIGHT);
  clear();
  p->Draw(fb);
  EXPECT_EQ(Screen::drawn(100, 0), 0xFFFFFFu);
  EXPECT_EQ(Screen::drawn(81, 0), 0xFFFFFFu);
  EXPECT_EQ(Screen::drawn(80, 0), 0x0000FFu);
  p->Reset();
  EXPECT_EQ(p->GetValue(), 0);
  EXPECT_EQ(p->GetShownValue(), 0);
}

// ------------------------------------------------------ form colour entries

// Each control takes four consecutive entries of the form colour table:
// passive front and back, active front and back.  The entries are made
// distinct for the test, so a swapped or shifted entry shows.
TEST_F(WidgetTest, ControlsTakeFourConsecutiveFormColours) {
  std::vector<zuPixel> saved;
  for (unsigned short i = 0; i < 40; ++i) {
    saved.push_back(zuColor::GetColor(ZU_TYPE_FORM, i));
    ASSERT_EQ(zuColor::SetColor(ZU_TYPE_FORM, i, 0x010101u * i + 0x100000u), 0);
  }
  struct Case {
    const char* name;
    zuWidget* widget;
    unsigned short first;
  };
  const Case cases[] = {
      {"button", new zuButton(0, 0, 40, 20, "OK", nullptr, 13), 6},
      {"input", new zuInput(0, 0, 40, 20, 8, 0), 10},
      {"signature box", new zuSignBox(0, 0, 40, 20), 18},
      {"check box", new zuCheckBox(0, 0, 40, 20), 22},
      {"radio", new zuRadio(0, 0, 40, 20), 26},
      {"multi-line text", new zuMultiLine(0, 0, 40, 20, 0, "x"), 30},
      {"menu box", new zuMenuBox(0, 0, 40, 20, ZU_MENU_LIST, 0), 36},
  };
  for (const Case& c : cases) {
    const auto entry = [&](int k) { return 0x010101u * static_cast<unsigned>(c.first + k) + 0x100000u; };
    EXPECT_EQ(c.widget->GetPassiveFrontColor(), entry(0)) << c.name;
    EXPECT_EQ(c.widget->GetPassiveBackColor(), entry(1)) << c.name;
    EXPECT_EQ(c.widget->GetActiveFrontColor(), entry(2)) << c.name;
    EXPECT_EQ(c.widget->GetActiveBackColor(), entry(3)) << c.name;
    delete c.widget;
  }
  for (unsigned short i = 0; i < 40; ++i) zuColor::SetColor(ZU_TYPE_FORM, i, saved[i]);
}

}  // namespace
