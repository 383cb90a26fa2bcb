// The status line container.
#include "zuStatusLine.h"

#include "zuColor.h"
#include "zuFrameBuffer.h"
#include "zuUI.h"

// Keeps the option bits of a strip as wide as the screen and draws its child objects. Draw fills
// the strip if asked, then hands over to DrawObjects. Both child walks go through objectOf, so a
// child that is no status object is skipped.
zuStatusLine::zuStatusLine(unsigned short h, unsigned short opts)
    : zuViewContainerObject(0, 0, zu_clamp_size(zuUI::GetWidth()), h),
      color(zuColor::GetColor(ZU_TYPE_STATUSLINE, 0)),
      options(opts) {
  // On a screen 240 high, a bottom strip of 20 gets clientY 220.
  clientY = (opts & ZU_STATUS_BOTTOM) ? zu_clamp_pos(zuUI::GetHeight() - h) : 0;
}

unsigned short zuStatusLine::SetOption(unsigned short bits) {
  return options = static_cast<unsigned short>(options | bits);
}
unsigned short zuStatusLine::ClearOption(unsigned short bits) {
  return options = static_cast<unsigned short>(options & ~bits);
}
// Without the zero test an empty mask would match, as options & 0 equals 0.
int zuStatusLine::IsOption(unsigned short bits) { return bits != 0 && (options & bits) == bits ? 1 : 0; }

zuStatusObject* zuStatusLine::objectOf(zuViewObject* child) { return dynamic_cast<zuStatusObject*>(child); }

int zuStatusLine::IsAnimate() {
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuStatusObject* o = objectOf(c);
    if (o == nullptr) continue;
    if (int a = o->IsAnimate()) return a;
  }
  return 0;
}

int zuStatusLine::DrawObjects(zuFrameBuffer* fb) {
  int r = 0;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuStatusObject* o = objectOf(c);
    if (o == nullptr) continue;
    r = o->Draw(fb);
    if (r < 0) return r;
  }
  // On success this is the answer of the last object drawn.
  return r;
}

int zuStatusLine::Draw(zuFrameBuffer* fb) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  if (options & ZU_STATUS_FILLED) fb->Fill(nullptr, clientX, clientY, width, height, color);
  return DrawObjects(fb);
}
