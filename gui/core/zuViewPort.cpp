// Clip rectangles and the clipping of rectangles and lines to them.
#include "zuUI.h"
#include "zuViewPort.h"

// Moves rectangles and lines from object coordinates onto the screen and cuts them to a clip port.
// Each public clipping call first resolves its port through port_or_main, where null stands for
// the whole screen, then adds the port's offset, clips in int and clamps the results back into the
// caller's 16-bit variables.
void zuViewPort::GetMainViewPort(short& x, short& y, unsigned short& width, unsigned short& height,
                                 short& offsetX, short& offsetY) {
  x = 0;
  y = 0;
  width = zu_clamp_size(zuUI::GetWidth());
  height = zu_clamp_size(zuUI::GetHeight());
  offsetX = 0;
  offsetY = 0;
}

// Null counts as existing because the clipping calls read it as the whole screen.
int zuViewPort::IsExist(zuViewPort* port) {
  if (port == nullptr) return 1;
  return port->width != 0 && port->height != 0 ? 1 : 0;
}

static zuViewPort port_or_main(zuViewPort* port) {
  if (port != nullptr) return *port;
  zuViewPort p;
  zuViewPort::GetMainViewPort(p.x, p.y, p.width, p.height, p.offsetX, p.offsetY);
  return p;
}

// Clips one axis: position pos (already moved), size len, source corner src.
// Computed in int so that nothing wraps; the result lies inside the port.
static void clip_axis(int& pos, int& len, int& src, int pstart, int psize) {
  int pend = pstart + psize;
  if (pos < pend && pstart < pos + len) {
    // Position -5, length 20 and source 0 against a port from 0 to 9 become position 0, length 15
    // and source 5; the far side then cuts the length to 10.
    if (pos < pstart) {
      len -= pstart - pos;
      src += pstart - pos;
      pos = pstart;
    }
    if (pos + len > pend) len = pend - pos;
  } else {
    len = 0;
  }
}

void zuViewPort::Recalculate(zuViewPort* port, unsigned short& srcX, unsigned short& srcY, short& x,
                             short& y, unsigned short& w, unsigned short& h) {
  zuViewPort p = port_or_main(port);
  if (p.width == 0 || p.height == 0) {
    // Only the sizes are zeroed; position and source corner stay unmoved, so callers must test the
    // size first.
    w = h = 0;
    return;
  }
  int px = x + p.offsetX, py = y + p.offsetY, pw = w, ph = h, sx = srcX, sy = srcY;
  clip_axis(px, pw, sx, p.x, p.width);
  clip_axis(py, ph, sy, p.y, p.height);
  x = zu_clamp_pos(px);
  y = zu_clamp_pos(py);
  w = zu_clamp_size(pw);
  h = zu_clamp_size(ph);
  srcX = zu_clamp_size(sx);
  srcY = zu_clamp_size(sy);
}

void zuViewPort::Recalculate(zuViewPort* port, short& x, short& y, unsigned short& w, unsigned short& h) {
  unsigned short sx = 0, sy = 0;
  Recalculate(port, sx, sy, x, y, w, h);
}

void zuViewPort::RecalculateLine(zuViewPort* port, short& x1, short& y1, short& x2, short& y2) {
  zuViewPort p = port_or_main(port);
  int ax = x1 + p.offsetX, bx = x2 + p.offsetX, ay = y1 + p.offsetY, by = y2 + p.offsetY;
  auto clip_ends = [](int& a, int& b, int start, int size) {
    int end = start + size;
    if (a < start) a = start;
    if (b < start) b = start;
    // Line ends are inclusive, so the last valid one is end - 1: -10 to 300 in a port of 240 rows
    // from 0 becomes 0 to 239.
    if (a >= end) a = end - 1;
    if (b >= end) b = end - 1;
  };
  if (ax == bx) {
    int top = p.y, bottom = p.y + p.height;
    if (ax < p.x || ax >= p.x + p.width || (ay < top && by < top) || (ay >= bottom && by >= bottom) ||
        p.height == 0) {
      // A line with no visible part collapses to a single point.
      ay = by;
    } else {
      clip_ends(ay, by, top, p.height);
    }
  } else if (ay == by) {
    int left = p.x, right = p.x + p.width;
    if (ay < p.y || ay >= p.y + p.height || (ax < left && bx < left) || (ax >= right && bx >= right) ||
        p.width == 0) {
      ax = bx;
    } else {
      clip_ends(ax, bx, left, p.width);
    }
  }
  x1 = zu_clamp_pos(ax);
  x2 = zu_clamp_pos(bx);
  y1 = zu_clamp_pos(ay);
  y2 = zu_clamp_pos(by);
}
