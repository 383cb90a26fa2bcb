// The service console's screen filter: 1 MiB of monitor output (text lines,
// cursor-left sequences, other escapes, backspaces) through the filter,
// against its floor, a memcpy of the same bytes, measured in the same run
// (the counter "ratio" of the filter runs is its time over the floor's).
// Once on an empty screen and once on a full one (every byte then pushes
// out the oldest): both are linear.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "svc_termfilter.h"

namespace {

std::string MonitorOutput() {
  std::string s;
  const std::string line = "\r\nDB    - memory dump 0000: 12 34 56 78 9A BC DE F0\r\n-->";
  while (s.size() < (1u << 20)) {
    s += line;
    s += "\x1B[1D\x1B[1D";  // the monitor's cursor-back
    s += "\x1B[2J";         // a sequence the filter drops
    s += "ab\x08";
  }
  s.resize(1u << 20);
  return s;
}

double MemcpySeconds(const std::string& src, std::vector<char>& dst) {
  auto t0 = std::chrono::steady_clock::now();
  memcpy(dst.data(), src.data(), src.size());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Run(benchmark::State& state, bool full) {
  const std::string in = MonitorOutput();
  std::vector<char> dst(in.size());
  static SvcTermFilter filter;
  double filterTime = 0, floorTime = 0;
  for (auto _ : state) {
    state.PauseTiming();
    filter.Clear();
    if (full) filter.Feed(std::string(SvcTermFilter::kMaxChars, 'x').data(), SvcTermFilter::kMaxChars);
    floorTime += MemcpySeconds(in, dst);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    filter.Feed(in.data(), in.size());
    benchmark::DoNotOptimize(filter.Size());
    filterTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
  state.counters["ratio"] = floorTime > 0 ? filterTime / floorTime : 0;
}

void BM_ConsoleFilter_1MiB(benchmark::State& state) { Run(state, false); }
void BM_ConsoleFilter_1MiB_FullScreen(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_ConsoleFilter_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleFilter_1MiB_FullScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
