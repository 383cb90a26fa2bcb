// The battery indicator.
#include "zuBatLevel.h"

#include "zuImage.h"

// Fills the four image slots of the progress base with built-in icons; mask and warning both start
// from the same battery outline.
zuBatLevel::zuBatLevel(short ox, short oy, unsigned short w, unsigned short h, zuLevelFunc f)
    : zuProgressObject(ox, oy, w, h, f) {
  levelImage = zuImage::CreateMemIcon(ZU_MEMICON_BATTERY_CHARGE);
  maskImage = zuImage::CreateMemIcon(ZU_MEMICON_BATTERY);
  warningImage = zuImage::CreateMemIcon(ZU_MEMICON_BATTERY);
  additionImage = zuImage::CreateMemIcon(ZU_MEMICON_BATTERY_PLUG);
}
