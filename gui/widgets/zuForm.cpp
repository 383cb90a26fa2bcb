// Forms: header, frame, focus, event routing and drawing.
#include "zuForm.h"

#include <string.h>

#include <vector>

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuMemIcon.h"
#include "zuText.h"
#include "zuTick.h"
#include "zuUI.h"
#include "zuVirtualKeyboard.h"

// Runs one screen form: it owns the header data and virtual keyboard, tracks the focused child,
// passes events on and draws. Reset gives the focus to the first widget that can take it; Del and
// Clear drop it before the child goes. HandleEvent tries the OK and cancel keys, the timeout, the
// focused widget, the other widgets, the focus keys and the close codes in this order. Draw takes
// the size afresh, then paints frame, header and widgets on top of one another. A child form keeps
// its own size and is placed by its correction.
zuForm::zuForm(const char* text, zuImage* img)
    : zuViewContainerObject(0, 0, zu_clamp_size(zuUI::GetWidth()), zu_clamp_size(zuUI::GetHeight())) {
  init(text, img, ZU_FORM_HEADER | ZU_FORM_OK | ZU_FORM_CANCEL);
}

zuForm::zuForm()
    : zuViewContainerObject(0, 0, zu_clamp_size(zuUI::GetWidth()), zu_clamp_size(zuUI::GetHeight())) {
  init(nullptr, nullptr, ZU_FORM_OK | ZU_FORM_CANCEL);
}

void zuForm::init(const char* text, zuImage* img, unsigned short opts) {
  options = opts;
  backColor = zuColor::GetColor(ZU_TYPE_FORM, 3);
  frontColor = zuColor::GetColor(ZU_TYPE_FORM, 2);
  backHeaderColor = zuColor::GetColor(ZU_TYPE_FORM, 1);
  frontHeaderColor = zuColor::GetColor(ZU_TYPE_FORM, 0);
  headerImage = img;
  headerText = zu_copyText(text);
  // A call from the constructor runs zuForm's own version, even for a child form, so the full size
  // is set here and the child constructors put theirs in afterwards.
  UpdateCoordinates();
  initControlCodes();
}

zuForm::~zuForm() {
  delete[] headerText;
  zuImage::Destroy(headerImage);
  delete virtualKeyboard;
  focused = nullptr;
}

// Null for a child that is not a widget; the callers test for it and pass over such children.
zuWidget* zuForm::widgetOf(zuViewObject* child) { return dynamic_cast<zuWidget*>(child); }

void zuForm::initControlCodes() { SetControlCodes(ZU_CODE_OK, ZU_CODE_CANCEL, ZU_CODE_NEXT, ZU_CODE_PREVIOUS); }

void zuForm::SetControlCodes(unsigned char ok, unsigned char cancel, unsigned char next, unsigned char previous) {
  controlCodeOk = ok;
  controlCodeCancel = cancel;
  controlCodeNext = next;
  controlCodePrevious = previous;
}

void zuForm::SetCloseControlCode(unsigned int index, unsigned char code) {
  if (index < ZU_CLOSE_CODES) closeControlCodes[index] = code;
}
void zuForm::ResCloseControlCode() { memset(closeControlCodes, 0, sizeof closeControlCodes); }

int zuForm::processCloseControlCode(zuEvent* event) {
  if (event == nullptr) return 0;
  for (unsigned i = 0; i < ZU_CLOSE_CODES; ++i) {
    // Code 0 marks an empty slot. The first match wins: slot 2 answers ZU_RESULT_CLOSE0 + 2.
    unsigned char c = closeControlCodes[i];
    if (c != 0 && (c == event->keyCode || c == event->screenKey)) return ZU_RESULT_CLOSE0 + static_cast<int>(i);
  }
  return 0;
}

unsigned short zuForm::SetOption(unsigned short bits) { return options = static_cast<unsigned short>(options | bits); }
unsigned short zuForm::ClearOption(unsigned short bits) {
  return options = static_cast<unsigned short>(options & ~bits);
}
int zuForm::IsOption(unsigned short bits) { return bits != 0 && (options & bits) == bits ? 1 : 0; }

