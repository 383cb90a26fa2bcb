// A receipt test fixture driven by a benchmark: set up and torn down by
// hand, and what the drive line carried, read from the simulator's log and
// its command history.  The floor of a receipt is the line time its drive
// exchanges need at 115200 baud (8N1, 10 bits a byte).
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "kkt/clock.h"

namespace rcbench {

// Bytes on the drive line so far, from the simulator's log: a request is its
// DATA and 6 frame bytes, an answer the bytes it dumps.
inline long LineBytes(const std::string& log) {
  std::ifstream in(log);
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

// The line time of bytes on the drive's line: 115200 baud, 10 bits a byte.
inline double LineMs(double bytes) { return bytes * 10.0 * 1000.0 / 115200.0; }

// Codes in the simulator's history answer ("ok 30 02 07"): the drive exchanges.
inline long HistoryCount(const std::string& answer) {
  long n = 0;
  for (size_t i = 2; i < answer.size(); ++i)
    if (answer[i] == ' ' && i + 1 < answer.size() && answer[i + 1] != ' ') ++n;
  return n;
}

template <class Fixture>
class FixtureBench : public Fixture {
 public:
  void TestBody() override {}
  void Up() { this->SetUp(); }
  void Down() { this->TearDown(); }
  using Fixture::Ctl;
  using Fixture::Send;
  long LineBytes() { return rcbench::LineBytes(this->root_.path("/tmp/fnsim.log")); }
  // Drive exchanges since the history was last cleared.
  long Exchanges() {
    std::string h = this->History();
    long n = 0;
    for (char c : h)
      if (c == ' ') ++n;
    return h.empty() ? 0 : n + 1;
  }
  // The start of the measured run: the history cleared, the line and the clock read.
  void Begin() {
    Ctl("history clear");
    bytes0_ = LineBytes();
    t0_ = kkt_now_ms();
  }
  // The counters of a run of n receipts, failed of them answered with an
  // error: receipts a second, drive exchanges, line bytes and line time a
  // receipt, and a receipt's time over its line time.
  void Report(benchmark::State& state, long receipts, long failed) {
    if (!receipts) return;
    double ms_per_receipt = (double)(kkt_now_ms() - t0_) / receipts;
    long exchanges = Exchanges(), line = LineBytes() - bytes0_;
    double line_ms = LineMs((double)line) / receipts;
    state.counters["receipts_per_s"] = benchmark::Counter((double)receipts, benchmark::Counter::kIsRate);
    state.counters["drive_exchanges"] = (double)exchanges / receipts;
    state.counters["line_bytes"] = (double)line / receipts;
    state.counters["line_ms"] = line_ms;
    state.counters["failed"] = (double)failed;
    state.counters["time_over_line_time"] = line_ms > 0 ? ms_per_receipt / line_ms : 0;
  }

 private:
  long bytes0_ = 0;
  uint64_t t0_ = 0;
};

}  // namespace rcbench
