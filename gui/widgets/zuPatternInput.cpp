// Pattern inputs.
#include "zuPatternInput.h"

#include <string.h>

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuKeyScheme.h"
#include "zuText.h"
#include "zuTick.h"

// Lays a text value over a pattern in which each '#' is a place for one character. The number of
// places gives maxLen, both at construction and when SetPattern brings a pattern with places. The
// editing methods move cursor through the value, getPatternCurPos turns cursor into an index in
// the pattern, and DrawItem walks the pattern line by line, taking characters from the value
// wherever it meets a place. The pattern is an owned copy.
zuPatternInput::zuPatternInput(short x_, short y_, unsigned short w, unsigned short h, unsigned short opts,
                               const char* p)
    : zuInput(x_, y_, w, h, calcLen(p), opts), pattern(zu_copyText(p)) {
  patternPassiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 14);
  patternPassiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, 15);
  patternActiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 16);
  patternActiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, 17);
}

zuPatternInput::~zuPatternInput() { delete[] pattern; }

unsigned short zuPatternInput::calcLen(const char* text) {
  unsigned n = 0;
  if (text != nullptr)
    for (const char* c = text; *c; ++c) n += *c == '#';
  // Capped so that maxLen + 1, the number of bytes initValue clears, still fits in 16 bits.
  return static_cast<unsigned short>(n < 0xFFFE ? n : 0xFFFE);
}

unsigned short zuPatternInput::calcLines(const char* text) {
  if (text == nullptr) return 0;
  unsigned n = 1;
  for (const char* c = text; *c; ++c) n += *c == '\n';
  return static_cast<unsigned short>(n < 0xFFFF ? n : 0xFFFF);
}

// For two places, a carriage return, a line feed and one more place, the call from position 0
// returns 2 and leaves position at 4. The call from 4 returns 1 and stops on the ending zero.
unsigned short zuPatternInput::calcLineLen(const char* text, unsigned short& position) {
  if (text == nullptr || text[position] == 0) return 0;
  unsigned short n = 0;
  while (text[position] != 0 && text[position] != '\n') {
    if (text[position] != '\r') ++n;
    ++position;
  }
  if (text[position] == '\n') ++position;
  return n;
}

unsigned short zuPatternInput::getPatternCurPos() {
  if (pattern == nullptr || maxLen == 0) return 0;
  // In a full value cursor equals maxLen, one past the last place, so the last place is taken
  // instead. For the pattern "+7 ##-#" the places are at 3, 4 and 6, and cursor 2 or 3 gives 6.
  const unsigned place = cursor >= maxLen ? maxLen - 1u : cursor;
  unsigned k = 0;
  for (unsigned i = 0; pattern[i]; ++i)
    if (pattern[i] == '#' && k++ == place) return static_cast<unsigned short>(i);
  return 0;
}

void zuPatternInput::SetPattern(const char* p) {
  // Copied before the old pattern is deleted, so the caller may pass the pointer that GetPattern
  // returned.
  char* copy = zu_copyText(p);
  delete[] pattern;
  pattern = copy;
  if (pattern != nullptr && calcLen(pattern) != 0) zuInput::SetMaxLen(calcLen(pattern));
}

void zuPatternInput::SetMaxLen(unsigned short n) {
  // A longer value would have characters without a place to be drawn in.
  if (n == 0 || n > calcLen(pattern)) return;
  zuInput::SetMaxLen(n);
}

void zuPatternInput::SetPatternActiveColor(unsigned long front, unsigned long back) {
  patternActiveFrontColor = static_cast<zuPixel>(front);
  patternActiveBackColor = static_cast<zuPixel>(back);
}

void zuPatternInput::SetPatternPassiveColor(unsigned long front, unsigned long back) {
  patternPassiveFrontColor = static_cast<zuPixel>(front);
  patternPassiveBackColor = static_cast<zuPixel>(back);
}

void zuPatternInput::initValue() {
  hexShift = 0;
  cursor = 0;
  // The value buffer must hold maxLen + 1 bytes, the last one for the ending zero.
  if (value != nullptr) memset(value, 0, maxLen + 1u);
}

unsigned char zuPatternInput::addToValue(unsigned char ch) {
  if (value == nullptr || cursor > maxLen) return 0;
  // When the input is full the last place is written again, except with ZU_INPUT_OVERWRITE, where
  // the character is refused with 0.
  if (cursor == maxLen) {
    if (options & ZU_INPUT_OVERWRITE) return 0;
    --cursor;
  }
  value[cursor] = static_cast<char>(ch);
  // Numeric input moves on at once. Otherwise the cursor stays, since further taps may still
  // change the character, and endKeyScheme moves it on.
  if (numeric()) ++cursor;
  return ch;
}

void zuPatternInput::delFromValue() {
  if (value == nullptr || cursor == 0) return;
  --cursor;
  value[cursor] = 0;
}

void zuPatternInput::endKeyScheme() {
  if (value != nullptr && pendingKey != 0) {
    if (!numeric() && cursor < maxLen) ++cursor;
    // Cleared so that a second call does not move the cursor again.
    pendingKey = 0;
  }
  pressTime = 0;
}

