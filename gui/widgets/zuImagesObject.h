// A status object that shows one picture out of a list.
#pragma once

#include "zuStatusObject.h"

class zuChain;

class zuImagesObject : public zuStatusObject {
 public:
  zuImagesObject(short x, short y, unsigned short width, unsigned short height);
  ~zuImagesObject() override;

  unsigned short GetType() override { return ZU_TYPE_IMAGESOBJECT; }
  // The back image's answer, else the first animated frame's.
  int IsAnimate() override;
  // -4 without a frame buffer or without the current frame, else the
  // frame's drawing answer.
  int DrawObject(zuFrameBuffer* fb, zuViewPort* port) override;
  // The frame becomes owned: its position, -2 for a null image.
  virtual int Add(zuImage* image);
  // Not checked: a frame that does not exist draws nothing.
  virtual void SetCurrent(unsigned short index) { current = index; }

  unsigned short GetCurrent() const { return current; }

 protected:
  zuChain* frames;
  unsigned short current = 0;
};
