// Frame buffer: locked surface memory, font slots and the drawing primitives.
#include "zuFrameBuffer.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "zuFontSlots.h"
#include "zuScreenChannel.h"
#include "zuUI.h"

// Draws into the locked memory of the UI window's surface and flips the result to the screen. Lock
// sets the pixel pointer and its bounds, and the primitives return -4 while that pointer is null.
// Fill, Shadow and Border clip to the view port, which also gives screen coordinates, and then to
// the locked area; Line tests each pixel against that area instead. A flip unlocks, shows and
// locks again, so a pixel address taken before it must not be used after it. The font slots are
// owned here: the first six start with built-in fonts, the rest stay null until SetFont.
zuFrameBuffer::zuFrameBuffer(unsigned short w, unsigned short h) : zuViewContainerObject(0, 0, w, h) {
  Lock();
  for (unsigned short i = 0; i < BUILTIN_FONTS; ++i) fonts[i] = zuFontSlot_NewBuiltin(static_cast<unsigned char>(i));
}

zuFrameBuffer::~zuFrameBuffer() {
  for (zuFont*& f : fonts) {
    if (f != nullptr) zuFontSlot_Delete(f);
    f = nullptr;
  }
  Unlock();
  // The container's destructor destroys the forms.
}

void zuFrameBuffer::Lock() {
  // A second Lock without an Unlock first gives back the old lock, since the surface may have
  // changed.
  if (pixels != nullptr && surface != nullptr) Unlock();
  surface = zuUI::GetSurface();
  if (surface == nullptr) return;
  // Reading is needed too: Shadow darkens what is there.
  void* address = nullptr;
  int p = 0;
  if (surface->Lock(surface, static_cast<DFBSurfaceLockFlags>(DSLF_READ | DSLF_WRITE), &address, &p) != DFB_OK)
    return;
  int sw = 0, sh = 0;
  surface->GetSize(surface, &sw, &sh);
  // Kept apart from pixels, so that Unlock releases the surface even when the pitch was too small
  // to draw with.
  lockAddress = address;
  pitch = static_cast<unsigned int>(p);
  if (address != nullptr && p >= 4) {
    pixels = static_cast<zuPixel*>(address);
    // Never write outside what both the surface and the container cover.
    lockWidth = sw < width ? sw : width;
    lockHeight = sh < height ? sh : height;
    // A row holds p / 4 pixels of 4 bytes: a pitch of 1280 limits lockWidth to 320. This keeps a
    // row from running into the next one.
    if (lockWidth > p / 4) lockWidth = p / 4;
  }
}

void zuFrameBuffer::Unlock() {
  if (surface != nullptr && lockAddress != nullptr) surface->Unlock(surface);
  lockAddress = nullptr;
  pixels = nullptr;
  lockWidth = lockHeight = 0;
}

// The slot keeps ownership: SetFont and DelFont delete the font, so the pointer is good only until
// the slot changes.
zuFont* zuFrameBuffer::GetFont(unsigned short slot) { return slot < FONT_SLOTS ? fonts[slot] : nullptr; }

int zuFrameBuffer::SetFont(unsigned short slot, const char* path) {
  if (path == nullptr || slot >= FONT_SLOTS) return -1;
  zuFont* f = zuFontSlot_NewFile(path);
  if (f == nullptr) return -5;
  if (zuFontSlot_CellWidth(f) == 0 || zuFontSlot_CellHeight(f) == 0) {
    zuFontSlot_Delete(f);
    return -5;
  }
  // The old font goes only after the new one has proved usable, so both failure returns above
  // leave the slot as it was.
  if (fonts[slot] != nullptr) zuFontSlot_Delete(fonts[slot]);
  fonts[slot] = f;
  return 0;
}

void zuFrameBuffer::DelFont(unsigned short slot) {
  if (slot >= FONT_SLOTS) return;
  if (fonts[slot] != nullptr) zuFontSlot_Delete(fonts[slot]);
  fonts[slot] = nullptr;
  if (slot < BUILTIN_FONTS) fonts[slot] = zuFontSlot_NewBuiltin(static_cast<unsigned char>(slot));
}

void zuFrameBuffer::UpdateClient() {
  int lineHeight = 0, atBottom = 0;
  short newY = 0;
  unsigned short newHeight = height;
  if (zuUI::GetStatusLineBand(lineHeight, atBottom)) {
    // A line at the top pushes the client area down by its height, one at the bottom only shortens
    // it: height 240 and a line of 20 give 220 rows from y 20 or from y 0.
    newY = atBottom ? 0 : zu_clamp_pos(lineHeight);
    newHeight = zu_clamp_size(height - lineHeight);
  }
  // Written only when it changes: other threads read the client size.
  if (clientY != newY) clientY = newY;
  if (clientHeight != newHeight) clientHeight = newHeight;
}

