// The one-line editor.
#include "zuInput.h"

#include <string.h>

#include "zuFont.h"
#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuKeyScheme.h"
#include "zuMemIcon.h"
#include "zuTick.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {

// Edits one line of text in a buffer and draws it with a cursor. HandleEvent turns touches and
// keys into calls of addToValue, delFromValue, changeSign and tapNext. A number is kept without
// its decimal point: the last radix characters are the fraction, so 1.25 is "125" with radix 2,
// and DrawItem adds the point. A letter typed by repeated taps stays open while pendingKey is set;
// endKeyScheme closes it and moves the cursor on, so it has to run before another edit.
uint64_t stamp() {
  uint64_t now = zu_now_ms();
  return now != 0 ? now : 1;  // 0 means "no press"
}

}  // namespace

zuInput::zuInput(short x_, short y_, unsigned short w, unsigned short h, unsigned short len, unsigned short opts)
    : zuWidget(x_, y_, w, h), options(opts), maxLen(len != 0 ? len : 32) {
  // A one-place field is full after one character; overwriting lets the next key replace it.
  if (maxLen == 1) options |= ZU_INPUT_OVERWRITE;
  flags = ZU_WIDGET_FOCUSABLE;
  setFormColors(10);
  fontIndex = 1;
  extFont = 1;
  // Two bytes beyond maxLen: exchInValue may write at cursor == maxLen and put the terminator
  // after it.
  value = new char[maxLen + 2]();
  valueSize = maxLen + 2u;
  initValue();
  initControlCodes();
}

zuInput::~zuInput() {
  delete[] value;
  replaceImage(dotMark, nullptr);
}

unsigned short zuInput::length() const { return value ? static_cast<unsigned short>(strlen(value)) : 0; }

// Index of the first digit: 1 behind a leading sign, else 0.
unsigned short zuInput::firstDigit() const { return value && value[0] == minusSymbol && value[0] ? 1 : 0; }

// Moves the tail and its terminator up by one. The caller makes sure there is room and then writes
// the gap, which still holds the old character.
void zuInput::openGap(unsigned short at) {
  unsigned short l = length();
  if (at > l) return;
  memmove(value + at + 1, value + at, static_cast<size_t>(l - at) + 1);
}

void zuInput::removeAt(unsigned short at) {
  unsigned short l = length();
  if (at >= l) return;
  memmove(value + at, value + at + 1, static_cast<size_t>(l - at));
}

bool zuInput::withinTap() const {
  return pressTime != 0 && static_cast<uint64_t>(zu_now_ms() - pressTime) < ZU_INPUT_TAP_MS;
}

void zuInput::Reset() {
  zuWidget::Reset();
  fresh = 1;
  pressTime = 0;
  pendingKey = 0;
  tapCount = 0;
  initValue();
}

int zuInput::IsAnimate() { return (options & ZU_INPUT_BLINK) ? 1 : zuWidget::IsAnimate(); }

int zuInput::IsUseVirtualKeyboard() { return zuTouchPad::presence != 0 && !numeric() ? 1 : 0; }

void zuInput::SetFont(unsigned short index) { fontIndex = extFont = index; }

void zuInput::SetFonts(unsigned short font, unsigned short ext) {
  fontIndex = font;
  extFont = ext;
}

// Discards the text. A radix that no longer leaves room for a whole digit falls back to 0.
void zuInput::SetMaxLen(unsigned short n) {
  if (n == 0) return;
  char* fresh_ = new char[n + 2]();
  delete[] value;
  value = fresh_;
  valueSize = n + 2u;
  maxLen = n;
  if (radix >= maxLen) radix = 0;
  initValue();
}

// An accepted radix also resets the text, since the old digits would change their value under a
// new point position.
void zuInput::SetRadix(unsigned short r) {
  if (numeric() && r < maxLen) {
    radix = r;
    initValue();
  } else {
    radix = 0;
  }
}

void zuInput::SetMinusSymbol(char c) {
  if (c != 0) minusSymbol = c;
}

void zuInput::SetDotMark(zuImage* mark) { replaceImage(dotMark, mark); }

void zuInput::SetControlCodes(unsigned char point, unsigned char hex, unsigned char sign, unsigned char next) {
  pointCode = point;
  hexCode = hex;
  signCode = sign;
  nextCode = next;
}

