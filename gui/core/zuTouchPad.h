// Touch screen through tslib: the current point in UI coordinates, signature
// points and the drag-and-coast step of scrolling widgets.
#pragma once

#include <stdint.h>

struct tsdev;

class zuTouchPad {
 public:
  static struct tsdev* dev;
  static unsigned short presence;
  static unsigned char state;
  static int32_t x;
  static int32_t y;
  static int32_t last;
  static int32_t corX;
  static int32_t corY;
  static unsigned char signMode;
  static unsigned short pointsCount;
  static unsigned short pointsX[64];
  static unsigned short pointsY[64];

  static void Init();
  static void Done();
  static int GetState(int* x, int* y);
  static void Flush();
  static void SetSignMode(unsigned char on);
};
