// The form loader on headless DirectFB: a description file of 50 forms
// parsed, every form built, handed to the manager, drawn once and removed;
// reported as a ratio of its floor, Mini-XML's parse of the same file alone,
// measured in the same run (counter "floor_ratio").
#include <benchmark/benchmark.h>
#include <mxml.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "kkt_test.h"
#include "zuForm.h"
#include "zuUI.h"
#include "zuext_form.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

struct Headless {
  Headless() {
    root.write_file("/etc/pos.conf", "status_bar_height=20\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
    ok = zuUI::Init(ZU_OPT_SINGLE_THREAD) != nullptr && zuUI::GetLastError() == 0;
  }
  ~Headless() { zuUI::Done(); }
  kkt::test::DeviceRoot root;
  bool ok = false;
};

// Fifty screens as the programs have them: a header, labels, inputs, a
// menu box with items and two buttons each.
std::string fiftyForms() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SCREENS>\n";
  for (int i = 0; i < 50; ++i) {
    s += "<FORM options=\"x0003\" color=\"0,0,0\" back=\"255,255,255\" ccodes=\"13,27,5,6\">"
         "<TEXT>Экран " + std::to_string(i) + "</TEXT>\n"
         "<STATIC frame=\"4,4,150,20\" name=\"l1\"><TEXT>Сумма чека</TEXT></STATIC>\n"
         "<STATIC frame=\"4,28,150,20\" name=\"l2\"><TEXT>Наличными</TEXT></STATIC>\n"
         "<INPUT frame=\"160,4,150,20\" name=\"sum\" length=\"12\" options=\"1\" radix=\"2\"><TEXT>1234</TEXT></INPUT>\n"
         "<INPUT frame=\"160,28,150,20\" name=\"cash\" length=\"12\" options=\"1\" radix=\"2\"/>\n"
         "<MENUBOX frame=\"4,56,306,90\" name=\"pay\">"
         "<ITEM value=\"1\"><TEXT>Наличные</TEXT></ITEM><ITEM value=\"2\"><TEXT>Карта</TEXT></ITEM>"
         "<ITEM value=\"3\"><TEXT>Аванс</TEXT></ITEM><ITEM value=\"4\"><TEXT>Кредит</TEXT></ITEM></MENUBOX>\n"
         "<BUTTON frame=\"20,150,120,30\" name=\"ok\" control=\"13\"><TEXT>Оплата</TEXT></BUTTON>\n"
         "<BUTTON frame=\"180,150,120,30\" name=\"no\" control=\"27\"><TEXT>Отмена</TEXT></BUTTON>\n"
         "</FORM>\n";
  }
  return s + "</SCREENS>\n";
}

// Seconds of one Mini-XML parse (and release) of the text: the best of ten
// batches, so that a busy machine does not lower the ratio.
double parseSeconds(const std::string& text) {
  constexpr int kRounds = 20;
  double best = 1e9;
  for (int batch = 0; batch < 10; ++batch) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      mxml_node_t* top = mxmlLoadString(nullptr, text.c_str(), MXML_OPAQUE_CALLBACK);
      benchmark::DoNotOptimize(top);
      mxmlDelete(top);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRounds;
    if (s < best) best = s;
  }
  return best;
}

void report(benchmark::State& state, double floor, std::chrono::steady_clock::time_point t0) {
  double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
               static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["floor_ratio"] = per / floor;
}

void BM_MxmlParseFiftyForms(benchmark::State& state) {
  const std::string text = fiftyForms();
  for (auto _ : state) {
    mxml_node_t* top = mxmlLoadString(nullptr, text.c_str(), MXML_OPAQUE_CALLBACK);
    benchmark::DoNotOptimize(top);
    mxmlDelete(top);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_MxmlParseFiftyForms)->Unit(benchmark::kMillisecond);

void BM_LoadAndShowFiftyForms(benchmark::State& state) {
  Headless h;
  if (!h.ok) return state.SkipWithError("no screen");
  const std::string text = fiftyForms();
  const double floor = parseSeconds(text);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    mxml_node_t* top = mxmlLoadString(nullptr, text.c_str(), MXML_OPAQUE_CALLBACK);
    int shown = 0;
    for (mxml_node_t* e = mxmlFindElement(top, top, "FORM", nullptr, nullptr, MXML_DESCEND); e != nullptr;
         e = mxmlFindElement(e, top, "FORM", nullptr, nullptr, MXML_NO_DESCEND)) {
      zuForm* form = zuextForm(e);
      if (form == nullptr || zuUI::Add(form) < 0) return state.SkipWithError("not built");
      form->Reset();
      shown += zuUI::View(form) == 0;
      zuUI::Del(form);
    }
    mxmlDelete(top);
    if (shown != 50) return state.SkipWithError("not shown");
  }
  report(state, floor, t0);
}
BENCHMARK(BM_LoadAndShowFiftyForms)->Unit(benchmark::kMillisecond);

// One screen file as a program loads it: the file read, checked, parsed,
// its form built (the first of the fifty), then released.
void BM_FormFromMemory(benchmark::State& state) {
  Headless h;
  if (!h.ok) return state.SkipWithError("no screen");
  const std::string text = fiftyForms();
  const double floor = parseSeconds(text);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    zuForm* form = zuextFormFromMemory(text.data(), text.size(), nullptr);
    if (form == nullptr) return state.SkipWithError("not built");
    delete form;
  }
  report(state, floor, t0);
}
BENCHMARK(BM_FormFromMemory)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
