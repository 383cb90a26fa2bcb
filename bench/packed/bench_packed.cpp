// Packed receipts end to end: one frame with n items, checked, registered
// in the drive simulator and printed, through the core's frame path.
// Reported: receipts per second, drive exchanges and line bytes per receipt,
// and the time of a receipt as a ratio of the line time its drive exchanges
// need at 115200 baud (8N1, 10 bits a byte), the floor on the real line.
#include <benchmark/benchmark.h>

#include <string>

#include "packed_fixture.h"
#include "receipt_bench.h"

using namespace core;
using namespace packedtest;

namespace {

class Bench : public rcbench::FixtureBench<PackedReceipt> {
 public:
  using PackedReceipt::Basic;
};

void BM_PackedReceipt(benchmark::State& state) {
  const int items = (int)state.range(0);
  Bench b;
  b.Up();
  PackedDoc d = Bench::Basic();
  d.records.erase(d.records.begin());
  for (int i = 0; i < items; ++i)
    d.records.push_back({(unsigned)(20 + i), 1, 0, 3, 1, "<1059>ITEM " + std::to_string(i) + "|1.00|1|01020401|"});
  const std::string frame = d.Frame();
  long receipts = 0, failed = 0;
  b.Begin();
  for (auto _ : state) {
    if (b.Send(frame).error() != 0) ++failed;
    ++receipts;
  }
  b.Report(state, receipts, failed);
  state.counters["frame_bytes"] = (double)frame.size();
  b.Down();
}
BENCHMARK(BM_PackedReceipt)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