void zuInput::SetUserFunc(zuInputAddFunc add, zuInputExchangeFunc exchange, zuInputDeleteFunc del,
                          zuInputEndFunc end) {
  userAdd = add;
  userExchange = exchange;
  userDelete = del;
  userEnd = end;
}

void zuInput::initValue() {
  cursor = 0;
  hexShift = 0;
  if (value == nullptr) return;
  value[0] = 0;
  if (!numeric()) return;
  if (radix == 0 && emptyOnClear()) return;
  // One whole digit and the fraction: radix 2 gives "000", shown as 0.00. The cursor is on the
  // whole digit, or on the last digit with ZU_INPUT_RIGHT.
  memset(value, '0', radix + 1u);
  value[radix + 1] = 0;
  if (options & ZU_INPUT_RIGHT) cursor = radix;
}

// Returns the stored character, or 0 when it is refused; a user function's answer is passed on.
// Numeric input moves the cursor here, while in text it stays on the new character until
// endKeyScheme.
unsigned char zuInput::addToValue(unsigned char ch) {
  if (value == nullptr) return 0;
  const bool right = (options & ZU_INPUT_RIGHT) != 0;
  if ((options & ZU_INPUT_REPLACE) && fresh) {
    unsigned short l = length();
    // The first key after Reset replaces the whole value, but a cursor in the fraction keeps its
    // distance from the end: "1250" with radix 2 and cursor 3 becomes "000" with cursor 2.
    if (numeric() && !right && radix > 0 && cursor >= l - radix && cursor <= l) {
      unsigned short d = static_cast<unsigned short>(l - cursor);
      initValue();
      fresh = 0;
      if (d != 0) cursor = static_cast<unsigned short>(length() - d);
    } else {
      initValue();
      fresh = 0;
    }
  }
  if (userAdd) return userAdd(handle(), ch);
  const unsigned short l = length();
  const bool inFraction = numeric() && !right && radix > 0 && cursor >= l - radix;
  if (!(options & ZU_INPUT_OVERWRITE) && l >= maxLen) {
    // A full number still takes fraction digits, because they overwrite and do not lengthen the
    // text.
    if (!numeric() || !inFraction) return 0;
  }
  if (!numeric() || maxLen == 1) {
    if (cursor > l || cursor >= maxLen) return 0;  // outside the text: nothing to write to
    // Below maxLen the character is inserted; a full text, which gets here only with
    // ZU_INPUT_OVERWRITE, has the character under the cursor replaced.
    if (l < maxLen) openGap(cursor);
    value[cursor] = static_cast<char>(ch);
    return ch;
  }
  const unsigned short fd = firstDigit();
  // A zero in front of nothing or of another zero adds no value and is refused, so "0" does not
  // grow to "00".
  if (ch == '0' && !(options & ZU_INPUT_LEADING_ZEROS) && cursor == 0 &&
      static_cast<signed char>(value[fd]) <= '0')
    return 0;
  if (radix > 0 && !right) {
    if (inFraction) {
      if (cursor >= l) return 0;
      // With radix 2, "125" and cursor 1, the key 7 gives "175" and cursor 2; a following 8 gives
      // "178" and the cursor stays on the last digit.
      value[cursor] = static_cast<char>(ch);
      if (cursor < l - 1) ++cursor;
      return ch;
    }
    if (l >= maxLen) return 0;
    // A lone whole zero is replaced, later digits go in behind the cursor: "000" becomes "500"
    // with 5, then "5300" with 3, that is 53.00.
    if (cursor == fd && value[cursor] == '0' && l == cursor + radix + 1) {
      value[cursor] = static_cast<char>(ch);
    } else {
      openGap(static_cast<unsigned short>(cursor + 1));
      ++cursor;
      value[cursor] = static_cast<char>(ch);
    }
    return ch;
  }
  if (l >= maxLen || cursor > l) return 0;
  // openGap doubles the character under the cursor and the new one overwrites the second copy, so
  // it lands behind the cursor. In an empty text it is simply the first character.
  openGap(cursor);
  if (cursor < l) ++cursor;
  value[cursor] = static_cast<char>(ch);
  if (!(radix == 0 && (options & ZU_INPUT_LEADING_ZEROS))) {
    unsigned short nl = length();
    // Drops the padding zero pushed out at the front. Right-hand entry with radix 2 goes from
    // "000" with 5 to "0005" and then "005" (0.05), and with 7 to "057" (0.57).
    if (value[fd] == '0' && nl - fd > radix + 1) {
      removeAt(fd);
      if (cursor != 0) --cursor;
    }
  }
  return ch;
}

