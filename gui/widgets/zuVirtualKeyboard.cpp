// The on-screen keyboard and its layouts.
#include "zuVirtualKeyboard.h"

#include <string.h>

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuText.h"

// ------------------------------------------------------------------ layout

zuVirtualKeyboardItem::zuVirtualKeyboardItem(unsigned short font, const char* n)
    : name(zu_copyText(n)), fontIndex(font) {}

// Unused rows and left-out variants are null, which delete[] accepts, so the loop can cover every
// slot instead of stopping at rowCount.
zuVirtualKeyboardItem::~zuVirtualKeyboardItem() {
  delete[] name;
  for (unsigned short r = 0; r < kRows; ++r) {
    delete[] codes[r];
    delete[] capsCodes[r];
    delete[] shiftCodes[r];
  }
}

static char* row_copy(const char* text) { return text != nullptr && text[0] != 0 ? zu_copyText(text) : nullptr; }

void zuVirtualKeyboardItem::AddRow(const char* plain, const char* caps, const char* shift) {
  // Three null strings add nothing, but three empty ones still add a row. It has no keys and yet
  // takes up its height.
  if (rowCount >= kRows || (plain == nullptr && caps == nullptr && shift == nullptr)) return;
  codes[rowCount] = row_copy(plain);
  capsCodes[rowCount] = row_copy(caps);
  shiftCodes[rowCount] = row_copy(shift);
  ++rowCount;
}

// ---------------------------------------------------------------- keyboard

zuVirtualKeyboard::zuVirtualKeyboard() : zuForm() {
  // The form's option word has its own meaning here, so it starts from zero.
  options = 0;
  x = y = 0;
  width = height = 0;
  correctionX = correctionY = 0;
  clientX = clientY = 0;
  clientWidth = clientHeight = 0;
  backColor = zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 1);
  frontColor = zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 0);
  activeFrontColor = zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 2);
  activeBackColor = zuColor::GetColor(ZU_TYPE_VIRTUALKEYBOARD, 3);
  shiftImage = zuImage::CreateMemIcon(ZU_MEMICON_SHIFT);
  capsImage = zuImage::CreateMemIcon(ZU_MEMICON_CAPS);
  backspaceImage = zuImage::CreateMemIcon(ZU_MEMICON_BACKSPACE);
  enterImage = zuImage::CreateMemIcon(ZU_MEMICON_ENTER);
  hideImage = zuImage::CreateMemIcon(ZU_MEMICON_HIDE);
}

zuVirtualKeyboard::~zuVirtualKeyboard() {
  zuImage::Destroy(shiftImage);
  zuImage::Destroy(capsImage);
  zuImage::Destroy(backspaceImage);
  zuImage::Destroy(enterImage);
  zuImage::Destroy(hideImage);
}

// Refusing widgets here keeps the child list to layouts, which the static_cast in GetLayout relies
// on.
int zuVirtualKeyboard::Add(zuViewObject*) { return -1; }
int zuVirtualKeyboard::Del(zuViewObject*) { return -1; }

int zuVirtualKeyboard::AddItem(zuVirtualKeyboardItem* layout) {
  if (layout == nullptr || children == nullptr) return ZU_ERR_LIST;
  return children->Add(layout);
}

zuVirtualKeyboardItem* zuVirtualKeyboard::GetLayout() {
  if (children == nullptr) return nullptr;
  return static_cast<zuVirtualKeyboardItem*>(children->GetByNum(layoutIndex));
}

void zuVirtualKeyboard::SetActiveColor(zuPixel front, zuPixel back) {
  activeFrontColor = front;
  activeBackColor = back;
}

// Answers the address of the member, so SetImage can replace the image and DrawItem can read it.
// Null marks a code that has no image of its own.
zuImage** zuVirtualKeyboard::imageSlot(unsigned char code) {
  switch (code) {
    case ZU_VK_HIDE: return &hideImage;
    case ZU_VK_BACKSPACE: return &backspaceImage;
    case ZU_VK_ENTER: return &enterImage;
    case ZU_VK_CAPS: return &capsImage;
    case ZU_VK_SHIFT: return &shiftImage;
    default: return nullptr;
  }
}

void zuVirtualKeyboard::SetImage(unsigned char code, zuImage* img) {
  zuImage** slot = imageSlot(code);
  if (slot == nullptr) return;
  zuImage::Destroy(*slot);
  *slot = img;
}

