// Widgets and forms on headless DirectFB: a form of ten widgets composed
// and flipped, and one key routed through the form and redrawn, each as a
// ratio of its floor measured in the same run: a full-screen memset of the
// frame buffer and a whole-screen flip (counter "floor_ratio").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "kkt_test.h"
#include "zuButton.h"
#include "zuForm.h"
#include "zuProgress.h"
#include "zuStatic.h"
#include "zuUI.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

struct Headless {
  Headless() {
    root.write_file("/etc/pos.conf", "status_bar_height=20\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
    ok = zuUI::Init(ZU_OPT_SINGLE_THREAD) != nullptr && zuUI::GetLastError() == 0 &&
         zuUI::GetFrameBuffer() != nullptr && zuUI::GetFrameBuffer()->GetPixels() != nullptr;
  }
  ~Headless() { zuUI::Done(); }
  kkt::test::DeviceRoot root;
  bool ok = false;
};

// A focusable field that takes digits, as a text input does.
class Field : public zuWidget {
 public:
  Field(short fx, short fy) : zuWidget(fx, fy, 140, 20) {
    flags |= ZU_WIDGET_FOCUSABLE;
    SetActiveColor(0xFFFF00, 0x0000FF);
  }
  int HandleEvent(zuEvent* e) override {
    if (!(flags & ZU_WIDGET_FOCUSED) || e->keyCode < '0' || e->keyCode > '9') return 0;
    e->handled = 1;
    return ZU_RESULT_REDRAW;
  }
};

// Ten widgets: two fields, four labels, three buttons, a progress bar.
zuForm* ten_widget_form() {
  zuForm* f = new zuForm("Payment", nullptr);
  f->Add(new Field(10, 10));
  f->Add(new Field(10, 40));
  for (int i = 0; i < 4; ++i) f->Add(new zuStatic(160, static_cast<short>(10 + 30 * i), 140, 20, "Total 1234.56", nullptr));
  for (int i = 0; i < 3; ++i)
    f->Add(new zuButton(static_cast<short>(10 + 100 * i), 140, 90, 30, "OK", nullptr, 13));
  zuProgress* p = new zuProgress(10, 180, 300, 16);
  p->SetValue(40);
  f->Add(p);
  zuUI::Add(f);
  f->Reset();
  return f;
}

// Seconds of one memset of the whole frame buffer and one flip.
double floor_seconds() {
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  const size_t bytes = static_cast<size_t>(fb->GetPitch()) * fb->GetHeight();
  constexpr int kRounds = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    memset(fb->GetPixels(), i & 0xFF, bytes);
    benchmark::ClobberMemory();
    fb->ToScreen();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRounds;
}

void report(benchmark::State& state, double floor, std::chrono::steady_clock::time_point t0) {
  double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
               static_cast<double>(state.iterations());
  state.counters["floor_us"] = floor * 1e6;
  state.counters["floor_ratio"] = per / floor;
}

void BM_MemsetAndFlip(benchmark::State& state) {
  Headless h;
  if (!h.ok) return state.SkipWithError("no screen");
  zuFrameBuffer* fb = zuUI::GetFrameBuffer();
  const size_t bytes = static_cast<size_t>(fb->GetPitch()) * fb->GetHeight();
  int c = 0;
  for (auto _ : state) {
    memset(fb->GetPixels(), c++ & 0xFF, bytes);
    benchmark::ClobberMemory();
    fb->ToScreen();
  }
}
BENCHMARK(BM_MemsetAndFlip);

void BM_FormOfTenWidgetsDrawnAndFlipped(benchmark::State& state) {
  Headless h;
  if (!h.ok) return state.SkipWithError("no screen");
  zuForm* form = ten_widget_form();
  const double floor = floor_seconds();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(zuUI::handle.load()->draw(form, 0));
  report(state, floor, t0);
}
BENCHMARK(BM_FormOfTenWidgetsDrawnAndFlipped);

void BM_KeyRoutedAndRedrawn(benchmark::State& state) {
  Headless h;
  if (!h.ok) return state.SkipWithError("no screen");
  zuForm* form = ten_widget_form();
  zuUI::handle.load()->draw(form, 0);
  const double floor = floor_seconds();
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A digit for the focused field, then the next code: two passes of the
    // modal loop's routing, each followed by the redraw it asks for.
    for (unsigned char code : {static_cast<unsigned char>('5'), static_cast<unsigned char>(ZU_CODE_NEXT)}) {
      zuEvent e{};
      e.keyCode = code;
      if (form->HandleEvent(&e) != 0) zuUI::handle.load()->draw(form, 0);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
  report(state, floor * 2, t0);  // two events per iteration
}
BENCHMARK(BM_KeyRoutedAndRedrawn);

}  // namespace
BENCHMARK_MAIN();
