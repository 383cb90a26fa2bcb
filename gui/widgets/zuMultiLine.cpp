// Multi-line text.
#include "zuMultiLine.h"

#include <string.h>

#include "zuFont.h"
#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuKeyScheme.h"
#include "zuTick.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {

// Shows and edits a zero-terminated text held in one heap buffer. No table of lines is kept:
// layout, cursor lookup and drawing each start at offset 0 and follow the line starts that getLine
// returns. Edits change value and cursor, then call calculateProperties, which recounts the lines,
// sets the scroll limits and brings the cursor into view. HandleEvent turns touches and keys into
// scrolling, cursor moves or edits. A character typed by multi-tap stays pending, with the cursor
// still in front of it, until endLastPress steps past it.
constexpr uint32_t kReserve = 128;
constexpr uint64_t kTapMs = 800;

}  // namespace

// The mode is split first because editable() reads options: 0x0101 gives word wrap with editing.
// SetValue comes last, as it measures the text with fontIndex and wrapMode.
zuMultiLine::zuMultiLine(short x_, short y_, unsigned short w, unsigned short h, unsigned short mode, const char* text)
    : zuWidget(x_, y_, w, h), wrapMode(static_cast<unsigned char>(mode & 0xFF)),
      options(static_cast<unsigned char>(mode >> 8)) {
  fontIndex = 1;
  flags |= ZU_WIDGET_TRANSPARENT | ZU_WIDGET_BORDER | ZU_WIDGET_SCROLL_Y;
  flags |= editable() ? ZU_WIDGET_FOCUSABLE : ZU_WIDGET_SELECTABLE;
  if (wrapMode == ZU_WRAP_NONE) flags |= ZU_WIDGET_SCROLL_X;
  setFormColors(30);
  SetValue(text);
}

zuMultiLine::~zuMultiLine() { delete[] value; }

uint32_t zuMultiLine::length() const { return value != nullptr ? static_cast<uint32_t>(strlen(value)) : 0; }

// The 4 pixels are a margin of 2 on each side; text is drawn from x + 2 and y + 2. The result can
// be negative in a small widget, so layout tests it before dividing.
int zuMultiLine::viewW() { return width - GetScrollBarYWidth() - 4; }
int zuMultiLine::viewH() { return height - GetScrollBarXHeight() - 4; }

// A pressTime of 0 means no key press yet, which is why HandleEvent stores 1 when the clock itself
// reads 0.
bool zuMultiLine::withinTap() const { return pressTime != 0 && zu_now_ms() - pressTime < kTapMs; }

// ------------------------------------------------------------------- text

void zuMultiLine::SetValue(const char* text) {
  // The old buffer is freed before text is read, so text must not point into it.
  delete[] value;
  value = nullptr;
  const uint32_t n = text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
  // A read-only "abc" takes 4 bytes and an editable one 132. A null text leaves value null when
  // read-only, but gives an editable widget an empty string with 128 bytes.
  bufferSize = (text != nullptr ? n + 1 : 0) + (editable() ? kReserve : 0);
  if (bufferSize != 0) {
    value = new char[bufferSize];
    if (text != nullptr) memcpy(value, text, n);
    value[n] = 0;
  }
  cursor = n;
  calculateProperties();
}

void zuMultiLine::AddValue(const char* text) {
  if (value == nullptr) {
    SetValue(text);
    return;
  }
  const uint32_t old = length();
  const uint32_t n = text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
  const uint32_t size = old + n + 1 + (editable() ? kReserve : 0);
  // The old text is copied before its buffer is freed. The new buffer becomes the widget's own,
  // and pointers from an earlier GetValue no longer hold.
  char* fresh = new char[size];
  memcpy(fresh, value, old);
  if (n != 0) memcpy(fresh + old, text, n);
  fresh[old + n] = 0;
  delete[] value;
  value = fresh;
  bufferSize = size;
  cursor = old + n;
  calculateProperties();
}

