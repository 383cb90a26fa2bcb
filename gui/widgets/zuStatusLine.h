// The status line: a strip of the screen's width at the top (or the bottom)
// that shows named status objects next to every form.  The UI manager holds
// at most one, draws it when it composes the screen and refreshes it on its
// own.
#pragma once

#include "zuStatusObject.h"
#include "zuViewContainerObject.h"

class zuFrameBuffer;

// Status-line options.
enum : unsigned short {
  ZU_STATUS_BOTTOM = 0x0001,  // the strip lies at the bottom of the screen
  ZU_STATUS_FILLED = 0x0002,  // Draw fills the strip with its colour first
  ZU_STATUS_HIDDEN = 0x0004,  // neither drawn nor refreshed
};

class zuStatusLine : public zuViewContainerObject {
 public:
  zuStatusLine(unsigned short height, unsigned short options);

  unsigned short GetType() override { return ZU_TYPE_STATUSLINE; }
  virtual unsigned short SetOption(unsigned short bits);
  virtual unsigned short ClearOption(unsigned short bits);
  // 1 when every given bit is set; 0 for an empty mask.
  virtual int IsOption(unsigned short bits);
  // The first non-zero answer of the objects.
  virtual int IsAnimate();
  virtual void SetColor(zuPixel colour) { color = colour; }
  // Every object's Draw in list order; the first negative answer stops it.
  virtual int DrawObjects(zuFrameBuffer* fb);
  virtual int Draw(zuFrameBuffer* fb);

  unsigned short GetOptions() const { return options; }
  zuPixel GetColor() const { return color; }

 protected:
  // The child as a status object (null for anything else).
  static zuStatusObject* objectOf(zuViewObject* child);

  zuPixel color;
  unsigned short options;
};
