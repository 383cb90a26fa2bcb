// Packed receipts end to end: one frame with n items, checked, registered
// in the drive simulator and printed, through the core's frame path.
// Reported: receipts per second, drive exchanges and line bytes per receipt,
// and the time of a receipt as a ratio of the line time its drive exchanges
// need at 115200 baud (8N1, 10 bits a byte), the floor on the real line.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "kkt/clock.h"
#include "packed_fixture.h"

using namespace core;
using namespace packedtest;

namespace {

class Bench : public PackedReceipt {
 public:
  void TestBody() override {}
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  using PackedReceipt::Ctl;
  using PackedReceipt::Send;
  using PackedReceipt::Basic;
  long LineBytes() {
    std::ifstream in(root_.path("/tmp/fnsim.log"));
    std::string line;
    long bytes = 0;
    while (std::getline(in, line)) {
      size_t gt = line.find(" > 0x"), lt = line.find(" < ");
      if (gt != std::string::npos) {
        size_t b = line.find('[', gt);
        if (b != std::string::npos) bytes += 6 + atol(line.c_str() + b + 1);
      } else if (lt != std::string::npos) {
        size_t bar = line.find(" | ", lt);
        if (bar != std::string::npos) bytes += (long)(line.size() - bar - 3 + 1) / 3;
      }
    }
    return bytes;
  }
  long Exchanges() {
    std::string h = History();
    long n = 0;
    for (char c : h)
      if (c == ' ') ++n;
    return h.empty() ? 0 : n + 1;
  }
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
  b.Ctl("history clear");
  long bytes0 = b.LineBytes();
  long receipts = 0, failed = 0;
  uint64_t t0 = kkt_now_ms();
  for (auto _ : state) {
    if (b.Send(frame).error() != 0) ++failed;
    ++receipts;
  }
  double ms_per_receipt = receipts ? (double)(kkt_now_ms() - t0) / receipts : 0;
  if (receipts) {
    long exchanges = b.Exchanges(), line = b.LineBytes() - bytes0;
    double line_ms = line * 10.0 * 1000.0 / 115200.0 / receipts;
    state.counters["receipts_per_s"] = benchmark::Counter((double)receipts, benchmark::Counter::kIsRate);
    state.counters["drive_exchanges"] = (double)exchanges / receipts;
    state.counters["line_bytes"] = (double)line / receipts;
    state.counters["line_ms"] = line_ms;
    state.counters["frame_bytes"] = (double)frame.size();
    state.counters["failed"] = (double)failed;
    state.counters["time_over_line_time"] = line_ms > 0 ? ms_per_receipt / line_ms : 0;
  }
  b.Down();
}
BENCHMARK(BM_PackedReceipt)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
