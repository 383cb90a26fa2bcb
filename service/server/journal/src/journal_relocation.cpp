// The journal's relocation: a block that does not read back as written is
// copied to the next usable segment and the bad segment is left out.
#include "journal.h"
#include "journal_internal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "storage.h"

using core::CMOS, core::RecordFatalError;
using namespace journal;
using namespace ej;

namespace journal {

bool WriteVerified(uint16_t block, const uint8_t* data) {
  if (!g_storage->write_block(block, data)) return false;
  uint8_t back[kBlockSize];
  if (!g_storage->read_block(block, back)) return false;
  return memcmp(back, data, kBlockSize) == 0;
}

// Copies block from to block to through the file (JournalCopyBlock).
bool JournalCopyBlock(uint16_t from, uint16_t to) {
  // Not through WBuff: a reader's block stays loaded.
  if (!g_storage->read_block(from, tempBuff)) return false;
  return WriteVerified(to, tempBuff);
}

// Relocation: block F could not be written.  Its segment is marked unusable;
// the blocks of the segment before it are copied, in order, to the start of
// the next usable segment, and F and the blocks still in the cache (up to
// the write block) move behind them.
bool Relocate() {
  uint16_t old = F(), w = W();
  int pending = Steps(old, w, 4);
  if (pending > 3) return false;
  uint8_t saved[4][kBlockSize];
  {
    uint16_t b = old;
    for (int i = 0; i <= pending; ++i) {
      memcpy(saved[i], Slot(b), kBlockSize);
      JournalNextBlock(&b);
    }
  }
  int s = old / kSegmentBlocks, o = old % kSegmentBlocks;
  RecordFatalError(8, 1);
  JournalMarkSegmentBad(s);
  if (!AnyUsable()) {
    g_no_room = true;
    return false;
  }
  // Next usable segment with room for the o blocks before old and old itself
  // (the last segment has 15 blocks).
  uint16_t to = 0;
  for (int guard = 0; guard < kSegments; ++guard) {
    s = s + 1 > kSegments - 1 ? 1 : s + 1;
    if (!IsSegmentUsable(s)) continue;
    if (s == kSegments - 1 && o == kSegmentBlocks - 1) continue;
    to = (uint16_t)(s * kSegmentBlocks);
    if (!EraseAt(&to)) return false;
    break;
  }
  if (to == 0) return false;
  int from_seg = old / kSegmentBlocks;
  for (int i = 0; i < o; ++i) {
    if (!JournalCopyBlock((uint16_t)(from_seg * kSegmentBlocks + i), to)) return false;
    ++to;
  }
  // old goes to `to`; the cached blocks after it follow.
  SetF(to);
  uint16_t b = to;
  for (int i = 0; i <= pending; ++i) {
    memcpy(Slot(b), saved[i], kBlockSize);
    if (i == pending) break;
    if (JournalNextBlock(&b) && !EraseAt(&b)) return false;
  }
  SetW(b);
  WriteThrough(b);
  // The fault is handled: the storage fault bits of the status bytes go.
  CMOS[cmos::kFatalFlags] &= (uint8_t)~0x08;
  CMOS[cmos::kCoreStatus] &= (uint8_t)~0x10;
  return true;
}

}  // namespace journal
