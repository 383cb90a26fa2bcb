// Menu boxes.
#include "zuMenuBox.h"

#include "zuColor.h"
#include "zuFont.h"
#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zuUI.h"

// Shows a menu as one widget within a form, with its items held in a private chain rather than as
// children of the form. DrawItem stores the row and cell sizes and the scroll limit, and
// HandleEvent uses them to turn a touch into an item number. Positions are in the parent's
// coordinates, so drawing adds the box's x and y and hit testing takes them off again. Touches can
// bring the focus to the box, and keys count only while it is active.
zuMenuBox::zuMenuBox(short x_, short y_, unsigned short w, unsigned short h, unsigned char k, unsigned short opts)
    : zuWidget(x_, y_, w, h), zuMenuItemList(k), options(opts), items(new zuChain()) {
  flags |= ZU_WIDGET_SELECTABLE | ZU_WIDGET_FOCUSABLE | ZU_WIDGET_TRANSPARENT | ZU_WIDGET_BORDER | ZU_WIDGET_SCROLL_Y;
  passiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 36);
  passiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, 37);
  activeFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 38);
  activeBackColor = zuColor::GetColor(ZU_TYPE_FORM, 39);
}

// The box owns the chain made in its constructor, so it must not be shared with another box.
zuMenuBox::~zuMenuBox() { delete items; }

int zuMenuBox::GetCount() { return count(); }

int zuMenuBox::IsAnimate() {
  if (items == nullptr) return 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
    int a = item != nullptr ? item->IsAnimate() : 0;
    // The first item with a nonzero answer decides, and its value is passed on unchanged.
    if (a != 0) return a;
  }
  return 0;
}

// ------------------------------------------------------------------ items

int zuMenuBox::storeItem(zuMenuItem* item, int insert) {
  // Without a chain the item is not stored, and -2 tells the caller so.
  if (items == nullptr) return -2;
  return insert ? items->Insert(item) : items->Add(item);
}

void zuMenuBox::Clear() {
  if (items != nullptr) items->Clear();
  // A refilled box must not hand back the old number (or an item past the
  // new ones): nothing is highlighted and nothing is scrolled.
  selectedItem = 0;
  deltaY = 0;
  // The limit is cleared along with the offset because an event can reach a refilled box before
  // the next drawing has computed a new one.
  deltaLimitY = 0;
  stepY = 0;
  stepCountY = 0;
}

// ----------------------------------------------------------------- layout

void zuMenuBox::Reset() {
  zuWidget::Reset();
  // The scroll offset is not zeroed in this method, whereas the full-screen menu clears its own on
  // a reset.
  resetItems();
}

// ---------------------------------------------------------------- drawing

