// Shared frame of the image fuzz targets: a small screen and a few windows.
#pragma once

#include <stdint.h>
#include <string.h>

#include "zuImageCodec.h"

namespace fuzzimg {

struct Screen {
  static constexpr int W = 64, H = 48;
  uint32_t px[W * H];
  zucodec::Surface s;
  Screen() {
    memset(px, 0, sizeof px);
    s.pixels = px;
    s.pitch = W * 4;
    s.width = W;
    s.height = H;
  }
};

// Windows every target draws: the whole screen, an offset part, one that
// hangs off the top left, and one far inside the image.
inline const zucodec::Window* windows(int& n) {
  static const zucodec::Window w[] = {
      {0, 0, 0, 0, 64, 48},
      {3, 5, 10, 7, 20, 9},
      {0, 0, -7, -3, 30, 30},
      {1000, 700, 0, 0, 64, 48},
  };
  n = 4;
  return w;
}

}  // namespace fuzzimg
