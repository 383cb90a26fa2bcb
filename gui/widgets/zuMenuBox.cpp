// Menu boxes.
#include "zuMenuBox.h"

#include "zuColor.h"
#include "zuFont.h"
#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {

zuPixel menuColor(unsigned short i) { return zuColor::GetColor(ZU_TYPE_MENU, i); }

}  // namespace

zuMenuBox::zuMenuBox(short x_, short y_, unsigned short w, unsigned short h, unsigned char k, unsigned short opts)
    : zuWidget(x_, y_, w, h), kind(k), options(opts), items(new zuChain()) {
  columns = k == ZU_MENU_ICONS ? 3 : 1;
  maxLines = k == ZU_MENU_ICONS ? 0 : 1;
  flags |= ZU_WIDGET_SELECTABLE | ZU_WIDGET_FOCUSABLE | ZU_WIDGET_TRANSPARENT | ZU_WIDGET_BORDER | ZU_WIDGET_SCROLL_Y;
  passiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 36);
  passiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, 37);
  activeFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 38);
  activeBackColor = zuColor::GetColor(ZU_TYPE_FORM, 39);
}

zuMenuBox::~zuMenuBox() { delete items; }

void zuMenuBox::SetColumns(unsigned short v) {
  if (kind == ZU_MENU_ICONS && v != 0) columns = v;
}

void zuMenuBox::SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                                unsigned char pageDown) {
  codePrevious = previous;
  codeNext = next;
  codePageUp = pageUp;
  codePageDown = pageDown;
}

int zuMenuBox::GetCount() { return count(); }

zuMenuItem* zuMenuBox::GetItem(unsigned short n) {
  if (items == nullptr || n == 0 || n > count()) return nullptr;
  return dynamic_cast<zuMenuItem*>(items->GetByNum(static_cast<unsigned short>(n - 1)));
}

zuMenuItem* zuMenuBox::GetSelectedObject() { return selectedItem != 0 ? GetItem(selectedItem) : nullptr; }

MENU_ITEM_EXT* zuMenuBox::GetSelectedExt() {
  zuMenuItem* item = GetSelectedObject();
  return item != nullptr ? item->GetExtData() : nullptr;
}

int zuMenuBox::IsAnimate() {
  if (items == nullptr) return 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
    int a = item != nullptr ? item->IsAnimate() : 0;
    if (a != 0) return a;
  }
  return 0;
}

// ------------------------------------------------------------------ items

int zuMenuBox::addItemInternal(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName,
                               int insert) {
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
    r = items != nullptr ? (insert ? items->Insert(item) : items->Add(item)) : -2;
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

int zuMenuBox::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName) {
  return addItemInternal(ext, img, font, itemName, 0);
}
int zuMenuBox::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font) {
  return addItemInternal(ext, img, font, nullptr, 0);
}
int zuMenuBox::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img) {
  return addItemInternal(ext, img, kind == ZU_MENU_LIST ? 2 : 0, nullptr, 0);
}
int zuMenuBox::AddItem(const char* text, zuImage* img, unsigned char accelCode) {
  if (text == nullptr && img == nullptr) return -1;
  MENU_ITEM_EXT ext{};
  ext.text = const_cast<char*>(text);
  ext.accelCode = accelCode;
  return addItemInternal(&ext, img, kind == ZU_MENU_LIST ? 2 : 0, nullptr, 0);
}
int zuMenuBox::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName) {
  return addItemInternal(ext, img, font, itemName, 1);
}
int zuMenuBox::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font) {
  return addItemInternal(ext, img, font, nullptr, 1);
}
int zuMenuBox::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img) {
  return addItemInternal(ext, img, kind == ZU_MENU_LIST ? 2 : 0, nullptr, 1);
}
int zuMenuBox::InsertItem(const char* text, zuImage* img, unsigned char accelCode) {
  if (text == nullptr && img == nullptr) return -1;
  MENU_ITEM_EXT ext{};
  ext.text = const_cast<char*>(text);
  ext.accelCode = accelCode;
  return addItemInternal(&ext, img, kind == ZU_MENU_LIST ? 2 : 0, nullptr, 1);
}

