// The base of every control on a form: the state word (selection, focus,
// visibility, transparency, border, scroll bars, justification), passive and
// active colours, an item image and two background images, font and
// key-scheme indexes, a drag state per axis, and the drawing frame
// (background, contents, scroll bars, border, hint).
#pragma once

#include <stdint.h>

#include "zuEvent.h"
#include "zuViewObject.h"

class zuFrameBuffer;
class zuImage;

// Bits of the state word.
enum : unsigned short {
  ZU_WIDGET_SELECTABLE = 0x0001,
  ZU_WIDGET_SELECTED = 0x0002,
  ZU_WIDGET_FOCUSABLE = 0x0004,
  ZU_WIDGET_FOCUSED = 0x0008,
  ZU_WIDGET_TRANSPARENT = 0x0010,
  ZU_WIDGET_BORDER = 0x0020,
  ZU_WIDGET_ACTIVE_TRANSPARENT = 0x0040,  // while active the transparent bit reads inverted
  ZU_WIDGET_ACTIVE_BORDER = 0x0080,       // while active the border bit reads inverted
  ZU_WIDGET_SCROLL_Y = 0x0100,
  ZU_WIDGET_SCROLL_X = 0x0200,
  ZU_WIDGET_HIDDEN = 0x0800,
  ZU_WIDGET_JUSTIFY_LEFT = 0x1000,
  ZU_WIDGET_JUSTIFY_RIGHT = 0x2000,
  ZU_WIDGET_JUSTIFY_H = 0x3000,
  ZU_WIDGET_JUSTIFY_TOP = 0x4000,
  ZU_WIDGET_JUSTIFY_BOTTOM = 0x8000,
  ZU_WIDGET_JUSTIFY_V = 0xC000,
};

// The 4-bit justify value: bits 0-1 horizontal, bits 2-3 vertical; 3 in
// either field is not a value.
enum : unsigned char {
  ZU_JUSTIFY_CENTRE = 0x0,
  ZU_JUSTIFY_LEFT = 0x1,
  ZU_JUSTIFY_RIGHT = 0x2,
  ZU_JUSTIFY_TOP = 0x4,
  ZU_JUSTIFY_BOTTOM = 0x8,
};
// Field values of the justification (after shifting down).
enum : unsigned char { ZU_ALIGN_CENTRE = 0, ZU_ALIGN_START = 1, ZU_ALIGN_END = 2 };

class zuWidget : public zuViewObject {
 public:
  zuWidget();
  zuWidget(short x, short y, unsigned short width, unsigned short height);
  ~zuWidget() override;

  unsigned short GetType() override { return ZU_TYPE_WIDGET; }

  virtual int GetString(char* buffer, unsigned short size);
  virtual void Reset();
  virtual int Select();
  virtual int UnSelect();
  virtual int IsSelect();
  virtual int IsSelectable();
  virtual int Focus();
  virtual int UnFocus();
  virtual int IsFocusable();
  virtual int IsActive();
  virtual int IsAnimate();
  virtual void SetTransparency(unsigned char on);
  virtual void SetActiveTransparency(unsigned char on);
  virtual int IsTransparency();
  virtual void SetVisible(unsigned char on);
  virtual int IsVisible();
  virtual void SetBorder(unsigned char on);
  virtual void SetActiveBorder(unsigned char on);
  virtual int IsBorder();
  virtual int GetScrollBarYWidth();
  virtual int GetScrollBarXHeight();
  virtual void SetJustify(unsigned char justify);
  virtual int32_t GetDeltaX(unsigned char rest);
  virtual int32_t GetDeltaY(unsigned char rest);
  virtual int IsUseVirtualKeyboard() { return 0; }
  virtual void SetActiveColor(zuPixel front, zuPixel back);
  virtual void SetPassiveColor(zuPixel front, zuPixel back);
  virtual zuPixel GetFrontColor();
  virtual zuPixel GetBackColor();
  virtual zuPixel GetActiveFrontColor() { return activeFrontColor; }
  virtual zuPixel GetActiveBackColor() { return activeBackColor; }
  // Takes the image over and destroys the one held (null allowed).
  virtual void SetActiveBackImage(zuImage* image);
  virtual void SetPassiveBackImage(zuImage* image);
  virtual void SetFont(unsigned short index) { fontIndex = index; }
  virtual unsigned short GetFontIndex() { return fontIndex; }
  virtual void SetKeyScheme(unsigned short index) { keySchemeIndex = index; }
  virtual unsigned short GetKeySchemeIndex() { return keySchemeIndex; }
  // The drawing frame; -4 without frame buffer, 0 when hidden.
  virtual int Draw(zuFrameBuffer* fb);
  virtual int DrawBack(zuFrameBuffer* fb, zuViewPort* port);
  virtual int DrawItem(zuFrameBuffer* fb, zuViewPort* port);
  virtual int DrawHint(zuFrameBuffer* fb, zuViewPort* port);
  // Answers of the event results: 0 go on, 2 redraw, 3 take the focus, ...
  virtual int HandleEvent(zuEvent* event);

