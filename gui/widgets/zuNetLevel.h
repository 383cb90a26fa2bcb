// A network-signal indicator: whole bars of the rising bars picture, the
// cross in the warning state, with a border.
#pragma once

#include "zuProgressObject.h"

class zuNetLevel : public zuProgressObject {
 public:
  zuNetLevel(short x, short y, unsigned short width, unsigned short height, zuLevelFunc userFunc);
  unsigned short GetType() override { return ZU_TYPE_NETLEVEL; }
};
