// Full-screen image draws per format into the frame buffer of the UI manager
// on headless DirectFB (system "dummy", 320x240, RGB32).
//
//   build/release/bin/bench_zu_images
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>

#include "image_fixtures.h"
#include "kkt_test.h"
#include "zuB16.h"
#include "zuFrameBuffer.h"
#include "zuGIF.h"
#include "zuImage.h"
#include "zuUI.h"

// Kept outside the unnamed namespace so that other object files can link to them; both stay null
// here.
int* __argc = nullptr;
char*** __argv = nullptr;

using namespace imgfix;

namespace {

// Must equal the mode in DFBARGS, so that one image covers the screen exactly.
constexpr int W = 320, H = 240;

// The configuration and DFBARGS must be set before Init. A missing frame buffer is not reported
// here but by drawLoop, which skips the benchmark.
struct Screen {
  kkt::test::DeviceRoot root;
  zuFrameBuffer* fb = nullptr;
  Screen() {
    root.write_file("/etc/pos.conf", "status_bar_height=0\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
    zuUI::Init(ZU_OPT_SINGLE_THREAD);
    fb = zuUI::GetFrameBuffer();
  }
  ~Screen() { zuUI::Done(); }
};

Screen& screen() {
  static Screen s;
  return s;
}

// A photo-like picture: smooth gradients with some detail.
Picture photo() {
  Picture p;
  p.w = W;
  p.h = H;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Red grows to the right, green downwards, and blue alternates in 8 x 8 squares. At (160,
      // 120) red and green are 127, and 20 ^ 15 = 27 is odd, so blue is 200: 0x7F7FC8.
      uint32_t r = (uint32_t)(x * 255 / W), g = (uint32_t)(y * 255 / H), b = (uint32_t)(((x / 8) ^ (y / 8)) & 1 ? 200 : 40);
      p.px.push_back(r << 16 | g << 8 | b);
    }
  return p;
}

// Takes over img and destroys it after the last draw, so a caller must pass a new image and not
// use it afterwards.
void drawLoop(benchmark::State& state, zuImage* img) {
  zuFrameBuffer* fb = screen().fb;
  if (img == nullptr || fb == nullptr || fb->GetPixels() == nullptr) {
    state.SkipWithError("no image or no frame buffer");
    return;
  }
  for (auto _ : state) {
    img->Draw(fb, nullptr, 0, 0, 0, 0, W, H);
    benchmark::ClobberMemory();
  }
  // Items are pixels: 76,800 a draw for a 320 x 240 image.
  state.SetItemsProcessed(state.iterations() * (int64_t)img->width * img->height);
  zuImage::Destroy(img);
}

// The callers pass a temporary buffer inside the drawLoop call itself, so the bytes live until the
// whole loop is done.
zuImage* fromData(const Bytes& b, const char* type) { return zuImage::CreateFromData(b.data(), (unsigned)b.size(), type); }

void BM_B16(benchmark::State& state) {
  // Brings the UI up before the image is created; drawLoop's own call would come too late for
  // that.
  screen();
  Picture p = photo();
  // The key is a colour of the picture itself, 0x030528 at (5, 5), so it does occur in the data.
  drawLoop(state, fromData(b16(p, state.range(0) != 0, p.at(5, 5)), "b16"));
}
BENCHMARK(BM_B16)->Arg(0)->Arg(1)->ArgName("colourKey");

void BM_BMP(benchmark::State& state) {
  screen();
  Picture p = photo();
  BmpSpec s;
  s.w = W;
  s.h = H;
  s.bpp = (int)state.range(0);
  if (s.bpp == 24) {
    s.values = p.px;
  } else {
    for (int i = 0; i < 256; ++i) s.palette.push_back((uint32_t)i * 0x010101);
    // With 8 bits the green byte becomes the index into the grey palette: 0x7F7FC8 gives index
    // 0x7F, the colour 0x7F7F7F.
    for (uint32_t c : p.px) s.values.push_back((c >> 8) & 0xFF);
  }
  drawLoop(state, fromData(bmp(s), "bmp"));
}
BENCHMARK(BM_BMP)->Arg(8)->Arg(24)->ArgName("bits");

// Frame k of an animation whose last frame has disposal 1: every earlier
// frame is decoded first.
void BM_GIF(benchmark::State& state) {
  screen();
  const int k = (int)state.range(0);
  GifSpec s;
  s.w = W;
  s.h = H;
  for (int i = 0; i < 256; ++i) s.global.push_back((uint32_t)i * 0x010203 & 0xFFFFFF);
  for (int f = 0; f <= k; ++f) {
    GifFrameSpec fr;
    fr.w = W;
    fr.h = H;
    // Diagonal bands, shifted by 17 a frame so that the frames differ. The largest index is 79 +
    // 59 + 3 * 17 = 189, within the 256 colours.
    for (int i = 0; i < W * H; ++i) fr.idx.push_back((uint8_t)((i % W) / 4 + (i / W) / 4 + f * 17));
    fr.gce = true;
    fr.disposal = f == k ? 1 : 0;
    s.frames.push_back(fr);
  }
  std::string name = screen().root.dir();
  name += "/bench.gif";
  writeFile(name, gif(s));
  zuImage* img = zuImage::CreateFromFile(name.c_str());
  // Selects frame k. The handle is shared by the whole process, so the value is set for k = 0 too
  // and does not depend on an earlier run.
  zuUI::handle.load()->animationCount = (unsigned short)k;
  drawLoop(state, img);
}
BENCHMARK(BM_GIF)->Arg(0)->Arg(3)->ArgName("frame");

void BM_JPEG(benchmark::State& state) {
  screen();
  drawLoop(state, fromData(jpeg(photo(), false, 85), "jpg"));
}
BENCHMARK(BM_JPEG);

void BM_PNG(benchmark::State& state) {
  screen();
  PngSpec s;
  s.interlace = state.range(0) != 0;
  drawLoop(state, fromData(png(photo(), s), "png"));
}
BENCHMARK(BM_PNG)->Arg(0)->Arg(1)->ArgName("interlaced");

}  // namespace

BENCHMARK_MAIN();
