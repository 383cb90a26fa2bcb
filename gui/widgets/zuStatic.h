// A label: one line of text, an image, or both, laid out by the widget's
// justification.
#pragma once

#include "zuWidget.h"

class zuStatic : public zuWidget {
 public:
  zuStatic(short x, short y, unsigned short width, unsigned short height, const char* text, zuImage* image);
  ~zuStatic() override;

  unsigned short GetType() override { return ZU_TYPE_STATIC; }
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  // Null changes nothing; any other text is copied.
  virtual void SetText(const char* text);
  virtual const char* GetText() { return text; }
  // Takes the image over; the held one is destroyed.
  virtual void SetImage(zuImage* image);

 protected:
  char* text = nullptr;
};
