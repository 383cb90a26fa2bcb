// The progress bar.
#include "zuProgress.h"

#include <stdio.h>
#include <string.h>

#include "zuColor.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"

// Draws a percentage as a filled bar with a caption over it. SetValue only stores the number;
// HandleEvent copies it to shownValue and asks for a redraw when the two differ. DrawItem reads
// shownValue alone, so a new value appears only after an event has been handled.
zuProgress::zuProgress(short x_, short y_, unsigned short w, unsigned short h) : zuWidget(x_, y_, w, h) {
  passiveFrontColor = zuColor::GetColor(ZU_TYPE_FORM, 34);
  passiveBackColor = zuColor::GetColor(ZU_TYPE_FORM, 35);
  fontIndex = 1;
}

void zuProgress::Reset() { value = shownValue = 0; }

int zuProgress::HandleEvent(zuEvent*) {
  if (shownValue == value) return 0;
  shownValue = value;
  return ZU_RESULT_REDRAW;
}

int zuProgress::DrawItem(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr) return ZU_ERR_NOFB;
  zuFont* font = fb->GetFont(fontIndex);
  // Rounded down: 33 per cent of a width of 120 is 3960 / 100 = 39 pixels.
  const unsigned short bw = static_cast<unsigned short>(static_cast<unsigned>(shownValue) * width / 100);
  const bool fromRight = justifyH() == ZU_ALIGN_END;
  if (bw != 0) fb->Fill(port, fromRight ? zu_clamp_pos(x + width - bw) : x, y, bw, height, passiveFrontColor);
  if (font == nullptr || font->width == 0 || font->height == 0) return 0;
  char caption[16];
  snprintf(caption, sizeof caption, "%u%%", static_cast<unsigned>(shownValue));
  const int tw = static_cast<int>(strlen(caption)) * font->width;
  const int fh = font->height;
  const int x0 = (width - tw) / 2;
  const unsigned char v = justifyV();
  const int y0 = v == ZU_ALIGN_CENTRE ? (height - fh) / 2 : v == ZU_ALIGN_START ? 0 : height - fh;
  const int top = y0 > 0 ? y0 : 0;
  // When the caption is taller than the widget its upper rows are skipped: height 10 and a font of
  // 16, centred, give y0 = -3, so three rows are left out and drawing starts at the top.
  const unsigned short skipRows = static_cast<unsigned short>(y0 < 0 ? -y0 : 0);
  const unsigned short rows = zu_clamp_size(height - top);
  // The whole caption goes down in the front colour first; the part over the bar is then drawn
  // again in the back colour, as it would vanish against the bar.
  font->DrawString(fb, port, caption, 0, 0, skipRows, zu_clamp_pos(x + x0), zu_clamp_pos(y + top), zu_clamp_size(tw),
                   rows, passiveFrontColor);
  if (!fromRight) {
    // With x0 = 40 and bw = 60 the first 20 pixels of the caption lie over the bar.
    if (x0 < bw)
      font->DrawString(fb, port, caption, 0, 0, skipRows, zu_clamp_pos(x + x0), zu_clamp_pos(y + top),
                       zu_clamp_size(bw - x0), rows, passiveBackColor);
  } else {
    // The left edge of a bar that grows from the right. With width 100, bw = 60 and a caption 24
    // wide, x0 is 38 and s is 40, so the first 2 caption columns are skipped and redrawing starts
    // at 40.
    const int s = width - bw;
    if (s < x0 + tw)
      font->DrawString(fb, port, caption, 0, static_cast<unsigned short>(s > x0 ? s - x0 : 0), skipRows,
                       zu_clamp_pos(x + (x0 > s ? x0 : s)), zu_clamp_pos(y + top), zu_clamp_size(tw), rows,
                       passiveBackColor);
  }
  return 0;
}
