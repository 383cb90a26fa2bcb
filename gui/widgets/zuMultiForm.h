// Several forms side by side, paged horizontally by swiping; after a swipe
// the view slides to a page boundary.  The pages are the children in order.
#pragma once

#include "zuForm.h"

class zuMultiForm : public zuForm {
 public:
  zuMultiForm();
  ~zuMultiForm() override = default;

  unsigned short GetType() override { return ZU_TYPE_MULTIFORM; }
  // The parent's client height, the pages' total width, no frame or header;
  // nothing without a parent or without pages.
  void UpdateCoordinates() override;
  // The pages reset and laid out side by side from offset 0.
  void Reset() override;
  int IsAnimate() override;
  int Draw(zuFrameBuffer* fb) override;
  int HandleEvent(zuEvent* event) override;
  // The slide step; 0 when max is 0 or less.
  virtual int CorrectMotion(short target, short max, unsigned short& offset, short& speed, unsigned short& counter);

  unsigned short GetPageOffset() const { return pageOffset; }
  short GetPageMax() const { return pageMax; }
  short GetPageSpeed() const { return pageSpeed; }

 protected:
  static zuForm* formOf(zuViewObject* child);

  short pageSpeed = 0;
  unsigned short pageCounter = 0;
  unsigned short pageOffset = 0;
  short pageMax = 0;
};
