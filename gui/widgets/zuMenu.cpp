// Menus.
#include "zuMenu.h"

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {

// Lays out, draws and steers a full-screen menu whose items are the form's own children.
// DrawWidgets derives rowHeight, itemWidth and the scroll limit from the first item and the item
// count and stores them; HandleEvent divides touch positions by these stored sizes, so a hit
// refers to the last drawing. The scroll offset deltaY links the two: drawing subtracts it, hit
// testing adds it back. Items count from 1, and a selectedItem of 0 means no highlight. One event
// may carry both a touch and a key, and the touch is worked off first.
zuPixel menuColor(unsigned short i) { return zuColor::GetColor(ZU_TYPE_MENU, i); }

}  // namespace

zuMenu::zuMenu(unsigned char k) : zuForm(), zuMenuItemList(k) {
  initMenu();
  options = ZU_MENU_KEEP;
  lines = 0;
  UpdateCoordinates();
  // A virtual call made during construction stops at this class, so an initControlCodes overridden
  // in a subclass does not run from here; the subclass has to call it itself.
  initControlCodes();
}

zuMenu::zuMenu(const char* text, zuImage* img, unsigned char k) : zuForm(text, img), zuMenuItemList(k) {
  initMenu();
  // Assigned, not or-ed: whatever bits the form's constructor left in the option word are
  // replaced.
  options = static_cast<unsigned short>(ZU_MENU_KEEP) | static_cast<unsigned short>(ZU_FORM_HEADER);
  UpdateCoordinates();
  initControlCodes();
}

void zuMenu::initMenu() {
  frontHeaderColor = menuColor(0);
  backHeaderColor = menuColor(1);
  frontColor = menuColor(2);
  backColor = menuColor(3);
}

void zuMenu::SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                             unsigned char pageDown) {
  // The qualified name is needed: an unqualified call would pick this override again and recurse
  // without end.
  zuMenuItemList::SetControlCodes(previous, next, pageUp, pageDown);
}

int zuMenu::AddItem(const char* text, zuImage* img, unsigned char accelCode, unsigned short font) {
  // The last argument, 0 here and 1 in InsertItem, follows storeItem's convention of adding for 0
  // and inserting otherwise.
  return addText(text, img, accelCode, font, 0);
}
int zuMenu::InsertItem(const char* text, zuImage* img, unsigned char accelCode, unsigned short font) {
  return addText(text, img, accelCode, font, 1);
}

// ----------------------------------------------------------------- layout

int zuMenu::rowRoom() {
  // These margins must match m in the icon branch of DrawWidgets, or text would be measured for
  // another width than it is drawn in. With clientWidth 128, three columns and intervals of 2, the
  // room is 128 - 4 - 4 = 120, or 118 once the menu scrolls.
  const int margin = deltaLimitY > 0 ? 6 : 4;
  return clientWidth - (cols() - 1) * columnInterval - margin;
}

void zuMenu::Reset() {
  zuForm::Reset();
  // The offset and the drag step go back to zero before resetItems runs; deltaLimitY keeps its
  // value until the next drawing computes it anew.
  deltaY = 0;
  stepY = 0;
  UpdateCoordinates();
  resetItems();
}

// ---------------------------------------------------------------- drawing