bool zuMultiLine::reserve(uint32_t more) {
  // Grows by kReserve at a time, or to the exact need if that is larger: 200 characters in a full
  // 201-byte buffer need 202 for one more and get 328. The buffer may move, so callers must read
  // value again afterwards. A null value becomes an empty string.
  const uint32_t need = length() + 1 + more;
  if (value != nullptr && need <= bufferSize) return true;
  const uint32_t size = length() + kReserve > need ? length() + kReserve : need;
  char* fresh = new char[size];
  const uint32_t n = length();
  if (value != nullptr) memcpy(fresh, value, n);
  fresh[n] = 0;
  delete[] value;
  value = fresh;
  bufferSize = size;
  return true;
}

void zuMultiLine::AdjustToLastLine() { deltaY = deltaLimitY; }

void zuMultiLine::Reset() {
  zuWidget::Reset();
  cursor = length();
  tapCount = 0;
  pendingKey = 0;
  calculateProperties();
}

// ----------------------------------------------------------------- layout

uint32_t zuMultiLine::getLine(uint32_t total, uint32_t start, uint32_t& count) {
  // A return of 0 marks the last line. In the wrap modes lineChars is an input that must be set
  // before the walk; without wrapping it is an output, raised here to the longest line met, so
  // callers clear it first.
  count = 0;
  const bool E = editable();
  if (value == nullptr || start >= total) {
    // Reached for an empty text and for the empty line after a final line feed; the count of 1 is
    // the cell the cursor stands on.
    count = start == cursor ? 1 : 0;
    return 0;
  }
  if (wrapMode == ZU_WRAP_NONE) {
    for (uint32_t i = start;; ++i) {
      const uint32_t j = i - start;
      const char c = i < total ? value[i] : 0;
      if (c == '\n') {
        // The line end is left out of the count but skipped by the return value: "ab\r\ncd" gives
        // count 2 and next 4. A text ending in a line feed returns total, which makes one more,
        // empty line.
        count = j > 0 && value[i - 1] == '\r' ? j - 1 : j;
        if (count > lineChars) lineChars = count;
        return i + 1 <= total ? i + 1 : 0;
      }
      if (c == 0) {
        // The extra character is the cell for a cursor standing behind the text.
        count = j + (E && cursor == total ? 1 : 0);
        if (count > lineChars) lineChars = count;
        return 0;
      }
    }
  }
  const uint32_t w = perLine();
  if (wrapMode == ZU_WRAP_CUT) {
    // With 10 characters per line, 25 characters make lines at 0, 10 and 20, the last with count
    // 5, or 6 with the cursor at the end. With 20 characters the second line is full, so that
    // cursor gets a line starting at 20.
    uint32_t next = start + w;
    count = w;
    if (next >= total) {
      count = total - start;
      next = 0;
    }
    if (E && cursor == total && next == 0) {
      if (w > count)
        ++count;
      else
        next = start + count;  // a line of its own for the cursor
    }
    return next;
  }
  // Word wrap.
  int64_t lastBreak = -1;
  for (uint32_t i = start;; ++i) {
    const uint32_t j = i - start;
    const char c = i < total ? value[i] : 0;
    if (c == 0) {
      count = j;
      if (E && cursor == total) {
        if (lineChars <= j) return total;  // an empty line for the cursor follows
        count = j + 1;
      }
      return 0;
    }
    if (c == '\n') {
      count = j > 0 && value[i - 1] == '\r' ? j - 1 : j;
      return i + 1 <= total ? i + 1 : 0;
    }
    // A break at the line's first character is not recorded, since breaking there would not move
    // forward.
    if ((c == ' ' || c == '-') && j != 0) lastBreak = i;
    // The character at i no longer fits. For "hello world" at 8 per line, i is 8 and the last
    // break is the blank at 5, so count is 6 and next is 6. Without a break the word is cut at the
    // width; a break character at i itself goes to the next line.
    if (j >= w) {
      uint32_t next;
      if (lastBreak < 0) {
        count = j;
        next = i;
      } else if (lastBreak == i) {
        count = static_cast<uint32_t>(lastBreak) - start;
        next = static_cast<uint32_t>(lastBreak);
      } else {
        count = static_cast<uint32_t>(lastBreak) + 1 - start;
        next = static_cast<uint32_t>(lastBreak) + 1;
      }
      // Read-only text drops the blanks around a wrap, and blanks alone after it add no line.
      // Editable text keeps them, because the cursor must be able to reach them.
      if (!E) {
        while (count > 1 && value[start + count - 1] == ' ') --count;
        while (next < total && value[next] == ' ') ++next;
        if (next >= total) return 0;
      }
      return next > total ? 0 : next;
    }
  }
}