// Cuts the rectangle in place and returns false when nothing is left. The left and top come first,
// because the right and bottom tests need the moved origin: x0 -3 with w 10 becomes x0 0 with w 7.
// A rectangle wholly outside ends with a size of 0 or less.
bool zuFrameBuffer::clipToPixels(int& x0, int& y0, int& w, int& h) const {
  if (x0 < 0) {
    w += x0;
    x0 = 0;
  }
  if (y0 < 0) {
    h += y0;
    y0 = 0;
  }
  if (x0 + w > lockWidth) w = lockWidth - x0;
  if (y0 + h > lockHeight) h = lockHeight - y0;
  return w > 0 && h > 0;
}

// A null port is the whole screen of this frame buffer.
void zuFrameBuffer::clipPort(zuViewPort* port, short& x0, short& y0, unsigned short& w, unsigned short& h) {
  if (port != nullptr) {
    zuViewPort::Recalculate(port, x0, y0, w, h);
  } else {
    zuViewPort whole{0, 0, width, height, 0, 0};
    zuViewPort::Recalculate(&whole, x0, y0, w, h);
  }
}

int zuFrameBuffer::Fill(zuViewPort* port, short x0, short y0, unsigned short w0, unsigned short h0, zuPixel colour,
                        unsigned short) {
  if (pixels == nullptr) return -4;
  clipPort(port, x0, y0, w0, h0);
  int qx = x0, qy = y0, w = w0, h = h0;
  if (!clipToPixels(qx, qy, w, h)) return 0;
  // One row word by word, the others copied from it.
  zuPixel* first = PixelAddress(qx, qy);
  std::fill_n(first, w, colour);
  const size_t rowBytes = static_cast<size_t>(w) * sizeof(zuPixel);
  for (int row = 1; row < h; ++row) memcpy(PixelAddress(qx, qy + row), first, rowBytes);
  return 0;
}

int zuFrameBuffer::Shadow(zuViewPort* port, short x0, short y0, unsigned short w0, unsigned short h0) {
  if (pixels == nullptr) return -4;
  clipPort(port, x0, y0, w0, h0);
  int qx = x0, qy = y0, w = w0, h = h0;
  if (!clipToPixels(qx, qy, w, h)) return 0;
  for (int row = 0; row < h; ++row) {
    zuPixel* p = PixelAddress(qx, qy + row);
    // Halves each colour channel. The mask removes the bit that the shift moves into the channel
    // below and clears the top byte: 0xFF8040 becomes 0x7F4020.
    for (int i = 0; i < w; ++i) p[i] = (p[i] >> 1) & 0x7F7F7F;
  }
  return 0;
}

// Draws only the sides that clipping left in place, so a cut frame looks cut instead of closing at
// the port's edge. With no offset, x0 -5 and w0 20 clipped at 0 give cx 0 and cw 15: the left side
// is skipped (-5 is not 0), the right one is drawn (both end at 15).
int zuFrameBuffer::Border(zuViewPort* port, short x0, short y0, unsigned short w0, unsigned short h0,
                          zuPixel colour) {
  if (pixels == nullptr) return -4;
  int offX = port != nullptr ? port->offsetX : 0;
  int offY = port != nullptr ? port->offsetY : 0;
  short cx = x0, cy = y0;
  unsigned short cw = w0, ch = h0;
  clipPort(port, cx, cy, cw, ch);
  if (cw == 0 || ch == 0) return 0;
  auto hline = [&](int qx, int qy, int w) {
    int h = 1;
    if (!clipToPixels(qx, qy, w, h)) return;
    zuPixel* p = PixelAddress(qx, qy);
    for (int i = 0; i < w; ++i) p[i] = colour;
  };
  auto vline = [&](int qx, int qy, int h) {
    int w = 1;
    if (!clipToPixels(qx, qy, w, h)) return;
    for (int i = 0; i < h; ++i) *PixelAddress(qx, qy + i) = colour;
  };
  if (y0 + offY == cy) hline(cx, cy, cw);
  if (y0 + h0 + offY == cy + ch) hline(cx, cy + ch - 1, cw);
  if (x0 + offX == cx) vline(cx, cy, ch);
  if (x0 + w0 + offX == cx + cw) vline(cx + cw - 1, cy, ch);
  return 0;
}

