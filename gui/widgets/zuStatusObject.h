// The base of the objects of the status line: texts, clocks, image lists and
// level indicators derive from it.  An object has a rectangle relative to the
// status line's client area, a flag word, a font slot, two colours and an
// owned back image drawn centred behind its content.
#pragma once

#include "zuViewObject.h"

class zuFrameBuffer;
class zuImage;

// Status object flags.
enum : unsigned short {
  ZU_SO_TRANSPARENT = 0x0001,  // no background fill
  ZU_SO_BORDER = 0x0002,       // a border in the front colour
  ZU_SO_HIDDEN = 0x0004,       // neither drawn nor counted
  ZU_SO_JUSTIFY_SHIFT = 12,    // bits 12-15: the justify value
};

class zuStatusObject : public zuViewObject {
 public:
  zuStatusObject(short x, short y, unsigned short width, unsigned short height);
  ~zuStatusObject() override;

  unsigned short GetType() override { return ZU_TYPE_STATUSOBJECT; }
  virtual void SetColor(zuPixel front, zuPixel back) {
    frontColor = front;
    backColor = back;
  }
  virtual zuPixel GetFrontColor() { return frontColor; }
  virtual zuPixel GetBackColor() { return backColor; }
  virtual void SetTransparency(unsigned char on) { setFlag(ZU_SO_TRANSPARENT, on != 0); }
  virtual void SetBorder(unsigned char on) { setFlag(ZU_SO_BORDER, on != 0); }
  virtual void SetVisible(unsigned char on) { setFlag(ZU_SO_HIDDEN, on == 0); }
  virtual int IsTransparency() { return (flags & ZU_SO_TRANSPARENT) ? 1 : 0; }
  virtual int IsBorder() { return flags & ZU_SO_BORDER; }
  virtual int IsVisible() { return (flags & ZU_SO_HIDDEN) ? 0 : 1; }
  // The back image's answer, 0 without one.
  virtual int IsAnimate();
  // Ignored when both horizontal or both vertical bits are set.
  virtual void SetJustify(unsigned char justify);
  // Destroys the old back image; the new one (may be null) becomes owned.
  virtual void SetBackImage(zuImage* image);
  virtual void SetFont(unsigned short slot) { fontIndex = slot; }
  virtual unsigned short GetFontIndex() { return fontIndex; }
  // Background, back image, content, border: -4 without a frame buffer, 0
  // for a hidden or clipped-away object, else the content's answer.
  virtual int Draw(zuFrameBuffer* fb);
  // Draws the content inside the prepared port.
  virtual int DrawObject(zuFrameBuffer* fb, zuViewPort* port) = 0;

  unsigned short GetFlags() const { return flags; }
  unsigned char GetJustify() const { return static_cast<unsigned char>(flags >> ZU_SO_JUSTIFY_SHIFT); }

 protected:
  // Placement of content of cw x ch by the justify value: the source skip
  // (sx, sy) and the target point (tx, ty) in the object's coordinates.
  void place(int cw, int ch, unsigned short& sx, unsigned short& sy, short& tx, short& ty);
  // Draws an image placed by the justify value into a box of bw x bh.
  int drawPlaced(zuFrameBuffer* fb, zuViewPort* port, zuImage* image, zuPixel colour, int bw, int bh);
  // Draws a text placed by the justify value in a colour: -13 for an empty
  // font slot, 0 otherwise (also for an empty text).
  int drawText(zuFrameBuffer* fb, zuViewPort* port, const char* text, zuPixel colour);
  void setFlag(unsigned short bit, bool on) {
    flags = static_cast<unsigned short>(on ? flags | bit : flags & ~bit);
  }

  unsigned short flags = ZU_SO_TRANSPARENT;
  unsigned short fontIndex = 0;
  zuPixel frontColor = 0;
  zuPixel backColor = 0;
  zuImage* backImage = nullptr;
};