bool zuMultiLine::findCursorLine(uint32_t& line, uint32_t& start, uint32_t& count) {
  const uint32_t total = length();
  uint32_t s = 0, k = 0;
  for (;;) {
    uint32_t c = 0;
    const uint32_t next = getLine(total, s, c);
    if (s <= cursor && (next == 0 || next > cursor)) {
      // In "ab\ncd" the first line has count 2 and next 3, so a cursor at 2, on the line feed,
      // moves to 3. An empty line is exempt, otherwise the cursor could never rest on it.
      if (c != 0 && s + c <= cursor && next != 0) {
        cursor = next;  // stood on characters cut away at the line's end
      } else {
        line = k;
        start = s;
        count = c;
        return true;
      }
    }
    if (next == 0 || next <= s) return false;
    s = next;
    ++k;
  }
}

// Call after any change to the text, the cursor or the size. One walk yields the line count and
// the cursor's line and column, from which the limits and the scroll position follow.
void zuMultiLine::calculateProperties() {
  lineCount = 0;
  lineChars = 0;
  if (value == nullptr) return;
  const int fw = zuUI::GetFontWidth(fontIndex), fh = zuUI::GetFontHeight(fontIndex);
  // Has to be set before the walk, as getLine wraps by it: a view of 103 pixels with a font 8 wide
  // holds 12 characters.
  if (fw != 0 && wrapMode != ZU_WRAP_NONE) lineChars = static_cast<uint32_t>(viewW() > 0 ? viewW() / fw : 0);
  const uint32_t total = length();
  uint32_t s = 0, cline = 0, ccol = 0;
  bool found = false;
  for (;;) {
    uint32_t c = 0;
    const uint32_t next = getLine(total, s, c);
    ++lineCount;
    // The same rule as in findCursorLine, applied here to avoid a second walk; the two must agree.
    if (editable() && !found && s <= cursor && (next == 0 || next > cursor)) {
      if (c != 0 && s + c <= cursor && next != 0) {
        cursor = next;
      } else {
        found = true;
        cline = lineCount - 1;
        ccol = cursor - s;
      }
    }
    if (next == 0 || next <= s) break;
    s = next;
  }
  // Twenty lines of 16 pixels in a view of 100 give a limit of 220. The sums are 64-bit so that
  // long texts do not overflow before the cap.
  const int64_t limY = static_cast<int64_t>(lineCount) * fh - viewH();
  const int64_t limX = static_cast<int64_t>(lineChars) * fw - viewW();
  deltaLimitY = limY > 0 ? static_cast<int32_t>(limY < INT32_MAX ? limY : INT32_MAX) : 0;
  deltaLimitX = limX > 0 ? static_cast<int32_t>(limX < INT32_MAX ? limX : INT32_MAX) : 0;
  if (editable() && found) {
    const int64_t top = static_cast<int64_t>(cline) * fh, bottom = top + fh;
    if (deltaY > top) deltaY = static_cast<int32_t>(top);
    else if (bottom > deltaY + static_cast<int64_t>(viewH())) deltaY = static_cast<int32_t>(bottom - viewH());
    const int64_t left = static_cast<int64_t>(ccol) * fw, right = left + fw;
    if (deltaX > left) deltaX = static_cast<int32_t>(left);
    else if (right > deltaX + static_cast<int64_t>(viewW())) deltaX = static_cast<int32_t>(right - viewW());
  }
  // A text that became shorter pulls the scroll position back with it.
  if (deltaY > deltaLimitY) deltaY = deltaLimitY;
  if (deltaX > deltaLimitX) deltaX = deltaLimitX;
  if (deltaY < 0) deltaY = 0;
  if (deltaX < 0) deltaX = 0;
}

