// The text object of the status line.
#include "zuTextObject.h"

#include <stdlib.h>

#include "zuColor.h"
#include "zuText.h"

// Shows a private copy of a string in the front colour, leaving placement and drawing to the
// base's drawText. The frame buffer is tested before that call because drawText uses it untested.
zuTextObject::zuTextObject(short ox, short oy, unsigned short w, unsigned short h, const char* t)
    : zuStatusObject(ox, oy, w, h), text(zu_copyText(t)) {
  frontColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 1);
  backColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 2);
}

zuTextObject::~zuTextObject() { delete[] text; }

// Null is passed on and clears the text.
void zuTextObject::SetText(const char* t) { zu_replaceText(text, t); }

int zuTextObject::DrawObject(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  return drawText(fb, port, text, frontColor);
}
