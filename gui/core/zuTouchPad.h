// The touch screen through tslib: one current point in UI coordinates, a
// short release reported once, up to 64 points per read for signatures, and
// the drag-and-coast step of the scrolling widgets.
#pragma once

#include <stdint.h>

struct tsdev;

class zuTouchPad {
 public:
  static constexpr int kMaxPoints = 64;
  static constexpr uint64_t kReleaseMs = 399;  // a release this soon after a reading poll is a tap
  static constexpr uint64_t kIdleMs = 400;     // no samples this long: the point is forgotten

  static void Init();
  static void Done();
  // 1 with a point (written through the non-null pointers), else 0.
  static int GetState(int* x, int* y);
  static void Flush();
  static void SetSignMode(unsigned char mode);
  static int GetPoint(unsigned short n, unsigned short* x, unsigned short* y);
  // One scrolling step; 2 when the caller must redraw, else 0.
  static int CorrectMotion(short dir, short limit, unsigned short& pos, short& step,
                           unsigned short& count);
  // The same on 32-bit offsets and limits (long lists: thousands of rows).
  static int CorrectMotion(short dir, int32_t limit, int32_t& pos, short& step, unsigned short& count);

  static tsdev* dev;
  static uint16_t presence;
  static uint8_t state;
  static int32_t x;
  static int32_t y;
  static uint64_t last;  // ms of the clock at the end of the last poll that read samples
  static int32_t corX;
  static int32_t corY;
  static uint8_t signMode;
  static uint16_t pointsCount;
  static uint16_t pointsX[kMaxPoints];
  static uint16_t pointsY[kMaxPoints];
};