// Replaces the character under the cursor, so repeated taps change one letter without lengthening
// the text.
void zuInput::exchInValue(unsigned char ch) {
  if (value == nullptr) return;
  if (userExchange) {
    userExchange(handle(), ch);
    return;
  }
  if (cursor <= maxLen) {
    // At the end of the text the write below covers the terminator, so a new one is set first.
    if (cursor >= length()) value[cursor + 1] = 0;
    value[cursor] = static_cast<char>(ch);
  }
}

void zuInput::delFromValue() {
  if (value == nullptr) return;
  if (userDelete) {
    userDelete(handle());
    return;
  }
  const unsigned short l = length();
  const bool right = (options & ZU_INPUT_RIGHT) != 0;
  if (!numeric()) {
    if (l == 0) return;
    if (cursor < l)
      removeAt(cursor);
    else
      value[l - 1] = 0;  // past the end: the last character goes
    // In a full text the cursor rests on the last character, not behind it. With maxLen 3, "abc"
    // and cursor 2 become "ab" with cursor 2, already at the end; "ab" with cursor 2 becomes "a"
    // with cursor 1.
    if (cursor > 0 && l < maxLen) --cursor;
    if (cursor > length()) cursor = length();
    return;
  }
  const unsigned short fd = firstDigit();
  if (radix == 0 || right) {
    if (l > 0) {
      removeAt(cursor < l ? cursor : static_cast<unsigned short>(l - 1));
      if (cursor > 0) --cursor;
    }
    unsigned short nl = length();
    unsigned short f = firstDigit();
    // Too few digits are left for the fraction and one whole digit, so a zero is put in front:
    // with radix 2 and ZU_INPUT_RIGHT, "125" becomes "12" and then "012", and the cursor is again
    // on the last digit.
    if (nl - f <= radix) {
      if (radix == 0 && emptyOnClear()) {
        value[0] = 0;
        cursor = 0;
      } else {
        openGap(f);
        value[f] = '0';
        if (radix > 0) ++cursor;
      }
    }
    return;
  }
  if (cursor < l - radix) {
    // The last whole digit turns into 0 instead of going away, which would pull a fraction digit
    // across the point: "525" becomes "025" with radix 2.
    if (l == radix + 1 + fd) {
      value[fd] = '0';
    } else {
      removeAt(cursor);
      if (cursor > 0) --cursor;
    }
  } else if (cursor < l) {
    // Fraction digits are zeroed in place to keep their number at radix.
    value[cursor] = '0';
    if (cursor > 0) --cursor;
  }
}

// Adds or removes the sign in front and shifts the cursor with it, so it stays on the same digit.
// An empty or full text takes no sign.
void zuInput::changeSign() {
  if (value == nullptr) return;
  if (value[0] != 0 && value[0] == minusSymbol) {
    removeAt(0);
    if (cursor > 0) --cursor;
    return;
  }
  unsigned short l = length();
  if (l == 0 || l >= maxLen) return;
  openGap(0);
  value[0] = minusSymbol;
  ++cursor;
}

// Closes the open key. In text the cursor now steps past the letter, except in the last place,
// where it stays below maxLen; a number has already moved it. A user end function takes over this
// step.
void zuInput::endKeyScheme() {
  if (value != nullptr && pendingKey != 0) {
    if (userEnd)
      userEnd(handle());
    else if (!numeric() && cursor + 1 < maxLen)
      ++cursor;
  }
  pendingKey = 0;
  pressTime = 0;
}

const char* zuInput::GetValue() {
  if (value == nullptr) return "";
  // An empty whole number reads as "0" unless emptyOnRead allows the empty text; DrawItem shows it
  // by the same rule.
  if (GetType() == ZU_TYPE_INPUT && numeric() && radix == 0 && value[0] == 0 && !emptyOnRead()) return "0";
  return value;
}

