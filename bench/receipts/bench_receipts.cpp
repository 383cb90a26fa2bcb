// Receipts end to end: open, n items, total, tender, close, through the
// core's frame path with the drive simulator answering at once.  Reported:
// receipts and commands per second, drive exchanges, drive line bytes, the
// bytes written to the CMOS image (counted as the storage writes them) and
// the journal text per receipt (from its write position), and the time of a
// receipt as a ratio of the line time its drive exchanges need at 115200
// baud (8N1, 10 bits a byte), the floor of a receipt on the real line.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "receipt_bench.h"
#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

// Bytes the storage writes to the image's file (cmos.txt, through cmos.txt.tmp).
std::map<int, std::string> g_paths;
long long g_cmos_bytes = 0;

bool ImageFile(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  return name == "cmos.txt" || name == "cmos.txt.tmp";
}

const StorageObserver kCmosCounter = {
    [](int fd, const char* path, int) { g_paths[fd] = path; },
    [](int fd, long long, const void*, size_t len) {
      if (ImageFile(g_paths[fd])) g_cmos_bytes += (long long)len;
    },
    nullptr,
    nullptr,
    nullptr,
    [](int fd) { g_paths.erase(fd); }};

class Bench : public rcbench::FixtureBench<ReceiptFixture> {
 public:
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
  uint32_t journal0 = b.JournalPos();
  StorageSetObserver(&kCmosCounter);
  g_cmos_bytes = 0;
  long receipts = 0, failed = 0;
  b.Begin();
  for (auto _ : state) {
    for (auto& f : frames)
      if (b.Send(f).error() != 0) ++failed;
    ++receipts;
  }
  StorageSetObserver(nullptr);
  b.Report(state, receipts, failed);
  if (receipts) {
    state.counters["commands_per_s"] =
        benchmark::Counter((double)receipts * frames.size(), benchmark::Counter::kIsRate);
    state.counters["cmos_bytes"] = (double)g_cmos_bytes / receipts;
    state.counters["journal_bytes"] = (double)(b.JournalPos() - journal0) / receipts;
  }
  b.Down();
}
BENCHMARK(BM_Receipt)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