void zuVirtualKeyboard::Reset() {
  // This clears the shown bit together with caps and shift, and so hides the keyboard.
  modeFlags = 0;
  layoutIndex = 0;
  touchX = touchY = -1;
}

// Docks the strip by the correction fields while x and y stay 0. With a parent 240 high and four
// rows of 20, the height is 80 and correctionY is 160. The height depends on the current layout,
// so Draw, HandleEvent and Activate call this before they use it.
void zuVirtualKeyboard::UpdateCoordinates() {
  zuVirtualKeyboardItem* layout = GetLayout();
  if (layout == nullptr) return;
  const int parentWidth = parent != nullptr ? parent->GetClientWidth() : 0;
  const int parentHeight = parent != nullptr ? parent->GetClientHeight() : 0;
  x = 0;
  y = 0;
  width = zu_clamp_size(parentWidth);
  height = layout->GetHeight();
  correctionX = 0;
  correctionY = (options & ZU_VK_TOP) ? 0 : zu_clamp_pos(parentHeight - height);
  clientX = 0;
  clientY = 0;
  clientWidth = width;
  clientHeight = height;
}

bool zuVirtualKeyboard::rowGeometry(zuVirtualKeyboardItem* layout, unsigned short row, const char*& codes,
                                    int& unit, int& start) {
  // Shift wins when caps is on too. There is no fallback to the plain codes: a row without the
  // chosen variant shows no keys in that mode.
  codes = (modeFlags & ZU_VK_SHIFT_ON)  ? layout->GetShiftCodes(row)
          : (modeFlags & ZU_VK_CAPS_ON) ? layout->GetCapsCodes(row)
                                        : layout->GetCodes(row);
  if (codes == nullptr || codes[0] == 0) return false;
  const int n = static_cast<int>(strlen(codes));
  const int w = clientWidth;
  // Each code byte gets an equal share of the width and the remainder is split between the edges.
  // A width of 240 with 11 codes gives a unit of 21, a remainder of 9 and a start of 4.
  unit = w / n;
  // A keyboard narrower than its row's units has no keys to touch.
  if (unit <= 0) return false;
  start = (w % n) / 2;
  return true;
}

int zuVirtualKeyboard::Draw(zuFrameBuffer* fb) {
  if (!IsActive() || children == nullptr || children->GetCount() == 0 || fb == nullptr) return ZU_ERR_FONT;
  zuVirtualKeyboardItem* layout = GetLayout();
  if (layout == nullptr) return ZU_ERR_FONT;
  UpdateCoordinates();
  zuViewPort port;
  if (!clippedPort(&port)) return ZU_ERR_FONT;
  fb->Shadow(&port, zu_clamp_pos(x + correctionX), zu_clamp_pos(y + correctionY), width, height);
  return DrawItem(fb, &port, layout);
}

namespace {
// Where content of size `content` sits in a cell of size `cell`: its offset
// and how much of it is cut on the source side.
void centre_in(int cell, int content, int& offset, int& skip) {
  // Content of 30 in a cell of 20 gives offset 0 and skip 5; content of 8 gives offset 6 and skip
  // 0.
  if (content > cell) {
    offset = 0;
    skip = (content - cell) / 2;
  } else {
    offset = (cell - content) / 2;
    skip = 0;
  }
}
}  // namespace

