// A text input laid out by a pattern: every '#' is one place for one
// character, other characters are drawn as they stand and a line feed starts
// a new line.  Places have their own colours and show a fill symbol while
// empty; each line scrolls sideways to keep the cursor's place in view.
#pragma once

#include "zuInput.h"

class zuPatternInput : public zuInput {
 public:
  zuPatternInput(short x, short y, unsigned short width, unsigned short height, unsigned short options,
                 const char* pattern);
  ~zuPatternInput() override;

  unsigned short GetType() override { return ZU_TYPE_PATTERNINPUT; }
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  void initValue() override;
  unsigned char addToValue(unsigned char ch) override;
  void delFromValue() override;
  void endKeyScheme() override;
  // Accepted when not 0 and not above the pattern's places.
  void SetMaxLen(unsigned short n) override;

  // Null leaves no pattern (maxLen kept); a pattern with places sets maxLen
  // to their number and clears the value.
  virtual void SetPattern(const char* pattern);
  virtual void SetPatternActiveColor(unsigned long front, unsigned long back);
  virtual void SetPatternPassiveColor(unsigned long front, unsigned long back);
  virtual void SetFillSymbol(char c) { fillSymbol = c; }

  // Places ('#') of a text; 0 for null or empty.
  static unsigned short calcLen(const char* text);
  // 1 + line feeds; 0 for null.
  static unsigned short calcLines(const char* text);
  // Characters of the line from position (carriage returns not counted);
  // position moves past its line feed.
  static unsigned short calcLineLen(const char* text, unsigned short& position);
  // Index in the pattern of the cursor's place.
  unsigned short getPatternCurPos();

  const char* GetPattern() const { return pattern; }
  char GetFillSymbol() const { return fillSymbol; }

 protected:
  char fillSymbol = ' ';
  char* pattern = nullptr;
  zuPixel patternPassiveFrontColor;
  zuPixel patternPassiveBackColor;
  zuPixel patternActiveFrontColor;
  zuPixel patternActiveBackColor;
};
