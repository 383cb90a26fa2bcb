// Menus.
#include "zuMenu.h"

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {

zuPixel menuColor(unsigned short i) { return zuColor::GetColor(ZU_TYPE_MENU, i); }

// The lines of an item's text in rows of maxChars characters.
unsigned short countLines(zuMenuItem* item, unsigned short maxChars) {
  unsigned short n = 0, start = 0;
  for (;;) {
    unsigned short next = 0;
    ++n;
    unsigned short got = item->GetLine(start, next, maxChars);
    if (got == 0 || next == 0 || next <= start || n == 0xFFFF) break;
    start = next;
  }
  return n;
}

}  // namespace

zuMenu::zuMenu(unsigned char k) : zuForm() {
  initMenu(k);
  options = ZU_MENU_KEEP;
  UpdateCoordinates();
  initControlCodes();
}

zuMenu::zuMenu(const char* text, zuImage* img, unsigned char k) : zuForm(text, img) {
  initMenu(k);
  options = static_cast<unsigned short>(ZU_MENU_KEEP) | static_cast<unsigned short>(ZU_FORM_HEADER);
  lines = 1;
  UpdateCoordinates();
  initControlCodes();
}

void zuMenu::initMenu(unsigned char k) {
  kind = k;
  columns = k == ZU_MENU_ICONS ? 3 : 1;
  maxLines = k == ZU_MENU_ICONS ? 0 : 1;
  frontHeaderColor = menuColor(0);
  backHeaderColor = menuColor(1);
  frontColor = menuColor(2);
  backColor = menuColor(3);
}

void zuMenu::SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                             unsigned char pageDown) {
  codePrevious = previous;
  codeNext = next;
  codePageUp = pageUp;
  codePageDown = pageDown;
}

void zuMenu::SetColumns(unsigned short v) {
  if (kind == ZU_MENU_ICONS && v != 0) columns = v;
}

unsigned short zuMenu::count() { return children != nullptr ? children->GetCount() : 0; }

zuMenuItem* zuMenu::GetItem(unsigned short n) {
  if (children == nullptr || n == 0 || n > count()) return nullptr;
  return dynamic_cast<zuMenuItem*>(children->GetByNum(static_cast<unsigned short>(n - 1)));
}

zuMenuItem* zuMenu::GetSelectedObject() { return selectedItem != 0 ? GetItem(selectedItem) : nullptr; }

MENU_ITEM_EXT* zuMenu::GetSelectedExt() {
  zuMenuItem* item = GetSelectedObject();
  return item != nullptr ? item->GetExtData() : nullptr;
}

// ------------------------------------------------------------------ items

int zuMenu::addItemInternal(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName, int insert) {
  int r;
  if (ext == nullptr) {
    r = -1;
  } else {
    zuMenuItem* item = new zuMenuItem(ext, img, itemName);
    if (kind == ZU_MENU_LIST || kind == ZU_MENU_ICONS) {
      item->SetActiveColor(menuColor(6), menuColor(7));
      item->SetPassiveColor(menuColor(4), menuColor(5));
      item->SetTransparency(kind);
      item->SetFont(font);
    }
    r = insert ? Insert(item) : Add(item);
    if (r < 0) {
      delete item;
      r = -2;
    } else if (insert && selectedItem != 0 && selectedItem < 0xFFFF) {
      ++selectedItem;  // the highlighted item moved down one place
    }
  }
  if ((options & ZU_MENU_KEEP) && selectedItem == 0) selectItem(1);
  return r;
}

