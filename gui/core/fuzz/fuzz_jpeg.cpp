#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t w = 0, h = 0;
  if (zucodec::jpegProbe(data, size, w, h) != 0) return 0;
  // Huge pictures only cost time here; their limits are checked by the probe.
  if ((uint32_t)w * h > 4u * 1024 * 1024) return 0;
  fuzzimg::Screen sc;
  int n;
  const zucodec::Window* win = fuzzimg::windows(n);
  for (int i = 0; i < n; ++i) zucodec::jpegDraw(data, size, sc.s, win[i]);
  return 0;
}
