// DrawString of a 40-character text, per call, for each built-in font and a
// VFN font, into the real frame buffer (DirectFB headless, 320x240 RGB32).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "kkt_test.h"
#include "zuFont.h"
#include "zuFrameBuffer.h"
#include "zuUI.h"

// Kept outside the unnamed namespace so that other object files can link to them; both stay null
// here.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// 40 characters of CP1251 text ("ИТОГО К ОПЛАТЕ 1234.56 руб. Спасибо!", padded).
std::string text40() {
  // CP1251 has one byte a character, so resize counts characters: the text is 36 long and gets
  // four '#'.
  std::string t = "\xC8\xD2\xCE\xC3\xCE \xCA \xCE\xCF\xCB\xC0\xD2\xC5 1234.56 \xF0\xF3\xE1. \xD1\xEF\xE0\xF1\xE8\xE1\xEE!";
  t.resize(40, '#');
  return t;
}

// The configuration and DFBARGS must be in place before Init, as DirectFB reads its options when
// it starts. The destructor's body runs before the members are destroyed, so the UI is shut down
// while its root still exists.
struct Screen {
  Screen() {
    root.write_file("/etc/pos.conf", "status_bar_height=0\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
    ui = zuUI::Init(ZU_OPT_SINGLE_THREAD);
    fb = zuUI::GetFrameBuffer();
    // An 8 x 16 VFN font of 256 glyphs.
    std::string file = "00256\r\n16\r\n08\r\n\x1A";
    // 16 bytes a glyph, one for each 8-pixel row; the fixed formula gives the same glyphs in every
    // run.
    for (int i = 0; i < 256 * 16; ++i) file += (char)(i * 37 + 11);
    vfnPath = root.dir() + "/bench.vfn";
    FILE* f = fopen(vfnPath.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
  }
  ~Screen() { zuUI::Done(); }
  kkt::test::DeviceRoot root;
  zuUI* ui = nullptr;
  zuFrameBuffer* fb = nullptr;
  std::string vfnPath;
};

// Set up at the first call and then shared by all the benchmarks here until the program exits.
Screen& screen() {
  static Screen s;
  return s;
}

void drawLoop(benchmark::State& state, zuFont* font) {
  zuFrameBuffer* fb = screen().fb;
  if (!fb || !fb->GetPixels() || !font || !font->width) {
    state.SkipWithError("no frame buffer or font");
    return;
  }
  const std::string text = text40();
  for (auto _ : state) {
    benchmark::DoNotOptimize(font->DrawString(fb, nullptr, text.c_str(), 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFF));
    benchmark::ClobberMemory();
  }
  // Items are characters, so the rate is characters per second; the 40 must match text40().
  state.SetItemsProcessed(state.iterations() * 40);
}

void BM_DrawString40_Builtin(benchmark::State& state) {
  zuFrameBuffer* fb = screen().fb;
  drawLoop(state, fb ? fb->GetFont((unsigned short)state.range(0)) : nullptr);
}
BENCHMARK(BM_DrawString40_Builtin)->DenseRange(0, 5)->ArgName("type");

void BM_DrawString40_VFN(benchmark::State& state) {
  // screen() has written the file by the time the font opens it, and loading stays outside the
  // timed loop.
  zuVFN font(screen().vfnPath.c_str());
  drawLoop(state, &font);
}
BENCHMARK(BM_DrawString40_VFN);

}  // namespace

BENCHMARK_MAIN();
