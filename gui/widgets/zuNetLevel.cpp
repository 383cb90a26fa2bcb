// The network-signal indicator.
#include "zuNetLevel.h"

#include "zuImage.h"

// Sets up a level indicator with two built-in icons, a border and a step of 3 pixels, and leaves
// all drawing to the base class.
zuNetLevel::zuNetLevel(short ox, short oy, unsigned short w, unsigned short h, zuLevelFunc f)
    : zuProgressObject(ox, oy, w, h, f) {
  levelImage = zuImage::CreateMemIcon(ZU_MEMICON_NETWORK);
  warningImage = zuImage::CreateMemIcon(ZU_MEMICON_NO_NETWORK);
  flags |= ZU_SO_BORDER;
  step = 3;
}
