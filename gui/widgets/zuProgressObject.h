// A level indicator of the status line: a level from 0 to 100 per cent shown
// as the left part of a picture (or a bar), with mask, warning and addition
// pictures over it and an optional text.  The level is not stored: every
// drawing asks the user function for it.
#pragma once

#include <stdint.h>

#include <atomic>

#include "zuStatusObject.h"

// The level function: called with the indicator's address; answers the level
// in per cent in bits 0-7 and the state bits below.
typedef unsigned short (*zuLevelFunc)(intptr_t indicator);

enum : unsigned short {
  ZU_LEVEL_MASK = 0x00FF,
  ZU_LEVEL_WARNING = 0x1000,   // the warning picture is drawn
  ZU_LEVEL_ADDITION = 0x2000,  // the addition picture is drawn
};

class zuProgressObject : public zuStatusObject {
 public:
  zuProgressObject(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc);
  ~zuProgressObject() override;

  unsigned short GetType() override { return ZU_TYPE_PROGRESSOBJECT; }
  // The back image's answer, else the OR of the pictures' answers.
  int IsAnimate() override;
  // Level, mask, warning, addition, text; 0 without a user function.
  int DrawObject(zuFrameBuffer* fb, zuViewPort* port) override;
  // Each destroys the picture it held; the new one (may be null) is owned.
  virtual void SetImage(zuImage* image) { replace(levelImage, image); }
  virtual void SetMaskImage(zuImage* image) { replace(maskImage, image); }
  virtual void SetWarningImage(zuImage* image) { replace(warningImage, image); }
  virtual void SetAdditionImage(zuImage* image) { replace(additionImage, image); }
  virtual void SetAddColors(zuPixel mask, zuPixel warn, zuPixel add) {
    maskColor = mask;
    warnColor = warn;
    addColor = add;
  }
  virtual void SetMaskColor(zuPixel c) { maskColor = c; }
  virtual void SetWarnColor(zuPixel c) { warnColor = c; }
  virtual void SetAddColor(zuPixel c) { addColor = c; }
  virtual void SetTextColor(zuPixel c) { textColor = c; }
  // A step of 0 is ignored.
  virtual void SetStep(unsigned short s) {
    if (s != 0) step = s;
  }
  virtual void SetText(const char* text);
  // Null removes the function; any thread may call it.
  virtual void SetUserFunc(zuLevelFunc f) { userFunc.store(f, std::memory_order_release); }

  unsigned short GetStep() const { return step; }
  const char* GetText() const { return text; }
  zuPixel GetTextColor() const { return textColor; }

 protected:
  static void replace(zuImage*& slot, zuImage* image);

  zuImage* levelImage = nullptr;
  zuImage* maskImage = nullptr;
  zuImage* warningImage = nullptr;
  zuImage* additionImage = nullptr;
  char* text = nullptr;
  zuPixel maskColor;
  zuPixel warnColor;
  zuPixel addColor;
  zuPixel textColor;
  std::atomic<zuLevelFunc> userFunc;
  unsigned short step = 1;
};
