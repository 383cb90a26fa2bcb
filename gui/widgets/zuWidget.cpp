// The widget base: state word, colours, images and the drawing frame.
#include "zuWidget.h"

#include "zuColor.h"
#include "zuForm.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuTouchPad.h"
#include "zuUI.h"
#include "zuViewContainerObject.h"
#include "zuVirtualKeyboard.h"

// Holds the state that controls have in common and draws them in a fixed order. One flags word
// carries visibility, selection, focus and looks; the predicates build on each other, so hiding a
// widget also makes it unselectable, unfocusable and inactive. Being active then picks the colours
// and the back image and can invert the transparent and border bits. Draw clips to the containers,
// paints the background, calls the DrawItem hook for the contents and lays scroll bars, border and
// hint over them. The drag offsets and limits feed both the delta getters and the scroll bars.
zuWidget::zuWidget() : zuViewObject(0, 0, 0, 0) {}

zuWidget::zuWidget(short x_, short y_, unsigned short w, unsigned short h) : zuViewObject(x_, y_, w, h) {}

// The three images are owned by the widget, so whoever handed one over must not destroy it as
// well.
zuWidget::~zuWidget() {
  zuImage::Destroy(image);
  zuImage::Destroy(passiveBackImage);
  zuImage::Destroy(activeBackImage);
}

// The old image is destroyed before the pointer is overwritten, so img has to be a different
// object from the one held; null empties the slot.
void zuWidget::replaceImage(zuImage*& slot, zuImage* img) {
  zuImage::Destroy(slot);
  slot = img;
}

int zuWidget::GetString(char*, unsigned short) { return 0; }

// With the limits back at 0 the scroll bars disappear until new limits are set. UnSelect and
// UnFocus are virtual, so a derived class's versions run here.
void zuWidget::Reset() {
  stepX = stepY = 0;
  stepCountX = stepCountY = 0;
  deltaX = deltaY = 0;
  deltaLimitX = deltaLimitY = 0;
  UnSelect();
  UnFocus();
  if (image != nullptr) image->Reset();
  if (activeBackImage != nullptr) activeBackImage->Reset();
  if (passiveBackImage != nullptr) passiveBackImage->Reset();
}

int zuWidget::IsVisible() { return (flags & ZU_WIDGET_HIDDEN) ? 0 : 1; }
int zuWidget::IsSelectable() { return IsVisible() && (flags & ZU_WIDGET_SELECTABLE) ? 1 : 0; }
int zuWidget::IsSelect() { return IsSelectable() && (flags & ZU_WIDGET_SELECTED) ? 1 : 0; }
int zuWidget::IsFocusable() { return IsVisible() && (flags & ZU_WIDGET_FOCUSABLE) ? 1 : 0; }
// Either bit is enough: a widget that is focused but not selected is drawn as active too.
int zuWidget::IsActive() { return IsVisible() && (flags & (ZU_WIDGET_SELECTED | ZU_WIDGET_FOCUSED)) ? 1 : 0; }

// The answer says whether the widget can be selected, not whether anything changed: a second
// Select returns 1 again.
int zuWidget::Select() {
  int r = IsSelectable();
  if (r) flags |= ZU_WIDGET_SELECTED;
  return r;
}
// The bit is cleared under the same condition as it is set, so a hidden widget keeps its selection
// and shows it again once visible.
int zuWidget::UnSelect() {
  int r = IsSelectable();
  if (r) flags &= static_cast<unsigned short>(~ZU_WIDGET_SELECTED);
  return r;
}
int zuWidget::Focus() {
  int r = IsFocusable();
  if (r) flags |= ZU_WIDGET_FOCUSED;
  return r;
}
int zuWidget::UnFocus() {
  int r = IsFocusable();
  if (r) flags &= static_cast<unsigned short>(~ZU_WIDGET_FOCUSED);
  return r;
}

// One image answers for the widget: the item image if there is one, else the active back image,
// else the passive one.
int zuWidget::IsAnimate() {
  zuImage* first = image != nullptr ? image : activeBackImage != nullptr ? activeBackImage : passiveBackImage;
  return first != nullptr && first->IsAnimate() ? 1 : 0;
}