void zuMenuBox::SelectOnReset(unsigned short position) {
  zuMenuItem* target = position < count() ? GetItem(static_cast<unsigned short>(position + 1)) : nullptr;
  if (target == nullptr) return;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
    if (item != nullptr) item->UnSelectOnReset();
  }
  target->SelectOnReset();
}

void zuMenuBox::Clear() {
  if (items != nullptr) items->Clear();
  // A refilled box must not hand back the old number (or an item past the
  // new ones): nothing is highlighted and nothing is scrolled.
  selectedItem = 0;
  deltaY = 0;
  deltaLimitY = 0;
  stepY = 0;
  stepCountY = 0;
}

#define ZU_BOX_EACH(call)                                                            \
  if (items != nullptr)                                                              \
    for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {     \
      zuWidget* w = dynamic_cast<zuWidget*>(o);                                      \
      if (w != nullptr) w->call;                                                     \
    }

void zuMenuBox::SetItemsTransparency(unsigned char on) { ZU_BOX_EACH(SetTransparency(on)) }
void zuMenuBox::SetItemsBorder(unsigned char on) { ZU_BOX_EACH(SetBorder(on)) }
void zuMenuBox::SetItemsActiveTransparency(unsigned char on) { ZU_BOX_EACH(SetActiveTransparency(on)) }
void zuMenuBox::SetItemsActiveBorder(unsigned char on) { ZU_BOX_EACH(SetActiveBorder(on)) }
void zuMenuBox::SetItemsActiveColor(unsigned short front, unsigned short back) {
  ZU_BOX_EACH(SetActiveColor(zuPixel{front}, zuPixel{back}))
}
void zuMenuBox::SetItemsPassiveColor(unsigned short front, unsigned short back) {
  ZU_BOX_EACH(SetPassiveColor(zuPixel{front}, zuPixel{back}))
}

#undef ZU_BOX_EACH

// ----------------------------------------------------------------- layout

void zuMenuBox::layout(unsigned short n, int fh, int imageHeight) {
  const int W = width, H = height;
  if (kind == ZU_MENU_LIST) {
    rowHeight = zu_clamp_size(lines * fh + rowDelta);
    int64_t limit = static_cast<int64_t>(n) * rowHeight + static_cast<int64_t>(n - 1) * rowInterval - H;
    deltaLimitY = limit > 0 ? static_cast<int32_t>(limit) : 0;
    itemWidth = zu_clamp_size(W - 4 - columnInterval - GetScrollBarYWidth());
  } else if (kind == ZU_MENU_ICONS) {
    const int c = cols();
    const int r = n / c + (n % c ? 1 : 0);
    rowHeight = zu_clamp_size(lines * fh + imageHeight + rowDelta);
    int64_t limit = static_cast<int64_t>(r) * rowHeight + static_cast<int64_t>(r - 1) * rowInterval - H;
    deltaLimitY = limit > 0 ? static_cast<int32_t>(limit) : 0;
    itemWidth = zu_clamp_size((W - 4 - columnInterval - GetScrollBarYWidth()) / c);
  }
}