int zuMultiLine::shift(uint32_t count) {
  if (wrapMode == ZU_WRAP_NONE) return 0;
  // The alignment in whole characters: a line of 15 in a width of 20 shifts by 2 when centred and
  // by 5 at the end.
  const int64_t room = static_cast<int64_t>(perLine()) - count;
  const unsigned char jh = justifyH();
  if (jh == ZU_ALIGN_CENTRE) return static_cast<int>(room / 2);
  if (jh == ZU_ALIGN_END) return static_cast<int>(room);
  return 0;
}

uint32_t zuMultiLine::getCursor(uint32_t& line, uint32_t& column) {
  if (!editable() || value == nullptr) return cursor;
  uint32_t s = 0, c = 0;
  // The column includes the alignment shift, which setCursor subtracts again, so a page move keeps
  // the place on screen and not the index in the line. Without text or editing, line and column
  // stay as the caller set them.
  if (findCursorLine(line, s, c)) column = cursor - s + static_cast<uint32_t>(shift(c) > 0 ? shift(c) : 0);
  return cursor;
}

uint32_t zuMultiLine::setCursor(uint32_t line, uint32_t column) {
  // Only returns the position; the caller stores it. A line past the last one returns the present
  // cursor.
  if (value == nullptr) return cursor;
  const uint32_t total = length();
  uint32_t s = 0, k = 0;
  for (;;) {
    uint32_t c = 0;
    const uint32_t next = getLine(total, s, c);
    if (k == line) {
      const int hs = shift(c);
      const uint32_t h = hs > 0 ? static_cast<uint32_t>(hs) : 0;
      uint32_t r;
      // Left of the text gives the line's start, and right of the last line the end of the text.
      // Right of any other line gives its last character, because the position after it would be
      // moved on to the next line.
      if (column < h) r = s;
      else if (column - h < c) r = s + column - h;
      else if (next == 0) r = total;
      else r = c != 0 ? s + c - 1 : s;
      return r < total ? r : total;
    }
    if (next == 0 || next <= s) return cursor;
    s = next;
    ++k;
  }
}

int zuMultiLine::getCorrectionCursor(uint32_t line) {
  if (wrapMode == ZU_WRAP_NONE || justifyH() == ZU_ALIGN_START) return 0;
  const int fw = zuUI::GetFontWidth(fontIndex);
  if (justifyH() == ZU_ALIGN_END) return static_cast<int>(viewW() - static_cast<int64_t>(lineChars) * fw);
  const uint32_t total = length();
  uint32_t s = 0, k = 0, c = 0;
  for (;;) {
    const uint32_t next = getLine(total, s, c);
    if (k == line || next == 0 || next <= s) break;
    s = next;
    ++k;
  }
  // The pixels left over between whole-character shifts and the drawn position. With a view of
  // 103, a font 8 wide, 12 per line and a centred count of 5, chars is 11 and the result 7; with a
  // shift of 3 characters that makes 31, the same as DrawItem's (103 - 40) / 2.
  const int64_t chars = static_cast<int64_t>(lineChars) - ((static_cast<int64_t>(lineChars) - c) % 2);
  return static_cast<int>((viewW() - fw * chars) / 2);
}

// ---------------------------------------------------------------- editing

unsigned char zuMultiLine::addChar(unsigned char c) {
  // Inserts at the cursor and leaves the cursor in front of the new character, so that a further
  // tap can replace it; endLastPress moves on. Returns 0 when maxLen is reached.
  const uint32_t n = length();
  if (maxLen != 0 && n >= maxLen) return 0;
  reserve(1);
  if (cursor > n) cursor = n;
  // The + 1 moves the terminator along.
  memmove(value + cursor + 1, value + cursor, n - cursor + 1);
  value[cursor] = static_cast<char>(c);
  calculateProperties();
  return c;
}

int zuMultiLine::delChar() {
  if (value == nullptr || value[0] == 0 || cursor == 0) return 0;
  const uint32_t n = length();
  if (cursor > n) cursor = n;
  // A carriage return and line feed before the cursor go together, as one line end.
  uint32_t k = cursor >= 2 && value[cursor - 2] == '\r' && value[cursor - 1] == '\n' ? 2 : 1;
  memmove(value + cursor - k, value + cursor, n - cursor + 1);
  cursor -= k;
  calculateProperties();
  return ZU_RESULT_REDRAW;
}