  // Read-only views for the form, the loader and tests.
  unsigned short GetFlags() const { return flags; }
  zuPixel GetPassiveFrontColor() const { return passiveFrontColor; }
  zuPixel GetPassiveBackColor() const { return passiveBackColor; }
  zuImage* GetItemImage() const { return image; }
  // Horizontal and vertical justification fields (0 centre, 1 left/top,
  // 2 right/bottom).
  unsigned char justifyH() const { return static_cast<unsigned char>((flags >> 12) & 3); }
  unsigned char justifyV() const { return static_cast<unsigned char>((flags >> 14) & 3); }

 protected:
  // Opens the on-screen keyboard (the UI manager's, else the parent form's)
  // over this widget when the widget uses one and it is not open yet; true
  // when it opened.
  bool openVirtualKeyboard();
  // Passive front and back, active front and back colours from four
  // consecutive entries of the form colour table, from `first` on.
  void setFormColors(unsigned short first);
  // Takes the focus from the form: the event is marked handled, answer 3.
  int takeFocus(zuEvent* e) {
    e->handled = 1;
    return ZU_RESULT_FOCUS;
  }
  // The end of a touch that chose nothing: without a drag the idle step of
  // the vertical drag state (its answer taken when r is 0); after a drag
  // the focus for a widget not active yet; else r.
  int settleTouch(zuEvent* e, bool moved, int r);
  void setFlag(unsigned short bits, unsigned char on) {
    flags = static_cast<unsigned short>(on ? flags | bits : flags & ~bits);
  }
  // Replaces an owned image, destroying the old one.
  static void replaceImage(zuImage*& slot, zuImage* image);
  // The widget's rectangle clipped by its containers; 0 when nothing of it
  // is visible.
  int clippedPort(zuViewPort* port);

  unsigned short flags = 0;
  unsigned short fontIndex = 0;
  unsigned short keySchemeIndex = 0;
  zuPixel passiveFrontColor = 0x00FFFFFF;
  zuPixel passiveBackColor = 0x00000000;
  zuPixel activeFrontColor = 0x00FFFFFF;
  zuPixel activeBackColor = 0x00000000;
  zuImage* image = nullptr;
  zuImage* passiveBackImage = nullptr;
  zuImage* activeBackImage = nullptr;
  // Drag state per axis: the step, count, pos and limit of
  // zuTouchPad::CorrectMotion.  Offsets and limits are 32-bit, so lists of
  // thousands of rows scroll to their end.
  short stepX = 0;
  unsigned short stepCountX = 0;
  int32_t deltaX = 0;
  int32_t deltaLimitX = 0;
  short stepY = 0;
  unsigned short stepCountY = 0;
  int32_t deltaY = 0;
  int32_t deltaLimitY = 0;
};
