/*
 * Runs one fuzz input through the PNG probe and, if it passes within 4M pixels, draws it once per
 * window on a shared screen.
 */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zucodec::PngMem m{data, size, 0};
  zucodec::PngInfo info;
  if (zucodec::pngProbe(zucodec::pngMemRead, &m, info) != 0) return 0;
  if ((uint32_t)info.width * info.height > 4u * 1024 * 1024) return 0;
  fuzzimg::Screen sc;
  int n;
  const zucodec::Window* win = fuzzimg::windows(n);
  for (int i = 0; i < n; ++i) {
    zucodec::PngMem d{data, size, 0};
    // Odd windows pass true here and even ones false.
    zucodec::pngDraw(zucodec::pngMemRead, &d, sc.s, win[i], (i & 1) != 0, 0);
  }
  return 0;
}
