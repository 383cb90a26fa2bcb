// Frames built and parsed per second for a typical receipt item, and the
// round trip of one command through the real service queue against a fake
// service that answers at once.  The round trip's floor is the client's
// polling interval (20 ms): the benchmark reports its median and the ratio of
// that median to the interval.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "fake_service.h"
#include "kkt_test.h"

namespace {

// "Молоко 3,2%", "шт", "Продукты" in CP1251.
const char kName[] = "\xCC\xEE\xEB\xEE\xEA\xEE 3,2%";
const char kUnit[] = "\xF8\xF2";
const char kDep[] = "\xCF\xF0\xEE\xE4\xF3\xEA\xF2\xFB";

int build_item(KxCommand& c) {
  return c.CmdReceiptItem(kName, "4601234567890", "89.90", "2.000", kUnit, 1, 4, 1, 0, 1, kDep, nullptr);
}

void BM_BuildReceiptItem(benchmark::State& state) {
  KxCommand c;
  for (auto _ : state) {
    int n = build_item(c);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildReceiptItem);

void BM_ParseReceiptItemAnswer(benchmark::State& state) {
  std::string a = kxtest::answer_frame(0x21, 0x11, 0, 0, {"179.80"});
  KxCommand c;
  char amount[32];
  for (auto _ : state) {
    int r = c.SetPacket(a.data(), static_cast<unsigned>(a.size()));
    int e = c.GetMainError();
    int n = c.GetFieldValue(5, amount, sizeof amount);
    benchmark::DoNotOptimize(r + e + n);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseReceiptItemAnswer);

void BM_BuildAndParseReceiptItem(benchmark::State& state) {
  KxCommand c;
  char amount[32];
  for (auto _ : state) {
    build_item(c);
    std::string a = kxtest::answer_frame(c.GetPacketId(), 0x11, 0, 0, {"179.80"});
    c.SetPacket(a.data(), static_cast<unsigned>(a.size()));
    benchmark::DoNotOptimize(c.GetFieldValue(5, amount, sizeof amount));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAndParseReceiptItem);

void BM_CommandRoundTrip(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  kxtest::FakeService service(root.service_key(), kxtest::FakeService::answer_ok);
  KxInterface::msgQueue = -1;
  if (!service.ok() || KxInterface::Init() != 0) {
    state.SkipWithError("no service queue");
    return;
  }
  KxCommand c;
  std::vector<double> ms;
  for (auto _ : state) {
    build_item(c);
    auto t0 = std::chrono::steady_clock::now();
    int r = KxInterface::IO(c, 5000);
    auto t1 = std::chrono::steady_clock::now();
    if (r != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["median_over_poll"] = median / KX_POLL_MS;
  }
  KxInterface::msgQueue = -1;
}
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
