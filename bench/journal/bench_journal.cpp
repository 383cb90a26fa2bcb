// Journal speed: records written per second (through the real skl.txt and
// through memory, to show the file's share), a command's lines with its flush
// to disk against the floors of one block written (and flushed), and the time
// to find a shift in a full journal of 32,767 blocks.
#include <benchmark/benchmark.h>
#include <string.h>

#include <string>
#include <vector>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "journal.h"
#include "journal_mem_storage.h"
#include "kkt_test.h"
#include "storage.h"

using namespace core;
using namespace journal;

namespace {

using jmem::g_mem;
using jmem::kMem;

void FreshImage() {
  memset(CMOS, 0, sizeof CMOS);
  memset(CMOS + ej::kSegmentTable, 0xFF, 256);
  FlashState = 0;
  LenComment = 0;
  JournalInit(true);
}

// The journal starts again (outside the timing) before it reaches its end.
void StartAgainBeforeTheEnd(benchmark::State& state) {
  if (CmosW(ej::kWriteBlock) > 32000) {
    state.PauseTiming();
    JournalInit(true);
    state.ResumeTiming();
  }
}

void AddLines(benchmark::State& state, bool memory) {
  kkt::test::DeviceRoot root;
  std::vector<uint8_t> mem(8388352, 0xFF);
  g_mem = &mem;
  JournalSetStorage(memory ? &kMem : nullptr);
  FreshImage();
  std::string line = "ТОВАР 1                 1.000 X 100.00";
  for (auto _ : state) {
    StartAgainBeforeTheEnd(state);
    if (!JournalAdd(ej::kLine, 0, line.data(), (int)line.size())) state.SkipWithError("flush failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * (int64_t)(line.size() + 3));
  JournalSetStorage(nullptr);
}

void BM_JournalAddLineFile(benchmark::State& state) { AddLines(state, false); }
void BM_JournalAddLineMemory(benchmark::State& state) { AddLines(state, true); }
BENCHMARK(BM_JournalAddLineFile);
BENCHMARK(BM_JournalAddLineMemory);

// The floor of a line: one block written in place into skl.txt (argument 0),
// and of a command: that block flushed to disk as well (argument 1).
void BM_JournalBlockWriteFile(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  JournalSetStorage(nullptr);
  FreshImage();
  uint8_t block[256];
  memset(block, 'x', sizeof block);
  int b = 16;
  for (auto _ : state) {
    block[0] = (uint8_t)b;
    if (StorageWriteBlock(kStorageJournal, b, block) != 1) state.SkipWithError("write failed");
    if (state.range(0) && StorageSync(kStorageJournal) != 1) state.SkipWithError("sync failed");
    b = b >= 32000 ? 16 : b + 1;
  }
}
BENCHMARK(BM_JournalBlockWriteFile)->Arg(0)->Arg(1);

// A command's journal work: five lines, then the one flush to disk at its end.
void BM_JournalCommandFile(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  JournalSetStorage(nullptr);
  FreshImage();
  std::string line = "ТОВАР 1                 1.000 X 100.00";
  for (auto _ : state) {
    StartAgainBeforeTheEnd(state);
    for (int i = 0; i < 5; ++i)
      if (!JournalAdd(ej::kLine, 0, line.data(), (int)line.size())) state.SkipWithError("flush failed");
    if (StorageSync(kStorageJournal) != 1) state.SkipWithError("sync failed");
  }
}
BENCHMARK(BM_JournalCommandFile);

// A journal written round until every block holds data, with shifts of
// about 64 KB; written into skl.txt once.
void FillFullJournal(std::vector<uint8_t>& mem, uint16_t* last_shift) {
  g_mem = &mem;
  JournalSetStorage(&kMem);
  FreshImage();
  uint16_t shift = 0, doc = 1;
  std::string line(37, 'x');
  while (!TestStateWord(kStJournalFull) || CmosW(ej::kWriteBlock) < 2000) {
    for (int d = 0; d < 40; ++d) {
      Comment[2] = (uint8_t)doc;
      Comment[3] = (uint8_t)(doc >> 8);
      memset(Comment + 4, 0, 4);
      LenComment = 8;
      JournalAdd(ej::kDocStart, 0, nullptr);
      ++doc;
      for (int l = 0; l < 40; ++l) JournalAdd(ej::kLine, 0, line.data(), (int)line.size());
    }
    ++shift;
    CmosSetW(ej::kClosedShifts, shift);
    JournalIndexShiftClose(0x3265, 0);
    WriteJournalShiftEnd();
  }
  *last_shift = shift;
}

void FindShift(benchmark::State& state, bool memory) {
  kkt::test::DeviceRoot root;
  std::vector<uint8_t> mem(8388352, 0xFF);
  uint16_t last = 0;
  FillFullJournal(mem, &last);
  if (!memory) {
    root.write_file("/home/user0/kx/skl.txt", std::string(mem.begin(), mem.end()));
    JournalSetStorage(nullptr);
  }
  // the oldest shift still indexed: the longest walk is from its entry
  uint16_t target = (uint16_t)(last - state.range(0));
  for (auto _ : state) {
    nShift = target;
    int start = JournalShiftStartBlock(target);
    if (start < 0 || !JournalSeek((uint16_t)start, 0) || !JournalFindShiftEnd()) {
      state.SkipWithError("shift not found");
      break;
    }
  }
  JournalSetStorage(nullptr);
}

void BM_JournalFindShiftFile(benchmark::State& state) { FindShift(state, false); }
void BM_JournalFindShiftMemory(benchmark::State& state) { FindShift(state, true); }
// shifts back from the newest: 0 the newest closed shift, 60 an old one
BENCHMARK(BM_JournalFindShiftFile)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JournalFindShiftMemory)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
