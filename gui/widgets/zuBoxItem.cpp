// List box entries.
#include "zuBoxItem.h"

#include <string.h>

#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuText.h"
#include "zuUI.h"
#include "zuViewPort.h"

// Holds one list entry and draws it: the picture first, then the text to its right. With a line
// limit of 1 the whole text goes to the font in one call; otherwise Draw calls GetLine repeatedly,
// passing the next index it got back as the new start, until the text or the line limit ends. The
// text copy and the picture are freed with the entry.
zuBoxItem::zuBoxItem(const char* t, zuImage* img) : image(img), text(zu_copyText(t)) {}

zuBoxItem::~zuBoxItem() {
  zuImage::Destroy(image);
  delete[] text;
}

int zuBoxItem::GetHeight() { return image != nullptr ? image->GetHeight() : 0; }

int zuBoxItem::IsAnimate() { return image != nullptr && image->IsAnimate() ? 1 : 0; }

namespace {

bool isBreak(char c) { return c == ' ' || c == '!' || c == ',' || c == '-' || c == '.' || c == ';' || c == '?'; }

}  // namespace

// With width 8, "one two three" gives 7 characters and next 8: the space at 7 is the last break
// and is dropped, whereas punctuation stays at the end of its line. A lineMode other than 0 breaks
// at newlines only.
unsigned short zuBoxItem::GetLine(unsigned short start, unsigned short& next, unsigned short w) {
  if (text == nullptr) return 0;
  const size_t len = strlen(text);
  if (start >= len) return 0;
  long lastBreak = -1;
  // Indices are 16-bit: a longer text ends at the last index they reach.
  const size_t end = len < 0xFFFF ? len : 0xFFFF;
  for (size_t i = start;; ++i) {
    const size_t j = i - start;
    const char c = i < end ? text[i] : 0;
    if (c == 0) {
      next = 0;
      return static_cast<unsigned short>(j);
    }
    if (c == '\n') {
      next = static_cast<unsigned short>(i + 1 < end ? i + 1 : 0);
      size_t cnt = j;
      if (j > 0 && text[i - 1] == '\r') --cnt;
      if (cnt != 0) return static_cast<unsigned short>(cnt);
      continue;
    }
    // Noted before the width test, so a word that fills the line exactly still ends at the space
    // after it.
    if (lineMode == 0 && isBreak(c) && j != 0) lastBreak = static_cast<long>(i);
    if (lineMode == 0 && j >= w) {
      size_t cnt;
      if (lastBreak >= 0) {
        next = static_cast<unsigned short>(lastBreak + 1);
        cnt = static_cast<size_t>(lastBreak) - start + (text[lastBreak] != ' ' ? 1 : 0);
      } else {
        // A word longer than the line is cut at the width.
        next = static_cast<unsigned short>(i);
        cnt = j;
      }
      if (cnt != 0) return static_cast<unsigned short>(cnt);
    }
  }
}

int zuBoxItem::Draw(zuFrameBuffer* fb, zuViewPort* port, short x, short y, unsigned short w, unsigned short h,
                    unsigned short maxLines, unsigned short fontIndex, zuPixel colour) {
  if (fb == nullptr) return -4;
  int iw = 0;
  if (image != nullptr) {
    const int ih = image->GetHeight();
    const int m = h > ih ? (h - ih) / 2 : 0;
    image->SetColor(colour);
    image->Draw(fb, port, 0, 0, x, zu_clamp_pos(y + m), w, zu_clamp_size(h - m));
    iw = image->GetWidth();
  }
  if (text == nullptr || iw >= w) return 0;
  zuFont* font = fb->GetFont(fontIndex);
  if (font == nullptr) return 0;
  if (maxLines == 1) {
    const int fh = zuUI::GetFontHeight(fontIndex);
    const int t = h > fh ? (h - fh) / 2 : 0;
    font->DrawString(fb, port, text, 0, 0, 0, zu_clamp_pos(x + iw), zu_clamp_pos(y + t), zu_clamp_size(w - iw),
                     zu_clamp_size(h - t), colour);
    return 0;
  }
  const int fh = font->height, cw = font->width;
  if (fh == 0 || cw == 0) return 0;
  // Centres the room for maxLines lines, even if the text uses fewer: height 50 with two lines of
  // 16 starts 9 down.
  const int top = h - maxLines * fh > 0 ? (h - maxLines * fh) / 2 : 0;
  const unsigned short perLine = zu_clamp_size((w - iw) / cw);
  unsigned short start = 0;
  for (int k = 0; k < maxLines; ++k) {
    unsigned short next = 0;
    const unsigned short n = GetLine(start, next, perLine);
    if (n == 0) return 0;
    int r = font->DrawString(fb, port, text + start, n, 0, 0, zu_clamp_pos(x + iw), zu_clamp_pos(y + top + k * fh),
                             zu_clamp_size(w - iw), h, colour);
    if (r != 0) return r;
    // An index that does not advance would draw the same line again.
    if (next == 0 || next <= start) break;
    start = next;
  }
  return 0;
}