int zuMenu::DrawWidgets(zuFrameBuffer* fb) {
  if (fb == nullptr || children == nullptr) return -1;
  const unsigned short n = count();
  zuMenuItem* first = GetItem(1);
  // The first item's font sets the line height for the whole menu, so without that font nothing
  // can be measured and nothing is drawn.
  if (n == 0 || first == nullptr || fb->GetFont(first->GetFontIndex()) == nullptr) return 0;
  zuViewPort port;
  zuViewObject::SetViewPort(&port);
  GetViewPort(&port);
  zuFont* numbers = numberFont(fb, n);
  const int ch = clientHeight, cw = clientWidth;
  const int fh = fb->GetFont(first->GetFontIndex())->height;
  int r = 0;
  if (kind == ZU_MENU_LIST) {
    rowHeight = zu_clamp_size(rowDelta + lines * fh);
    // Content height less the visible height; zero or less means that everything fits. Ten rows of
    // 16 with gaps of 2 in a height of 100 give 160 + 18 - 100 = 78, three rows give -48. The
    // products are formed in 64 bits so that a long menu does not overflow on the way.
    deltaLimitY = static_cast<int32_t>(static_cast<int64_t>(n) * rowHeight + static_cast<int64_t>(n - 1) * rowInterval - ch);
    const int w = deltaLimitY > 0 ? cw - 4 : cw - 2;
    const unsigned short t = numbers != nullptr ? static_cast<unsigned short>(numbers->width + 2) : 0;
    int64_t i = 0;
    for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c), ++i) {
      const int64_t bottom = (i + 1) * rowHeight + i * rowInterval;
      // Rows wholly above the view are skipped but still counted in i. With rows of 16, gaps of 2
      // and deltaY 40, rows 0 and 1 end at 16 and 34 and are passed over; row 2 ends at 52 and
      // starts at 36 - 40 = -4.
      if (bottom > deltaY) {
        // A child that is not a menu item draws nothing here, yet it keeps its slot, because i
        // advances for it too.
        zuMenuItem* item = dynamic_cast<zuMenuItem*>(c);
        if (item != nullptr) {
          const int y0 = static_cast<int>(i * (rowInterval + rowHeight) - deltaY);
          r = item->DrawMenuItem(fb, &port, t, 1, zu_clamp_pos(y0), zu_clamp_size(w), rowHeight, lines, kind);
          if (r < 0) break;
          if (numbers != nullptr) {
            // A single character is drawn, so it is a digit only while i is 0 to 8; numberFont is
            // given the item count and turns numbering off by returning null.
            char digit = static_cast<char>('1' + i);
            numbers->DrawString(fb, &port, &digit, 1, 0, 0, 3, zu_clamp_pos(y0 + 2), zu_clamp_size(w - 2),
                                zu_clamp_size(rowHeight - 2), item->GetFrontColor());
          }
        }
      }
      if (bottom >= static_cast<int64_t>(deltaY) + ch) break;
    }
  } else if (kind == ZU_MENU_ICONS) {
    const int c = cols();
    // Rounds up so that a partly filled last row counts: 7 items in 3 columns make 2 + 1 = 3 rows.
    const int rows = n / c + (n % c ? 1 : 0);
    // The first item's picture height is used for each row, so taller pictures further on do not
    // enlarge their cells.
    rowHeight = zu_clamp_size(lines * zuUI::GetFontHeight(first->GetFontIndex()) + first->GetImageHeight() + rowDelta);
    deltaLimitY = static_cast<int32_t>(static_cast<int64_t>(rows) * rowHeight + static_cast<int64_t>(rows - 1) * rowInterval - ch);
    const int m = deltaLimitY > 0 ? 6 : 4;
    itemWidth = zu_clamp_size((cw - (c - 1) * columnInterval - m) / c);
    int64_t i = 0;
    for (zuViewObject* o = GetFirst(); o != nullptr; o = GetNext(o), ++i) {
      const int64_t row = i / c, col = i % c;
      const int64_t bottom = (row + 1) * rowHeight + row * rowInterval;
      if (bottom > deltaY) {
        zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
        if (item != nullptr) {
          const int x0 = static_cast<int>((columnInterval + itemWidth) * col + 3);
          const int y0 = static_cast<int>(row * (rowInterval + rowHeight) - deltaY);
          r = item->DrawMenuItem(fb, &port, 0, zu_clamp_pos(x0), zu_clamp_pos(y0), itemWidth, rowHeight, lines, kind);
          if (r < 0) break;
          if (numbers != nullptr) {
            char digit = static_cast<char>('1' + i);
            numbers->DrawString(fb, &port, &digit, 1, 0, 0, zu_clamp_pos(x0 + 2), zu_clamp_pos(y0 + 2),
                                zu_clamp_size(itemWidth - 2), zu_clamp_size(rowHeight - 2), item->GetFrontColor());
          }
        }
      }
      // The test waits for the last column, since the cells to the right share the same bottom
      // edge; stopping earlier would leave the rest of a visible row undrawn.
      if (col == c - 1 && bottom >= static_cast<int64_t>(deltaY) + ch) break;
    }
  }
  if (deltaLimitY > 0) {
    // Maps an offset of 0 to deltaLimitY onto 0 to ch - 16, the travel of a thumb 16 pixels long.
    // With ch 100, limit 78 and deltaY 39 the thumb starts at 39 * 84 / 78 = 42. The enclosing
    // test also keeps the divisor above zero.
    const int p = static_cast<int>(static_cast<int64_t>(deltaY) * (ch - 16) / deltaLimitY);
    fb->Line(&port, zu_clamp_pos(cw - 2), 0, zu_clamp_pos(cw - 2), zu_clamp_pos(ch), menuColor(4), 3);
    fb->Line(&port, zu_clamp_pos(cw - 2), zu_clamp_pos(p), zu_clamp_pos(cw - 2), zu_clamp_pos(p + 16), menuColor(6), 1);
  }
  return r;
}

