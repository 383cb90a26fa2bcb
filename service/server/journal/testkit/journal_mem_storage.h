// The journal's storage held in memory: a whole ring of blocks in a vector,
// for tests and benchmarks that go round the ring many times.
#pragma once

#include <string.h>

#include <cstdint>
#include <vector>

#include "journal.h"

using namespace core;
using namespace journal;

namespace jmem {

// The ring the storage below reads and writes; set before JournalSetStorage.
inline std::vector<uint8_t>* g_mem = nullptr;

inline int MemWrite(int block, const uint8_t* d) {
  memcpy(g_mem->data() + (size_t)block * 256, d, 256);
  return 1;
}
inline int MemRead(int block, uint8_t* d) {
  if (block < 0 || block > 32766) return 0;
  memcpy(d, g_mem->data() + (size_t)block * 256, 256);
  return 1;
}
inline int MemErase(int) { return 1; }
inline const JournalStorage kMem = {MemWrite, MemRead, MemErase};

// An empty journal held in mem (a whole ring, erased), the journal's state
// fresh: what the fixtures of the documents start from.  False when the
// journal cannot be started on it.
inline bool UseEmptyJournal(std::vector<uint8_t>& mem) {
  mem.assign((size_t)32767 * 256, 0xFF);
  g_mem = &mem;
  JournalSetStorage(&kMem);
  JournalResetState();
  memset(CMOS + ej::kSegmentTable, 0xFF, 256);
  return JournalInit(true);
}
// The journal back on its file.
inline void StopMemoryJournal() {
  JournalSetStorage(nullptr);
  g_mem = nullptr;
}

}  // namespace jmem
