// The paged multi-form.
#include "zuMultiForm.h"

#include "zuSlide.h"
#include "zuTouchPad.h"

// Lays child forms side by side as pages and scrolls the strip by moving this form's X correction.
// Reset places the pages and works out pageMax from their total width. HandleEvent offers an event
// to the pages in view, then turns a swipe or a running slide into pageOffset and sets the X
// correction to minus that offset. Until Reset has run pageMax is 0, and the slide step does
// nothing.
zuMultiForm::zuMultiForm() : zuForm() {}

zuForm* zuMultiForm::formOf(zuViewObject* child) { return dynamic_cast<zuForm*>(child); }

void zuMultiForm::UpdateCoordinates() {
  if (parent == nullptr || GetCount() == 0) return;
  x = 0;
  y = 0;
  height = zu_clamp_size(parent->GetClientHeight());
  clientX = 0;
  clientY = 0;
  clientWidth = width;
  clientHeight = height;
}

void zuMultiForm::Reset() {
  SetCorrection(0, correctionY);
  width = 0;
  pageSpeed = 0;
  pageCounter = 0;
  pageOffset = 0;
  pageMax = 0;
  int total = 0;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuForm* f = formOf(c);
    if (f == nullptr) continue;
    f->Reset();
    // A page's X correction is the total width of the pages before it: three pages of 240 get 0,
    // 240 and 480, and in a parent 240 wide pageMax becomes 720 - 240 = 480.
    f->SetCorrection(zu_clamp_pos(total), 0);
    total += f->GetWidth();
  }
  width = zu_clamp_size(total);
  // Needs the new width, which it copies to clientWidth.
  UpdateCoordinates();
  if (parent != nullptr) pageMax = zu_clamp_pos(total - parent->GetWidth());
}

int zuMultiForm::IsAnimate() {
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c))
    if (zuForm* f = formOf(c))
      if (int a = f->IsAnimate()) return a;
  return 0;
}

int zuMultiForm::Draw(zuFrameBuffer* fb) {
  UpdateCoordinates();
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c))
    if (zuForm* f = formOf(c)) {
      const int r = f->Draw(fb);
      if (r < 0) return r;
    }
  return 0;
}

int zuMultiForm::CorrectMotion(short target, short max, unsigned short& offset, short& speed,
                               unsigned short& counter) {
  if (max <= 0) return 0;
  return zu_slideStep(target, offset, speed, counter);
}

int zuMultiForm::HandleEvent(zuEvent* event) {
  if (event == nullptr) return 0;
  // r stays -1 when no page is offered the event, and the slide's result then does not replace it.
  int r = -1, target = 0;
  const int X = correctionX;
  int left = 0;
  bool first = true;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuForm* f = formOf(c);
    if (f == nullptr) continue;
    const int w = f->GetWidth(), L = left;
    left += w;
    if (L + X >= w) break;        // this page and the ones after it are off to the right
    if (L + w + X <= 0) continue; // off to the left
    if (first) {
      // A slide aims at an edge of the leftmost page in view: with pages of 240 at offset 100, a
      // positive speed aims at 240 and a negative one at 0.
      target = pageSpeed > 0 ? L + w : pageSpeed < 0 ? L : 0;
      first = false;
    }
    r = f->HandleEvent(event);
    if (r != 0) break;  // the remaining pages get nothing once one answered
  }
  // An event that a page handled neither swipes nor advances the slide.
  if (event->handled) return r;
  if (event->phase >= ZU_PHASE_PRESS && event->phase <= ZU_PHASE_RELEASE && parent != nullptr) {
    short px = zu_clamp_pos(event->x), py = zu_clamp_pos(event->y);
    const unsigned char dir = event->flags & 0x1F;
    if (parent->ConvertPoint(px, py) && zuViewObject::IsInside(px, py) && (dir == ZU_TOUCH_LEFT || dir == ZU_TOUCH_RIGHT)) {
      zuTouchPad::CorrectMotion(static_cast<short>(dir == ZU_TOUCH_LEFT ? 1 : -1), pageMax, pageOffset, pageSpeed,
                                pageCounter);
      event->handled = 1;
      SetCorrection(zu_clamp_pos(-pageOffset), correctionY);
      return ZU_RESULT_REDRAW;
    }
  }
  const int s = CorrectMotion(zu_clamp_pos(target), pageMax, pageOffset, pageSpeed, pageCounter);
  if (r == 0) r = s;
  SetCorrection(zu_clamp_pos(-pageOffset), correctionY);
  return r;
}
