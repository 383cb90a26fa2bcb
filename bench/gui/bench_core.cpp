// Toolkit core on headless DirectFB: full-screen fill against a plain memset
// of the same bytes (the limit), whole and band flips, and one command round
// trip through the GUI thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kkt_test.h"
#include "zuUI.h"

// Kept outside the unnamed namespace so that other object files can link to them; both stay null
// here.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

// Brings the toolkit up for one benchmark and down again at its end, so each can choose its own
// options. The configuration and DFBARGS come before Init; Done runs before root is destroyed.
struct Headless {
  explicit Headless(unsigned short options) {
    root.write_file("/etc/pos.conf", "status_bar_height=20\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
    ok = zuUI::Init(options) != nullptr && zuUI::GetLastError() == 0;
  }
  ~Headless() { zuUI::Done(); }
  kkt::test::DeviceRoot root;
  bool ok = false;
};

void BM_FillFullScreen(benchmark::State& state) {
  Headless h(ZU_OPT_SINGLE_THREAD);
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  if (!h.ok || fb == nullptr || fb->GetPixels() == nullptr) return state.SkipWithError("no screen");
  zuPixel c = 0;
  for (auto _ : state) {
    // The colour changes on every pass, so no fill repeats the pixels already there.
    fb->Fill(nullptr, 0, 0, fb->GetWidth(), fb->GetHeight(), c++);
    benchmark::ClobberMemory();
  }
  // Four bytes for an RGB32 pixel. Only the visible width counts here, while the memset below
  // counts the whole pitch, including any padding at the row ends; both report bytes per second
  // and can be compared directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fb->GetWidth() * fb->GetHeight() * 4);
}
BENCHMARK(BM_FillFullScreen);

void BM_MemsetFullScreen(benchmark::State& state) {
  Headless h(ZU_OPT_SINGLE_THREAD);
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  if (!h.ok || fb == nullptr || fb->GetPixels() == nullptr) return state.SkipWithError("no screen");
  size_t bytes = static_cast<size_t>(fb->GetPitch()) * fb->GetHeight();
  int c = 0;
  for (auto _ : state) {
    // The buffer is fetched once more on every pass, but that call is negligible beside writing a
    // full screen.
    memset(fb->GetPixels(), c++ & 0xFF, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemsetFullScreen);

void BM_FlipWhole(benchmark::State& state) {
  Headless h(ZU_OPT_SINGLE_THREAD);
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  if (!h.ok || fb == nullptr) return state.SkipWithError("no screen");
  for (auto _ : state) benchmark::DoNotOptimize(fb->ToScreen());
}
BENCHMARK(BM_FlipWhole);

void BM_FlipBand(benchmark::State& state) {
  Headless h(ZU_OPT_SINGLE_THREAD);
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  if (!h.ok || fb == nullptr) return state.SkipWithError("no screen");
  // The band's 20 is the status_bar_height set in Headless.
  for (auto _ : state) benchmark::DoNotOptimize(fb->ToScreen(0, 20));
}
BENCHMARK(BM_FlipBand);

void BM_CommandRoundTrip(benchmark::State& state) {
  // No ZU_OPT_SINGLE_THREAD here: the round trip needs a separate GUI thread to answer the
  // command.
  Headless h(0);
  if (!h.ok) return state.SkipWithError("no screen");
  for (auto _ : state) benchmark::DoNotOptimize(zuUI::SetOption(0x0100));
}
// Real time, because the wait for the other thread does not show in this thread's CPU time.
BENCHMARK(BM_CommandRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
