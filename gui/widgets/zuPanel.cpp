// The sliding panel.
#include "zuPanel.h"

#include "zuFrameBuffer.h"
#include "zuSlide.h"
#include "zuUI.h"

// Docks a form to one edge of its parent and slides it between a hidden and an open position. The
// position is the form's correction on the sliding axis, and whether the panel is hidden or open
// is found by comparing it with the two computed ends, not by a flag. startHide and startOpen only
// set target, direction and counter; the movement itself is made by CorrectMotion, which
// HandleEvent calls at most once per event.
zuPanel::zuPanel(short px, short py, unsigned short w, unsigned short h, unsigned short opts) : zuForm() {
  x = px;
  y = py;
  width = w;
  height = h;
  options = opts;
  updateClient();
}

void zuPanel::UpdateCoordinates() {
  if (horizontal())
    x = 0;
  else
    y = 0;
  updateClient();
}

// A left panel 100 wide hides at 5 - 100 = -95, so its last 5 columns stay in view; a right one in
// a client area 320 wide hides at 315. Without a parent zuUI's client size is used.
int zuPanel::hiddenPosition() {
  const int cw = parent != nullptr ? parent->GetClientWidth() : zuUI::GetClientWidth();
  const int ch = parent != nullptr ? parent->GetClientHeight() : zuUI::GetClientHeight();
  switch (options & ZU_PANEL_EDGE) {
    case ZU_PANEL_LEFT: return ZU_PANEL_STRIP - width;
    case ZU_PANEL_RIGHT: return cw - ZU_PANEL_STRIP;
    case ZU_PANEL_TOP: return ZU_PANEL_STRIP - height;
    default: return ch - ZU_PANEL_STRIP;
  }
}

int zuPanel::openPosition() {
  const int cw = parent != nullptr ? parent->GetClientWidth() : zuUI::GetClientWidth();
  const int ch = parent != nullptr ? parent->GetClientHeight() : zuUI::GetClientHeight();
  switch (options & ZU_PANEL_EDGE) {
    case ZU_PANEL_RIGHT: return cw - width;
    case ZU_PANEL_BOTTOM: return ch - height;
    default: return 0;
  }
}

int zuPanel::IsHide() { return GetPosition() == hiddenPosition() ? 1 : 0; }
int zuPanel::IsOpen() { return GetPosition() == openPosition() ? 1 : 0; }

void zuPanel::startHide() {
  const unsigned short edge = options & ZU_PANEL_EDGE;
  slideTarget = zu_clamp_pos(hiddenPosition());
  // Left and top panels hide towards smaller coordinates, right and bottom ones towards larger;
  // startOpen uses the opposite signs.
  slideSpeed = (edge == ZU_PANEL_LEFT || edge == ZU_PANEL_TOP) ? -1 : 1;
  slideCounter = 0;
}

void zuPanel::startOpen() {
  const unsigned short edge = options & ZU_PANEL_EDGE;
  slideTarget = zu_clamp_pos(openPosition());
  slideSpeed = (edge == ZU_PANEL_LEFT || edge == ZU_PANEL_TOP) ? 1 : -1;
  slideCounter = 0;
}

void zuPanel::Reset() {
  slideSpeed = 0;
  slideCounter = 0;
  command = 0;
  SetCorrection(0, 0);
  zuForm::Reset();
  const short hidden = zu_clamp_pos(hiddenPosition());
  if (horizontal())
    SetCorrection(hidden, 0);
  else
    SetCorrection(0, hidden);
  slideTarget = zu_clamp_pos(openPosition());
  // Speed 0 means standing still, the state in which HandleEvent lets a touch start a slide.
  slideSpeed = 0;
}

int zuPanel::CorrectMotion(short target, short& position, short& speed, unsigned short& counter) {
  return zu_slideStep(target, position, speed, counter);
}

bool zuPanel::touchInZone(zuEvent* e) {
  if (e->phase < ZU_PHASE_PRESS || e->phase > ZU_PHASE_RELEASE || parent == nullptr) return false;
  short px = zu_clamp_pos(e->x), py = zu_clamp_pos(e->y);
  if (!parent->ConvertPoint(px, py)) return false;
  const int cw = parent->GetClientWidth(), ch = parent->GetClientHeight();
  // A touch counts only beside the panel itself: with y = 40 and height = 100 that is rows 40 to
  // 139.
  const bool alongY = py >= y && py < y + height;
  const bool alongX = px >= x && px < x + width;
  switch (options & ZU_PANEL_EDGE) {
    case ZU_PANEL_LEFT: return px >= 0 && px <= ZU_PANEL_ZONE && alongY;
    case ZU_PANEL_RIGHT: return px >= cw - ZU_PANEL_ZONE && px <= cw && alongY;
    case ZU_PANEL_TOP: return py >= 0 && py <= ZU_PANEL_ZONE && alongX;
    default: return py >= ch - ZU_PANEL_ZONE && py <= ch && alongX;
  }
}

int zuPanel::HandleEvent(zuEvent* event) {
  if (event == nullptr) return 0;
  const unsigned char k = event->keyCode;
  // A waiting Hide or Open request is taken with whatever event comes next. If both key codes are
  // the same, the key toggles: it hides a visible panel and, as the first test then fails, opens a
  // hidden one.
  if (command == 1 || (!IsHide() && k != 0 && k == hideCode))
    startHide();
  else if (command == 2 || (k != 0 && k == openCode))
    startOpen();
  command = 0;
  if (k != 0 && (k == hideCode || k == openCode)) event->handled = 1;
  // A reference, so CorrectMotion moves the form's correction directly.
  short& position = horizontal() ? correctionX : correctionY;
  if (IsHide()) {
    // Touches are ignored during a slide; otherwise the later phases of one touch could turn the
    // panel back at once.
    if (slideSpeed == 0 && touchInZone(event)) startOpen();
    return CorrectMotion(slideTarget, position, slideSpeed, slideCounter);
  }
  const int a = zuForm::HandleEvent(event);
  if (slideSpeed == 0 && touchInZone(event)) startHide();
  // A nonzero answer from the form is returned first, and the slide step waits for a later event.
  return a != 0 ? a : CorrectMotion(slideTarget, position, slideSpeed, slideCounter);
}

int zuPanel::Draw(zuFrameBuffer* fb) {
  zuViewPort port;
  if (!clippedPort(&port) || fb == nullptr) return 0;
  drawFrame(fb, &port);
  const int h = DrawHeader(fb, &port);
  if (IsHide()) return h;
  return DrawWidgets(fb);
}
