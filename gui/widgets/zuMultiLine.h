// Multi-line text: a text shown over several lines inside the widget,
// scrolled by keys and by dragging (vertically, and sideways without
// wrapping), optionally editable with multi-tap or the on-screen keyboard.
// Wrap modes: 0 lines end at line feeds, 1 word wrap, 2 a cut every
// lineChars characters.
#pragma once

#include <stdint.h>

#include "zuWidget.h"

// The high byte of the constructor's mode.
enum : unsigned char {
  ZU_MULTILINE_EDIT = 0x01,
  ZU_MULTILINE_HINT = 0x02,
};

enum : unsigned char { ZU_WRAP_NONE = 0, ZU_WRAP_WORDS = 1, ZU_WRAP_CUT = 2 };

class zuMultiLine : public zuWidget {
 public:
  // mode: low byte the wrap mode, high byte the options.
  zuMultiLine(short x, short y, unsigned short width, unsigned short height, unsigned short mode,
              const char* text);
  ~zuMultiLine() override;

  unsigned short GetType() override { return ZU_TYPE_MULTILINE; }
  void Reset() override;
  int IsUseVirtualKeyboard() override { return (options & ZU_MULTILINE_EDIT) ? 1 : 0; }
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  int DrawHint(zuFrameBuffer* fb, zuViewPort* port) override;
  int HandleEvent(zuEvent* event) override;

  virtual void SetCursorLineShift(short shift) { cursorLineShift = shift; }
  // Longest text typing accepts; 0 no limit.
  virtual void SetMaxLen(unsigned long n) { maxLen = static_cast<uint32_t>(n); }
  // Shows the end of the text.
  virtual void AdjustToLastLine();
  virtual const char* GetValue() { return value; }
  virtual void SetValue(const char* text);
  virtual void AddValue(const char* text);

  // Where the line after the one at start begins (0 none); count is the
  // characters of this line.
  uint32_t getLine(uint32_t total, uint32_t start, uint32_t& count);
  void calculateProperties();
  uint32_t getCursor(uint32_t& line, uint32_t& column);
  uint32_t setCursor(uint32_t line, uint32_t column);
  int getCorrectionCursor(uint32_t line);
  unsigned char addChar(unsigned char c);
  int delChar();
  void endLastPress();

  // Read-only views.
  uint32_t GetLineCount() const { return lineCount; }
  uint32_t GetLineChars() const { return lineChars; }
  uint32_t GetCursor() const { return cursor; }
  uint32_t GetBufferSize() const { return bufferSize; }
  unsigned char GetPendingKey() const { return pendingKey; }
  unsigned char GetWrapMode() const { return wrapMode; }
  int32_t GetScrollX() const { return deltaX; }
  int32_t GetScrollY() const { return deltaY; }
  int32_t GetScrollLimitX() const { return deltaLimitX; }
  int32_t GetScrollLimitY() const { return deltaLimitY; }

 protected:
  bool editable() const { return (options & ZU_MULTILINE_EDIT) != 0; }
  uint32_t length() const;
  int viewW();
  int viewH();
  // Characters per line of the wrap modes: never 0, so every line holds at
  // least one character.
  uint32_t perLine() const { return lineChars != 0 ? lineChars : 1; }
  // Line (from 0) and start of the line that holds the cursor; moves a
  // cursor standing on characters cut away at a line end to the next line.
  bool findCursorLine(uint32_t& line, uint32_t& start, uint32_t& count);
  // Makes room for `more` bytes after the text and its terminator.
  bool reserve(uint32_t more);
  int shift(uint32_t count);
  bool withinTap() const;

  char* value = nullptr;
  uint32_t bufferSize = 0;
  uint32_t maxLen = 0;
  uint32_t lineCount = 0;  // 32-bit: long texts have more than 65535 lines
  uint32_t lineChars = 0;
  uint32_t cursor = 0;
  short cursorLineShift = 0;
  unsigned char wrapMode;
  unsigned char options;
  unsigned char pendingKey = 0;
  unsigned char tapCount = 0;
  uint64_t pressTime = 0;  // ms of the toolkit clock
};
