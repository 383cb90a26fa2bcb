// The button widget.
#include "zuButton.h"

#include "zuFrameBuffer.h"
#include "zuIPInput.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuPatternInput.h"
#include "zuStatic.h"
#include "zuText.h"
#include "zuUI.h"

// Follows a finger and fires on release. A press or a move onto the button selects it, a move off
// deselects it, and a release inside calls fire, which passes the code on as a key, fills the
// slave widget and marks the event handled; pressAnswer then tells the form whether to end. The
// accelerator key takes the same path without selecting. DrawItem shows the selected state through
// colours, back image and frame.
zuButton::zuButton(short x_, short y_, unsigned short w, unsigned short h, const char* t, zuImage* img,
                   unsigned char c)
    : zuWidget(x_, y_, w, h), code(c) {
  flags |= ZU_WIDGET_SELECTABLE;
  setFormColors(6);
  fontIndex = 1;
  image = img;
  if (t != nullptr && t[0] != 0) text = zu_copyText(t);
}

zuButton::~zuButton() {
  delete[] text;
  delete[] slaveValue;
}

unsigned short zuButton::SetOption(unsigned short bits) { return options = static_cast<unsigned short>(options | bits); }
unsigned short zuButton::ClearOption(unsigned short bits) {
  return options = static_cast<unsigned short>(options & ~bits);
}
void zuButton::SetSlaveValue(const char* t) { zu_replaceText(slaveValue, t); }
void zuButton::SetText(const char* t) { zu_replaceText(text, t); }
void zuButton::SetImage(zuImage* img) { replaceImage(image, img); }

void zuButton::setWidgetValue() {
  if (slaveWidget == nullptr || slaveValue == nullptr) return;
  // The casts below are unchecked, so a widget's GetType must match its real class. A pattern
  // input is served through zuInput.
  switch (slaveWidget->GetType()) {
    case ZU_TYPE_STATIC:
      static_cast<zuStatic*>(slaveWidget)->SetText(slaveValue);
      break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT:
      static_cast<zuInput*>(slaveWidget)->SetValue(slaveValue);
      break;
    case ZU_TYPE_MULTILINE:
      static_cast<zuMultiLine*>(slaveWidget)->SetValue(slaveValue);
      break;
    case ZU_TYPE_IPINPUT:
      static_cast<zuIPInput*>(slaveWidget)->SetIPtext(slaveValue);
      break;
    default:  // a slave of any other type receives nothing
      break;
  }
}

int zuButton::pressAnswer() const {
  const bool stay = (options & ZU_BUTTON_STAY) != 0;
  if (code == 13) return stay ? ZU_RESULT_REDRAW : ZU_RESULT_OK;
  if (code == 27) return stay ? ZU_RESULT_REDRAW : ZU_RESULT_CANCEL;
  return ZU_RESULT_REDRAW;
}

void zuButton::fire(zuEvent* event) {
  zuUI::SetChar(code);
  setWidgetValue();
  // Keeps the accelerator test in HandleEvent, and other widgets that check this mark, from acting
  // on the same event.
  event->handled = 1;
}

int zuButton::HandleEvent(zuEvent* event) {
  if (event == nullptr || !IsSelectable()) return 0;
  const bool wasSelected = IsSelect() != 0;
  bool inside = false;
  int answer = 0;
  short px = zu_clamp_pos(event->x), py = zu_clamp_pos(event->y);
  bool converted = parent != nullptr && parent->ConvertPoint(px, py);
  if (!(converted && event->phase == ZU_PHASE_NONE)) {
    if (converted) inside = IsInside(px, py) != 0;
    switch (event->phase) {
      case ZU_PHASE_PRESS:
        if (inside && !event->handled) {
          Select();
          event->handled = 1;
          answer = ZU_RESULT_REDRAW;
        }
        break;
      case ZU_PHASE_MOVE:
        if (!wasSelected && inside && !event->handled) {
          Select();
          event->handled = 1;
          answer = ZU_RESULT_REDRAW;
        } else if (wasSelected && !inside) {
          UnSelect();
          answer = ZU_RESULT_REDRAW;
        }
        break;
      case ZU_PHASE_RELEASE:
        // No earlier press on this button is needed: an unhandled release inside fires even if the
        // finger came down elsewhere.
        if (inside && !event->handled) {
          UnSelect();
          fire(event);
          answer = pressAnswer();
        } else if (wasSelected) {
          // A release outside, or one that was already handled, only clears the selection; nothing
          // is sent.
          UnSelect();
          answer = ZU_RESULT_REDRAW;
        }
        break;
      default:
        break;
    }
  }
  // An accelerator of 0 means none, so an event without a key cannot match.
  if (accelCode != 0 && !event->handled && static_cast<char>(event->keyCode) == accelCode) {
    fire(event);
    return pressAnswer();
  }
  return answer;
}

int zuButton::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  const bool selected = IsSelect() != 0;
  const zuPixel c = selected ? activeFrontColor : passiveFrontColor;
  zuImage* back = selected ? activeBackImage : passiveBackImage;
  if (!(options & ZU_BUTTON_FLAT) && back == nullptr) {
    const int r = x + width - 1, b = y + height - 1;
    auto line = [&](int x1, int y1, int x2, int y2) {
      fb->Line(port, zu_clamp_pos(x1), zu_clamp_pos(y1), zu_clamp_pos(x2), zu_clamp_pos(y2), c, 0);
    };
    line(x, y, r, y);
    line(x + 1, y + 1, r - 1, y + 1);
    line(x, y, x, b);
    line(x + 1, y + 1, x + 1, b - 1);
    // The top and left edges are two pixels thick in either state; selecting closes the ring at
    // the bottom and right, otherwise only a short stroke marks the lower right corner.
    if (selected) {
      line(x, b, r, b);
      line(x + 1, b - 1, r - 1, b - 1);
      line(r, y, r, b);
      line(r - 1, y, r - 1, b - 1);
    } else {
      line(r, b, r - 1, b - 1);
    }
    fb->Border(port, zu_clamp_pos(x + 2), zu_clamp_pos(y + 2), zu_clamp_size(width - 4), zu_clamp_size(height - 4),
               passiveFrontColor);
  }
  // The label gets what the frame leaves: 76 x 20 in a button of 80 x 24, also when no frame is
  // drawn.
  return zu_drawLabel(fb, port, fontIndex, text, image, x + 2, y + 2, width - 4, height - 4, justifyH(),
                      justifyV(), c);
}
