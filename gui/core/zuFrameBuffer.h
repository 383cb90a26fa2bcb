// The screen: root container of the forms, owner of the font slots and of the
// locked pixel memory of the UI window's surface, and the drawing primitives.
#pragma once

#include <directfb.h>

#include "zuViewContainerObject.h"

class zuFont;

class zuFrameBuffer : public zuViewContainerObject {
 public:
  static constexpr unsigned short FONT_SLOTS = 12;
  static constexpr unsigned short BUILTIN_FONTS = 6;

  zuFrameBuffer(unsigned short width, unsigned short height);
  ~zuFrameBuffer() override;

  unsigned short GetType() override { return ZU_TYPE_FRAMEBUFFER; }

  // Takes the UI manager's surface and locks it for drawing.
  void Lock();
  void Unlock();

  zuFont* GetFont(unsigned short slot);
  // 0, -1 for a null path or a bad slot, -5 for an unusable font file (the
  // slot keeps its font).
  int SetFont(unsigned short slot, const char* path);
  // Empties a slot; a built-in slot (0..5) gets a fresh built-in font.
  void DelFont(unsigned short slot);
  // Recomputes the client rectangle from the status line.
  void UpdateClient();

  // Primitives; coordinates are those of the object that filled the port,
  // a null port is the whole screen.  -4 without pixel memory, else 0.
  int Fill(zuViewPort* port, short x, short y, unsigned short w, unsigned short h, zuPixel colour,
           unsigned short unused = 0);
  int Border(zuViewPort* port, short x, short y, unsigned short w, unsigned short h, zuPixel colour);
  int Shadow(zuViewPort* port, short x, short y, unsigned short w, unsigned short h);
  // flags: 1 a second line beside it, 2 dotted.
  int Line(zuViewPort* port, short x1, short y1, short x2, short y2, zuPixel colour,
           unsigned short flags = 0);

  // Flip the whole surface, a full-width band, or one rectangle.
  int ToScreen();
  int ToScreen(unsigned short y, unsigned short h);
  int ToScreen(unsigned short x, unsigned short y, unsigned short w, unsigned short h);

  // Pixel memory for images and fonts: null when not locked.  The pitch is in
  // bytes; PixelWidth/PixelHeight bound what may be written.
  zuPixel* GetPixels() const { return pixels; }
  unsigned int GetPitch() const { return pitch; }
  unsigned int GetStride() const { return pitch / 4; }
  int PixelWidth() const { return pixels != nullptr ? lockWidth : 0; }
  int PixelHeight() const { return pixels != nullptr ? lockHeight : 0; }
  zuPixel* PixelAddress(int px, int py) const { return pixels + static_cast<size_t>(py) * (pitch / 4) + px; }
  IDirectFBSurface* GetSurface() const { return surface; }

 private:
  int flip(const DFBRegion* region);
  // Clips a screen rectangle to the pixel memory.
  bool clipToPixels(int& x, int& y, int& w, int& h) const;
  void clipPort(zuViewPort* port, short& x, short& y, unsigned short& w, unsigned short& h);

  void* lockAddress = nullptr;
  unsigned int pitch = 0;
  zuPixel* pixels = nullptr;
  zuFont* fonts[FONT_SLOTS] = {};
  IDirectFBSurface* surface = nullptr;
  int lockWidth = 0;
  int lockHeight = 0;
};
