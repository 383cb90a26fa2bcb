// Shift reports of a shift with 1,000 receipts: the X report (0x30) and the
// Z report (0x31) run through the core's host line, frame reader and
// executor; then their print data drawn by the raster engine into the
// printer's PNG.  Each is set against the paper time of the rows printed:
// x_paper = paper seconds of the rows / seconds taken (above 1: faster than
// the paper moves).  The paper: 100 mm/s at 8 dots/mm, 800 rows a second
// (the fast end of thermal heads of this class, the smallest margin).
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>

#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_state.h"
#include "core_thread.h"
#include "docs_totals.h"
#include "frame_reader.h"
#include "hostline.h"
#include "journal.h"
#include "kkt_startup.h"
#include "kkt_test.h"
#include "numbers.h"
#include "prn_engine.h"
#include "prn_rows.h"
#include "server_state.h"
#include "splitter.h"
#include "storage.h"

using namespace core;

namespace {

constexpr double kPaperRowsPerSecond = 100.0 * 8.0;

std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return std::string{d[(v >> 4) & 15], d[v & 15]};
}

std::string Frame(uint8_t code, std::initializer_list<std::string> fields, char id) {
  std::string f = "\x02QJXW";
  f += id;
  f += Hex2(code);
  f += '\x1C';
  for (auto& x : fields) f += x + '\x1C';
  f += '\x03';
  uint16_t sum = 0;
  for (unsigned char c : f) sum = (uint16_t)(sum + c);
  return f + Hex2(sum & 0xFF) + Hex2(sum >> 8);
}

std::string Today() {
  char d[2], t[2];
  ReadClock(d, t);
  char out[8];
  PutDateDigits(out, (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8)));
  return std::string(out, 6);
}

// The core in this thread with a healthy image and an open shift whose
// registers hold 1,000 receipts over the payment types and departments.
void SetUpShift() {
  RegisterRooms();
  memset(CMOS, 0, sizeof CMOS);
  FactoryDefaults(true);
  server::CoreThreadCreated = true;
  HostLinkReset();
  ResetCommandState();
  ReadCommand = WaitCommand;
  FlashState = 0x14;
  const uint8_t status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
  for (int i = 0; i < 5; ++i) PrinterStatus[i] = status[i];
  memset(CMOS + cmos::kSegmentTable, 0xFF, cmos::kSegmentTableLen);
  JournalInit(true);
  SetStateWord(kStWorkStarted);
  DocState = 1;
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x0100));  // department block
  CmosSetW(cmos::kShiftStartDate, PackDate(1, 1, 2026));
  for (unsigned k = 0; k < 5; ++k)
    for (unsigned op = 0; op < 2; ++op) CmosSetMoney(PaymentReg(k, op), 1000 * (int64_t)(k + 1) * 12345);
  for (unsigned op = 0; op < 8; ++op) CmosSetMoney(TurnoverReg(op), 1000 * 12345);
  for (unsigned d = 1; d <= 2; ++d) CmosSetMoney(DepAmountReg(d, 0), 500 * 12345);
  CmosSetW(ReceiptCountReg(0), 950);
  CmosSetW(ReceiptCountReg(1), 50);
  CmosSetW(KindCountReg(0), 1000);
  CmosSetW(cmos::kShiftDocCount, 1000);
  CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
  CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
  memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kRegLen);
  CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
  CmosSetDW(cmos::kMarker, cmos::kMarkerValue);
  WriteCmosFile();
  HostAnswerClear();
}

// Runs a frame; the print data it produced (between the markers).
std::string Run(const std::string& frame) {
  std::string out;
  unsigned char buf[8192];
  for (unsigned char b : frame) {
    HostReceiveByte(b);
    for (int i = 0; i < 100000 && CoreLoopPass(); ++i) {
      size_t n;
      while ((n = HostAnswerTake(buf, sizeof buf)) > 0) out.append((const char*)buf, n);
    }
  }
  size_t n;
  while ((n = HostAnswerTake(buf, sizeof buf)) > 0) out.append((const char*)buf, n);
  size_t a = out.find("\x1B\x1B\x1B"), e = out.rfind("\x1B\x1B\x1B");
  return a == std::string::npos || e <= a ? std::string() : out.substr(a + 3, e - a - 3);
}

int64_t Rows(const std::string& print) {
  PrnReset();
  PrnMarkup(print.data(), static_cast<unsigned>(print.size()));
  return prntest::RowsDrawn();
}

void Counters(benchmark::State& state, int64_t rows) {
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  state.counters["x_paper"] =
      benchmark::Counter(static_cast<double>(rows) / kPaperRowsPerSecond, benchmark::Counter::kIsRate);
}

// The X report in the core: frame to its last print byte.
void BM_XReportInCore(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  SetUpShift();
  PrnInit();
  int64_t rows = 0, per = Rows(Run(Frame(0x30, {Today(), "1200"}, '!')));
  char id = '"';
  for (auto _ : state) {
    Run(Frame(0x30, {Today(), "1200"}, id));
    id = id == '~' ? '!' : (char)(id + 1);
    rows += per;
  }
  PrnShutdown();
  Counters(state, rows);
}
BENCHMARK(BM_XReportInCore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The X report's print data drawn and written as the printer's PNG.
void BM_XReportToPng(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  SetUpShift();
  PrnInit();
  const std::string print = Run(Frame(0x30, {Today(), "1200"}, '!'));
  int64_t rows = 0;
  for (auto _ : state) {
    rows += Rows(print);
    PrnEndDocument();
  }
  PrnShutdown();
  Counters(state, rows);
}
BENCHMARK(BM_XReportToPng)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

// The Z report in the core (the shift is opened again, untimed, each time).
void BM_ZReportInCore(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  PrnInit();
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetUpShift();
    state.ResumeTiming();
    std::string print = Run(Frame(0x31, {Today(), "1800", "IVANOV", "", ""}, '!'));
    state.PauseTiming();
    rows += Rows(print);
    state.ResumeTiming();
  }
  PrnShutdown();
  Counters(state, rows);
}
BENCHMARK(BM_ZReportInCore)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
