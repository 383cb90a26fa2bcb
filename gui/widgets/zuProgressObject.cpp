// The general level indicator.
#include "zuProgressObject.h"

#include <stdlib.h>

#include "zuColor.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuText.h"

// Draws a level as the left part of a picture, or as a plain bar when there is none, and lays the
// other pictures and the text over it. DrawObject asks userFunc for the level and the state bits,
// which decide whether the warning and addition pictures appear. The object owns its four pictures
// and its text: the setters release what they replace and the destructor releases the rest.
zuProgressObject::zuProgressObject(short ox, short oy, unsigned short w, unsigned short h, zuLevelFunc f)
    : zuStatusObject(ox, oy, w, h),
      maskColor(zuColor::GetColor(ZU_TYPE_STATUSLINE, 7)),
      warnColor(zuColor::GetColor(ZU_TYPE_STATUSLINE, 8)),
      addColor(zuColor::GetColor(ZU_TYPE_STATUSLINE, 9)),
      textColor(zuColor::GetColor(ZU_TYPE_STATUSLINE, 10)),
      userFunc(f) {
  frontColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 5);
  backColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 6);
}

zuProgressObject::~zuProgressObject() {
  zuImage::Destroy(levelImage);
  zuImage::Destroy(maskImage);
  zuImage::Destroy(warningImage);
  zuImage::Destroy(additionImage);
  delete[] text;
}

void zuProgressObject::replace(zuImage*& slot, zuImage* image) {
  // Setting the picture already held must not destroy it.
  if (slot == image) return;
  zuImage::Destroy(slot);
  slot = image;
}

void zuProgressObject::SetText(const char* t) { zu_replaceText(text, t); }

int zuProgressObject::IsAnimate() {
  if (int a = zuStatusObject::IsAnimate()) return a;
  int a = 0;
  for (zuImage* i : {levelImage, maskImage, warningImage, additionImage})
    if (i != nullptr && i->IsAnimate()) a |= 1;
  return a;
}

int zuProgressObject::DrawObject(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  // Read once: another thread may remove the function at any moment.
  const zuLevelFunc f = userFunc.load(std::memory_order_acquire);
  if (f == nullptr) return 0;
  // The local copy is called even if SetUserFunc stores null meanwhile, so a function must stay
  // callable for a while after its removal.
  const unsigned short v = f(reinterpret_cast<intptr_t>(this));
  const int p = v & ZU_LEVEL_MASK;
  int r = 0;
  if (p != 0) {
    if (levelImage != nullptr) {
      const int iw = levelImage->GetWidth();
      // The level is a share of the narrower of picture and widget, cut down to whole steps: 50
      // per cent of 40 is 20, which a step of 3 reduces to 18. The step must not be 0, as it is a
      // divisor.
      const int L = p * (iw < width ? iw : width) / 100;
      r = drawPlaced(fb, port, levelImage, frontColor, L - L % step, height);
    } else {
      const int L = p * width / 100;
      r = fb->Fill(port, x, y, zu_clamp_size(L - L % step), height, frontColor);
    }
  }
  // The order decides what covers what, and r keeps the answer of the last picture drawn.
  if (maskImage != nullptr) r = drawPlaced(fb, port, maskImage, maskColor, width, height);
  if ((v & ZU_LEVEL_WARNING) && warningImage != nullptr)
    r = drawPlaced(fb, port, warningImage, warnColor, width, height);
  if ((v & ZU_LEVEL_ADDITION) && additionImage != nullptr)
    r = drawPlaced(fb, port, additionImage, addColor, width, height);
  if (text != nullptr) return drawText(fb, port, text, textColor);
  return r;
}
