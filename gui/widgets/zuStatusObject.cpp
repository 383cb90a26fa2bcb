// The status object base: flags, back image, the drawing frame and the
// placement rule its derived classes share.
#include "zuStatusObject.h"

#include <string.h>

#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuViewContainerObject.h"

// Gives status objects their common drawing frame and placement. Draw prepares a clipped port,
// paints background and back image, calls the derived class's DrawObject and adds the border last.
// Derived classes can place their content with drawText or drawPlaced, which both take skip and
// target from place.
zuStatusObject::zuStatusObject(short ox, short oy, unsigned short w, unsigned short h) : zuViewObject(ox, oy, w, h) {}

zuStatusObject::~zuStatusObject() { zuImage::Destroy(backImage); }

int zuStatusObject::IsAnimate() { return backImage != nullptr && backImage->IsAnimate() ? 1 : 0; }

void zuStatusObject::SetJustify(unsigned char justify) {
  if ((justify & 3) == 3 || (justify & 12) == 12) return;
  // The justify value sits in the top four bits: flags 0x0001 with justify 6 (right, top) become
  // 0x6001.
  flags = static_cast<unsigned short>((flags & 0x0FFF) | ((justify & 0xF) << ZU_SO_JUSTIFY_SHIFT));
}

void zuStatusObject::SetBackImage(zuImage* image) {
  // Setting the held image again must stop here, or it would be destroyed and then kept.
  if (image == backImage) return;
  zuImage::Destroy(backImage);
  backImage = image;
}

void zuStatusObject::place(int cw, int ch, unsigned short& sx, unsigned short& sy, short& tx, short& ty) {
  const unsigned char j = GetJustify();
  const int h = j & 3, v = (j >> 2) & 3;
  // Content wider than the object gives a negative dx, which becomes a source skip. With width 100
  // and cw 140, centring gives dx -20, so sx is 20 and tx stays at x.
  const int dx = h == 1 ? 0 : h == 2 ? width - cw : (width - cw) / 2;
  const int dy = v == 1 ? 0 : v == 2 ? height - ch : (height - ch) / 2;
  sx = zu_clamp_size(dx < 0 ? -dx : 0);
  sy = zu_clamp_size(dy < 0 ? -dy : 0);
  tx = zu_clamp_pos(x + (dx > 0 ? dx : 0));
  ty = zu_clamp_pos(y + (dy > 0 ? dy : 0));
}

int zuStatusObject::drawPlaced(zuFrameBuffer* fb, zuViewPort* port, zuImage* image, zuPixel colour, int bw, int bh) {
  image->SetColor(colour);
  unsigned short sx, sy;
  short tx, ty;
  place(image->GetWidth(), image->GetHeight(), sx, sy, tx, ty);
  return image->Draw(fb, port, sx, sy, tx, ty, zu_clamp_size(bw), zu_clamp_size(bh));
}

int zuStatusObject::drawText(zuFrameBuffer* fb, zuViewPort* port, const char* text, zuPixel colour) {
  zuFont* font = fb->GetFont(fontIndex);
  // The font is tested before the text, so an empty slot is reported even for an empty text.
  if (font == nullptr) return ZU_ERR_FONTSLOT;
  if (text == nullptr || text[0] == '\0') return 0;
  // The length is capped because it is passed on as an unsigned short.
  const size_t len = strnlen(text, 0xFFFF);
  unsigned short sx, sy;
  short tx, ty;
  place(static_cast<int>(len) * font->width, font->height, sx, sy, tx, ty);
  font->DrawString(fb, port, text, static_cast<unsigned short>(len), sx, sy, tx, ty, width, height, colour);
  return 0;
}

int zuStatusObject::Draw(zuFrameBuffer* fb) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  if (!IsVisible()) return 0;
  zuViewPort port;
  SetViewPort(&port);
  if (parent != nullptr) parent->GetViewPort(&port);
  if (!zuViewPort::IsExist(&port)) return 0;
  if (!IsTransparency()) fb->Fill(&port, x, y, width, height, backColor);
  if (backImage != nullptr) {
    const int iw = backImage->GetWidth(), ih = backImage->GetHeight();
    backImage->SetColor(backColor);
    // An image 50 wide in an object 30 wide skips 10 and shows 30; one 20 wide starts at x + 5.
    backImage->Draw(fb, &port, zu_clamp_size(iw > width ? (iw - width) / 2 : 0),
                    zu_clamp_size(ih > height ? (ih - height) / 2 : 0),
                    zu_clamp_pos(width > iw ? x + (width - iw) / 2 : x), zu_clamp_pos(height > ih ? y + (height - ih) / 2 : y),
                    zu_clamp_size(iw < width ? iw : width), zu_clamp_size(ih < height ? ih : height));
  }
  const int r = DrawObject(fb, &port);
  if (IsBorder()) fb->Border(&port, x, y, width, height, frontColor);
  return r;
}
