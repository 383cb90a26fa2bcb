// The on-screen keyboard: a strip of touch keys docked at the bottom (or the
// top) of the screen.  Its children are layouts of up to six rows of key
// codes in three variants (plain, caps, shift); a run of equal bytes is one
// key as many units wide.  Tapping a key gives the event an on-screen key
// code (or Backspace as a key code), or changes the keyboard itself.
#pragma once

#include "zuForm.h"

// Key codes with a meaning of their own.
enum : unsigned char {
  ZU_VK_HIDE = 1,
  ZU_VK_BACKSPACE = 8,
  ZU_VK_ENTER = 13,
  ZU_VK_CAPS = 16,
  ZU_VK_SHIFT = 17,
  ZU_VK_NEXT_LAYOUT = 18,
  ZU_VK_SPACE = 32,
};

// Keyboard options (its meaning of the form option word).
enum : unsigned short {
  ZU_VK_FILLED = 0x0001,  // keys are filled before their frame is drawn
  ZU_VK_TOP = 0x0002,     // docked at the top (set by Activate)
};

// Mode bits.
enum : unsigned short { ZU_VK_SHOWN = 0x0001, ZU_VK_CAPS_ON = 0x0002, ZU_VK_SHIFT_ON = 0x0004 };

class zuVirtualKeyboardItem : public zuObject {
 public:
  static constexpr unsigned short kRows = 6;

  zuVirtualKeyboardItem(unsigned short fontIndex, const char* name);
  ~zuVirtualKeyboardItem() override;

  const char* GetName() override { return name; }
  // Appends a row of copies; a null or empty string leaves that variant out.
  // Nothing happens with six rows or three null strings.
  void AddRow(const char* codes, const char* capsCodes, const char* shiftCodes);
  const char* GetCodes(unsigned short row) const { return row < kRows ? codes[row] : nullptr; }
  const char* GetCapsCodes(unsigned short row) const { return row < kRows ? capsCodes[row] : nullptr; }
  const char* GetShiftCodes(unsigned short row) const { return row < kRows ? shiftCodes[row] : nullptr; }
  unsigned short GetRowHeight(unsigned short) const { return rowHeight; }
  unsigned short GetHeight() const { return static_cast<unsigned short>(rowCount * rowHeight); }
  unsigned short GetRowCount() const { return rowCount; }
  unsigned short GetFontIndex() const { return fontIndex; }

 private:
  char* codes[kRows] = {};
  char* capsCodes[kRows] = {};
  char* shiftCodes[kRows] = {};
  char* name = nullptr;
  unsigned short rowHeight = 20;
  unsigned short rowCount = 0;
  unsigned short fontIndex;
};

class zuVirtualKeyboard : public zuForm {
 public:
  zuVirtualKeyboard();
  ~zuVirtualKeyboard() override;

  unsigned short GetType() override { return ZU_TYPE_VIRTUALKEYBOARD; }
  // The keyboard holds layouts, not widgets: both refuse with -1.
  int Add(zuViewObject* child) override;
  int Del(zuViewObject* child) override;
  void UpdateCoordinates() override;
  // Hides the keyboard: caps and shift off, layout 0, no touch point.
  void Reset() override;
  // -5 when there is nothing to draw; else the keys over a shaded strip.
  int Draw(zuFrameBuffer* fb) override;
  // 2 for a touch on the keyboard (the event is then handled), else 0.
  int HandleEvent(zuEvent* event) override;
  // Layouts are no widgets: nothing of the form's widget walks applies.
  int IsAnimate() override { return 0; }
  int IsSign() override { return 0; }
  int DrawWidgets(zuFrameBuffer*) override { return 0; }

  virtual void SetActiveColor(zuPixel front, zuPixel back);
  // Shows the keyboard for a widget, at the top when the widget's top edge
  // lies at or below the keyboard's top line.
  virtual void Activate(zuWidget* widget);
  virtual int IsActive() { return (modeFlags & ZU_VK_SHOWN) ? 1 : 0; }
  // Images of the keys 1, 8, 13, 16 and 17 (taken over); other codes leave
  // the image with the caller.
  virtual void SetImage(unsigned char code, zuImage* image);
  // Appends a layout (owned from then on): the chain's answer, -2 for null.
  virtual int AddItem(zuVirtualKeyboardItem* layout);
  virtual int DrawItem(zuFrameBuffer* fb, zuViewPort* port, zuVirtualKeyboardItem* layout);
  // The key under the touch point, acted on.
  virtual int GetEvent(zuEvent* event);

  unsigned short GetModeFlags() const { return modeFlags; }
  unsigned short GetLayoutIndex() const { return layoutIndex; }
  zuVirtualKeyboardItem* GetLayout();

 protected:
  // The row's codes in the current mode, its unit and its start; false when
  // the row has no keys or the keyboard is too narrow for them.
  bool rowGeometry(zuVirtualKeyboardItem* layout, unsigned short row, const char*& codes, int& unit,
                   int& start);
  zuImage** imageSlot(unsigned char code);

  zuPixel activeFrontColor;
  zuPixel activeBackColor;
  zuImage* shiftImage = nullptr;
  zuImage* capsImage = nullptr;
  zuImage* backspaceImage = nullptr;
  zuImage* enterImage = nullptr;
  zuImage* hideImage = nullptr;
  unsigned short modeFlags = 0;
  unsigned short layoutIndex = 0;
  short touchX = -1;
  short touchY = -1;
};