int zuMenu::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName) {
  return addItemInternal(ext, img, font, itemName, 0);
}
int zuMenu::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font) {
  return addItemInternal(ext, img, font, nullptr, 0);
}
int zuMenu::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img) {
  return addItemInternal(ext, img, kind == ZU_MENU_LIST ? 2 : 0, nullptr, 0);
}
int zuMenu::AddItem(const char* text, zuImage* img, unsigned char accelCode, unsigned short font) {
  if (text == nullptr && img == nullptr) return -1;
  MENU_ITEM_EXT ext{};
  ext.text = const_cast<char*>(text);
  ext.accelCode = accelCode;
  return addItemInternal(&ext, img, font, nullptr, 0);
}
int zuMenu::AddItem(const char* text, zuImage* img, unsigned char accelCode) {
  return AddItem(text, img, accelCode, kind == ZU_MENU_LIST ? 2 : 0);
}
int zuMenu::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName) {
  return addItemInternal(ext, img, font, itemName, 1);
}
int zuMenu::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font) {
  return addItemInternal(ext, img, font, nullptr, 1);
}
int zuMenu::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img) {
  return addItemInternal(ext, img, kind == ZU_MENU_LIST ? 2 : 0, nullptr, 1);
}
int zuMenu::InsertItem(const char* text, zuImage* img, unsigned char accelCode, unsigned short font) {
  if (text == nullptr && img == nullptr) return -1;
  MENU_ITEM_EXT ext{};
  ext.text = const_cast<char*>(text);
  ext.accelCode = accelCode;
  return addItemInternal(&ext, img, font, nullptr, 1);
}
int zuMenu::InsertItem(const char* text, zuImage* img, unsigned char accelCode) {
  return InsertItem(text, img, accelCode, kind == ZU_MENU_LIST ? 2 : 0);
}

void zuMenu::SelectOnReset(unsigned short position) {
  if (children == nullptr || position >= count()) return;
  zuMenuItem* target = GetItem(static_cast<unsigned short>(position + 1));
  if (target == nullptr) return;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(c);
    if (item != nullptr) item->UnSelectOnReset();
  }
  target->SelectOnReset();
}

#define ZU_MENU_EACH(call)                                               \
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {     \
    zuWidget* w = widgetOf(c);                                           \
    if (w != nullptr) w->call;                                           \
  }

void zuMenu::SetItemsTransparency(unsigned char on) { ZU_MENU_EACH(SetTransparency(on)) }
void zuMenu::SetItemsBorder(unsigned char on) { ZU_MENU_EACH(SetBorder(on)) }
void zuMenu::SetItemsActiveTransparency(unsigned char on) { ZU_MENU_EACH(SetActiveTransparency(on)) }
void zuMenu::SetItemsActiveBorder(unsigned char on) { ZU_MENU_EACH(SetActiveBorder(on)) }
void zuMenu::SetItemsActiveColor(unsigned short front, unsigned short back) {
  ZU_MENU_EACH(SetActiveColor(zuPixel{front}, zuPixel{back}))
}
void zuMenu::SetItemsPassiveColor(unsigned short front, unsigned short back) {
  ZU_MENU_EACH(SetPassiveColor(zuPixel{front}, zuPixel{back}))
}

#undef ZU_MENU_EACH

// ----------------------------------------------------------------- layout

void zuMenu::layout(unsigned short n, int fh, int imageHeight) {
  const int W = clientWidth, H = clientHeight;
  if (kind == ZU_MENU_LIST) {
    rowHeight = zu_clamp_size(lines * fh + rowDelta);
    int64_t limit = static_cast<int64_t>(n) * rowHeight + static_cast<int64_t>(n - 1) * rowInterval - H;
    deltaLimitY = limit > 0 ? static_cast<int32_t>(limit) : 0;
    itemWidth = zu_clamp_size(deltaLimitY > 0 ? W - 6 : W - 4);
  } else if (kind == ZU_MENU_ICONS) {
    const int c = cols();
    const int r = n / c + (n % c ? 1 : 0);
    rowHeight = zu_clamp_size(lines * fh + imageHeight + rowDelta);
    int64_t limit = static_cast<int64_t>(r) * rowHeight + static_cast<int64_t>(r - 1) * rowInterval - H;
    deltaLimitY = limit > 0 ? static_cast<int32_t>(limit) : 0;
    const int m = deltaLimitY > 0 ? 6 : 4;
    itemWidth = zu_clamp_size((W - (c - 1) * columnInterval - m) / c);
  }
}