void zuForm::SetColors(zuPixel front, zuPixel back) {
  frontColor = front;
  backColor = back;
}
void zuForm::SetHeaderColors(zuPixel front, zuPixel back) {
  frontHeaderColor = front;
  backHeaderColor = back;
}
void zuForm::SetHeaderText(const char* text) { zu_replaceText(headerText, text); }
void zuForm::SetHeaderImage(zuImage* img) {
  zuImage::Destroy(headerImage);
  headerImage = img;
}
void zuForm::SetHeaderHeight(unsigned short h) {
  if (h == 0 || h >= height) return;
  headerHeight = h;
  UpdateCoordinates();
}
void zuForm::SetHeaderJustify(unsigned char j) {
  // Both bits of a pair at once name no alignment, so the old setting stays.
  if ((j & 3) == 3 || (j & 0xC) == 0xC) return;
  headerJustify = static_cast<unsigned char>(j & 0xF);
}
unsigned short zuForm::GetHeaderHeight() { return (options & ZU_FORM_HEADER) ? headerHeight : 0; }

// The header takes the place of the top frame line. A form of 320 x 240 with a frame and a header
// of 20 gets a client area at 1, 20 of 318 x 219.
void zuForm::updateClient() {
  const int b = (options & ZU_FORM_NO_FRAME) ? 0 : 1;
  clientX = static_cast<short>(b);
  clientY = static_cast<short>((options & ZU_FORM_HEADER) ? headerHeight : b);
  clientWidth = zu_clamp_size(width - 2 * b);
  clientHeight = zu_clamp_size(height - clientY - b);
}

void zuForm::UpdateCoordinates() {
  x = 0;
  y = 0;
  width = zu_clamp_size(zuUI::GetClientWidth());
  height = zu_clamp_size(zuUI::GetClientHeight());
  updateClient();
}

void zuForm::ResetTime() {
  startTime = zu_now_ms();
  timeStarted = true;
}

// Does not expire before ResetTime has started the clock or with a limit of 0; a limit of 500 is
// passed at 501 ms, not at 500.
int zuForm::IsTimeOut() {
  if (timeOut == 0 || !timeStarted) return 0;
  return zu_since_ms(startTime) > timeOut ? 1 : 0;
}

void zuForm::SetFocused(zuWidget* widget) {
  if (widget == nullptr || children == nullptr || children->GetCount() == 0) return;
  // Membership comes first, so no method is called on a widget that is not a child. On refusal the
  // old focus stays.
  if (children->GetNumOf(widget) == 0xFFFF || !widget->IsFocusable()) return;
  if (focused != nullptr) focused->UnFocus();
  focused = widget;
  focused->Focus();
}

int zuForm::Del(zuViewObject* child) {
  // Otherwise focused would still point to a child that has left the form.
  if (child != nullptr && child == static_cast<zuViewObject*>(focused)) focused = nullptr;
  return zuViewContainerObject::Del(child);
}

void zuForm::Clear() {
  focused = nullptr;
  zuViewContainerObject::Clear();
}

void zuForm::SetVirtualKeyboard(zuVirtualKeyboard* keyboard) {
  if (keyboard == virtualKeyboard) return;
  delete virtualKeyboard;
  virtualKeyboard = keyboard;
}

void zuForm::Reset() {
  if (headerImage != nullptr) headerImage->Reset();
  if (focused != nullptr) focused->UnFocus();
  focused = nullptr;
  UpdateCoordinates();
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuWidget* w = widgetOf(c);
    if (w == nullptr) continue;
    // Reset comes first, so that the focus is given to a widget already in its starting state.
    w->Reset();
    if (focused == nullptr && w->IsFocusable()) {
      focused = w;
      w->Focus();
    }
  }
}

int zuForm::IsAnimate() {
  int r = headerImage != nullptr && (options & ZU_FORM_HEADER) && headerImage->IsAnimate() ? 1 : 0;
  for (zuViewObject* c = GetFirst(); r == 0 && c != nullptr; c = GetNext(c)) {
    zuWidget* w = widgetOf(c);
    if (w != nullptr) r = w->IsAnimate();
  }
  return r;
}

int zuForm::IsSign() {
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c))
    if (c->GetType() == ZU_TYPE_SIGNBOX) return 1;
  return 0;
}

// ---------------------------------------------------------------- events

void zuForm::moveFocus(bool forward, int& r) {
  std::vector<zuWidget*> list;
  // Children that are not widgets go in as null, which keeps the list positions in step with the
  // chain; the search skips them.
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) list.push_back(widgetOf(c));
  const int n = static_cast<int>(list.size());
  int from = -1;
  for (int i = 0; i < n; ++i)
    if (list[i] != nullptr && list[i] == focused) from = i;
  const bool hadFocus = focused != nullptr;
  if (hadFocus) {
    focused->UnFocus();
    focused = nullptr;
  }
  zuWidget* found = nullptr;
  // Forward: after the focused one, then from the first (the old one may be
  // found again).  Backward: the mirror image.
  for (int k = 0; k < n && found == nullptr; ++k) {
    // With four children and the focus at index 1, forward tries 2, 3, 0, 1 and backward 0, 3, 2,
    // 1. The extra + n is there because the remainder of a negative number is negative in C++.
    int i;
    if (forward)
      i = from < 0 ? k : (from + 1 + k) % n;
    else
      i = from < 0 ? n - 1 - k : ((from - 1 - k) % n + n) % n;
    if (list[i] != nullptr && list[i]->IsFocusable()) found = list[i];
  }
  if (found != nullptr) {
    focused = found;
    found->Focus();
    r = ZU_RESULT_REDRAW;
  } else if (hadFocus) {
    r = ZU_RESULT_REDRAW;
  }
}