void zuMenuBox::Reset() {
  zuWidget::Reset();
  selectedItem = 0;
  lines = maxLines != 0 ? maxLines : 1;
  const unsigned short n = count();
  if (n == 0) {
    if (options & ZU_MENU_KEEP) selectItem(1);
    return;
  }
  zuMenuItem* first = GetItem(1);
  const int fh = first != nullptr ? zuUI::GetFontHeight(first->GetFontIndex()) : 0;
  const int ih = first != nullptr ? first->GetImageHeight() : 0;
  layout(n, fh, ih);
  unsigned short remembered = 0, k = 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {
    ++k;
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
    if (item == nullptr) continue;
    if (item->GetExtData()->selectOnReset) remembered = k;
    if (maxLines == 0) {
      unsigned short c2 = zuMenu::itemLines(item, kind == ZU_MENU_ICONS ? itemWidth : itemWidth - item->GetImageWidth());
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

int zuMenuBox::selectItem(unsigned short n) {
  if (n == 0 || n > count() || n == selectedItem) return 0;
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
  else if (deltaY + height < top + pitch)
    deltaY = static_cast<int32_t>(top + pitch - height);
  if (deltaY > deltaLimitY) deltaY = deltaLimitY;
  return ZU_RESULT_REDRAW;
}

// ---------------------------------------------------------------- drawing

int zuMenuBox::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr || items == nullptr) return -1;
  const unsigned short n = count();
  zuMenuItem* first = GetItem(1);
  zuFont* itemFont = first != nullptr ? fb->GetFont(first->GetFontIndex()) : nullptr;
  if (n == 0 || itemFont == nullptr) return 0;
  zuFont* numbers = (options & ZU_MENU_NUMBERS) && n <= 9 ? fb->GetFont(accelFont) : nullptr;
  if (numbers != nullptr && (numbers->width == 0 || numbers->height == 0)) numbers = nullptr;
  int r = 0;
  const int X = x, Y = y, W = width;
  if (kind == ZU_MENU_LIST) {
    rowHeight = zu_clamp_size(rowDelta + lines * itemFont->height);
    deltaLimitY = static_cast<int32_t>(static_cast<int64_t>(n) * rowHeight + static_cast<int64_t>(n - 1) * rowInterval - height);
    const int b = GetScrollBarYWidth();
    const unsigned short t = numbers != nullptr ? static_cast<unsigned short>(numbers->width + 2) : 0;
    int64_t i = 0;
    for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o), ++i) {
      const int64_t bottom = (i + 1) * rowHeight + i * rowInterval;
      if (bottom > deltaY) {
        zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
        if (item != nullptr) {
          const int y0 = static_cast<int>(Y - deltaY + i * (rowInterval + rowHeight));
          r = item->DrawMenuItem(fb, port, t, zu_clamp_pos(X + 1), zu_clamp_pos(y0), zu_clamp_size(W - b - 2),
                                 rowHeight, lines, kind);
          if (r < 0) return r;
          if (numbers != nullptr) {
            char digit = static_cast<char>('1' + i);
            numbers->DrawString(fb, port, &digit, 1, 0, 0, zu_clamp_pos(X + 3), zu_clamp_pos(y0 + 2),
                                zu_clamp_size(W - b - 4), zu_clamp_size(rowHeight - 2), item->GetFrontColor());
          }
        }
      }
      if (bottom >= static_cast<int64_t>(deltaY) + height) break;
    }
  } else if (kind == ZU_MENU_ICONS) {
    const int c = cols();
    const int rows = n / c + (n % c ? 1 : 0);
    rowHeight = zu_clamp_size(lines * zuUI::GetFontHeight(first->GetFontIndex()) + first->GetImageHeight() + rowDelta);
    int64_t limit = static_cast<int64_t>(rows) * rowHeight + static_cast<int64_t>(rows - 1) * rowInterval - height;
    deltaLimitY = limit > 0 ? static_cast<int32_t>(limit) : 0;
    const int b = GetScrollBarYWidth();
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
      if (col == c - 1 && bottom >= static_cast<int64_t>(deltaY) + height) break;
    }
  } else {
    return 0;
  }
  return r;
}

// ----------------------------------------------------------------- events

int zuMenuBox::choose(unsigned short s, int r) {
  zuMenuItem* item = GetItem(s);
  if (item == nullptr) return r;
  unsigned char code = item->GetExtData()->accelCode;
  if (code == 0) return ZU_RESULT_OK;
  zuUI::SetChar(code);
  return r;
}

