// The list box base.
#include "zuBox.h"

#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zuUI.h"

// Keeps a chain of items in rows of equal height, moves a selection through them and scrolls so
// that the selected row stays in view. Items are numbered from 1, and 0 means that nothing is
// selected. Reset has to run after items are added, because it works out the row height and the
// scroll limit that selecting, drawing and touch depend on. HandleEvent turns touches and keys
// into selectItem and checkItem calls, and what a check means is left to the derived class.
zuBox::zuBox(short x_, short y_, unsigned short w, unsigned short h, zuImage* check, zuImage* uncheck)
    : zuWidget(x_, y_, w, h), items(new zuChain()), checkImage(check), uncheckImage(uncheck) {
  flags |= ZU_WIDGET_FOCUSABLE | ZU_WIDGET_SCROLL_Y;
  fontIndex = 1;
}

zuBox::~zuBox() {
  delete items;
  zuImage::Destroy(checkImage);
  zuImage::Destroy(uncheckImage);
}

void zuBox::SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                            unsigned char pageDown) {
  codePrevious = previous;
  codeNext = next;
  codePageUp = pageUp;
  codePageDown = pageDown;
}

void zuBox::SetCheckImage(zuImage* img) {
  // Without this test, setting the current image again would destroy it and then keep the dead
  // pointer.
  if (img == checkImage) return;
  zuImage::Destroy(checkImage);
  checkImage = img;
}

void zuBox::SetUncheckImage(zuImage* img) {
  if (img == uncheckImage) return;
  zuImage::Destroy(uncheckImage);
  uncheckImage = img;
}

int zuBox::AddItem(const char* text, zuImage* img) {
  if (items == nullptr) return -5;
  // The old count is the new item's position from 0, while GetItem counts from 1: the first item
  // is position 0 here and item 1 there.
  int before = items->GetCount();
  if (items->Add(new zuBoxItem(text, img)) < 0) return -5;
  return before;
}

zuBoxItem* zuBox::GetItem(unsigned short n) {
  if (items == nullptr || n == 0 || n > count()) return nullptr;
  return static_cast<zuBoxItem*>(items->GetByNum(static_cast<unsigned short>(n - 1)));
}

int zuBox::IsAnimate() {
  int a = 0;
  if (items == nullptr) return 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) a |= static_cast<zuBoxItem*>(o)->IsAnimate();
  return a;
}

// A row is as high as the tallest of the check image, the item pictures and maxLines lines of
// text, plus 2 pixels. With a font height of 16, two lines and no larger picture it is 34; ten
// such rows in a height of 200 give a scroll limit of 140. A limit of 0 or less means that the
// rows fit.
void zuBox::Reset() {
  zuWidget::Reset();
  selectedItem = 0;
  if (items == nullptr) return;
  const int fh = zuUI::GetFontHeight(fontIndex);
  int h = checkImage != nullptr ? checkImage->GetHeight() : 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {
    zuBoxItem* item = static_cast<zuBoxItem*>(o);
    item->Check(0);
    if (item->GetHeight() > h) h = item->GetHeight();
  }
  const int lh = maxLines * fh;
  itemHeight = zu_clamp_size((h > lh ? h : lh) + 2);
  deltaLimitY = static_cast<int32_t>(static_cast<int64_t>(itemHeight) * count() - height);
}

// Scrolls only as far as the row needs. With rows of 20, a height of 100 and no scroll, item 7
// spans 120 to 140, so deltaY becomes 40. The caller keeps n within the list, as it is not checked
// here.
int zuBox::selectItem(unsigned short n) {
  if (items == nullptr || n == selectedItem) return 0;
  selectedItem = n;
  if (deltaLimitY <= 0) return ZU_RESULT_REDRAW;
  if (n == 0) {
    deltaY = 0;
    return ZU_RESULT_REDRAW;
  }
  const int64_t top = static_cast<int64_t>(n - 1) * itemHeight;
  const int64_t bottom = static_cast<int64_t>(n) * itemHeight;
  if (deltaY > top)
    deltaY = static_cast<int32_t>(top);
  else if (height + static_cast<int64_t>(deltaY) < bottom)
    deltaY = static_cast<int32_t>(bottom - height);
  return ZU_RESULT_REDRAW;
}