int zuForm::HandleEvent(zuEvent* event) {
  if (event == nullptr) return 0;
  const unsigned char k = event->keyCode;
  if (k != 0) {
    // Taken before the widgets see the key, so a widget cannot use these codes while the option is
    // set. Cancel wins if both codes are equal.
    if (k == controlCodeCancel && (options & ZU_FORM_CANCEL)) return ZU_RESULT_CANCEL;
    if (k == controlCodeOk && (options & ZU_FORM_OK)) return ZU_RESULT_OK;
  }
  if (IsTimeOut()) return ZU_RESULT_TIMEOUT;
  int r = 0;
  if (children != nullptr) {
    bool done = false;
    if (focused != nullptr) {
      r = focused->HandleEvent(event);
      // An answer such as OK or cancel ends the round here: the other widgets do not see the
      // event.
      if (r != 0 && r != ZU_RESULT_REDRAW) done = true;
    }
    for (zuViewObject* c = done ? nullptr : GetFirst(); c != nullptr; c = GetNext(c)) {
      zuWidget* w = widgetOf(c);
      if (w == nullptr || w == focused || !w->IsVisible()) continue;
      int a = w->HandleEvent(event);
      if (a == ZU_RESULT_OK || a == ZU_RESULT_CANCEL) {
        r = a;
        break;
      }
      if (a == ZU_RESULT_REDRAW) {
        r = ZU_RESULT_REDRAW;
      } else if (a == ZU_RESULT_FOCUS) {
        if (focused != nullptr) focused->UnFocus();
        w->Focus();
        focused = w;
        // The widgets after this one see the event as taken, and neither the focus keys nor the
        // close codes are tried.
        event->handled = 1;
        r = ZU_RESULT_REDRAW;
      }
    }
    if (event->handled) return r;
    if (k != 0) {
      if (k == controlCodeNext)
        moveFocus(true, r);
      else if (k == controlCodePrevious)
        moveFocus(false, r);
    }
  } else if (event->handled) {
    return r;
  }
  int c = processCloseControlCode(event);
  return c != 0 ? c : r;
}

// --------------------------------------------------------------- drawing

int zuForm::clippedPort(zuViewPort* port) {
  // The parent, if any, works on the port after the form has set it; a port left without width or
  // height means nothing to draw.
  zuViewContainerObject::SetViewPort(port);
  if (parent != nullptr) parent->GetViewPort(port);
  return port->width != 0 && port->height != 0;
}

int zuForm::DrawWidgets(zuFrameBuffer* fb) {
  int r = 0;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuWidget* w = widgetOf(c);
    if (w == nullptr) continue;
    r = w->Draw(fb);
    if (r < 0) return r;
  }
  return r;
}

void zuForm::drawFrame(zuFrameBuffer* fb, zuViewPort* port) {
  const short L = zu_clamp_pos(x + correctionX), T = zu_clamp_pos(y + correctionY);
  // Filling takes precedence over shading, and the border comes last to lie on top of either.
  if (options & ZU_FORM_FILLED)
    fb->Fill(port, L, T, width, height, backColor);
  else if (!(options & ZU_FORM_NO_SHADE))
    fb->Shadow(port, L, T, width, height);
  if (!(options & ZU_FORM_NO_FRAME)) fb->Border(port, L, T, width, height, frontColor);
}

int zuForm::Draw(zuFrameBuffer* fb) {
  UpdateCoordinates();
  zuViewPort port;
  if (!clippedPort(&port) || fb == nullptr) return 0;
  drawFrame(fb, &port);
  DrawHeader(fb, &port);
  return DrawWidgets(fb);
}