int zuMenuBox::HandleEvent(zuEvent* e) {
  const unsigned short n = count();
  if (e == nullptr || n == 0 || !IsSelectable()) return 0;
  int r = 0;
  const unsigned short c = cols();
  if (e->handled || e->phase < ZU_PHASE_PRESS || e->phase > ZU_PHASE_RELEASE) {
    r = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
  } else {
    unsigned short hit = 0;
    bool moved = false;
    short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
    const bool inside = parent != nullptr && parent->ConvertPoint(px, py) && IsInside(px, py);
    bool chosen = false;
    if (inside) {
      const unsigned char f = e->flags & 0x3F;
      if (f == 0 && e->phase == ZU_PHASE_RELEASE) {
        if (!IsActive()) r = takeFocus(e);
      } else if (f == ZU_TOUCH_CLICK || f == 0) {
        const int pitch = rowInterval + rowHeight;
        int64_t k = 0;
        if (pitch > 0) {
          const int64_t row = (static_cast<int64_t>(py) + deltaY - y) / pitch;
          if (kind == ZU_MENU_LIST) {
            k = row + 1;
          } else if (kind == ZU_MENU_ICONS) {
            const int cellPitch = columnInterval + itemWidth;
            k = cellPitch > 0 ? row * c + (px - x) / cellPitch + 1 : 0;
          }
        }
        if (k < 1 || k > n) k = 0;
        r = IsActive() ? 0 : takeFocus(e);
        if (k != 0) {
          hit = static_cast<unsigned short>(k);
          int s = selectItem(hit);
          if (s != 0) r = s;
        }
      } else if (f == ZU_TOUCH_UP || f == ZU_TOUCH_DOWN) {
        if (!(options & ZU_MENU_NO_DRAG)) {
          r = zuTouchPad::CorrectMotion(f == ZU_TOUCH_UP ? 1 : -1, deltaLimitY, deltaY, stepY, stepCountY);
          moved = true;
        }
      }
    }
    if (e->phase == ZU_PHASE_RELEASE && (e->flags & ZU_TOUCH_CLICK) && selectedItem != 0 && inside &&
        hit == selectedItem) {
      if (!(options & ZU_MENU_NO_TOUCH)) r = choose(selectedItem, r);
      stepY = 0;
      if (!IsActive()) r = takeFocus(e);
      chosen = true;
    }
    if (!chosen) {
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
  const bool F = (flags & ZU_WIDGET_FOCUSED) != 0;
  const unsigned short s = selectedItem;
  if ((options & ZU_MENU_QUICK) && n <= 9 && k >= '1' && k <= '9') {
    if (static_cast<unsigned short>(k - '0') > n) return r;
    selectItem(static_cast<unsigned short>(k - '0'));
    return choose(selectedItem, r);
  }
  const uint32_t mask = e->keyMask;
  const uint32_t own = static_cast<uint32_t>(zuKeyboard::GetKeyMask(static_cast<char>(k)));
  const bool alone = (mask & ~own) == 0;
  enum Act { NONE, CHOOSE, UP, DOWN, LEFT, RIGHT, PAGE_UP, PAGE_DOWN, FIRST, LAST } act = NONE;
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
  if (s == 0) return selectItem(1);
  const bool wrap = (options & ZU_MENU_WRAP) != 0;
  const int pitch = rowInterval + rowHeight;
  const int q = c * (pitch > 0 ? height / pitch : 1);
  switch (act) {
    case CHOOSE: return choose(s, r);
    case UP:
      if (s > c) return selectItem(static_cast<unsigned short>(s - c));
      if (wrap) {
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
      if (s > 1) return selectItem(static_cast<unsigned short>(s - 1));
      return wrap ? selectItem(n) : r;
    case RIGHT:
      if (c <= 1) return r;
      if (s < n) return selectItem(static_cast<unsigned short>(s + 1));
      return wrap ? selectItem(1) : r;
    case PAGE_UP: return selectItem(s > q + 1 ? static_cast<unsigned short>(s - q) : 1);
    case PAGE_DOWN: return selectItem(static_cast<unsigned short>(s + q < n ? s + q : n));
    case FIRST: return selectItem(static_cast<unsigned short>((s - 1) % c + 1));
    case LAST: return selectItem(static_cast<unsigned short>(n - ((n - s) % c)));
    default: return r;
  }
}