int zuBox::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return -4;
  if (items == nullptr) return -2;
  if (count() == 0) return 0;
  const int rowWidth = width - GetScrollBarYWidth();
  const int iw = checkImage != nullptr ? checkImage->GetWidth() : 0;
  const int ih = checkImage != nullptr ? checkImage->GetHeight() : 0;
  const int margin = ih < itemHeight - 2 ? (itemHeight - 2 - ih) / 2 : 0;
  int r = 0;
  int64_t i = 0;
  for (zuObject* o = items->GetFirst(); o != nullptr && static_cast<int64_t>(itemHeight) * i + 1 < height + static_cast<int64_t>(deltaY);
       o = items->GetNext(o), ++i) {
    // Rows that end above the visible part are passed over; the loop condition ends the walk at
    // the first row below it.
    if (static_cast<int64_t>(itemHeight) * (i + 1) - 2 <= deltaY) continue;
    zuBoxItem* item = static_cast<zuBoxItem*>(o);
    const int rowY = static_cast<int>(y - static_cast<int64_t>(deltaY) + 1 + itemHeight * i);
    const zuPixel colour = i + 1 == selectedItem ? activeFrontColor : passiveFrontColor;
    zuImage* mark = item->IsChecked() ? checkImage : uncheckImage;
    if (mark != nullptr) {
      // Rows share the two mark images, so the colour is set again before each draw.
      mark->SetColor(colour);
      mark->Draw(fb, port, 0, 0, zu_clamp_pos(x + 2), zu_clamp_pos(rowY + margin), zu_clamp_size(rowWidth - 2),
                 zu_clamp_size(itemHeight - 2 - margin));
    }
    r = item->Draw(fb, port, zu_clamp_pos(x + iw + 3), zu_clamp_pos(rowY), zu_clamp_size(rowWidth - iw - 3),
                   zu_clamp_size(itemHeight - 2), maxLines, fontIndex, colour);
  }
  return r;
}

int zuBox::HandleEvent(zuEvent* e) {
  if (e == nullptr || items == nullptr) return 0;
  int r = 0;
  const unsigned short n = count();
  if (e->handled || e->phase < ZU_PHASE_PRESS || e->phase > ZU_PHASE_RELEASE) {
    r = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
  } else {
    bool moved = false;
    short px = static_cast<short>(e->x), py = static_cast<short>(e->y);
    // ConvertPoint changes px and py in place, so it must run before IsInside.
    const bool inside = parent != nullptr && parent->ConvertPoint(px, py) && IsInside(px, py);
    if (inside) {
      const unsigned char f = e->flags & 0x3F;
      if (f == 0) {
        if (e->phase == ZU_PHASE_RELEASE && !IsActive()) r = takeFocus(e);
      } else if (f == ZU_TOUCH_UP || f == ZU_TOUCH_DOWN) {
        r = zuTouchPad::CorrectMotion(f == ZU_TOUCH_UP ? 1 : -1, deltaLimitY, deltaY, stepY, stepCountY);
        moved = true;
      } else if (f == ZU_TOUCH_CLICK) {
        // With y 10, deltaY 40 and rows of 20, a touch at 35 gives 65 / 20 + 1 = item 4. A row
        // height of 0, as before Reset, gives none.
        int64_t k = itemHeight != 0 ? (static_cast<int64_t>(py) + deltaY - y) / itemHeight + 1 : 0;
        if (k < 1 || k > n) k = 0;
        if (!IsActive()) r = takeFocus(e);
        if (k != 0) {
          int s = selectItem(static_cast<unsigned short>(k));
          if (s != 0) r = s;
        }
      }
    }
    if (e->phase == ZU_PHASE_RELEASE && (e->flags & ZU_TOUCH_CLICK) && selectedItem != 0 && inside) {
      checkItem(selectedItem);
      stepY = 0;
      if (r == 0) r = ZU_RESULT_REDRAW;
      if (!IsActive()) r = takeFocus(e);
    } else {
      r = settleTouch(e, moved, r);
    }
  }
  const unsigned char k = e->keyCode;
  if (!IsActive() || k == 0) return r;
  const bool F = (flags & ZU_WIDGET_FOCUSED) != 0;
  const uint32_t mask = e->keyMask;
  // True when the mask holds no bits besides this key's own; the single step on codePrevious and
  // codeNext needs it.
  const bool alone = (mask & ~static_cast<uint32_t>(zuKeyboard::GetKeyMask(static_cast<char>(k)))) == 0;
  const unsigned short s = selectedItem;
  const int q = itemHeight != 0 ? height / itemHeight : 1;
  if (k == 13 || (F && k == '5')) return s != 0 ? checkItem(s) : selectItem(1);
  if (k == 5 || (F && k == '2') || (codePrevious != 0 && k == codePrevious && alone))
    return selectItem(s > 1 ? static_cast<unsigned short>(s - 1) : 1);
  if (k == 6 || (F && k == '8') || (codeNext != 0 && k == codeNext && alone))
    return s < n ? selectItem(static_cast<unsigned short>(s + 1)) : r;
  // With a page of 5 rows, item 8 goes to 3 and item 6 to 1.
  if ((codePrevious != 0 && k == codePrevious && (mask & 0x4000)) || (F && k == '1') || (codePageUp != 0 && k == codePageUp)) {
    if (s == 0) return selectItem(1);
    if (s == 1) return r;
    return selectItem(s > q + 1 ? static_cast<unsigned short>(s - q) : 1);
  }
  if ((codeNext != 0 && k == codeNext && (mask & 0x4000)) || (F && k == '7') || (codePageDown != 0 && k == codePageDown)) {
    if (s == 0) return selectItem(1);
    if (s == n) return r;
    return selectItem(static_cast<unsigned short>(s + q < n ? s + q : n));
  }
  return r;
}