void zuWidget::SetTransparency(unsigned char on) { setFlag(ZU_WIDGET_TRANSPARENT, on); }
void zuWidget::SetActiveTransparency(unsigned char on) { setFlag(ZU_WIDGET_ACTIVE_TRANSPARENT, on); }
// With both bits set (0x0050) the widget is transparent while passive and filled while active.
int zuWidget::IsTransparency() {
  bool t = (flags & ZU_WIDGET_TRANSPARENT) != 0;
  if ((flags & ZU_WIDGET_ACTIVE_TRANSPARENT) && IsActive()) t = !t;
  return t ? 1 : 0;
}
// The stored bit means hidden, hence the swap; a zeroed flags word is a visible widget.
void zuWidget::SetVisible(unsigned char on) { setFlag(ZU_WIDGET_HIDDEN, on ? 0 : 1); }
void zuWidget::SetBorder(unsigned char on) { setFlag(ZU_WIDGET_BORDER, on); }
void zuWidget::SetActiveBorder(unsigned char on) { setFlag(ZU_WIDGET_ACTIVE_BORDER, on); }
int zuWidget::IsBorder() {
  bool b = (flags & ZU_WIDGET_BORDER) != 0;
  if ((flags & ZU_WIDGET_ACTIVE_BORDER) && IsActive()) b = !b;
  return b ? 1 : 0;
}

// The limit test also protects Draw, which divides by the limit only after this returned non-zero.
int zuWidget::GetScrollBarYWidth() {
  return (flags & ZU_WIDGET_SCROLL_Y) && deltaLimitY > 0 && width >= 20 ? 2 : 0;
}
int zuWidget::GetScrollBarXHeight() {
  return (flags & ZU_WIDGET_SCROLL_X) && deltaLimitX > 0 && height >= 20 ? 2 : 0;
}

// Example: 0x9 (left, bottom) gives h = 1 and v = 2, which become 0x1000 | 0x8000 in the top four
// bits. A field of 3 leaves the old justification.
void zuWidget::SetJustify(unsigned char justify) {
  unsigned h = justify & 3, v = (justify >> 2) & 3;
  if (h == 3 || v == 3) return;
  flags = static_cast<unsigned short>((flags & 0x0FFF) | (h << 12) | (v << 14));
}

// With delta 30 and limit 100 the answer is 30 scrolled, or 70 still to go when rest is set. A
// delta beyond the limit leaves 0, not a negative rest.
static int32_t delta_of(int32_t delta, int32_t limit, unsigned char rest) {
  if (limit <= 0) return 0;
  if (!rest) return delta;
  return delta < limit ? limit - delta : 0;
}
int32_t zuWidget::GetDeltaX(unsigned char rest) { return delta_of(deltaX, deltaLimitX, rest); }
int32_t zuWidget::GetDeltaY(unsigned char rest) { return delta_of(deltaY, deltaLimitY, rest); }

void zuWidget::SetActiveColor(zuPixel front, zuPixel back) {
  activeFrontColor = front;
  activeBackColor = back;
}
void zuWidget::SetPassiveColor(zuPixel front, zuPixel back) {
  passiveFrontColor = front;
  passiveBackColor = back;
}
zuPixel zuWidget::GetFrontColor() { return IsActive() ? activeFrontColor : passiveFrontColor; }
zuPixel zuWidget::GetBackColor() { return IsActive() ? activeBackColor : passiveBackColor; }

void zuWidget::SetActiveBackImage(zuImage* img) { replaceImage(activeBackImage, img); }
void zuWidget::SetPassiveBackImage(zuImage* img) { replaceImage(passiveBackImage, img); }

int zuWidget::clippedPort(zuViewPort* port) {
  SetViewPort(port);
  if (parent != nullptr) parent->GetViewPort(port);
  return zuViewPort::IsExist(port);
}

