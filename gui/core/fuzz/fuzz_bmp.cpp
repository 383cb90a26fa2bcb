#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zucodec::BmpInfo bi;
  uint32_t pal[256];
  uint32_t count = 0;
  if (zucodec::bmpFromMemory(data, size, bi, pal, count) != 0) return 0;
  // Exactly the kept bytes, so that any read past them is caught.
  uint8_t* px = new uint8_t[bi.keptBytes];
  memcpy(px, data + bi.dataOffset, bi.keptBytes);
  fuzzimg::Screen sc;
  int n;
  const zucodec::Window* w = fuzzimg::windows(n);
  for (int i = 0; i < n; ++i)
    zucodec::bmpDraw(bi, px, count ? pal : nullptr, count, sc.s, w[i], (size & 1) != 0, 0x00FF00FF);
  delete[] px;
  return 0;
}