int zuPatternInput::DrawItem(zuFrameBuffer* fb, zuViewPort*) {
  if (fb == nullptr || value == nullptr || pattern == nullptr || pattern[0] == 0) return 0;
  zuFont* font = fb->GetFont(fontIndex);
  if (font == nullptr || font->width == 0 || font->height == 0) return 0;
  const int fw = font->width, fh = font->height;
  const int nl = calcLines(pattern);
  const int cp = getPatternCurPos();
  zuViewPort vp;
  if (!textPort(&vp)) return 0;
  const unsigned char jv = justifyV(), jh = justifyH();
  // With height 40 and two lines of 16, centring starts the first line at (40 - 32) / 2 = 4. Text
  // taller than the widget gets a negative start when centred or set to the end.
  int ly = jv == ZU_ALIGN_CENTRE ? (height - nl * fh) / 2 : jv == ZU_ALIGN_START ? 0 : height - nl * fh;
  const bool active = IsActive() != 0;
  const zuPixel widgetColour = active ? activeFrontColor : passiveFrontColor;
  const bool ip = GetType() == ZU_TYPE_IPINPUT;
  // Counts places over all lines, because value runs on across line feeds.
  unsigned k = 0;
  int lx = 0;
  unsigned short pos = 0;
  while (pattern[pos] != 0 || pos == 0) {
    const unsigned short ls = pos;
    const int ll = calcLineLen(pattern, pos);
    if (jh == ZU_ALIGN_CENTRE) lx = (width - 4 - fw * ll) / 2;
    else if (jh == ZU_ALIGN_END) lx = width - 4 - fw * ll;
    const bool cursorHere = cp >= ls && cp < ls + ll;
    if (cursorHere) {
      // Scrolls the line so that the cursor's place stays in view. With fw = 8 and width = 44 the
      // text area is 40 wide; for a cursor at t = 64, lx becomes 40 - 72 = -32, which puts the
      // place at 32, the last full column.
      const int t = fw * (cp - ls);
      if (t + lx < 0) lx = -t;
      else if (t + lx > width - 4 - fw) lx = width - 4 - fw * (cp - ls + 1);
    }
    int j = 0;
    for (unsigned short i = ls; j < ll; ++i) {
      char c = pattern[i];
      // A carriage return takes no column, so j stays put; the loop ends by columns drawn, not by
      // bytes read.
      if (c == '\r') continue;
      const short cx = zu_clamp_pos(x + 2 + lx + fw * j);
      const short cy = zu_clamp_pos(y + ly);
      zuPixel colour = widgetColour;
      if (c == '#') {
        if (k < cursor) {
          c = value[k];
          // Hidden characters are replaced, but the digit typed last in a numeric input stays
          // readable for less than ZU_INPUT_TAP_MS after its key press.
          if ((options & ZU_INPUT_HIDDEN) &&
              !(numeric() && k == cursor - 1u && pendingKey != 0 && pressTime != 0 && zu_now_ms() - pressTime < ZU_INPUT_TAP_MS))
            c = hideSymbol;
        } else if (ip) {
          // An IP input shows its stored characters at and after the cursor too.
          c = value[k];
        } else if (k == cursor && !numeric() && pendingKey != 0) {
          // The character still being chosen by repeated taps is shown before the cursor moves
          // past it.
          c = zuKeyScheme::getKeySymbol(keySchemeIndex, pendingKey, tapCount);
        } else {
          c = fillSymbol;
        }
        // A place holding zero has nothing to draw, so it gets the fill symbol.
        if (c == 0) c = fillSymbol;
        colour = active ? patternActiveFrontColor : patternPassiveFrontColor;
        if (!(options & ZU_INPUT_NO_PLACE_FILL))
          fb->Fill(&vp, cx, cy, zu_clamp_size(fw), zu_clamp_size(fh), active ? patternActiveBackColor : patternPassiveBackColor);
        ++k;
      }
      font->DrawString(fb, &vp, &c, 1, 0, 0, cx, cy, zu_clamp_size(fw), zu_clamp_size(fh), colour);
      ++j;
    }
    if (active && cursorHere) {
      const int ux = x + 3 + lx + fw * (cp - ls);
      const int uy = y + ly + cursorLineShift + fh - 1;
      fb->Line(&vp, zu_clamp_pos(ux), zu_clamp_pos(uy), zu_clamp_pos(ux + fw - 2), zu_clamp_pos(uy), activeFrontColor, 0);
    }
    zuViewPort whole;
    SetViewPort(&whole);
    if (parent != nullptr) parent->GetViewPort(&whole);
    if (lx < 0)
      fb->Line(&whole, zu_clamp_pos(x + 1), zu_clamp_pos(y + ly), zu_clamp_pos(x + 1), zu_clamp_pos(y + ly + fh), widgetColour, 0);
    // The text area is width - 4 pixels, so this is true once at least one pixel of the line lies
    // beyond it. The vertical strokes on either side tell that the line goes on there.
    if (fw * ll + lx >= width - 3)
      fb->Line(&whole, zu_clamp_pos(x + width - 2), zu_clamp_pos(y + ly), zu_clamp_pos(x + width - 2),
               zu_clamp_pos(y + ly + fh), widgetColour, 0);
    ly += fh;
    if (pattern[pos] == 0) break;
  }
  return 0;
}
