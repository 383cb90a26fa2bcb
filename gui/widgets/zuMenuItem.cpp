// Menu items: the copied description, line breaking and cell drawing.
#include "zuMenuItem.h"

#include <string.h>

#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuImage.h"
#include "zuText.h"

zuMenuItem::zuMenuItem(MENU_ITEM_EXT* e, zuImage* img, const char* n) {
  flags |= ZU_WIDGET_SELECTABLE;
  image = img;
  if (e != nullptr) {
    ext = *e;
    ext.text = zu_copyText(e->text);
    ext.extraText = zu_copyText(e->extraText);
  }
  if (n != nullptr) SetName(n);
}

zuMenuItem::zuMenuItem(const char* t, zuImage* img, unsigned char accel) {
  flags |= ZU_WIDGET_SELECTABLE;
  image = img;
  ext.accelCode = accel;
  ext.text = zu_copyText(t);
}

zuMenuItem::~zuMenuItem() {
  delete[] ext.text;
  delete[] ext.extraText;
}

int zuMenuItem::GetImageHeight() { return image != nullptr ? image->GetHeight() : 0; }
int zuMenuItem::GetImageWidth() { return image != nullptr ? image->GetWidth() : 0; }
void zuMenuItem::SetImage(zuImage* img) { replaceImage(image, img); }
void zuMenuItem::SetText(const char* t) {
  if (t != nullptr) zu_replaceText(ext.text, t);
}

unsigned short zuMenuItem::GetLine(unsigned short start, unsigned short& next, unsigned short maxChars) {
  return breakLine(ext.text, ext.noWrap, start, next, maxChars);
}

static bool is_break(unsigned char c) {
  return c == ' ' || c == '!' || c == ',' || c == '-' || c == '.' || c == ';' || c == '?';
}

unsigned short zuMenuItem::breakLine(const char* text, unsigned char noWrap, unsigned short start,
                                     unsigned short& next, unsigned short maxChars) {
  if (text == nullptr) return 0;
  const size_t len = strlen(text);
  if (start >= len) return 0;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  long brk = -1;
  for (size_t i = start;; ++i) {
    const unsigned j = static_cast<unsigned>(i - start);
    const unsigned char c = t[i];
    if (c == 0) {
      next = 0;
      return static_cast<unsigned short>(j);
    }
    if (c == '\n') {
      unsigned n = j;
      if (i > 0 && t[i - 1] == '\r' && n > 0) --n;
      next = static_cast<unsigned short>(i + 1);
      if (n != 0) return static_cast<unsigned short>(n);
      // An empty line: the line feed starts the following text.
    } else if (!noWrap && i != start && is_break(c)) {
      brk = static_cast<long>(i);
    }
    if (!noWrap && j >= maxChars) {
      if (brk >= 0) {
        unsigned n = static_cast<unsigned>(brk - start) + (t[brk] != ' ' ? 1 : 0);
        if (n != 0) {
          next = static_cast<unsigned short>(brk + 1);
          return static_cast<unsigned short>(n);
        }
      } else if (j != 0) {
        next = static_cast<unsigned short>(i);
        return static_cast<unsigned short>(j);
      }
    }
  }
}

int zuMenuItem::DrawMenuItem(zuFrameBuffer* fb, zuViewPort* port, unsigned short textOffset, short cx, short cy,
                             unsigned short cw, unsigned short ch, unsigned short lines, unsigned char kind) {
  const bool selected = IsSelect() != 0;
  const zuPixel c = selected ? activeFrontColor : passiveFrontColor;
  if (fb == nullptr) return ZU_ERR_NOFB;
  zuFont* font = fb->GetFont(fontIndex);
  // A font slot without glyph size draws no text (and divides nothing).
  if (font != nullptr && (font->width == 0 || font->height == 0)) font = nullptr;
  const int fw = font != nullptr ? font->width : 0;
  const int fh = font != nullptr ? font->height : 0;
  if (!IsTransparency()) fb->Fill(port, cx, cy, cw, ch, selected ? activeBackColor : passiveBackColor);
  int r = 0;
  const char* text = ext.text;
  // Draws the broken lines from the top t, each placed by place(n).
  auto drawLines = [&](int maxChars, int top, unsigned short boxW, auto place) {
    unsigned short start = 0, next = 0;
    for (unsigned k = 0; k < lines; ++k) {
      unsigned short n = GetLine(start, next, zu_clamp_size(maxChars));
      if (n == 0) break;
      r = font->DrawString(fb, port, text + start, n, 0, 0, zu_clamp_pos(place(n)), zu_clamp_pos(cy + top), boxW,
                           ch, c);
      if (r != 0 || next == 0) break;
      top += fh;
      start = next;
    }
  };
  if (kind == ZU_ITEM_ROW) {
    int dy = 0;
    if (image != nullptr) {
      const int ih = image->GetHeight();
      dy = ch > ih ? (ch - ih) / 2 : 0;
      image->SetColor(c);
      r = image->Draw(fb, port, 0, 0, zu_clamp_pos(cx + textOffset + 1), zu_clamp_pos(cy + dy),
                      zu_clamp_size(cw - textOffset - 1), zu_clamp_size(ch - dy));
      textOffset = zu_clamp_size(textOffset + image->GetWidth() + 2);
    }
    if (text != nullptr && font != nullptr && textOffset < cw) {
      const unsigned short boxW = static_cast<unsigned short>(cw - textOffset);
      if (lines == 1) {
        dy = fh < ch ? (ch - fh) / 2 : 0;
        r = font->DrawString(fb, port, text, 0, 0, 0, zu_clamp_pos(cx + textOffset), zu_clamp_pos(cy + dy), boxW, ch,
                             c);
      } else if (lines > 1) {
        const int top = ch - lines * fh > 0 ? (ch - lines * fh) / 2 : 0;
        drawLines(boxW / fw, top, boxW, [&](int) { return cx + textOffset; });
      }
    }
  } else if (kind == ZU_ITEM_CELL) {
    if (font != nullptr) {
      int t;
      if (image != nullptr) {
        const int iw = image->GetWidth(), ih = image->GetHeight();
        const int dx = cw > iw ? (cw - iw) / 2 : 0;
        const int a = ch - 2 - lines * fh;
        const int dy = a > ih ? (a - ih - 2) / 2 : 0;
        if (dy < ch) {
          image->SetColor(c);
          r = image->Draw(fb, port, 0, 0, zu_clamp_pos(cx + dx), zu_clamp_pos(cy + dy), zu_clamp_size(cw - dx),
                          zu_clamp_size(ch - dy));
        }
        t = dy + ih + 2;
        if (ch - lines * fh - 1 < t) t = ch - lines * fh - 1;
      } else {
        t = ch - lines * fh - 1;
      }
      if (text != nullptr)
        drawLines(cw / fw, t, cw, [&](int n) { return n * fw < cw ? cx + (cw - n * fw) / 2 : cx; });
    }
    if (selected) fb->Border(port, cx, cy, cw, ch, c);
  }
  if (IsBorder()) fb->Border(port, cx, cy, cw, ch, c);
  return kind == ZU_ITEM_ROW || kind == ZU_ITEM_CELL ? r : 0;
}