int zuVirtualKeyboard::DrawItem(zuFrameBuffer* fb, zuViewPort* port, zuVirtualKeyboardItem* layout) {
  if (fb == nullptr || layout == nullptr) return 0;
  zuFont* font = fb->GetFont(layout->GetFontIndex());
  if (font == nullptr || font->width == 0 || font->height == 0) return 0;
  const int ox = x + correctionX, oy = y + correctionY;
  // One height serves for all rows, here as in GetEvent, so drawn keys and touched keys agree.
  const int rh = layout->GetRowHeight(0);
  for (unsigned short r = 0; r < layout->GetRowCount(); ++r) {
    const char* codes = nullptr;
    int unit = 0, m = 0;
    if (!rowGeometry(layout, r, codes, unit, m)) continue;
    const int top = r * rh;
    const unsigned char* k = reinterpret_cast<const unsigned char*>(codes);
    int offset = 0;
    for (size_t i = 0; k[i] != 0;) {
      // Equal neighbouring bytes merge into one key: three equal codes at a unit of 21 make a key
      // 63 wide. The ending NUL stops the run, since k[i] is not 0.
      size_t run = 1;
      while (k[i + run] == k[i]) ++run;
      const unsigned char code = k[i];
      const int cx = m + offset, cw = static_cast<int>(run) * unit;
      // The touch point is relative to the keyboard, so it is compared without ox and oy, which
      // serve for drawing only.
      const bool touched = touchX >= cx && touchX < cx + cw && touchY >= top && touchY < top + rh;
      // Caps and shift keys stay highlighted while their mode is on, not just while touched.
      const bool engaged = (code == ZU_VK_SHIFT && (modeFlags & ZU_VK_SHIFT_ON)) ||
                           (code == ZU_VK_CAPS && (modeFlags & ZU_VK_CAPS_ON));
      const zuPixel front = touched || engaged ? activeFrontColor : frontColor;
      const zuPixel back = touched || engaged ? activeBackColor : backColor;
      // The frame is inset by one pixel on each side, which leaves two pixels between neighbouring
      // keys.
      const short bx = zu_clamp_pos(ox + cx + 1), by = zu_clamp_pos(oy + top + 1);
      const unsigned short bw = zu_clamp_size(cw - 2), bh = zu_clamp_size(rh - 2);
      if (options & ZU_VK_FILLED) fb->Fill(port, bx, by, bw, bh, back);
      fb->Border(port, bx, by, bw, bh, front);
      // The content, centred in the cell and cut to it.
      int dx = 0, sx = 0, dy = 0, sy = 0;
      zuImage** slot = imageSlot(code);
      if (slot != nullptr) {
        zuImage* img = *slot;
        if (img != nullptr) {
          centre_in(cw, img->GetWidth(), dx, sx);
          centre_in(rh, img->GetHeight(), dy, sy);
          img->SetColor(front);
          img->Draw(fb, port, static_cast<unsigned short>(sx), static_cast<unsigned short>(sy),
                    zu_clamp_pos(ox + cx + dx), zu_clamp_pos(oy + top + dy),
                    zu_clamp_size(img->GetWidth() - sx < cw ? img->GetWidth() - sx : cw),
                    zu_clamp_size(img->GetHeight() - sy < rh ? img->GetHeight() - sy : rh));
        }
      } else if (code != ZU_VK_SPACE) {
        // A space key never gets here and keeps just its frame.
        const char* text = nullptr;
        char one[2] = {static_cast<char>(code), 0};
        // The key that switches layouts is labelled with the name of the current layout, not of
        // the next one.
        if (code == ZU_VK_NEXT_LAYOUT) {
          zuVirtualKeyboardItem* current = GetLayout();
          text = current != nullptr ? current->GetName() : nullptr;
        } else {
          text = one;
        }
        if (text != nullptr) {
          const int tw = static_cast<int>(strlen(text)) * font->width, th = font->height;
          centre_in(cw, tw, dx, sx);
          centre_in(rh, th, dy, sy);
          font->DrawString(fb, port, text, 0, static_cast<unsigned short>(sx), static_cast<unsigned short>(sy),
                           zu_clamp_pos(ox + cx + dx), zu_clamp_pos(oy + top + dy), zu_clamp_size(cw),
                           zu_clamp_size(rh), front);
        }
      }
      offset += cw;
      i += run;
    }
  }
  return 0;
}

int zuVirtualKeyboard::HandleEvent(zuEvent* event) {
  // Cleared for every event, so a highlight lasts until the next event unless that one sets the
  // point again.
  touchX = touchY = -1;
  if (event == nullptr) return 0;
  // An event that already carries a key code hides the keyboard and is left unhandled.
  if (event->keyCode != 0) {
    Reset();
    return 0;
  }
  if (!IsActive() || event->phase < ZU_PHASE_PRESS || event->phase > ZU_PHASE_RELEASE) return 0;
  // Brings width and height up to date for the bounds test below, as the layout may have changed.
  UpdateCoordinates();
  short px = zu_clamp_pos(event->x), py = zu_clamp_pos(event->y);
  if (!ConvertPoint(px, py) || px < 0 || py < 0 || px >= width || py >= height) return 0;
  const unsigned char gesture = event->flags & 0x3F;
  // A touch without a gesture only highlights the key, and its release removes the highlight. The
  // key acts on the release of a click. Other gestures on the strip are marked handled and do
  // nothing more.
  if (gesture == 0) {
    if (event->phase != ZU_PHASE_RELEASE) {
      touchX = px;
      touchY = py;
    }
  } else if (gesture == ZU_TOUCH_CLICK) {
    touchX = px;
    touchY = py;
    // GetEvent reads touchX and touchY, so they must be set before this call.
    if (event->phase == ZU_PHASE_RELEASE) GetEvent(event);
  }
  event->handled = 1;
  return ZU_RESULT_REDRAW;
}

