// Text copies and the label layout of static texts and buttons.
#include "zuText.h"

#include <string.h>

#include <new>

#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuViewPort.h"

// Copies texts for their owners and lays out labels. zu_replaceText builds on zu_copyText, while
// zu_drawLabel measures text and image, places them as one block in the box and draws the image
// before the text.
char* zu_copyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  // Failure gives null instead of an exception, so callers must accept a missing text.
  char* copy = new (std::nothrow) char[n + 1];
  if (copy != nullptr) memcpy(copy, text, n + 1);
  return copy;
}

void zu_replaceText(char*& slot, const char* text) {
  char* copy = zu_copyText(text);
  delete[] slot;
  slot = copy;
}

namespace {
int maxi(int a, int b) { return a > b ? a : b; }
}  // namespace

int zu_drawLabel(zuFrameBuffer* fb, zuViewPort* port, unsigned short fontIndex, const char* text, zuImage* image,
                 int bx, int by, int bw, int bh, unsigned char h, unsigned char v, zuPixel colour) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  zuFont* font = text != nullptr ? fb->GetFont(fontIndex) : nullptr;
  // A font without a size counts as no font, so the text takes no room in the layout.
  if (font != nullptr && (font->width == 0 || font->height == 0)) font = nullptr;
  const int tw = font != nullptr ? static_cast<int>(strlen(text)) * font->width : 0;
  const int th = font != nullptr ? font->height : 0;
  const int iw = image != nullptr ? image->GetWidth() : 0;
  const int ih = image != nullptr ? image->GetHeight() : 0;
  // The image stands above the text only when centred horizontally but not vertically; otherwise
  // it stands to the left. In a box of 100 x 40 with a 16 x 16 image and a 40 x 12 text, full
  // centring puts the image at (22, 12) and the text at (38, 14). With v = 1 the image goes to
  // (42, 0) and the text to (30, 16).
  const bool above = h == 0 && v != 0;
  const int cw = above ? maxi(iw, tw) : iw + tw;
  const int ch = above ? ih + th : maxi(ih, th);
  int x0 = h == 0 ? (bw - cw) / 2 : h == 1 ? 0 : bw - cw;
  int y0 = v == 0 ? (bh - ch) / 2 : v == 1 ? 0 : bh - ch;
  int r = 0;
  auto drawImage = [&](int px, int py) {
    image->SetColor(colour);
    // A negative offset becomes a source skip: px -10 skips 10 columns and draws at bx.
    r = image->Draw(fb, port, static_cast<unsigned short>(maxi(-px, 0)), static_cast<unsigned short>(maxi(-py, 0)),
                    zu_clamp_pos(bx + maxi(px, 0)), zu_clamp_pos(by + maxi(py, 0)),
                    zu_clamp_size(bw - maxi(px, 0)), zu_clamp_size(bh - maxi(py, 0)));
  };
  auto drawText = [&](int px, int py) {
    r = font->DrawString(fb, port, text, 0, static_cast<unsigned short>(maxi(-px, 0)),
                         static_cast<unsigned short>(maxi(-py, 0)), zu_clamp_pos(bx + maxi(px, 0)),
                         zu_clamp_pos(by + maxi(py, 0)), zu_clamp_size(bw - px), zu_clamp_size(bh - py), colour);
  };
  if (above) {
    if (image != nullptr) {
      drawImage(iw >= cw ? x0 : x0 + (cw - iw) / 2, y0);
      y0 += ih;
    }
    if (font != nullptr && y0 < bh) drawText(tw >= cw ? x0 : x0 + (cw - tw) / 2, y0);
  } else {
    if (image != nullptr) {
      int iy = y0;
      // The lower of the two is aligned within the block by the same vertical rule as the block in
      // the box.
      if (ih < ch) iy += v == 0 ? (ch - ih) / 2 : v == 2 ? ch - ih : 0;
      drawImage(x0, iy);
      x0 += iw;
    }
    // An image that fills the box leaves no width for the text, which is then left out.
    if (font != nullptr && x0 < bw) {
      int ty = y0;
      if (th < ch) ty += v == 0 ? (ch - th) / 2 : v == 2 ? ch - th : 0;
      drawText(x0, ty);
    }
  }
  return r;
}