int zuMenuBox::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr || items == nullptr) return -1;
  const unsigned short n = count();
  zuMenuItem* first = GetItem(1);
  zuFont* itemFont = first != nullptr ? fb->GetFont(first->GetFontIndex()) : nullptr;
  if (n == 0 || itemFont == nullptr) return 0;
  zuFont* numbers = numberFont(fb, n);
  int r = 0;
  const int X = x, Y = y, W = width;
  if (kind == ZU_MENU_LIST) {
    rowHeight = zu_clamp_size(rowDelta + lines * itemFont->height);
    // May be negative for a short list; five rows of 16 with gaps of 2 in a height of 60 give 80 +
    // 8 - 60 = 28. It is stored before the scroll bar width is asked for.
    deltaLimitY = static_cast<int32_t>(static_cast<int64_t>(n) * rowHeight + static_cast<int64_t>(n - 1) * rowInterval - height);
    const int b = GetScrollBarYWidth();
    const unsigned short t = numbers != nullptr ? static_cast<unsigned short>(numbers->width + 2) : 0;
    int64_t i = 0;
    for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o), ++i) {
      const int64_t bottom = (i + 1) * rowHeight + i * rowInterval;
      if (bottom > deltaY) {
        zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
        if (item != nullptr) {
          // Placed from the box's top edge: with Y 30, deltaY 40 and a pitch of 18, row 2 starts
          // at 30 - 40 + 36 = 26, partly above the box.
          const int y0 = static_cast<int>(Y - deltaY + i * (rowInterval + rowHeight));
          r = item->DrawMenuItem(fb, port, t, zu_clamp_pos(X + 1), zu_clamp_pos(y0), zu_clamp_size(W - b - 2),
                                 rowHeight, lines, kind);
          // A failed item ends the drawing at once, and its negative code goes to the caller.
          if (r < 0) return r;
          if (numbers != nullptr) {
            char digit = static_cast<char>('1' + i);
            numbers->DrawString(fb, port, &digit, 1, 0, 0, zu_clamp_pos(X + 3), zu_clamp_pos(y0 + 2),
                                zu_clamp_size(W - b - 4), zu_clamp_size(rowHeight - 2), item->GetFrontColor());
          }
        }
      }
      // The row that reaches the lower edge is still drawn; the ones after it cannot be seen, so
      // the walk stops.
      if (bottom >= static_cast<int64_t>(deltaY) + height) break;
    }
  } else if (kind == ZU_MENU_ICONS) {
    const int c = cols();
    const int rows = n / c + (n % c ? 1 : 0);
    rowHeight = zu_clamp_size(lines * zuUI::GetFontHeight(first->GetFontIndex()) + first->GetImageHeight() + rowDelta);
    int64_t limit = static_cast<int64_t>(rows) * rowHeight + static_cast<int64_t>(rows - 1) * rowInterval - height;
    // Unlike the list branch, a grid that fits gets a limit of exactly 0, not a negative one.
    deltaLimitY = limit > 0 ? static_cast<int32_t>(limit) : 0;
    const int b = GetScrollBarYWidth();
    // With W 120, an interval of 2, a bar of 4 and two columns, a cell is (120 - 2 - 4 - 4) / 2 =
    // 55 wide and the second one starts 57 pixels to the right of the first. HandleEvent divides
    // by this same pitch.
    itemWidth = zu_clamp_size((W - columnInterval - b - 4) / c);
    int64_t i = 0;
    for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o), ++i) {
      const int64_t row = i / c, col = i % c;
      const int64_t bottom = (row + 1) * rowHeight + row * rowInterval;
      if (bottom > deltaY) {
        zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
        if (item != nullptr) {
          const int x0 = static_cast<int>(X + col * (columnInterval + itemWidth));
          const int y0 = static_cast<int>(Y + row * (rowInterval + rowHeight) - deltaY);
          r = item->DrawMenuItem(fb, port, 0, zu_clamp_pos(x0), zu_clamp_pos(y0), itemWidth, rowHeight, lines, kind);
          if (r < 0) return r;
          if (numbers != nullptr) {
            char digit = static_cast<char>('1' + i);
            numbers->DrawString(fb, port, &digit, 1, 0, 0, zu_clamp_pos(x0 + 2), zu_clamp_pos(y0 + 2),
                                zu_clamp_size(itemWidth - 2), zu_clamp_size(rowHeight - 2), item->GetFrontColor());
          }
        }
      }
      // Only the end of a row may stop the loop, as its other cells are just as visible.
      if (col == c - 1 && bottom >= static_cast<int64_t>(deltaY) + height) break;
    }
  } else {
    return 0;
  }
  return r;
}

// ----------------------------------------------------------------- events