void zuInput::SetValue(const char* text) {
  if (value == nullptr) return;
  if (text == nullptr || text[0] == 0) {
    initValue();
    return;
  }
  // Longer text is cut at maxLen. The characters are copied unchecked, so a number is given
  // without a decimal point.
  size_t n = strnlen(text, maxLen);
  memcpy(value, text, n);
  value[n] = 0;
  const unsigned short type = GetType();
  if (type == ZU_TYPE_INPUT) {
    if (numeric()) {
      // Pads until there is a whole digit before the fraction: "5" with radix 2 becomes "005",
      // which is 0.05.
      while (length() <= radix && length() < maxLen) {
        openGap(0);
        value[0] = '0';
      }
      unsigned short l = length();
      if (options & ZU_INPUT_RIGHT)
        cursor = l ? static_cast<unsigned short>(l - 1) : 0;
      else
        cursor = l > radix ? static_cast<unsigned short>(l - radix - 1) : 0;
    } else {
      unsigned short l = length();
      cursor = l == maxLen ? static_cast<unsigned short>(maxLen - 1) : l;
    }
  } else if (type == ZU_TYPE_PATTERNINPUT) {
    cursor = length();
  }
}

void zuInput::tapNext() {
  const char* s = zuKeyScheme::getKeyScheme(keySchemeIndex, pendingKey);
  size_t n = s ? strlen(s) : 0;
  if (n <= 1) return;
  // tapCount 0 is the symbol stored by the first press; the count wraps round the scheme, so the
  // fourth further tap on four symbols is back at the first. A '\r' entry leaves the character as
  // it is.
  ++tapCount;
  char c = s[tapCount % n];
  if (c != '\r') exchInValue(static_cast<unsigned char>(c));
}

