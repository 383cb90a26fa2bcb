// Journal printouts: a copy of one document found in a full journal of
// 32,767 blocks (the search through the shift index and the layout of its
// records into the print stream), against the paper time of its lines.
//
// The paper: 100 mm/s at 8 dots/mm (the fast end of this printer class,
// bench/printer), 14 dot rows a text line, so 57 lines a second.  x_paper
// is how many copies could be laid out in the time the paper takes for one.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmos.h"
#include "core_state.h"
#include "docs_journal.h"
#include "frame_reader.h"
#include "hostline.h"
#include "journal.h"
#include "journal_mem_storage.h"
#include "kkt_startup.h"
#include "kkt_test.h"
#include "layout_text.h"
#include "storage.h"

using namespace core;
using namespace journal;

namespace {

constexpr double kPaperLinesPerSecond = 100.0 * 8.0 / 14.0;
constexpr int kDocLines = 40;

// A full journal: shifts of 40 documents of 40 lines, written round until
// every block holds data; the number of the document to copy (one in the
// oldest shift still indexed, the longest search).
uint16_t FillFullJournal(std::vector<uint8_t>& mem) {
  jmem::g_mem = &mem;
  JournalSetStorage(&jmem::kMem);
  memset(CMOS, 0, sizeof CMOS);
  memset(CMOS + ej::kSegmentTable, 0xFF, 256);
  FlashState = 0x10;
  BuildMessageTable();
  JournalInit(true);
  uint16_t shift = 0, doc = 0, wanted = 0;
  std::string line(37, 'x');
  while (!TestStateWord(kStJournalFull) || CmosW(ej::kWriteBlock) < 2000) {
    for (int d = 0; d < 40; ++d) {
      doc = (uint16_t)(doc % 49999 + 1);
      CmosSetW(cmos::kLastDocNumber, doc);
      Comment[2] = (uint8_t)doc;
      Comment[3] = (uint8_t)(doc >> 8);
      memset(Comment + 4, 0, 4);
      LenComment = 8;
      JournalAdd(ej::kDocStart, 0, nullptr);
      for (int l = 0; l < kDocLines; ++l) JournalAdd(ej::kLine, 0, line.data(), (int)line.size());
      LenComment = 2;
      JournalAdd(ej::kDocEnd, 0, nullptr);
    }
    ++shift;
    CmosSetW(ej::kClosedShifts, shift);
    JournalIndexShiftClose(0x3265, 0);
    WriteJournalShiftEnd();
  }
  // a document of the oldest shift the index still holds (the longest walk)
  for (int k = 0; k < ej::kIndexEntries && !wanted; ++k)
    if (JournalIndexSegment(k) != 0) wanted = (uint16_t)(JournalIndexDocument(k) + 20);
  return wanted ? wanted : doc;
}

void CopyOfDocument(benchmark::State& state, bool memory) {
  kkt::test::DeviceRoot root;
  RegisterRooms();
  std::vector<uint8_t> mem(8388352, 0xFF);
  uint16_t wanted = FillFullJournal(mem);
  if (!memory) {
    root.write_file("/home/user0/kx/skl.txt", std::string(mem.begin(), mem.end()));
    JournalSetStorage(nullptr);
  }
  const uint8_t status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
  for (int i = 0; i < 5; ++i) PrinterStatus[i] = status[i];
  DocState = 1;
  for (auto _ : state) {
    CData[0].w = wanted;
    ReqCycle = 0;
    if (!PrintJournalDocuments(kSelectOne) || No != 0) {
      state.SkipWithError("document not found");
      break;
    }
  }
  double lines = kDocLines + 6.0;  // title, head, body, registration line, tails
  state.counters["x_paper"] =
      benchmark::Counter(lines / kPaperLinesPerSecond, benchmark::Counter::kIsIterationInvariantRate);
  JournalSetStorage(nullptr);
}

void BM_JournalCopyFile(benchmark::State& state) { CopyOfDocument(state, false); }
void BM_JournalCopyMemory(benchmark::State& state) { CopyOfDocument(state, true); }
BENCHMARK(BM_JournalCopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalCopyMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
