// The base of the objects of the status line: texts, clocks, image lists and
// level indicators derive from it and draw themselves.
#pragma once

#include "zuViewObject.h"

class zuFrameBuffer;

class zuStatusObject : public zuViewObject {
 public:
  zuStatusObject(short x, short y, unsigned short width, unsigned short height);

  unsigned short GetType() override { return ZU_TYPE_STATUSOBJECT; }
  virtual int IsAnimate() { return 0; }
  // Draws the object; the classes of the objects say how.
  virtual int Draw(zuFrameBuffer* fb) = 0;
};
