// Default colours that the constructors of the toolkit's classes take.
#pragma once

#include "zuTypes.h"

class zuColor {
 public:
  static zuPixel cUI[1];
  static zuPixel cStatusLine[13];
  static zuPixel cForm[40];
  static zuPixel cMenu[8];
  static zuPixel cVirtualKeyboard[4];

  // 0 for an unknown kind or an index past the table.
  static zuPixel GetColor(_ZU_TypeObject kind, unsigned short index);
  // 0, or -1 for an unknown kind or an index past the table.
  static int SetColor(_ZU_TypeObject kind, unsigned short index, zuPixel colour);
};