int zuForm::DrawHeader(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr || !(options & ZU_FORM_HEADER)) return 0;
  const int L = x + correctionX, T = y + correctionY, W = width, Hh = headerHeight;
  fb->Fill(port, zu_clamp_pos(L + 1), zu_clamp_pos(T), zu_clamp_size(W - 2), headerHeight, backHeaderColor);
  int dw = 0;
  if (headerImage != nullptr) {
    const int iw = headerImage->GetWidth(), ih = headerImage->GetHeight();
    headerImage->SetColor(frontHeaderColor);
    // The picture gets at most a square of the header height.
    dw = iw < Hh ? iw : Hh;
    headerImage->Draw(fb, port, 0, 0, zu_clamp_pos(L + 2), zu_clamp_pos(ih < Hh ? T + (Hh - ih) / 2 : T),
                      zu_clamp_size(dw), zu_clamp_size(ih < Hh ? ih : Hh));
  }
  zuFont* font = fb->GetFont(headerFont);
  if (headerText != nullptr && font != nullptr && font->width != 0 && font->height != 0) {
    const int n = static_cast<int>(strlen(headerText)), cw = font->width, ch = font->height;
    const int ty = ch < Hh ? T + (Hh - ch) / 2 : T;
    // Placed within the form's own width, so that a child form's header
    // text stays over the form.
    int tx;
    switch (headerJustify & 3) {
      case ZU_ALIGN_END: {
        // Each icon option reserves 20 pixels: at width 320 with both, ten characters of 8 start
        // 200 from the left.
        int w = W;
        if (options & ZU_FORM_CANCEL) w -= 20;
        if (options & ZU_FORM_OK) w -= 20;
        tx = L + w - n * cw;
        break;
      }
      case ZU_ALIGN_CENTRE:
        // Centred in what the picture leaves: width 320, a picture of 16 and 80 pixels of text
        // start the text at 20 + 110 = 130.
        tx = L + dw + 4 + (W - dw - 4 - n * cw) / 2;
        break;
      default:
        tx = L + dw + 4;
        break;
    }
    font->DrawString(fb, port, headerText, 0, 0, 0, zu_clamp_pos(tx), zu_clamp_pos(ty), zu_clamp_size(W - dw - 4),
                     headerHeight, frontHeaderColor);
  }
  if (!(options & ZU_FORM_NO_ICONS)) {
    // R is the right edge still free: at width 320 cancel goes to 300 and OK to 280, or OK to 300
    // without cancel.
    int R = W;
    if (options & ZU_FORM_CANCEL) {
      zuMemIcon::DrawIcon(fb, port, 0, 0, zu_clamp_pos(L + R - 20), zu_clamp_pos(T + 1), 18, 18, ZU_MEMICON_CANCEL,
                          frontHeaderColor);
      R -= 20;
    }
    if (options & ZU_FORM_OK)
      zuMemIcon::DrawIcon(fb, port, 0, 0, zu_clamp_pos(L + R - 20), zu_clamp_pos(T + 1), 18, 18, ZU_MEMICON_OK,
                          frontHeaderColor);
  }
  return Hh;
}

int zuForm::ToScreen(zuFrameBuffer* fb) {
  UpdateCoordinates();
  zuViewPort port;
  if (!clippedPort(&port) || fb == nullptr) return 0;
  short L = zu_clamp_pos(x + correctionX), T = zu_clamp_pos(y + correctionY);
  unsigned short W = width, H = height;
  // Cuts the rectangle to the port, so only the visible part is sent to the screen.
  zuViewPort::Recalculate(&port, L, T, W, H);
  if (W == 0 || H == 0) return 0;
  return fb->ToScreen(static_cast<unsigned short>(L), static_cast<unsigned short>(T), W, H);
}

// ------------------------------------------------------------ child form

zuChildForm::zuChildForm(unsigned short x_, unsigned short y_, unsigned short w, unsigned short h, const char* text,
                         zuImage* img)
    : zuForm(text, img) {
  options |= ZU_FORM_FILLED | ZU_FORM_PARTIAL;
  // Drawing adds the correction to x and y, which the base constructor has set to 0.
  SetCorrection(static_cast<short>(x_), static_cast<short>(y_));
  width = w;
  height = h;
  zuChildForm::UpdateCoordinates();
}

zuChildForm::zuChildForm(unsigned short x_, unsigned short y_, unsigned short w, unsigned short h) : zuForm() {
  options |= ZU_FORM_FILLED | ZU_FORM_PARTIAL;
  SetCorrection(static_cast<short>(x_), static_cast<short>(y_));
  width = w;
  height = h;
  zuChildForm::UpdateCoordinates();
}

// Leaves the size alone: Draw calls this each time, and the base version would stretch the child
// form to the whole client area of the UI.
void zuChildForm::UpdateCoordinates() { updateClient(); }