void zuMultiLine::endLastPress() {
  // Completes the pending character: a carriage return gets its line feed, then the cursor steps
  // past both. With nothing pending the cursor stays.
  if (pendingKey != 0 && value != nullptr) {
    const uint32_t n = length();
    if (cursor < n && value[cursor] == '\r') {
      reserve(1);  // room for the line feed after the carriage return
      memmove(value + cursor + 2, value + cursor + 1, n - cursor);
      value[cursor + 1] = '\n';
      ++cursor;
    }
    if (cursor < length()) ++cursor;
    calculateProperties();
  }
  pendingKey = 0;
}

// ----------------------------------------------------------------- events

int zuMultiLine::HandleEvent(zuEvent* e) {
  // Works in stages: touch, motion of the axes not swiped, scroll keys, then editing keys, which
  // need an active editable widget. The motion steps set r only if it is still 0.
  if (e == nullptr) return 0;
  int r = 0;
  const bool E = editable();
  bool skipV = false, skipH = false;
  const int fw = zuUI::GetFontWidth(fontIndex), fh = zuUI::GetFontHeight(fontIndex);
  if (!e->handled && e->phase >= ZU_PHASE_PRESS && e->phase <= ZU_PHASE_RELEASE && parent != nullptr) {
    short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
    if (parent->ConvertPoint(px, py) && IsInside(px, py)) {
      const unsigned char f = e->flags & 0x3F;
      bool release = false;
      if (f == ZU_TOUCH_LEFT || f == ZU_TOUCH_RIGHT) {
        r = zuTouchPad::CorrectMotion(f == ZU_TOUCH_LEFT ? 1 : -1, deltaLimitX, deltaX, stepX, stepCountX);
        // Keeps the motion step below from running a second time on this axis for the same event.
        skipH = true;
        if (E && !IsActive()) {
          e->handled = 1;
          r = ZU_RESULT_FOCUS;
        }
      } else if (f == ZU_TOUCH_UP || f == ZU_TOUCH_DOWN) {
        r = zuTouchPad::CorrectMotion(f == ZU_TOUCH_UP ? 1 : -1, deltaLimitY, deltaY, stepY, stepCountY);
        skipV = true;
        if (E && !IsActive()) {
          e->handled = 1;
          r = ZU_RESULT_FOCUS;
        }
      } else if (f == ZU_TOUCH_CLICK && E) {
        if (fh != 0 && fw != 0) {
          // Undoes DrawItem's placing: at deltaY 60, a touch 50 pixels below the text's top with
          // lines of 16 is row 110 / 16 = 6.
          const int64_t row = (static_cast<int64_t>(deltaY) + py - y - 2) / fh;
          int64_t skipped = 0;
          if (deltaLimitY <= 0) {
            const int64_t room = viewH() / fh - static_cast<int64_t>(lineCount);
            // Blank rows above a text that fits: a view of 100 holds 6 rows of 16, so 2 lines
            // start at row 2 when centred and at row 4 at the end. DrawItem must use the same
            // rounding.
            skipped = justifyV() == ZU_ALIGN_CENTRE ? room / 2 : justifyV() == ZU_ALIGN_END ? room : 0;
          }
          if (row >= skipped) {
            const uint32_t line = static_cast<uint32_t>(row - skipped);
            int64_t col = (static_cast<int64_t>(deltaX) + px - 2 - x - getCorrectionCursor(line)) / fw;
            if (col < 0) col = 0;
            const uint32_t p = setCursor(line, static_cast<uint32_t>(col));
            if (p != cursor) {
              cursor = p;
              // The typed character stays in the text, but it is no longer at the cursor, so a
              // further tap must not replace what is.
              pendingKey = 0;
              r = ZU_RESULT_REDRAW;
            }
          }
        }
        release = true;
      } else if (f == 0 && e->phase == ZU_PHASE_RELEASE && E) {
        release = true;
      }
      if (release) {
        // The first tap only takes the focus; the virtual keyboard is asked for once the widget is
        // active.
        if (!IsActive()) {
          e->handled = 1;
          r = ZU_RESULT_FOCUS;
        } else if (openVirtualKeyboard()) {
          r = ZU_RESULT_REDRAW;
        }
      }
    }
  }
  if (!skipV) {
    int a = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
    if (r == 0) r = a;
  }
  if (!skipH) {
    int a = zuTouchPad::CorrectMotion(0, deltaLimitX, deltaX, stepX, stepCountX);
    if (r == 0) r = a;
  }
  const unsigned char k = e->keyCode;
  // Scroll keys wait until both axes are at rest and no character is pending. The moves below mark
  // the event handled only if the position changes, so a key pressed at the limit stays unhandled.
  if (!e->handled && stepX == 0 && stepY == 0 && pendingKey == 0 && k != 0) {
    const int page = viewH();
    auto moveY = [&](int64_t to) {
      if (to < 0) to = 0;
      if (to > deltaLimitY) to = deltaLimitY;
      if (to == deltaY) return;
      deltaY = static_cast<int32_t>(to);
      e->handled = 1;
      r = ZU_RESULT_REDRAW;
    };
    auto moveX = [&](int64_t to) {
      if (to < 0) to = 0;
      if (to > deltaLimitX) to = deltaLimitX;
      if (to == deltaX) return;
      deltaX = static_cast<int32_t>(to);
      e->handled = 1;
      r = ZU_RESULT_REDRAW;
    };
    if (!E) {
      if (k == 5 || k == '1') moveY(static_cast<int64_t>(deltaY) - page);
      else if (k == 6 || k == '7') moveY(static_cast<int64_t>(deltaY) + page);
      else if (k == '2') moveY(static_cast<int64_t>(deltaY) - fh);
      else if (k == '8') moveY(static_cast<int64_t>(deltaY) + fh);
      else if (k == '4') moveX(static_cast<int64_t>(deltaX) - fw);
      else if (k == '6') moveX(static_cast<int64_t>(deltaX) + fw);
    } else if (IsActive() && (k == 5 || k == 6)) {
      uint32_t line = 0, column = 0;
      getCursor(line, column);
      const uint32_t rows = fh != 0 && viewH() > 0 ? static_cast<uint32_t>(viewH() / fh) : 1;
      if (k == 5 && line > 0) {
        cursor = setCursor(line > rows ? line - rows : 0, column);
        calculateProperties();
        r = ZU_RESULT_REDRAW;
      } else if (k == 6 && line + 1 < lineCount) {
        uint32_t to = line + rows;
        if (to > lineCount - 1) to = lineCount - 1;
        cursor = setCursor(to, column);
        calculateProperties();
        r = ZU_RESULT_REDRAW;
      }
      // Handled even at the first or last line, unlike the read-only scroll keys.
      e->handled = 1;
    }
  }
  if (!E) return r;
  if (!IsActive()) return r;
  if (e->handled && (k == 5 || k == 6)) return r;
  if (k == 8) {
    // Steps past a pending character first, so that the deletion removes that one and not the one
    // before it.
    endLastPress();
    int d = delChar();
    e->handled = 1;
    return r == ZU_RESULT_REDRAW ? r : d;
  }
  if (k >= '0' && k <= '9') {
    const char* s = zuKeyScheme::getKeyScheme(keySchemeIndex, k);
    // The same key again in time swaps the character at the cursor for the key's next symbol. A
    // key with a single symbol inserts it anew each time.
    if (k == pendingKey && withinTap() && s != nullptr && strlen(s) > 1) {
      ++tapCount;
      if (cursor < length()) value[cursor] = zuKeyScheme::getKeySymbol(keySchemeIndex, k, tapCount);
      pressTime = zu_now_ms() != 0 ? zu_now_ms() : 1;
    } else {
      const char first = zuKeyScheme::getKeySymbol(keySchemeIndex, k, 0);
      // The previous character must be completed before the insert, or the new one would land in
      // front of it.
      endLastPress();
      tapCount = 0;
      if (first == 0 || addChar(static_cast<unsigned char>(first)) == 0) {
        pendingKey = 0;
      } else {
        pendingKey = k;
        pressTime = zu_now_ms() != 0 ? zu_now_ms() : 1;
      }
    }
    e->handled = 1;
    return ZU_RESULT_REDRAW;
  }
  const unsigned char ch = e->screenKey != 0 ? e->screenKey : 0;
  if (ch != 0) {
    endLastPress();
    if (addChar(ch) != 0) {
      // Pending only for the next call, which moves the cursor on and completes a carriage return;
      // screen keys do not cycle.
      pendingKey = ch;
      endLastPress();
      r = ZU_RESULT_REDRAW;
    } else {
      pendingKey = 0;
    }
    e->handled = 1;
    return r;
  }
  // The tap time is checked only when an event arrives, so the character is completed by the first
  // unhandled one after it has run out.
  if (!e->handled && pendingKey != 0 && !withinTap()) {
    endLastPress();
    r = ZU_RESULT_REDRAW;
  }
  return r;
}

