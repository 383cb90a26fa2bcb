// Print layout: a 60-line receipt laid out by the core, against the paper
// speed of the printer.
//
// The paper: 100 mm/s at 8 dots/mm, 800 dot rows a second; a text line is 14
// rows (12-row glyphs and 2 rows of spacing), so the paper takes about 57
// lines a second.  x_paper is the layout's lines a second times 14 / 800.
//
// BM_ReceiptLayout: from the core's print calls (document head, 56 item lines
// with their amounts, total, trailer, tail and cut, every line journalled in
// a journal held in memory) to the bytes in the core's host output.
// BM_ReceiptToPicture: the whole path on to the stand-in printer's job and
// picture: the server's splitter, the raster engine, the rows and the PNG.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "cmos.h"
#include "core_state.h"
#include "kkt_startup.h"
#include "dispatcher.h"
#include "hostline.h"
#include "journal.h"
#include "journal_mem_storage.h"
#include "kkt_test.h"
#include "layout_blocks.h"
#include "prn_engine.h"
#include "server_state.h"
#include "splitter.h"

using namespace core;
using namespace journal;
using namespace server;

namespace {

constexpr double kPaperRowsPerSecond = 800.0;
constexpr double kRowsPerLine = 14.0;

struct Core {
  kkt::test::DeviceRoot root;
  std::vector<uint8_t> mem;
  Core() {
    RegisterRooms();
    memset(CMOS, 0, sizeof CMOS);
    FactoryDefaults(true);
    BuildMessageTable();
    mem.assign((size_t)32767 * 256, 0xFF);
    jmem::g_mem = &mem;
    JournalSetStorage(&jmem::kMem);
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    JournalInit(true);
    CoreThreadCreated = true;
    HostLinkReset();
    HostAnswerClear();
    FlashState = 0x04;
    memcpy(FlashHeader, "0000000042", 11);
    CMOS[cmos::kCmdCode] = 0x50;
    ReqCode = 0;
  }
  ~Core() {
    JournalSetStorage(nullptr);
    CoreThreadCreated = false;
  }
};

// The receipt: head (serial and number, date), 56 items with their amounts,
// the double-width total, the trailer, the tail and the cut: 60 lines of text
// and more.  Returns the lines laid out.
int Receipt() {
  static const char kItem[] = "\x92\xAE\xA2\xA0\xE0 \xAF\xAE \xE1\xAF\xA8\xE1\xAA\xE3 N";  // "Товар по списку N"
  char name[40];
  int lines = 0;
  IncDocCounter = 1;
  PrintModeOn();
  bool ok = PrintDocHead();
  lines += 2;
  for (int i = 1; ok && i <= 56; ++i) {
    snprintf(name, sizeof name, "%s%d", kItem, i);
    ok = PrintTextPart(name) && PrintAmountRight(i * 3701);
    ++lines;
  }
  ok = ok && EmitPrnCmd(cmHiFont) && PrintMsgAmountCentered(63, 12345678) && EmitPrnCmd(cmLoFont) && EndDocPrint();
  lines += 2;
  PrintModeOff();
  benchmark::DoNotOptimize(ok);
  return lines;
}

void Counters(benchmark::State& state, int64_t lines) {
  state.counters["lines_per_s"] = benchmark::Counter((double)lines, benchmark::Counter::kIsRate);
  state.counters["x_paper"] =
      benchmark::Counter((double)lines * kRowsPerLine / kPaperRowsPerSecond, benchmark::Counter::kIsRate);
}

void BM_ReceiptLayout(benchmark::State& state) {
  Core core;
  unsigned char out[8192];
  int64_t lines = 0, bytes = 0;
  for (auto _ : state) {
    lines += Receipt();
    size_t n;
    while ((n = HostAnswerTake(out, sizeof out)) > 0) bytes += (int64_t)n;
    if (CmosW(ej::kWriteBlock) > 30000) JournalInit(true);
  }
  Counters(state, lines);
  state.counters["bytes_per_receipt"] = (double)bytes / (double)state.iterations();
}
BENCHMARK(BM_ReceiptLayout)->Unit(benchmark::kMicrosecond);

void BM_ReceiptToPicture(benchmark::State& state) {
  Core core;
  PrnInit();
  PrnReset();
  unsigned char out[4096];
  int64_t lines = 0;
  for (auto _ : state) {
    lines += Receipt();
    while (SplitHostAnswer(out, sizeof out) != -1) {
    }
    if (CmosW(ej::kWriteBlock) > 30000) JournalInit(true);
  }
  PrnShutdown();
  Counters(state, lines);
  state.counters["jobs"] = (double)kkt::test::printer_jobs(core.root).size();
}
BENCHMARK(BM_ReceiptToPicture)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