// A touch is dealt with first, then the keys if the input is active, and last the tap time-out. A
// release on an inactive input asks for the focus; on the active one it tries to open the virtual
// keyboard.
int zuInput::HandleEvent(zuEvent* e) {
  if (e == nullptr) return 0;
  int a = 0;
  if (!e->handled && e->phase != ZU_PHASE_NONE && parent != nullptr) {
    short px = zu_clamp_pos(e->x), py = zu_clamp_pos(e->y);
    if (parent->ConvertPoint(px, py) && IsInside(px, py) && e->phase == ZU_PHASE_RELEASE) {
      if (!IsActive()) {
        a = ZU_RESULT_FOCUS;
      } else if (openVirtualKeyboard()) {
        a = ZU_RESULT_REDRAW;
      }
      e->handled = 1;
      hexShift = 0;
      endKeyScheme();
    }
  }
  if (!IsActive()) return a;
  const unsigned char k = e->keyCode;
  bool toControls = true;
  if (k == 14) {
    endKeyScheme();
    initValue();
    e->handled = 1;
    hexShift = 0;
    a = ZU_RESULT_REDRAW;
  } else if (k == 8) {
    endKeyScheme();
    delFromValue();
    e->handled = 1;
    hexShift = 0;
    a = ZU_RESULT_REDRAW;
  } else if (k >= '0' && k <= '9' && numeric()) {
    endKeyScheme();
    unsigned char c = k;
    // After the hex key, 1 to 6 become A to F: '1' is 49, and 49 + 16 is 'A'.
    if (hexShift && k >= '1' && k <= '6') c = static_cast<unsigned char>(k + 16);
    pendingKey = addToValue(c);
    hexShift = 0;
    pressTime = stamp();
    // A hidden field leaves the digit open, as DrawItem shows it readable while the tap time runs.
    if (!(options & ZU_INPUT_HIDDEN)) endKeyScheme();
    e->handled = 1;
    return ZU_RESULT_REDRAW;
  } else if (k >= '0' && k <= '9') {
    const char* s = zuKeyScheme::getKeyScheme(keySchemeIndex, k);
    // The same key again within the tap time changes the open letter instead of adding one. With a
    // next code set, that key does the stepping.
    if (k == pendingKey && nextCode == 0 && withinTap() && s && strlen(s) > 1) {
      tapNext();
      pressTime = stamp();
      e->handled = 1;
      return ZU_RESULT_REDRAW;
    }
    if (k == nextCode) {
      a = ZU_RESULT_REDRAW;
    } else {
      char first = zuKeyScheme::getKeySymbol(keySchemeIndex, k, 0);
      // The former letter has to be closed first; with the cursor still on it, the new one would
      // be inserted in front.
      endKeyScheme();
      tapCount = 0;
      if (first != 0 && addToValue(static_cast<unsigned char>(first)) != 0) {
        pendingKey = k;
        pressTime = stamp();
      }
      e->handled = 1;
      return ZU_RESULT_REDRAW;
    }
  } else if (k == 0 || k == nextCode) {
    if (e->screenKey != 0) {
      endKeyScheme();
      hexShift = 0;
      // Enter on the on-screen keyboard is replaced by the form's next code; a parent that is no
      // form gets nothing.
      if (e->screenKey == 13) {
        zuForm* f = dynamic_cast<zuForm*>(parent);
        unsigned char next = f ? f->GetControlCodeNext() : 0;
        if (next != 0) zuUI::SetChar(next);
      } else if (addToValue(e->screenKey) != 0) {
        // Set just so that endKeyScheme moves the cursor on; a screen key has no further taps to
        // wait for.
        pendingKey = e->screenKey;
        endKeyScheme();
        a = ZU_RESULT_REDRAW;
      }
    }
  } else {
    if (pendingKey != 0) a = ZU_RESULT_REDRAW;
    endKeyScheme();
    hexShift = 0;
  }
  if (toControls) {
    if (e->handled) return a;
    if (k != 0) {
      if ((options & (ZU_INPUT_NUMERIC | ZU_INPUT_HEX)) == (ZU_INPUT_NUMERIC | ZU_INPUT_HEX) && k == hexCode) {
        hexShift = hexShift ? 0 : 1;
        pressTime = 0;
        e->handled = 1;
        return ZU_RESULT_REDRAW;
      }
      if (numeric() && !(options & ZU_INPUT_RIGHT) && k == pointCode) {
        if (radix > 0) {
          unsigned short l = length();
          unsigned short p = l > radix ? static_cast<unsigned short>(l - radix) : 0;
          // The point key jumps between the two parts: for "1250" with radix 2, a cursor at 0 or 1
          // goes to 2, the first fraction digit, and one at 2 or 3 goes to 1, the last whole
          // digit.
          cursor = cursor >= p ? static_cast<unsigned short>(p > 0 ? p - 1 : 0) : p;
        }
        pressTime = 0;
        hexShift = 0;
        e->handled = 1;
        return ZU_RESULT_REDRAW;
      }
      if ((options & (ZU_INPUT_NUMERIC | ZU_INPUT_SIGNED)) == (ZU_INPUT_NUMERIC | ZU_INPUT_SIGNED) && k == signCode) {
        changeSign();
        pressTime = 0;
        hexShift = 0;
        e->handled = 1;
        return ZU_RESULT_REDRAW;
      }
      if (!numeric() && pendingKey != 0 && k == nextCode) {
        const char* s = zuKeyScheme::getKeyScheme(keySchemeIndex, pendingKey);
        if (s && strlen(s) > 1) {
          tapNext();
          pressTime = stamp();
          a = ZU_RESULT_REDRAW;
        }
      }
    }
  }
  // Events without a key get here as well, so an open letter closes by itself once the tap time is
  // over. With a next code set there is no time limit.
  if (nextCode == 0 && pressTime != 0 && !withinTap()) {
    if (pendingKey != 0) endKeyScheme();
    pressTime = 0;
    return ZU_RESULT_REDRAW;
  }
  return a;
}

