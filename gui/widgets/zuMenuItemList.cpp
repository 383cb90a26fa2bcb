// The item list of menus and menu boxes.
#include "zuMenuItemList.h"

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuUI.h"
#include "zuWidget.h"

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

zuMenuItemList::zuMenuItemList(unsigned char k)
    : kind(k), columns(k == ZU_MENU_ICONS ? 3 : 1), maxLines(k == ZU_MENU_ICONS ? 0 : 1) {}

unsigned short zuMenuItemList::count() {
  zuChain* chain = itemChain();
  return chain != nullptr ? chain->GetCount() : 0;
}

zuMenuItem* zuMenuItemList::GetItem(unsigned short n) {
  zuChain* chain = itemChain();
  if (chain == nullptr || n == 0 || n > chain->GetCount()) return nullptr;
  return dynamic_cast<zuMenuItem*>(chain->GetByNum(static_cast<unsigned short>(n - 1)));
}

zuMenuItem* zuMenuItemList::GetSelectedObject() { return selectedItem != 0 ? GetItem(selectedItem) : nullptr; }

MENU_ITEM_EXT* zuMenuItemList::GetSelectedExt() {
  zuMenuItem* item = GetSelectedObject();
  return item != nullptr ? item->GetExtData() : nullptr;
}

void zuMenuItemList::SetColumns(unsigned short v) {
  if (kind == ZU_MENU_ICONS && v != 0) columns = v;
}

void zuMenuItemList::SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                                     unsigned char pageDown) {
  codePrevious = previous;
  codeNext = next;
  codePageUp = pageUp;
  codePageDown = pageDown;
}

// ------------------------------------------------------------------ items

int zuMenuItemList::addItemInternal(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName,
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
    r = storeItem(item, insert);
    if (r < 0) {
      delete item;
      r = -2;
    } else if (insert && selectedItem != 0 && selectedItem < 0xFFFF) {
      ++selectedItem;  // the highlighted item moved down one place
    }
  }
  if ((itemOptions() & ZU_MENU_KEEP) && selectedItem == 0) selectItem(1);
  return r;
}

int zuMenuItemList::addText(const char* text, zuImage* img, unsigned char accelCode, unsigned short font,
                            int insert) {
  if (text == nullptr && img == nullptr) return -1;
  MENU_ITEM_EXT ext{};
  ext.text = const_cast<char*>(text);
  ext.accelCode = accelCode;
  return addItemInternal(&ext, img, font, nullptr, insert);
}

int zuMenuItemList::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName) {
  return addItemInternal(ext, img, font, itemName, 0);
}
int zuMenuItemList::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font) {
  return addItemInternal(ext, img, font, nullptr, 0);
}
int zuMenuItemList::AddItemExt(MENU_ITEM_EXT* ext, zuImage* img) {
  return addItemInternal(ext, img, defaultFont(), nullptr, 0);
}
int zuMenuItemList::AddItem(const char* text, zuImage* img, unsigned char accelCode) {
  return addText(text, img, accelCode, defaultFont(), 0);
}
int zuMenuItemList::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font, const char* itemName) {
  return addItemInternal(ext, img, font, itemName, 1);
}
int zuMenuItemList::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img, unsigned short font) {
  return addItemInternal(ext, img, font, nullptr, 1);
}
int zuMenuItemList::InsertItemExt(MENU_ITEM_EXT* ext, zuImage* img) {
  return addItemInternal(ext, img, defaultFont(), nullptr, 1);
}
int zuMenuItemList::InsertItem(const char* text, zuImage* img, unsigned char accelCode) {
  return addText(text, img, accelCode, defaultFont(), 1);
}

void zuMenuItemList::SelectOnReset(unsigned short position) {
  zuMenuItem* target = position < count() ? GetItem(static_cast<unsigned short>(position + 1)) : nullptr;
  if (target == nullptr) return;
  zuChain* chain = itemChain();
  for (zuObject* o = chain->GetFirst(); o != nullptr; o = chain->GetNext(o)) {
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
    if (item != nullptr) item->UnSelectOnReset();
  }
  target->SelectOnReset();
}

#define ZU_ITEMS_EACH(call)                                                          \
  if (zuChain* chain = itemChain(); chain != nullptr)                                \
    for (zuObject* o = chain->GetFirst(); o != nullptr; o = chain->GetNext(o)) {     \
      zuWidget* w = dynamic_cast<zuWidget*>(o);                                      \
      if (w != nullptr) w->call;                                                     \
    }