// ---------------------------------------------------------------- drawing

int zuMultiLine::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  zuFont* font = fb != nullptr ? fb->GetFont(fontIndex) : nullptr;
  if (font == nullptr) return -1;
  // The vertical alignment needs the line count before this walk has made a new one, so it uses
  // the one from the last layout or drawing.
  const uint32_t previous = lineCount;
  lineCount = 0;
  lineChars = 0;
  if (value == nullptr || width <= 6 || height <= 6) return 0;
  zuViewPort clip = *port;
  clip.width = zu_clamp_size(clip.width - GetScrollBarYWidth() - 1);
  clip.height = zu_clamp_size(clip.height - GetScrollBarXHeight() - 1);
  const zuPixel colour = IsActive() ? activeFrontColor : passiveFrontColor;
  const int cw = font->width, ch = font->height;
  if (cw == 0 || ch == 0) return 0;
  const int fwUI = zuUI::GetFontWidth(fontIndex);
  if (wrapMode != ZU_WRAP_NONE && fwUI != 0) lineChars = static_cast<uint32_t>(viewW() > 0 ? viewW() / fwUI : 0);
  int64_t v = 0;
  if (deltaLimitY <= 0) {
    const int64_t room = viewH() / ch - static_cast<int64_t>(previous);
    v = justifyV() == ZU_ALIGN_CENTRE ? ch * (room / 2) : justifyV() == ZU_ALIGN_END ? ch * room : 0;
  }
  const uint32_t total = length();
  uint32_t s = 0;
  int64_t cursorX = 0, cursorY = 0;
  bool cursorShown = false;
  for (uint32_t k = 1;; ++k) {
    uint32_t c = 0;
    const uint32_t next = getLine(total, s, c);
    ++lineCount;
    const int64_t top = static_cast<int64_t>(k - 1) * ch;
    int64_t h = 0;
    if (wrapMode != ZU_WRAP_NONE) {
      const int64_t room = viewW() - static_cast<int64_t>(c) * cw;
      h = justifyH() == ZU_ALIGN_CENTRE ? room / 2 : justifyH() == ZU_ALIGN_END ? room : 0;
    }
    // k counts from 1, so k * ch is the line's bottom edge and top its upper edge.
    const bool visible = static_cast<int64_t>(k) * ch > deltaY && top < viewH() + static_cast<int64_t>(deltaY);
    if (visible && c != 0 && static_cast<int64_t>(c) * cw > deltaX) {
      const uint32_t shown = c < 0xFFFF ? c : 0xFFFF;
      font->DrawString(fb, &clip, value + s, zu_clamp_size(static_cast<int>(shown)), zu_clamp_size(deltaX), 0,
                       zu_clamp_pos(static_cast<int>(x + 2 + h)),
                       zu_clamp_pos(static_cast<int>(y - static_cast<int64_t>(deltaY) + 2 + top + v)),
                       zu_clamp_size(static_cast<int>(viewW() - h)), zu_clamp_size(ch), colour);
    }
    // The cursor rule of findCursorLine once more, but without moving the cursor.
    if (editable() && visible && !cursorShown && s <= cursor && (next == 0 || next > cursor) &&
        !(c != 0 && s + c <= cursor && next != 0)) {
      cursorShown = true;
      cursorX = x - static_cast<int64_t>(deltaX) + 2 + static_cast<int64_t>(cursor - s) * cw + h;
      // The cursor is a line under its character, one cell wide, near the bottom edge of row k.
      cursorY = y - static_cast<int64_t>(deltaY) + 1 + cursorLineShift + static_cast<int64_t>(k) * ch + v;
    }
    if (next == 0 || next <= s) break;
    // Drawing can stop here, but the count has to reach the end because deltaLimitY is worked out
    // from it.
    if (top > viewH() + static_cast<int64_t>(deltaY) && !editable()) {
      // Below the view: count the remaining lines without drawing them.
      s = next;
      for (;;) {
        uint32_t c2 = 0;
        const uint32_t n2 = getLine(total, s, c2);
        ++lineCount;
        if (n2 == 0 || n2 <= s) break;
        s = n2;
      }
      break;
    }
    s = next;
  }
  // Drawn after the walk, so it lies over the text.
  if (cursorShown && IsActive())
    fb->Line(&clip, zu_clamp_pos(static_cast<int>(cursorX)), zu_clamp_pos(static_cast<int>(cursorY)),
             zu_clamp_pos(static_cast<int>(cursorX + cw)), zu_clamp_pos(static_cast<int>(cursorY)), colour);
  // Takes in a view size that changed since the last layout, for instance through the scroll bars.
  const int64_t limY = static_cast<int64_t>(lineCount) * zuUI::GetFontHeight(fontIndex) - viewH();
  const int64_t limX = static_cast<int64_t>(lineChars) * zuUI::GetFontWidth(fontIndex) - viewW();
  deltaLimitY = limY > 0 ? static_cast<int32_t>(limY < INT32_MAX ? limY : INT32_MAX) : 0;
  deltaLimitX = limX > 0 ? static_cast<int32_t>(limX < INT32_MAX ? limX : INT32_MAX) : 0;
  if (deltaY > deltaLimitY) deltaY = deltaLimitY;
  if (deltaX > deltaLimitX) deltaX = deltaLimitX;
  return 0;
}