// ----------------------------------------------------------------- events

int zuMenu::HandleEvent(zuEvent* e) {
  const unsigned short n = count();
  if (e == nullptr || children == nullptr || n == 0) return 0;
  int r = 0;
  const unsigned short c = cols();
  if (e->phase < ZU_PHASE_PRESS || e->phase > ZU_PHASE_RELEASE) {
    // An event without a touch still gives CorrectMotion a call with direction 0, so the drag
    // state is looked after between touches.
    r = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
  } else {
    unsigned short hit = 0;
    bool moved = false;
    short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
    // ConvertPoint has to come first, as it turns px and py into the menu's own coordinates, which
    // the bounds test and the row arithmetic below expect.
    const bool inside = ConvertPoint(px, py) && zuViewObject::IsInside(px, py);
    bool chosen = false;
    if (inside) {
      const unsigned char f = e->flags & 0x3F;
      // A bare press or move already shifts the highlight, so it follows the finger; choosing
      // waits for the click on release.
      if (f == ZU_TOUCH_CLICK || (f == 0 && (e->phase == ZU_PHASE_PRESS || e->phase == ZU_PHASE_MOVE))) {
        const int pitch = rowHeight + rowInterval;
        // The offset is added back before dividing: with a pitch of 18, deltaY 40 and py 20, 60 /
        // 18 gives row 3, item 4 of a list. A touch in the gap under a row counts for that row.
        const int64_t row = pitch > 0 ? (static_cast<int64_t>(py) + deltaY) / pitch : -1;
        int64_t k = 0;
        if (row >= 0) {
          if (kind == ZU_MENU_LIST) {
            k = row + 1;
          } else if (kind == ZU_MENU_ICONS) {
            const int cellPitch = columnInterval + itemWidth;
            // In a grid of 3 columns with a cell pitch of 42, px 90 in row 1 gives 3 + 2 + 1 =
            // item 6. Empty cells after the last item give a number above n and are dropped below.
            k = cellPitch > 0 && px >= 0 ? row * c + px / cellPitch + 1 : 0;
          }
        }
        if (k >= 1 && k <= n) {
          hit = static_cast<unsigned short>(k);
          r = selectItem(hit);
        }
      } else if (f == ZU_TOUCH_UP) {
        if (!(options & ZU_MENU_NO_DRAG)) {
          r = zuTouchPad::CorrectMotion(1, deltaLimitY, deltaY, stepY, stepCountY);
          moved = true;
        }
      } else if (f == ZU_TOUCH_DOWN) {
        if (!(options & ZU_MENU_NO_DRAG)) {
          r = zuTouchPad::CorrectMotion(-1, deltaLimitY, deltaY, stepY, stepCountY);
          moved = true;
        }
      }
    }
    // hit is set only by this event, so a click beside the items cannot choose an older highlight,
    // and it must equal selectedItem, so an item that selectItem did not highlight is not chosen
    // either.
    if (e->phase == ZU_PHASE_RELEASE && (e->flags & ZU_TOUCH_CLICK) && selectedItem != 0 && inside &&
        hit == selectedItem) {
      if (!(options & ZU_MENU_NO_TOUCH)) r = choose(selectedItem, r);
      stepY = 0;
      chosen = true;
    }
    if (!chosen && !moved) {
      int idle = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
      if (r == 0) r = idle;
    }
  }
  const unsigned char k = e->keyCode;
  const unsigned short s = selectedItem;
  bool quick = false;
  // Digits up to 9 are used up here even when no such item exists: with 4 items, '8' does nothing
  // instead of moving down. A valid digit ends with OK at once, without going through choose.
  if ((options & ZU_MENU_QUICK) && n <= 9 && k >= '1' && k <= '9') {
    quick = true;
    if (static_cast<unsigned short>(k - '0') <= n) {
      selectItem(static_cast<unsigned short>(k - '0'));
      r = ZU_RESULT_OK;
    }
  } else if (k != 0) {
    const uint32_t mask = e->keyMask;
    const uint32_t own = static_cast<uint32_t>(zuKeyboard::GetKeyMask(static_cast<char>(k)));
    // True when no key other than k itself is held. The previous and next codes step by one row
    // when alone; together with mask bit 0x4000 they page, and with 0x2000 they jump to the first
    // or last row.
    const bool alone = (mask & ~own) == 0;
    enum Act { NONE, CHOOSE, UP, DOWN, LEFT, RIGHT, PAGE_UP, PAGE_DOWN, FIRST, LAST, CANCEL } act = NONE;
    // The first match wins, so the fixed keys take precedence over a control code set to the same
    // value.
    if (k == 27 && (options & ZU_FORM_CANCEL)) act = CANCEL;
    else if (k == 13 || k == '5') act = CHOOSE;
    else if (k == 5 || k == '2') act = UP;
    else if (codePrevious != 0 && k == codePrevious && alone) act = UP;
    else if (k == 6 || k == '8') act = DOWN;
    else if (codeNext != 0 && k == codeNext && alone) act = DOWN;
    else if (k == '4') act = LEFT;
    else if (k == '6') act = RIGHT;
    else if ((codePrevious != 0 && k == codePrevious && (mask & 0x4000)) || k == '1' || (codePageUp != 0 && k == codePageUp)) act = PAGE_UP;
    else if ((codeNext != 0 && k == codeNext && (mask & 0x4000)) || k == '7' || (codePageDown != 0 && k == codePageDown)) act = PAGE_DOWN;
    else if (codePrevious != 0 && k == codePrevious && (mask & 0x2000)) act = FIRST;
    else if (codeNext != 0 && k == codeNext && (mask & 0x2000)) act = LAST;
    const bool wrap = (options & ZU_MENU_WRAP) != 0;
    const int pitch = rowHeight + rowInterval;
    const int perPage = pitch > 0 ? clientHeight / pitch : 1;
    const int q = c * perPage;
    if (act == CANCEL) {
      r = ZU_RESULT_CANCEL;
    } else if (act != NONE && s == 0) {
      // With no highlight yet, any action but cancel just highlights item 1; even the choose key
      // needs a second press.
      r = selectItem(1);
    } else {
      switch (act) {
        case CHOOSE: r = choose(s, r); break;
        case UP:
          if (s > c) r = selectItem(static_cast<unsigned short>(s - c));
          else if (wrap) {
            // Wraps to the lowest item of the same column. With 7 items in 3 columns, item 2 gives
            // 3 * 2 + 2 = 8, past the end, so one row is taken off and 5 results; item 1 gives 7.
            int t = c * (n / c) + s;
            if (t > n) t -= c;
            r = selectItem(static_cast<unsigned short>(t));
          }
          break;
        case DOWN:
          if (s + c <= n) r = selectItem(static_cast<unsigned short>(s + c));
          else if (wrap) r = selectItem(static_cast<unsigned short>((s - 1) % c + 1));
          break;
        case LEFT:
          if (c > 1) {
            if (s > 1) r = selectItem(static_cast<unsigned short>(s - 1));
            else if (wrap) r = selectItem(n);
          }
          break;
        case RIGHT:
          if (c > 1) {
            if (s < n) r = selectItem(static_cast<unsigned short>(s + 1));
            else if (wrap) r = selectItem(1);
          }
          break;
        case PAGE_UP:
          // q is a page in items, so the column is kept. With q 6 and 3 columns, item 8 goes to 2,
          // while item 6 has no full page above it and goes to 3, the top of its column.
          r = s > q + 1 ? selectItem(static_cast<unsigned short>(s - q)) : selectItem(static_cast<unsigned short>((s - 1) % c + 1));
          break;
        case PAGE_DOWN:
          // Near the end the target is the last item in the same column: with 7 items in 3
          // columns, item 5 stays at 7 - (2 % 3) = 5 and item 1 goes to 7.
          r = s + q < n ? selectItem(static_cast<unsigned short>(s + q)) : selectItem(static_cast<unsigned short>(n - ((n - s) % c)));
          break;
        case FIRST: r = selectItem(static_cast<unsigned short>((s - 1) % c + 1)); break;
        case LAST: r = selectItem(static_cast<unsigned short>(n - ((n - s) % c))); break;
        default: break;
      }
    }
    if (!e->handled) {
      int cc = processCloseControlCode(e);
      if (cc != 0) r = cc;
    }
  }
  (void)quick;
  // Checked last, so a timeout replaces whatever result the touch or the key produced.
  if (IsTimeOut() == 1) r = ZU_RESULT_TIMEOUT;
  return r;
}