// Draws the symbols of the open key in a strip above the input, the chosen one in swapped colours.
// Without enough room above, the strip starts at 0: a font height of 16 gives 14 for y 30, but 0
// for y 10.
int zuInput::DrawHint(zuFrameBuffer* fb, zuViewPort*) {
  if (fb == nullptr || pendingKey == 0 || !(options & ZU_INPUT_HINT) || !(flags & ZU_WIDGET_FOCUSED)) return 0;
  zuFont* font = fb->GetFont(fontIndex);
  const char* s = zuKeyScheme::getKeyScheme(keySchemeIndex, pendingKey);
  if (font == nullptr || font->width == 0 || font->height == 0 || s == nullptr || s[0] == 0) return 0;
  const int n = static_cast<int>(strlen(s));
  const int fw = font->width, fh = font->height;
  const int i = tapCount % n;
  const short hy = fh < y ? zu_clamp_pos(y - fh) : 0;
  zuViewPort hp;
  SetViewPort(&hp);
  hp.y = hy;
  hp.width = zu_clamp_size(fw * n);
  hp.height = zu_clamp_size(fh);
  if (parent != nullptr) parent->GetViewPort(&hp);
  if (!zuViewPort::IsExist(&hp)) return 0;
  fb->Fill(&hp, x, hy, zu_clamp_size(fw * n), zu_clamp_size(fh), passiveBackColor);
  font->DrawString(fb, &hp, s, zu_clamp_size(n), 0, 0, x, hy, zu_clamp_size(fw * n), zu_clamp_size(fh),
                   passiveFrontColor);
  const short cx = zu_clamp_pos(x + fw * i);
  fb->Fill(&hp, cx, hy, zu_clamp_size(fw), zu_clamp_size(fh), passiveFrontColor);
  font->DrawString(fb, &hp, s + i, 1, 0, 0, cx, hy, zu_clamp_size(fw), zu_clamp_size(fh), passiveBackColor);
  return 0;
}

int zuInput::textPort(zuViewPort* vp) {
  SetViewPort(vp);
  // Two pixels stay free on each side for the overflow marks of DrawItem.
  vp->x = zu_clamp_pos(vp->x + 2);
  vp->width = zu_clamp_size(width - 4);
  if (parent != nullptr) parent->GetViewPort(vp);
  return zuViewPort::IsExist(vp) ? 1 : 0;
}