int zuWidget::Draw(zuFrameBuffer* fb) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  if (!IsVisible()) return 0;
  zuViewPort port;
  // A widget clipped away entirely still gets its hint call.
  if (!clippedPort(&port)) return DrawHint(fb, &port);
  DrawBack(fb, &port);
  // The result is kept until the bars and border are drawn; a non-zero one then replaces the hint.
  int r = DrawItem(fb, &port);
  // The thumb covers 17 pixels, so the track is shortened by 17 and by the vertical bar. Width 117
  // without that bar, offset 50 of 200: k = 50 * 100 / 200 = 25. At offset 200 k is 100 and the
  // thumb ends on the last pixel, x + 116.
  if (GetScrollBarXHeight()) {
    int yb = GetScrollBarYWidth();
    // 64-bit product: offsets of long lists times the track length.
    int k = static_cast<int>(static_cast<int64_t>(deltaX) * (width - 17 - yb) / deltaLimitX);
    short ly = zu_clamp_pos(y + height - 3);
    fb->Line(&port, x, ly, zu_clamp_pos(x + width - 1 - yb), ly, passiveFrontColor, 3);
    fb->Line(&port, zu_clamp_pos(x + k), ly, zu_clamp_pos(x + k + 16), ly, activeFrontColor, 1);
  }
  if (GetScrollBarYWidth()) {
    int xb = GetScrollBarXHeight();
    int k = static_cast<int>(static_cast<int64_t>(deltaY) * (height - 17 - xb) / deltaLimitY);
    short lx = zu_clamp_pos(x + width - 3);
    fb->Line(&port, lx, y, lx, zu_clamp_pos(y + height - 1 - xb), passiveFrontColor, 3);
    fb->Line(&port, lx, zu_clamp_pos(y + k), lx, zu_clamp_pos(y + k + 16), activeFrontColor, 1);
  }
  if (IsBorder()) fb->Border(&port, x, y, width, height, IsActive() ? activeFrontColor : passiveFrontColor);
  if (r != 0) return r;
  return DrawHint(fb, &port);
}

int zuWidget::DrawBack(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  const bool active = IsActive() != 0;
  zuImage* back = active ? activeBackImage : passiveBackImage;
  const int iw = back != nullptr ? back->GetWidth() : 0;
  const int ih = back != nullptr ? back->GetHeight() : 0;
  const zuPixel colour = active ? activeBackColor : passiveBackColor;
  // The fill is skipped when the image covers the whole rectangle.
  if (!IsTransparency() && (iw < width || ih < height)) fb->Fill(port, x, y, width, height, colour);
  if (back != nullptr) {
    back->SetColor(colour);
    // A larger image is cropped to its middle, a smaller one centred: for width 100, an image 120
    // wide starts at source column 10, one 60 wide is drawn at x + 20.
    unsigned short sx = static_cast<unsigned short>(iw > width ? (iw - width) / 2 : 0);
    unsigned short sy = static_cast<unsigned short>(ih > height ? (ih - height) / 2 : 0);
    short dx = zu_clamp_pos(iw < width ? x + (width - iw) / 2 : x);
    short dy = zu_clamp_pos(ih < height ? y + (height - ih) / 2 : y);
    back->Draw(fb, port, sx, sy, dx, dy, zu_clamp_size(iw < width ? iw : width),
               zu_clamp_size(ih < height ? ih : height));
  }
  return 0;
}

int zuWidget::DrawItem(zuFrameBuffer*, zuViewPort*) { return 0; }
int zuWidget::DrawHint(zuFrameBuffer*, zuViewPort*) { return 0; }
int zuWidget::HandleEvent(zuEvent*) { return 0; }

bool zuWidget::openVirtualKeyboard() {
  zuVirtualKeyboard* vk = zuUI::GetVirtualKeyboard();
  if (vk == nullptr) {
    // The cast gives null when the direct parent is some other container, and then no keyboard
    // opens.
    zuForm* form = dynamic_cast<zuForm*>(parent);
    if (form != nullptr) vk = form->GetVirtualKeyboard();
  }
  if (vk == nullptr || !IsUseVirtualKeyboard() || vk->IsActive()) return false;
  vk->Activate(this);
  return true;
}

int zuWidget::settleTouch(zuEvent* e, bool moved, int r) {
  if (!moved) {
    // CorrectMotion runs whatever r is; a non-zero r only hides its answer.
    const int idle = zuTouchPad::CorrectMotion(0, deltaLimitY, deltaY, stepY, stepCountY);
    return r == 0 ? idle : r;
  }
  return IsActive() ? r : takeFocus(e);
}

void zuWidget::setFormColors(unsigned short first) {
  passiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, first);
  passiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, static_cast<unsigned short>(first + 1));
  activeFrontColor = zuColor::GetColor(ZU_TYPE_FORM, static_cast<unsigned short>(first + 2));
  activeBackColor = zuColor::GetColor(ZU_TYPE_FORM, static_cast<unsigned short>(first + 3));
}
