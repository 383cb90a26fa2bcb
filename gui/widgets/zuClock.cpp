// The clock object of the status line.
#include "zuClock.h"

#include <stdlib.h>

#include "zuColor.h"
#include "zuText.h"

// Sets up a status line text object without a text, takes its colours from the status line entries
// and stores a format that DrawObject does not use.
zuClock::zuClock(short ox, short oy, unsigned short w, unsigned short h, unsigned short font)
    : zuTextObject(ox, oy, w, h, nullptr) {
  frontColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 11);
  backColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 12);
  fontIndex = font;
}

zuClock::~zuClock() { delete[] format; }

void zuClock::SetFormat(const char* f) {
  if (f == nullptr || f[0] == '\0') {
    delete[] format;
    // Null keeps the destructor from freeing the old format twice.
    format = nullptr;
    return;
  }
  zu_replaceText(format, f);
}

int zuClock::DrawObject(zuFrameBuffer*, zuViewPort* port) { return port == nullptr ? ZU_ERR_NOFB : 0; }
