/*
 * Parses arbitrary bytes as a GIF and, if that succeeds, decodes its frames through each shared
 * window onto one screen that is not cleared in between, then runs the index decoder over the same
 * raw bytes.
 */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zucodec::MemReader r(data, size);
  zucodec::GifInfo info;
  if (zucodec::gifParse(r, info) != 0) return 0;
  fuzzimg::Screen sc;
  int n;
  const zucodec::Window* w = fuzzimg::windows(n);
  const uint32_t* gp = info.globalPalette.empty() ? nullptr : info.globalPalette.data();
  // Caps the work for one input at 64 frame decodes, 16 for each of the four windows.
  size_t frames = info.frames.size() < 16 ? info.frames.size() : 16;
  for (int i = 0; i < n; ++i) {
    for (size_t k = 0; k < frames; ++k) {
      zucodec::GifTarget t;
      t.surface = &sc.s;
      t.srcX = w[i].srcX;
      t.srcY = w[i].srcY;
      t.dstX = w[i].dstX;
      t.dstY = w[i].dstY;
      t.w = w[i].w;
      t.h = w[i].h;
      zucodec::gifDecodeFrame(info.frames[k], gp, (uint32_t)info.globalPalette.size(), t);
    }
  }
  // The bare LZW stream with every code size.
  zucodec::gifDecodeIndexes(data, size, (uint8_t)(size % 13), 97, 31, nullptr, nullptr);
  return 0;
}