int zuMenuBox::HandleEvent(zuEvent* e) {
  const unsigned short n = count();
  // A box that is not selectable ignores keys as well as touches, and its scroll state stands
  // still.
  if (e == nullptr || n == 0 || !IsSelectable()) return 0;
  int r = 0;
  const unsigned short c = cols();
  // A touch that is already handled is not tested against the items, but the key part further down
  // still runs for the same event.
  if (e->handled || e->phase < ZU_PHASE_PRESS || e->phase > ZU_PHASE_RELEASE) {
    r = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
  } else {
    unsigned short hit = 0;
    bool moved = false;
    short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
    // The parent does the conversion, so px and py end up in its coordinates and x and y still
    // have to be subtracted below. A box without a parent takes no touches.
    const bool inside = parent != nullptr && parent->ConvertPoint(px, py) && IsInside(px, py);
    bool chosen = false;
    if (inside) {
      const unsigned char f = e->flags & 0x3F;
      if (f == 0 && e->phase == ZU_PHASE_RELEASE) {
        // Lifting the finger without a gesture only brings the focus here; the highlight stays
        // where the press or move put it.
        if (!IsActive()) r = takeFocus(e);
      } else if (f == ZU_TOUCH_CLICK || f == 0) {
        const int pitch = rowInterval + rowHeight;
        int64_t k = 0;
        if (pitch > 0) {
          // With the box at y 30, a pitch of 18 and deltaY 40, a touch at py 50 gives (50 + 40 -
          // 30) / 18 = 3, which is item 4 of a list.
          const int64_t row = (static_cast<int64_t>(py) + deltaY - y) / pitch;
          if (kind == ZU_MENU_LIST) {
            k = row + 1;
          } else if (kind == ZU_MENU_ICONS) {
            const int cellPitch = columnInterval + itemWidth;
            k = cellPitch > 0 ? row * c + (px - x) / cellPitch + 1 : 0;
          }
        }
        // A touch on the empty part of the box becomes 0: it still takes the focus on the next
        // line but leaves the highlight alone.
        if (k < 1 || k > n) k = 0;
        r = IsActive() ? 0 : takeFocus(e);
        if (k != 0) {
          hit = static_cast<unsigned short>(k);
          int s = selectItem(hit);
          // A nonzero result of the selection outranks that of the focus change; zero leaves the
          // latter in place.
          if (s != 0) r = s;
        }
      } else if (f == ZU_TOUCH_UP || f == ZU_TOUCH_DOWN) {
        if (!(options & ZU_MENU_NO_DRAG)) {
          r = zuTouchPad::CorrectMotion(f == ZU_TOUCH_UP ? 1 : -1, deltaLimitY, deltaY, stepY, stepCountY);
          moved = true;
        }
      }
    }
    // The item must have been hit by this very event and be the highlighted one, so a click on an
    // empty part does not choose the old highlight.
    if (e->phase == ZU_PHASE_RELEASE && (e->flags & ZU_TOUCH_CLICK) && selectedItem != 0 && inside &&
        hit == selectedItem) {
      // With touch choosing switched off, the click has still moved the highlight; only choose is
      // left out.
      if (!(options & ZU_MENU_NO_TOUCH)) r = choose(selectedItem, r);
      stepY = 0;
      if (!IsActive()) r = takeFocus(e);
      chosen = true;
    }
    if (!chosen) {
      // A drag has already called CorrectMotion for this event, so the idle call is made only when
      // none took place.
      if (!moved) {
        int idle = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
        if (r == 0) r = idle;
      } else if (!IsActive()) {
        r = takeFocus(e);
      }
    }
  }
  const unsigned char k = e->keyCode;
  if (!IsActive() || k == 0) return r;
  // Digits steer the highlight only while the focused flag is set; codes 13, 5 and 6 and the
  // control codes work whenever the box is active.
  const bool F = (flags & ZU_WIDGET_FOCUSED) != 0;
  const unsigned short s = selectedItem;
  if ((options & ZU_MENU_QUICK) && n <= 9 && k >= '1' && k <= '9') {
    // A digit beyond the last item is used up here, so it does not fall through to its steering
    // meaning.
    if (static_cast<unsigned short>(k - '0') > n) return r;
    selectItem(static_cast<unsigned short>(k - '0'));
    // Here a digit chooses at once through choose, unlike in the full-screen menu. It passes
    // selectedItem and not the digit, so what is chosen is what is really highlighted.
    return choose(selectedItem, r);
  }
  const uint32_t mask = e->keyMask;
  const uint32_t own = static_cast<uint32_t>(zuKeyboard::GetKeyMask(static_cast<char>(k)));
  const bool alone = (mask & ~own) == 0;
  enum Act { NONE, CHOOSE, UP, DOWN, LEFT, RIGHT, PAGE_UP, PAGE_DOWN, FIRST, LAST } act = NONE;
  // The first match wins. The tests for a lone previous or next code come before those with mask
  // bits 0x4000 (page) and 0x2000 (first or last), so the extra key held decides how far one code
  // moves.
  if (k == 13 || (F && k == '5')) act = CHOOSE;
  else if ((F && k == '2') || k == 5) act = UP;
  else if (codePrevious != 0 && k == codePrevious && alone) act = UP;
  else if ((F && k == '8') || k == 6) act = DOWN;
  else if (codeNext != 0 && k == codeNext && alone) act = DOWN;
  else if (F && k == '4') act = LEFT;
  else if (F && k == '6') act = RIGHT;
  else if ((codePrevious != 0 && k == codePrevious && (mask & 0x4000)) || (F && k == '1') || (codePageUp != 0 && k == codePageUp)) act = PAGE_UP;
  else if ((codeNext != 0 && k == codeNext && (mask & 0x4000)) || (F && k == '7') || (codePageDown != 0 && k == codePageDown)) act = PAGE_DOWN;
  else if (codePrevious != 0 && k == codePrevious && (mask & 0x2000)) act = FIRST;
  else if (codeNext != 0 && k == codeNext && (mask & 0x2000)) act = LAST;
  if (act == NONE) return r;
  // The first steering key only brings up the highlight on item 1, whatever its action, choose
  // included.
  if (s == 0) return selectItem(1);
  const bool wrap = (options & ZU_MENU_WRAP) != 0;
  const int pitch = rowInterval + rowHeight;
  // A page is the number of whole rows that fit times the columns: height 60 and pitch 18 give 3
  // rows, or 9 items in 3 columns.
  const int q = c * (pitch > 0 ? height / pitch : 1);
  switch (act) {
    case CHOOSE: return choose(s, r);
    case UP:
      if (s > c) return selectItem(static_cast<unsigned short>(s - c));
      if (wrap) {
        // Finds the bottom of the same column: with 8 items in 3 columns, item 3 gives 6 + 3 = 9,
        // past the end, so it becomes 6, while item 1 gives 7 and stays.
        int t = c * (n / c) + s;
        if (t > n) t -= c;
        return selectItem(static_cast<unsigned short>(t));
      }
      return r;
    case DOWN:
      if (s + c <= n) return selectItem(static_cast<unsigned short>(s + c));
      if (wrap) return selectItem(static_cast<unsigned short>((s - 1) % c + 1));
      return r;
    case LEFT:
      if (c <= 1) return r;
      // Left and right run through the items in order, so the first cell of a row leads to the
      // last cell of the row above.
      if (s > 1) return selectItem(static_cast<unsigned short>(s - 1));
      return wrap ? selectItem(n) : r;
    case RIGHT:
      if (c <= 1) return r;
      if (s < n) return selectItem(static_cast<unsigned short>(s + 1));
      return wrap ? selectItem(1) : r;
    // With less than a full page above, the highlight goes to item 1 whatever the column: with q
    // 9, item 12 goes to 3 but item 9 goes to 1.
    case PAGE_UP: return selectItem(s > q + 1 ? static_cast<unsigned short>(s - q) : 1);
    // Stops at the very last item, not at the end of the column: with 20 items and q 9, item 15
    // goes to 20.
    case PAGE_DOWN: return selectItem(static_cast<unsigned short>(s + q < n ? s + q : n));
    case FIRST: return selectItem(static_cast<unsigned short>((s - 1) % c + 1));
    // The remainder is the distance in columns from the last item: with 8 items in 3 columns, item
    // 1 goes to 8 - (7 % 3) = 7, the lowest in its column.
    case LAST: return selectItem(static_cast<unsigned short>(n - ((n - s) % c)));
    default: return r;
  }
}