int zuInput::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr || value == nullptr) return 0;
  zuFont* f1 = fb->GetFont(fontIndex);
  zuFont* f2 = radix > 0 ? fb->GetFont(extFont) : f1;
  if (f1 == nullptr || f2 == nullptr || f1->width == 0 || f1->height == 0 || f2->width == 0 || f2->height == 0)
    return 0;
  const int fw1 = f1->width, fh1 = f1->height, fw2 = f2->width, fh2 = f2->height;
  const zuPixel t = IsActive() ? activeFrontColor : passiveFrontColor;
  const int iw = width - 4;
  const int l = length();
  const int whole = l - radix > 0 ? l - radix : 0;
  // A cursor behind the last character needs a cell of its own.
  const int n1 = whole + (cursor == l ? 1 : 0);
  const int g = radix > 0 ? (fw1 >= 12 ? 4 : 2) : 0;
  int cw, cx, cc;
  bool cursorInFraction = false;
  // cw is the width of the whole text, cx the cursor's offset in it and cc the width of its cell,
  // which follows the fraction font once the cursor is past the point.
  if (radix == 0) {
    cw = fw1 * n1;
    cx = cursor * fw1;
    cc = fw1;
  } else {
    cw = fw1 * n1 + g + radix * fw2;
    if (cursor < l - radix) {
      cx = cursor * fw1;
      cc = fw1;
    } else {
      cursorInFraction = true;
      cx = fw1 * n1 + g + fw2 * (cursor - (l - radix));
      cc = fw2;
    }
  }
  zuViewPort vp;
  if (!textPort(&vp)) return 0;
  int x0 = 0, sh = 0;
  if (cw > iw) {
    // Text too wide is shifted left by sh. A cursor beyond the right edge is brought flush with
    // it: cx 120, cc 10 and a width of 100 give sh 30.
    sh = cx + cc > iw ? cx + cc - iw : cw - iw;
  } else {
    const unsigned char jh = justifyH();
    x0 = jh == ZU_ALIGN_CENTRE ? (iw - cw) / 2 : jh == ZU_ALIGN_START ? 0 : iw - cw;
  }
  const unsigned char jv = justifyV();
  auto place = [&](int fh) { return jv == ZU_ALIGN_CENTRE ? (height - 2 - fh) / 2 : jv == ZU_ALIGN_START ? 0 : height - 2 - fh; };
  const int y1 = place(fh1), y2 = place(fh2);
  // A font taller than the input gives a negative offset; drawing then starts at the top.
  const int ty1 = y1 > 0 ? y1 : 0, ty2 = y2 > 0 ? y2 : 0;
  const int left = x + 2 + x0;
  if (l == 0) {
    if (numeric() && radix == 0 && !emptyOnRead())
      f1->DrawString(fb, &vp, "0", 1, 0, zu_clamp_size(-y1 > 0 ? -y1 : 0), zu_clamp_pos(left), zu_clamp_pos(y + 1 + ty1),
                     zu_clamp_size(fw1), zu_clamp_size(fh1), t);
  } else if ((options & ZU_INPUT_HIDDEN) && radix == 0) {
    const bool showCursor = withinTap();
    for (int i = 0; i < l; ++i) {
      char c = (i == cursor && showCursor) ? value[i] : hideSymbol;
      f1->DrawString(fb, &vp, &c, 1, 0, 0, zu_clamp_pos(left + fw1 * i - sh), zu_clamp_pos(y + 1 + ty1),
                     zu_clamp_size(fw1), zu_clamp_size(fh1), t);
    }
  } else {
    if (whole > 0) {
      int skip = sh;
      int w = fw1 * whole - skip;
      if (w > 0)
        f1->DrawString(fb, &vp, value, zu_clamp_size(whole), zu_clamp_size(skip), zu_clamp_size(-y1 > 0 ? -y1 : 0),
                       zu_clamp_pos(left), zu_clamp_pos(y + 1 + ty1), zu_clamp_size(w), zu_clamp_size(fh1), t);
    }
    if (radix > 0 && l >= radix)
      f2->DrawString(fb, &vp, value + (l - radix), radix, 0, 0, zu_clamp_pos(left + fw1 * n1 + g - sh),
                     zu_clamp_pos(y + 1 + ty2), zu_clamp_size(fw2 * radix), zu_clamp_size(fh2), t);
  }
  if (numeric() && radix > 0) {
    const short px = zu_clamp_pos(left + fw1 * n1 - sh + 1);
    const short py = zu_clamp_pos(y + ty1 + fh1 - 2);
    if (dotMark != nullptr) {
      dotMark->color = t;
      dotMark->Draw(fb, &vp, 0, 0, px, py, zu_clamp_size(dotMark->GetWidth()), zu_clamp_size(dotMark->GetHeight()));
    } else {
      zuMemIcon::DrawIcon(fb, &vp, 0, 0, px, py, zu_clamp_size(zuMemIcon::GetWidth(static_cast<_ZU_TypeMemIcon>(11))),
                          zu_clamp_size(zuMemIcon::GetHeight(static_cast<_ZU_TypeMemIcon>(11))),
                          static_cast<_ZU_TypeMemIcon>(11), t);
    }
  }
  // The blinking cursor changes every half second: time * 2 / 1000 is even from 0 to 499 ms and
  // odd from 500 to 999.
  if (IsActive() && !((options & ZU_INPUT_BLINK) && ((zu_now_ms() * 2 / 1000) & 1))) {
    const int cy = cursorInFraction ? y + 1 + cursorLineShift + ty2 + fh2 : y + 1 + cursorLineShift + ty1 + fh1;
    const int lx = left + cx - sh;
    fb->Line(&vp, zu_clamp_pos(lx), zu_clamp_pos(cy), zu_clamp_pos(lx + cc - 1), zu_clamp_pos(cy), passiveFrontColor, 0);
  }
  // Lines at the edges tell that text goes on to the left or right. They use port, since they lie
  // in the margin that vp leaves out.
  if (sh != 0) fb->Line(port, zu_clamp_pos(x + 1), zu_clamp_pos(y + 1 + ty1), zu_clamp_pos(x + 1), zu_clamp_pos(y + 1 + ty1 + fh1), t, 0);
  if (cw - sh > iw)
    fb->Line(port, zu_clamp_pos(x + width - 2), zu_clamp_pos(y + 1 + ty1), zu_clamp_pos(x + width - 2),
             zu_clamp_pos(y + 1 + ty1 + fh1), t, 0);
  return 0;
}
