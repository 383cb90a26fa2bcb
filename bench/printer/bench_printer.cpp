// Raster printer engine: dot rows produced per second for a 60-line receipt
// with a QR code, against the paper speed of the printer.
//
// The paper: thermal heads of this class print 50 to 100 mm/s at 8 dots/mm,
// that is 400 to 800 dot rows a second.  The ratio below uses the fast end,
// 100 mm/s = 800 rows/s, so it is the smallest margin the engine has.
// x_paper is rows_per_s / 800 (Google Benchmark prints it as a rate, "/s").
// The receipt: a title, 57 item lines, the total, a QR code and one more line.
#include <benchmark/benchmark.h>

#include <string>

#include "kkt_test.h"
#include "prn_engine.h"
#include "prn_rows.h"

namespace {

constexpr double kPaperRowsPerSecond = 100.0 * 8.0;  // 100 mm/s at 8 dots/mm

std::string Receipt() {
  std::string s = "\x1b" "a\x01" "\x1b!\x30" "\x8A\x80\x91\x91\x8E\x82\x9B\x89 \x97\x85\x8A\n";  // КАССОВЫЙ ЧЕК
  for (int i = 1; i <= 57; ++i) {
    char line[64];
    snprintf(line, sizeof line, "%2d. \x92\xAE\xA2\xA0\xE0 %-18d %8d.%02d\n", i, 4600000 + i, i * 37, i % 100);
    s += line;
  }
  s += "\x1b!\x10" "\x88\x92\x8E\x83: 12345.67\n";  // ИТОГ
  s += "<QR>t=20250101T1200&s=12345.67&fn=9999078900012345&i=4242&fp=1234567890&n=1</QR>";
  s += "\x94\x8F: 1234567890\n";  // ФП
  s += "\x1bi";
  return s;
}

// Rows drawn per second, and how many times the paper speed that is.
void PaperCounters(benchmark::State& state, int64_t rows) {
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  state.counters["x_paper"] =
      benchmark::Counter(static_cast<double>(rows) / kPaperRowsPerSecond, benchmark::Counter::kIsRate);
}

// Drawing only: the stream into the raster buffer.
void BM_ReceiptToRows(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  PrnInit();
  const std::string r = Receipt();
  int64_t rows = 0;
  for (auto _ : state) {
    PrnReset();
    PrnMarkup(r.data(), static_cast<unsigned>(r.size()));
    rows += prntest::RowsDrawn();
  }
  PrnShutdown();
  state.SetItemsProcessed(rows);
  PaperCounters(state, rows);
  state.counters["rows_per_receipt"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReceiptToRows)->Unit(benchmark::kMicrosecond);

// The whole job: drawing and sending the rows to the (stand-in) printer.
void BM_ReceiptPrinted(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  PrnInit();
  const std::string r = Receipt();
  int64_t rows = 0;
  for (auto _ : state) {
    PrnReset();
    PrnMarkup(r.data(), static_cast<unsigned>(r.size()));
    PrnEndDocument();
    rows += prntest::RowsOfEndedLines();
    PrnReset();
  }
  PrnShutdown();
  PaperCounters(state, rows);
}
BENCHMARK(BM_ReceiptPrinted)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