void zuMenuItemList::SetItemsTransparency(unsigned char on) { ZU_ITEMS_EACH(SetTransparency(on)) }
void zuMenuItemList::SetItemsBorder(unsigned char on) { ZU_ITEMS_EACH(SetBorder(on)) }
void zuMenuItemList::SetItemsActiveTransparency(unsigned char on) { ZU_ITEMS_EACH(SetActiveTransparency(on)) }
void zuMenuItemList::SetItemsActiveBorder(unsigned char on) { ZU_ITEMS_EACH(SetActiveBorder(on)) }
void zuMenuItemList::SetItemsActiveColor(unsigned short front, unsigned short back) {
  ZU_ITEMS_EACH(SetActiveColor(zuPixel{front}, zuPixel{back}))
}
void zuMenuItemList::SetItemsPassiveColor(unsigned short front, unsigned short back) {
  ZU_ITEMS_EACH(SetPassiveColor(zuPixel{front}, zuPixel{back}))
}

#undef ZU_ITEMS_EACH

// ----------------------------------------------------------------- layout

void zuMenuItemList::layout(unsigned short n, int fh, int imageHeight) {
  if (kind != ZU_MENU_LIST && kind != ZU_MENU_ICONS) return;
  const Scroll s = itemScroll();
  const int c = cols();
  const int r = n / c + (n % c ? 1 : 0);
  rowHeight = zu_clamp_size(lines * fh + (kind == ZU_MENU_ICONS ? imageHeight : 0) + rowDelta);
  const int64_t limit = static_cast<int64_t>(r) * rowHeight + static_cast<int64_t>(r - 1) * rowInterval - s.view;
  s.limit = limit > 0 ? static_cast<int32_t>(limit) : 0;
  itemWidth = zu_clamp_size(rowRoom() / c);
}

unsigned short zuMenuItemList::itemLines(zuMenuItem* item, int room) {
  const int fw = zuUI::GetFontWidth(item->GetFontIndex());
  const int chars = fw > 0 ? room / fw : 1;
  return countLines(item, zu_clamp_size(chars > 0 ? chars : 1));
}

void zuMenuItemList::resetItems() {
  selectedItem = 0;
  lines = maxLines != 0 ? maxLines : 1;
  const unsigned short n = count();
  const bool keep = (itemOptions() & ZU_MENU_KEEP) != 0;
  if (n == 0) {
    if (keep) selectItem(1);
    return;
  }
  zuMenuItem* first = GetItem(1);
  const int fh = first != nullptr ? zuUI::GetFontHeight(first->GetFontIndex()) : 0;
  const int ih = first != nullptr ? first->GetImageHeight() : 0;
  layout(n, fh, ih);
  unsigned short remembered = 0, k = 0;
  zuChain* chain = itemChain();
  for (zuObject* o = chain->GetFirst(); o != nullptr; o = chain->GetNext(o)) {
    ++k;
    zuMenuItem* item = dynamic_cast<zuMenuItem*>(o);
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
  else if (keep)
    selectItem(1);
}

int zuMenuItemList::selectItem(unsigned short n) {
  if (n == 0 || n > count() || n == selectedItem) return 0;
  zuMenuItem* old = GetSelectedObject();
  if (old != nullptr) old->UnSelect();
  zuMenuItem* item = GetItem(n);
  if (item != nullptr) item->Select();
  selectedItem = n;
  const Scroll s = itemScroll();
  if (s.limit <= 0) return ZU_RESULT_REDRAW;
  const int64_t pitch = static_cast<int64_t>(rowHeight) + rowInterval;
  const int64_t top = static_cast<int64_t>((n - 1) / cols()) * pitch;
  if (s.offset > top)
    s.offset = static_cast<int32_t>(top);
  else if (s.offset + s.view < top + pitch)
    s.offset = static_cast<int32_t>(top + pitch - s.view);
  // The last row has no interval below it: never scroll past the limit.
  if (s.offset > s.limit) s.offset = s.limit;
  return ZU_RESULT_REDRAW;
}

// ------------------------------------------------------- drawing, choosing

zuFont* zuMenuItemList::numberFont(zuFrameBuffer* fb, unsigned short n) {
  zuFont* numbers = (itemOptions() & ZU_MENU_NUMBERS) && n <= 9 ? fb->GetFont(accelFont) : nullptr;
  if (numbers != nullptr && (numbers->width == 0 || numbers->height == 0)) numbers = nullptr;
  return numbers;
}

int zuMenuItemList::choose(unsigned short s, int r) {
  zuMenuItem* item = GetItem(s);
  if (item == nullptr) return r;
  unsigned char code = item->GetExtData()->accelCode;
  if (code == 0) return ZU_RESULT_OK;
  zuUI::SetChar(code);
  return r;
}
