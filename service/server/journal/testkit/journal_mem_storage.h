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

}  // namespace jmem
