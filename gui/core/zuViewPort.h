// Clip rectangle in screen coordinates plus the offset that moves a position
// of the object that filled the port onto the screen.
#pragma once

#include "zuTypes.h"

struct zuViewPort {
  short x = 0;
  short y = 0;
  unsigned short width = 0;
  unsigned short height = 0;
  short offsetX = 0;
  short offsetY = 0;

  // The whole screen of the UI manager (all zero before it exists).
  static void GetMainViewPort(short& x, short& y, unsigned short& width, unsigned short& height,
                              short& offsetX, short& offsetY);
  // 1 for a null port or a port with area, 0 for an empty one.
  static int IsExist(zuViewPort* port);
  // Moves a rectangle onto the screen and clips it to the port (null: the
  // whole screen).  A width or height of 0 means nothing is visible.
  static void Recalculate(zuViewPort* port, short& x, short& y, unsigned short& w, unsigned short& h);
  // The same, and moves the source corner by what was cut on the left and top.
  static void Recalculate(zuViewPort* port, unsigned short& srcX, unsigned short& srcY, short& x,
                          short& y, unsigned short& w, unsigned short& h);
  // Moves a line onto the screen; clips horizontal and vertical lines.
  static void RecalculateLine(zuViewPort* port, short& x1, short& y1, short& x2, short& y2);
};

// Clamps an int into the 16-bit ranges used by positions and sizes.
inline short zu_clamp_pos(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : static_cast<short>(v); }
inline unsigned short zu_clamp_size(int v) {
  return v < 0 ? 0 : v > 65535 ? 65535 : static_cast<unsigned short>(v);
}