unsigned short zuMenu::itemLines(zuMenuItem* item, int room) {
  const int fw = zuUI::GetFontWidth(item->GetFontIndex());
  const int chars = fw > 0 ? room / fw : 1;
  return countLines(item, zu_clamp_size(chars > 0 ? chars : 1));
}

void zuMenu::Reset() {
  zuForm::Reset();
  deltaY = 0;
  selectedItem = 0;
  stepY = 0;
  lines = maxLines != 0 ? maxLines : 1;
  const unsigned short n = count();
  if (n == 0) {
    if (options & ZU_MENU_KEEP) selectItem(1);
    return;
  }
  UpdateCoordinates();
  zuMenuItem* first = GetItem(1);
  const int fh = first != nullptr ? zuUI::GetFontHeight(first->GetFontIndex()) : 0;
  const int ih = first != nullptr ? first->GetImageHeight() : 0;
  layout(n, fh, ih);
  unsigned short remembered = 0, k = 0;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    ++k;
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(c);
    if (item == nullptr) continue;
    if (item->GetExtData()->selectOnReset) remembered = k;
    if (maxLines == 0) {
      unsigned short c2 = itemLines(item, kind == ZU_MENU_ICONS ? itemWidth : itemWidth - item->GetImageWidth());
      if (c2 > lines) {
        lines = c2;
        layout(n, fh, ih);
      }
    }
    item->UnSelect();
  }
  if (remembered != 0)
    selectItem(remembered);
  else if (options & ZU_MENU_KEEP)
    selectItem(1);
}

int zuMenu::selectItem(unsigned short n) {
  if (n == 0 || n > count()) return 0;
  if (n == selectedItem) return 0;
  zuMenuItem* old = GetSelectedObject();
  if (old != nullptr) old->UnSelect();
  zuMenuItem* item = GetItem(n);
  if (item != nullptr) item->Select();
  selectedItem = n;
  if (deltaLimitY <= 0) return ZU_RESULT_REDRAW;
  const int64_t pitch = static_cast<int64_t>(rowHeight) + rowInterval;
  const int64_t top = static_cast<int64_t>((n - 1) / cols()) * pitch;
  if (deltaY > top)
    deltaY = static_cast<int32_t>(top);
  else if (deltaY + clientHeight < top + pitch)
    deltaY = static_cast<int32_t>(top + pitch - clientHeight);
  // The last row has no interval below it: never scroll past the limit.
  if (deltaY > deltaLimitY) deltaY = deltaLimitY;
  return ZU_RESULT_REDRAW;
}

// ---------------------------------------------------------------- drawing

