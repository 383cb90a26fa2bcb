#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zucodec::B16Header h;
  if (zucodec::b16FromMemory(data, size, h) != 0) return 0;
  // The pixels may be unaligned in the input: copy them like the loader.
  uint32_t* px = new uint32_t[h.width * (size_t)h.height];
  memcpy(px, data + zucodec::kB16HeaderSize, h.pixelBytes);
  fuzzimg::Screen sc;
  int n;
  const zucodec::Window* w = fuzzimg::windows(n);
  for (int i = 0; i < n; ++i) zucodec::drawPixels32(px, h.width, h.height, sc.s, w[i], h.hasKey, h.key);
  delete[] px;
  return 0;
}
