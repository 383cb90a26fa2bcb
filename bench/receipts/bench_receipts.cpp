// Receipts end to end: open, n items, total, tender, close, through the
// core's frame path with the drive simulator answering at once.  Reported:
// receipts and commands per second, drive exchanges, drive line bytes, CMOS
// image and journal bytes written per receipt, and the time of a receipt as
// a ratio of the line time its drive exchanges need at 115200 baud (8N1, 10
// bits a byte), the floor of a receipt on the real line.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "kkt/clock.h"
#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

class Bench : public ReceiptFixture {
 public:
  void TestBody() override {}
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  using ReceiptFixture::Ctl;
  using ReceiptFixture::Send;
  // Bytes on the drive line so far, from the simulator's log: a request is
  // its DATA and 6 frame bytes, an answer the bytes it dumps.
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
  uint32_t JournalPos() { return (uint32_t)CmosW(ej::kWriteBlock) * 256u + CmosW(ej::kWriteOffset); }
};

void BM_Receipt(benchmark::State& state) {
  const int items = (int)state.range(0);
  Bench b;
  b.Up();
  std::vector<std::string> frames;
  frames.push_back(Frame(0x10, {"00", "IVANOV", "", "", "01", "00", ""}));
  for (int i = 0; i < items; ++i) frames.push_back(Frame(0x11, {"ITEM " + std::to_string(i), "", "1.00", "1", "", "01020401", ""}));
  frames.push_back(Frame(0x12, {}));
  char total[32];
  snprintf(total, sizeof total, "%d.00", items);
  frames.push_back(Frame(0x13, {"00", total, ""}));
  frames.push_back(Frame(0x14, {}));
  b.Ctl("history clear");
  long bytes0 = b.LineBytes();
  uint32_t journal0 = b.JournalPos();
  long receipts = 0, failed = 0;
  uint64_t t0 = kkt_now_ms();
  for (auto _ : state) {
    for (auto& f : frames)
      if (b.Send(f).error() != 0) ++failed;
    ++receipts;
  }
  double ms_per_receipt = receipts ? (double)(kkt_now_ms() - t0) / receipts : 0;
  if (receipts) {
    long exchanges = b.Exchanges(), line = b.LineBytes() - bytes0;
    double line_ms = line * 10.0 * 1000.0 / 115200.0 / receipts;
    state.counters["receipts_per_s"] = benchmark::Counter((double)receipts, benchmark::Counter::kIsRate);
    state.counters["commands_per_s"] =
        benchmark::Counter((double)receipts * frames.size(), benchmark::Counter::kIsRate);
    state.counters["drive_exchanges"] = (double)exchanges / receipts;
    state.counters["line_bytes"] = (double)line / receipts;
    state.counters["line_ms"] = line_ms;
    // Every command's end writes the whole image once; the close once more in phase 8.
    state.counters["cmos_bytes"] = (double)(frames.size() + 1) * cmos::kSize;
    state.counters["journal_bytes"] = (double)(b.JournalPos() - journal0) / receipts;
    state.counters["failed"] = (double)failed;
    state.counters["time_over_line_time"] = line_ms > 0 ? ms_per_receipt / line_ms : 0;
  }
  b.Down();
}
BENCHMARK(BM_Receipt)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
