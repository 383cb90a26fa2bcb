// The one-line editor: a text of at most maxLen characters (CP1251), typed
// by multi-tap on the keypad or on the on-screen keyboard (text mode), or
// digits entered directly (numeric mode: sign, fixed decimal places, entry
// from the right, hexadecimal digits, hidden PIN entry).  Draws the text with
// a cursor underline, the decimal point, scroll marks and, above itself, the
// hint line of the pending multi-tap key.
#pragma once

#include <stdint.h>

#include "zuWidget.h"

// Option word of an input.
enum : unsigned short {
  ZU_INPUT_NUMERIC = 0x0001,
  ZU_INPUT_HEX = 0x0002,
  ZU_INPUT_HINT = 0x0004,
  ZU_INPUT_RIGHT = 0x0008,
  ZU_INPUT_HIDDEN = 0x0010,
  ZU_INPUT_BLINK = 0x0020,
  ZU_INPUT_NO_PLACE_FILL = 0x0040,
  ZU_INPUT_LEADING_ZEROS = 0x0080,
  ZU_INPUT_SIGNED = 0x0100,
  ZU_INPUT_OVERWRITE = 0x0200,
  ZU_INPUT_MAY_BE_EMPTY = 0x0400,
  ZU_INPUT_REPLACE = 0x0800,
};

// A multi-tap entry stays open this long after its last press.
constexpr uint32_t ZU_INPUT_TAP_MS = 800;

// User steps; the handle is the widget's address (the handle of the flat
// functions), pointer wide.
typedef unsigned char (*zuInputAddFunc)(intptr_t handle, unsigned char ch);
typedef void (*zuInputExchangeFunc)(intptr_t handle, unsigned char ch);
typedef void (*zuInputDeleteFunc)(intptr_t handle);
typedef void (*zuInputEndFunc)(intptr_t handle);

class zuInput : public zuWidget {
 public:
  zuInput(short x, short y, unsigned short width, unsigned short height, unsigned short maxLen,
          unsigned short options);
  ~zuInput() override;

  unsigned short GetType() override { return ZU_TYPE_INPUT; }
  void Reset() override;
  int IsAnimate() override;
  int IsUseVirtualKeyboard() override;
  void SetFont(unsigned short index) override;
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  int DrawHint(zuFrameBuffer* fb, zuViewPort* port) override;
  int HandleEvent(zuEvent* event) override;

  virtual void initValue();
  // The character added, 0 when refused.
  virtual unsigned char addToValue(unsigned char ch);
  virtual void exchInValue(unsigned char ch);
  virtual void delFromValue();
  virtual void endKeyScheme();
  virtual void changeSign();
  virtual void initControlCodes() {}
  virtual void SetFonts(unsigned short font, unsigned short ext);
  virtual void SetCursorLineShift(short shift) { cursorLineShift = shift; }
  // 0 is ignored; otherwise the buffer is replaced and the value is lost.
  virtual void SetMaxLen(unsigned short n);
  virtual unsigned short GetRadix() { return radix; }
  // Numeric inputs with r below maxLen take r; anything else sets 0.
  virtual void SetRadix(unsigned short r);
  virtual const char* GetValue();
  virtual void SetValue(const char* text);
  virtual unsigned short GetCurPos() { return cursor; }
  virtual void SetCurPos(unsigned short pos) { cursor = pos; }
  virtual unsigned short GetMaxLen() { return maxLen; }
  virtual void SetHideSymbol(char c) { hideSymbol = c; }
  virtual char GetHideSymbol() { return hideSymbol; }
  // 0 is ignored.
  virtual void SetMinusSymbol(char c);
  virtual char GetMinusSymbol() { return minusSymbol; }
  // Taken over (null allowed); the held mark is destroyed.
  virtual void SetDotMark(zuImage* mark);
  virtual void SetControlCodes(unsigned char point, unsigned char hex, unsigned char sign, unsigned char next);
  // Null restores the built-in step.
  virtual void SetUserFunc(zuInputAddFunc add, zuInputExchangeFunc exchange, zuInputDeleteFunc del,
                           zuInputEndFunc end);

  // Read-only views.
  unsigned short GetOptions() const { return options; }
  unsigned char GetPendingKey() const { return pendingKey; }
  unsigned char GetHexShift() const { return hexShift; }
  unsigned short GetExtFont() const { return extFont; }

 protected:
  // The port the text is drawn in: the widget less 2 pixels at each side,
  // clipped by its containers; 0 when nothing of it is visible.
  int textPort(zuViewPort* vp);
  bool numeric() const { return (options & ZU_INPUT_NUMERIC) != 0; }
  bool emptyOnClear() const { return (options & (ZU_INPUT_HIDDEN | ZU_INPUT_LEADING_ZEROS | ZU_INPUT_MAY_BE_EMPTY)) != 0; }
  bool emptyOnRead() const {
    return (options & (ZU_INPUT_HEX | ZU_INPUT_HIDDEN | ZU_INPUT_LEADING_ZEROS | ZU_INPUT_MAY_BE_EMPTY)) != 0;
  }
  unsigned short length() const;
  // Index of the first digit (after a minus symbol).
  unsigned short firstDigit() const;
  // Opens a one-character gap at index at (the NUL moves too).
  void openGap(unsigned short at);
  void removeAt(unsigned short at);
  bool withinTap() const;
  void tapNext();
  intptr_t handle() { return reinterpret_cast<intptr_t>(this); }

  unsigned short options;
  unsigned short maxLen;
  unsigned short radix = 0;
  unsigned short extFont = 1;
  unsigned short cursor = 0;
  short cursorLineShift = 0;
  unsigned char hexShift = 0;
  unsigned char fresh = 0;
  unsigned char pendingKey = 0;
  unsigned char tapCount = 0;
  uint64_t pressTime = 0;  // ms of the toolkit clock; 0 none
  char hideSymbol = '*';
  char minusSymbol = '-';
  unsigned char hexCode = 0;
  unsigned char pointCode = 0;
  unsigned char signCode = 0;
  unsigned char nextCode = 0;
  char* value = nullptr;  // maxLen + 2 bytes (subclasses may hold more)
  unsigned valueSize = 0;  // bytes allocated for value
  zuImage* dotMark = nullptr;
  zuInputAddFunc userAdd = nullptr;
  zuInputExchangeFunc userExchange = nullptr;
  zuInputDeleteFunc userDelete = nullptr;
  zuInputEndFunc userEnd = nullptr;
};
