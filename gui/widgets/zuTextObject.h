// A status object that shows one line of text placed by its justify value.
#pragma once

#include "zuStatusObject.h"

class zuTextObject : public zuStatusObject {
 public:
  zuTextObject(short x, short y, unsigned short width, unsigned short height, const char* text);
  ~zuTextObject() override;

  unsigned short GetType() override { return ZU_TYPE_TEXTOBJECT; }
  // -4 without a frame buffer, -13 for an empty font slot, else 0.
  int DrawObject(zuFrameBuffer* fb, zuViewPort* port) override;
  // Keeps a private copy (null for none).
  virtual void SetText(const char* text);

  const char* GetText() const { return text; }

 protected:
  char* text = nullptr;
};
