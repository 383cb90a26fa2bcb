// A battery indicator: the filled block inside the battery outline, the
// outline in the warning colour in the warning state, the plug in the
// addition state.
#pragma once

#include "zuProgressObject.h"

class zuBatLevel : public zuProgressObject {
 public:
  zuBatLevel(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc);
  unsigned short GetType() override { return ZU_TYPE_BATLEVEL; }
};
