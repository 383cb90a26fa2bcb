// The fixture form of the form tests: two text inputs, a button and a menu
// box, in that order.  The inputs and the menu box are small stand-ins built
// on the widget base with the behaviour the routing depends on:
// - an input is focusable, takes digit keys (or digits of the on-screen
//   keyboard) while focused (answer 2, event handled), ends the form with 100
//   on '#' and asks for the on-screen keyboard;
// - the menu box is focusable, takes the focus when pressed (answer 3) and
//   chooses (answer 1) on '!' while focused.
#pragma once

#include "zuButton.h"
#include "zuForm.h"

namespace zu::test {

class StandInInput : public zuWidget {
 public:
  StandInInput(short ix, short iy) : zuWidget(ix, iy, 100, 20) {
    flags |= ZU_WIDGET_FOCUSABLE;
    SetPassiveColor(0xFFFFFF, 0x000000);
    SetActiveColor(0xFFFF00, 0x0000FF);
  }
  int HandleEvent(zuEvent* e) override {
    if ((flags & ZU_WIDGET_FOCUSED) == 0) return 0;
    if (e->keyCode >= '0' && e->keyCode <= '9') {
      e->handled = 1;
      typed += static_cast<char>(e->keyCode);
      return ZU_RESULT_REDRAW;
    }
    if (e->screenKey >= '0' && e->screenKey <= '9') {  // from the on-screen keyboard
      e->handled = 1;
      typed += static_cast<char>(e->screenKey);
      return ZU_RESULT_REDRAW;
    }
    if (e->keyCode == '#') return 100;
    return 0;
  }
  int IsUseVirtualKeyboard() override { return 1; }
  std::string typed;
};

class StandInMenuBox : public zuWidget {
 public:
  StandInMenuBox(short mx, short my) : zuWidget(mx, my, 100, 40) {
    flags |= ZU_WIDGET_FOCUSABLE;
    SetPassiveColor(0xFFFFFF, 0x000000);
    SetActiveColor(0xFFFF00, 0x00FF00);
  }
  int HandleEvent(zuEvent* e) override {
    if (e->phase == ZU_PHASE_PRESS && parent != nullptr) {
      short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
      if (parent->ConvertPoint(px, py) && IsInside(px, py)) return ZU_RESULT_FOCUS;
    }
    if ((flags & ZU_WIDGET_FOCUSED) && e->keyCode == '!') return ZU_RESULT_OK;
    return 0;
  }
};

// Widgets in form order: 0 input A, 1 input B, 2 button (code 'b', key 'x'),
// 3 menu box.  The form has no frame and no header, so its client area
// starts at the frame buffer's corner.
struct FixtureForm {
  explicit FixtureForm(zuForm* f) : form(f) {
    form->SetOption(ZU_FORM_NO_FRAME | ZU_FORM_FILLED);
    form->SetColors(0xFFFFFF, 0x202020);
    inputA = new StandInInput(10, 10);
    inputB = new StandInInput(10, 40);
    button = new zuButton(10, 70, 60, 24, "Go", nullptr, 'b');
    button->SetAccelCode('x');
    menu = new StandInMenuBox(10, 110);
    form->Add(inputA);
    form->Add(inputB);
    form->Add(button);
    form->Add(menu);
  }
  zuWidget* widget(int i) const {
    zuWidget* all[] = {inputA, inputB, button, menu};
    return i >= 0 && i < 4 ? all[i] : nullptr;
  }
  int index(zuWidget* w) const {
    for (int i = 0; i < 4; ++i)
      if (widget(i) == w) return i;
    return -1;
  }
  zuForm* form;
  StandInInput* inputA;
  StandInInput* inputB;
  zuButton* button;
  StandInMenuBox* menu;
};

}  // namespace zu::test
