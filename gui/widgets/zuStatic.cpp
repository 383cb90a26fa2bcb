// The label widget.
#include "zuStatic.h"

#include "zuColor.h"
#include "zuText.h"

// Builds and draws a label that owns a private copy of its text. Drawing goes through
// zu_drawLabel, in the active front colour while the widget is selected and in the passive one
// otherwise.
zuStatic::zuStatic(short x_, short y_, unsigned short w, unsigned short h, const char* t, zuImage* img)
    : zuWidget(x_, y_, w, h) {
  SetTransparency(1);
  passiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 4);
  passiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, 5);
  fontIndex = 1;
  image = img;
  text = zu_copyText(t);
}

zuStatic::~zuStatic() { delete[] text; }

void zuStatic::SetText(const char* t) {
  // Null is filtered here because zu_replaceText would free the held text and leave the slot null.
  if (t != nullptr) zu_replaceText(text, t);
}

void zuStatic::SetImage(zuImage* img) { replaceImage(image, img); }

int zuStatic::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  return zu_drawLabel(fb, port, fontIndex, text, image, x, y, width, height, justifyH(), justifyV(),
                      IsSelect() ? activeFrontColor : passiveFrontColor);
}