int zuMenu::DrawWidgets(zuFrameBuffer* fb) {
  if (fb == nullptr || children == nullptr) return -1;
  const unsigned short n = count();
  zuMenuItem* first = GetItem(1);
  if (n == 0 || first == nullptr || fb->GetFont(first->GetFontIndex()) == nullptr) return 0;
  zuViewPort port;
  zuViewObject::SetViewPort(&port);
  GetViewPort(&port);
  zuFont* numbers = (options & ZU_MENU_NUMBERS) && n <= 9 ? fb->GetFont(accelFont) : nullptr;
  if (numbers != nullptr && (numbers->width == 0 || numbers->height == 0)) numbers = nullptr;
  const int ch = clientHeight, cw = clientWidth;
  const int fh = fb->GetFont(first->GetFontIndex())->height;
  int r = 0;
  if (kind == ZU_MENU_LIST) {
    rowHeight = zu_clamp_size(rowDelta + lines * fh);
    deltaLimitY = static_cast<int32_t>(static_cast<int64_t>(n) * rowHeight + static_cast<int64_t>(n - 1) * rowInterval - ch);
    const int w = deltaLimitY > 0 ? cw - 4 : cw - 2;
    const unsigned short t = numbers != nullptr ? static_cast<unsigned short>(numbers->width + 2) : 0;
    int64_t i = 0;
    for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c), ++i) {
      const int64_t bottom = (i + 1) * rowHeight + i * rowInterval;
      if (bottom > deltaY) {
        zuMenuItem* item = dynamic_cast<zuMenuItem*>(c);
        if (item != nullptr) {
          const int y0 = static_cast<int>(i * (rowInterval + rowHeight) - deltaY);
          r = item->DrawMenuItem(fb, &port, t, 1, zu_clamp_pos(y0), zu_clamp_size(w), rowHeight, lines, kind);
          if (r < 0) break;
          if (numbers != nullptr) {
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
    const int rows = n / c + (n % c ? 1 : 0);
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
      if (col == c - 1 && bottom >= static_cast<int64_t>(deltaY) + ch) break;
    }
  }
  if (deltaLimitY > 0) {
    const int p = static_cast<int>(static_cast<int64_t>(deltaY) * (ch - 16) / deltaLimitY);
    fb->Line(&port, zu_clamp_pos(cw - 2), 0, zu_clamp_pos(cw - 2), zu_clamp_pos(ch), menuColor(4), 3);
    fb->Line(&port, zu_clamp_pos(cw - 2), zu_clamp_pos(p), zu_clamp_pos(cw - 2), zu_clamp_pos(p + 16), menuColor(6), 1);
  }
  return r;
}

// ----------------------------------------------------------------- events

int zuMenu::choose(unsigned short s, int r) {
  zuMenuItem* item = GetItem(s);
  if (item == nullptr) return r;
  unsigned char code = item->GetExtData()->accelCode;
  if (code == 0) return ZU_RESULT_OK;
  zuUI::SetChar(code);
  return r;
}

int zuMenu::HandleEvent(zuEvent* e) {
  const unsigned short n = count();
  if (e == nullptr || children == nullptr || n == 0) return 0;
  int r = 0;
  const unsigned short c = cols();
  if (e->phase < ZU_PHASE_PRESS || e->phase > ZU_PHASE_RELEASE) {
    r = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
  } else {
    unsigned short hit = 0;
    bool moved = false;
    short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
    const bool inside = ConvertPoint(px, py) && zuViewObject::IsInside(px, py);
    bool chosen = false;
    if (inside) {
      const unsigned char f = e->flags & 0x3F;
      if (f == ZU_TOUCH_CLICK || (f == 0 && (e->phase == ZU_PHASE_PRESS || e->phase == ZU_PHASE_MOVE))) {
        const int pitch = rowHeight + rowInterval;
        const int64_t row = pitch > 0 ? (static_cast<int64_t>(py) + deltaY) / pitch : -1;
        int64_t k = 0;
        if (row >= 0) {
          if (kind == ZU_MENU_LIST) {
            k = row + 1;
          } else if (kind == ZU_MENU_ICONS) {
            const int cellPitch = columnInterval + itemWidth;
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
  if ((options & ZU_MENU_QUICK) && n <= 9 && k >= '1' && k <= '9') {
    quick = true;
    if (static_cast<unsigned short>(k - '0') <= n) {
      selectItem(static_cast<unsigned short>(k - '0'));
      r = ZU_RESULT_OK;
    }
  } else if (k != 0) {
    const uint32_t mask = e->keyMask;
    const uint32_t own = static_cast<uint32_t>(zuKeyboard::GetKeyMask(static_cast<char>(k)));
    const bool alone = (mask & ~own) == 0;
    enum Act { NONE, CHOOSE, UP, DOWN, LEFT, RIGHT, PAGE_UP, PAGE_DOWN, FIRST, LAST, CANCEL } act = NONE;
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
      r = selectItem(1);
    } else {
      switch (act) {
        case CHOOSE: r = choose(s, r); break;
        case UP:
          if (s > c) r = selectItem(static_cast<unsigned short>(s - c));
          else if (wrap) {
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
          r = s > q + 1 ? selectItem(static_cast<unsigned short>(s - q)) : selectItem(static_cast<unsigned short>((s - 1) % c + 1));
          break;
        case PAGE_DOWN:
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
  if (IsTimeOut() == 1) r = ZU_RESULT_TIMEOUT;
  return r;
}
