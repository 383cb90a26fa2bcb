// A text object with a time format.  The clock draws only its background,
// back image and border: neither the text nor the format is shown.
#pragma once

#include "zuTextObject.h"

class zuClock : public zuTextObject {
 public:
  zuClock(short x, short y, unsigned short width, unsigned short height, unsigned short font);
  ~zuClock() override;

  unsigned short GetType() override { return ZU_TYPE_CLOCK; }
  // -4 without a port, else 0; draws nothing.
  int DrawObject(zuFrameBuffer* fb, zuViewPort* port) override;
  // A null or empty format leaves none.
  virtual void SetFormat(const char* format);

  const char* GetFormat() const { return format; }

 protected:
  char* format = nullptr;
};