int zuFrameBuffer::Line(zuViewPort* port, short x1s, short y1s, short x2s, short y2s, zuPixel colour,
                        unsigned short flags) {
  if (pixels == nullptr) return -4;
  zuViewPort whole{0, 0, width, height, 0, 0};
  zuViewPort* p = port != nullptr ? port : &whole;
  int px = p->x, py = p->y, pw = p->width, ph = p->height;
  zuViewPort::RecalculateLine(p, x1s, y1s, x2s, y2s);
  int x1 = x1s, y1 = y1s, x2 = x2s, y2 = y2s;
  bool dotted = (flags & 2) != 0;
  auto plot = [&](int qx, int qy) {
    if (qx < 0 || qy < 0 || qx >= lockWidth || qy >= lockHeight) return;
    // The parity comes from screen coordinates, not from the line's start, so neighbouring dotted
    // lines form a checkerboard.
    if (dotted && ((qx + qy) & 1) == 0) return;
    *PixelAddress(qx, qy) = colour;
  };
  if (y1 == y2) {
    if (x1 == x2) return 0;
    // Sorted so that the loop runs upwards. The larger end is left out: 10 to 14 plots 10, 11, 12
    // and 13, and equal ends plot nothing.
    int a = x1 < x2 ? x1 : x2, b = x1 < x2 ? x2 : x1;
    for (int qx = a; qx < b; ++qx) plot(qx, y1);
    // The second line lies outside what RecalculateLine clipped, so it needs its own test against
    // the port.
    if ((flags & 1) && y1 + 1 < py + ph)
      for (int qx = a; qx < b; ++qx) plot(qx, y1 + 1);
    return 0;
  }
  if (x1 == x2) {
    int a = y1 < y2 ? y1 : y2, b = y1 < y2 ? y2 : y1;
    for (int qy = a; qy < b; ++qy) plot(x1, qy);
    if ((flags & 1) && x1 + 1 < px + pw)
      for (int qy = a; qy < b; ++qy) plot(x1 + 1, qy);
    return 0;
  }
  auto inside = [&](int qx, int qy) { return qx >= px && qx < px + pw && qy >= py && qy < py + ph; };
  if (!inside(x1, y1) || !inside(x2, y2)) return 0;
  int dx = abs(x2 - x1), dy = abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  // Integer Bresenham with both ends drawn; flag 1 has no effect here. From (0,0) to (4,2) the
  // error starts at 2 and the plotted points are (0,0), (1,0), (2,1), (3,1), (4,2).
  int error = dx - dy;
  int qx = x1, qy = y1;
  for (;;) {
    plot(qx, qy);
    if (qx == x2 && qy == y2) break;
    int e2 = 2 * error;
    if (e2 > -dy) {
      error -= dy;
      qx += sx;
    }
    if (e2 < dx) {
      error += dx;
      qy += sy;
    }
  }
  return 0;
}

// The surface must be unlocked while it is flipped. Lock then asks the UI manager for the surface
// again, and -4 means that this new lock gave no pixel memory.
int zuFrameBuffer::flip(const DFBRegion* region) {
  IDirectFBSurface* s = surface;
  Unlock();
  if (s != nullptr) s->Flip(s, region, static_cast<DFBSurfaceFlipFlags>(0));
  Lock();
  zuScreenChannel::AfterFlip();
  return pixels != nullptr ? 0 : -4;
}

int zuFrameBuffer::ToScreen() {
  if (pixels == nullptr) return -4;
  return flip(nullptr);
}

int zuFrameBuffer::ToScreen(unsigned short y0, unsigned short h0) {
  if (pixels == nullptr || y0 >= height || y0 + h0 > height) return -4;
  if (h0 == 0) return 0;
  // Region corners are inclusive, hence the -1: y0 10 with h0 5 flips rows 10 to 14. A height of 0
  // has returned before this, as it would give a reversed region.
  DFBRegion region{0, y0, width - 1, y0 + h0 - 1};
  return flip(&region);
}

int zuFrameBuffer::ToScreen(unsigned short x0, unsigned short y0, unsigned short w0, unsigned short h0) {
  if (pixels == nullptr || y0 >= height || y0 + h0 > height || x0 >= width || x0 + w0 > width) return -4;
  if (w0 == 0 || h0 == 0) return 0;
  DFBRegion region{x0, y0, x0 + w0 - 1, y0 + h0 - 1};
  return flip(&region);
}