int zuMultiLine::DrawHint(zuFrameBuffer* fb, zuViewPort*) {
  if (fb == nullptr || pendingKey == 0 || !(options & ZU_MULTILINE_HINT)) return 0;
  const char* s = zuKeyScheme::getKeyScheme(keySchemeIndex, pendingKey);
  zuFont* font = fb->GetFont(fontIndex);
  if (s == nullptr || s[0] == 0 || font == nullptr || font->width == 0 || font->height == 0) return 0;
  // The symbol marked follows the taps round: with 3 symbols, a tapCount of 3 marks the first
  // again.
  const int n = static_cast<int>(strlen(s)), i = tapCount % n, cw = font->width, ch = font->height;
  // The strip sits just above the widget, or at 0 without room for it: y 10 with a font 16 high
  // gives 0.
  const short hy = ch >= y ? 0 : zu_clamp_pos(y - ch);
  zuViewPort hp;
  SetViewPort(&hp);
  hp.y = hy;
  hp.width = zu_clamp_size(n * cw);
  hp.height = zu_clamp_size(ch);
  if (parent != nullptr) parent->GetViewPort(&hp);
  if (!zuViewPort::IsExist(&hp)) return 0;
  fb->Fill(&hp, x, hy, zu_clamp_size(n * cw), zu_clamp_size(ch), passiveBackColor);
  font->DrawString(fb, &hp, s, zu_clamp_size(n), 0, 0, x, hy, zu_clamp_size(n * cw), zu_clamp_size(ch), passiveFrontColor);
  const short cx = zu_clamp_pos(x + cw * i);
  // Paints the current symbol again in swapped colours over the finished strip.
  fb->Fill(&hp, cx, hy, zu_clamp_size(cw), zu_clamp_size(ch), passiveFrontColor);
  font->DrawString(fb, &hp, s + i, 1, 0, 0, cx, hy, zu_clamp_size(cw), zu_clamp_size(ch), passiveBackColor);
  return 0;
}