int zuVirtualKeyboard::GetEvent(zuEvent* event) {
  zuVirtualKeyboardItem* layout = GetLayout();
  if (layout == nullptr || layout->GetRowCount() == 0 || touchY < 0) return 0;
  const int rh = layout->GetRowHeight(0);
  if (rh <= 0) return 0;
  const int row = touchY / rh;
  if (row >= layout->GetRowCount()) return 0;
  const char* codes = nullptr;
  int unit = 0, m = 0;
  if (!rowGeometry(layout, static_cast<unsigned short>(row), codes, unit, m)) return 0;
  const int n = static_cast<int>(strlen(codes));
  // The edge pixels left over by rowGeometry belong to no key: with start 4, unit 21 and 11 codes,
  // the keys cover 4 to 234.
  if (touchX < m || touchX >= m + n * unit) return 0;
  // Runs need no merging here, because each unit of a wide key holds the same code. With start 4
  // and unit 21, touchX 46 gives index 2.
  const unsigned char code = static_cast<unsigned char>(codes[(touchX - m) / unit]);
  switch (code) {
    case ZU_VK_HIDE:
      Reset();
      break;
    case ZU_VK_BACKSPACE:
      event->keyCode = ZU_VK_BACKSPACE;
      break;
    case ZU_VK_CAPS:
      // A toggle: caps stays on until it is tapped again or the keyboard is reset or activated.
      // Typing a character does not end it, and the same goes for shift.
      modeFlags ^= ZU_VK_CAPS_ON;
      break;
    case ZU_VK_SHIFT:
      modeFlags ^= ZU_VK_SHIFT_ON;
      break;
    case ZU_VK_NEXT_LAYOUT:
      ++layoutIndex;
      // Wraps to the first layout when the index runs past the last: with three layouts, 2 becomes
      // 3, finds nothing and turns to 0.
      if (GetLayout() == nullptr) layoutIndex = 0;
      // Shift ends with the change of layout, while caps is kept.
      modeFlags &= static_cast<unsigned short>(~ZU_VK_SHIFT_ON);
      break;
    default:
      // Enter and space come through here as well, so they are reported as screen keys, unlike
      // Backspace.
      event->screenKey = code;
      break;
  }
  return 0;
}

void zuVirtualKeyboard::Activate(zuWidget* widget) {
  // Cleared first, so a null widget or a keyboard without layouts leaves the docking at the
  // bottom.
  options &= static_cast<unsigned short>(~ZU_VK_TOP);
  if (widget != nullptr && GetLayout() != nullptr) {
    // The widget's top edge on the screen.
    zuViewPort wp;
    widget->SetViewPort(&wp);
    zuViewContainerObject* wparent = widget->GetParent();
    if (wparent != nullptr) wparent->GetViewPort(&wp);
    const int widgetTop = widget->GetY() + wp.offsetY;
    // Needed before keyboardTop is worked out, because it sets the height.
    UpdateCoordinates();
    // The keyboard's top line when docked at the bottom.
    int parentOffset = 0, parentHeight = 0;
    if (parent != nullptr) {
      zuViewPort pp{};  // empty: only the offsets are gathered
      parent->GetViewPort(&pp);
      parentOffset = pp.offsetY;
      parentHeight = parent->GetClientHeight();
    }
    // With a parent 240 high at offset 0 and a keyboard 80 high this is 160. A widget at 170 sends
    // the keyboard to the top; one at 100 leaves it at the bottom.
    const int keyboardTop = parentHeight + parentOffset - height;
    if (widgetTop >= keyboardTop) options |= ZU_VK_TOP;
  }
  // Assigned rather than or-ed in, so caps and shift start switched off.
  modeFlags = ZU_VK_SHOWN;
  layoutIndex = 0;
  touchX = touchY = -1;
}
