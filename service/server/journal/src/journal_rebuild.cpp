// The journal's rebuild from the file and its start-up check (roll-forward
// over records flushed after the image was last saved).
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

using core::CmosSetDW, core::CmosSetW, core::CmosW, core::SaveCmosRegion, core::SetStateWord,
    core::TestStateWord, core::kStJournalFull, core::kStJournalNearFull;
using namespace journal;
using namespace ej;

// ---- rebuild ----

bool JournalRebuild() {
  endBlock = kBlockSize;
  uint16_t first = iBlock;
  // The walk ends where the commit record's stretch ends when the file holds
  // it whole, else at its base, when it meets that position.
  uint16_t limit_b = 0, limit_o = 0;
  JournalCommit c;
  bool limited = CommitRead(&c);
  if (limited) {
    bool inside = false;
    bool whole = CommitCheck(c, 0, 0, &inside);
    limit_b = whole ? c.end_block : c.base_block;
    limit_o = whole ? c.end_offset : c.base_offset;
    CommitExtend(&limit_b, &limit_o);
  }
  iBlock = first;
  endBlock = kBlockSize;
  // Every block comes from the file: the position in the image is what is rebuilt.
  g_read_file_only = true;
  bool loaded = JournalLoadBlock();
  if (!loaded) {
    g_read_file_only = false;
    return false;
  }
  CmosSetW(kIndexBase, 0);
  CmosSetDW(kIndexTime, 0);
  uint16_t e = 0, g = 0, f = 0;
  int shifts = 0;
  uint16_t last_shift = 0;
  bool have_time0 = false;
  bool wrapped = false;
  uint16_t newest_b = first, newest_o = 0;
  uint16_t end_b = first, end_o = 0;
  bool synced = JournalSyncRecord();
  if (synced) {
    uint16_t last_loaded = g_loaded;
    for (int guard = 0; guard < 2000000; ++guard) {
      uint16_t b, o;
      CurPos(&b, &o);
      end_b = b;
      end_o = o;
      if (limited && b == limit_b && o == limit_o) break;
      JournalRecord r;
      int h = JournalReadRecord(&r);
      if (g_loaded < last_loaded) wrapped = true;
      last_loaded = g_loaded;
      if (h <= 0) break;
      if (r.kind == kDocStart) {
        uint16_t num = (uint16_t)(r.fields[0] | (r.fields[1] << 8));
        uint16_t tm = (uint16_t)(r.fields[2] | (r.fields[3] << 8));
        uint16_t dt = (uint16_t)(r.fields[4] | (r.fields[5] << 8));
        if (dt < e) break;  // older data of the previous round follow
        newest_b = r.block;
        newest_o = r.offset;
        if (num != 0) {
          g = tm;
          e = dt;
          f = num;
          if (!have_time0 && shifts == 0) {
            CmosSetDW(kIndexTime, (uint32_t)e << 16 | g);
            have_time0 = true;
          }
        }
      } else if (r.kind == kShiftEnd) {
        last_shift = (uint16_t)(r.fields[0] | (r.fields[1] << 8));
        ++shifts;
        int k = shifts;
        if (k >= kIndexEntries) {
          MoveIndexDown();
          k = kIndexEntries - 1;
        }
        SetIndex(k, (uint16_t)(r.block / kSegmentBlocks), f, (uint32_t)e << 16 | g);
      }
    }
  }
  g_read_file_only = false;
  // The base: the shift ended by the first indexed shift end is base + 1.
  CmosSetW(kIndexBase, shifts > 0 ? (uint16_t)(last_shift - shifts) : CmosW(kClosedShifts));
  CmosSetW(kIndexSegment, (uint16_t)(first / kSegmentBlocks));
  PlaceWriteEnd(end_b, end_o);
  WriteThrough(end_b);
  CmosSetW(kLastDocNumber, f);
  CmosSetW(kLastDocWork, f);
  if (end_b >= kNearFullBlock) SetStateWord(kStJournalNearFull);
  if (wrapped) SetStateWord(kStJournalFull);
  iBlock = newest_b;
  OffBlock = newest_o;
  endBlock = kBlockSize;
  SaveCmosRegion(2);
  SaveCmosRegion(1);
  CommitRestartOnDisk();
  return true;
}

bool JournalRebuildFromFile() {
  if (!JournalInit(false)) return false;
  return JournalRebuild();
}

// ---- start-up ----

namespace {
// Walks whole records from the loaded position to the end of the data, or
// up to the position `limit` (when given).  Returns the number of records;
// the end position and the newest document start met; *met: the walk
// stopped at the limit.
int WalkToEnd(uint16_t* end_b, uint16_t* end_o, bool* doc, uint16_t* doc_b, uint16_t* doc_o,
              bool* wrapped, const uint16_t* limit = nullptr, bool* met = nullptr) {
  int n = 0;
  uint16_t last_loaded = g_loaded;
  for (int guard = 0; guard < 4000000; ++guard) {
    uint16_t b, o;
    CurPos(&b, &o);
    *end_b = b;
    *end_o = o;
    if (limit && b == limit[0] && o == limit[1]) {
      *met = true;
      break;
    }
    JournalRecord r;
    int h = JournalReadRecord(&r);
    if (g_loaded < last_loaded && wrapped) *wrapped = true;
    last_loaded = g_loaded;
    if (h <= 0) break;
    ++n;
    if (r.kind == kDocStart) {
      *doc = true;
      *doc_b = r.block;
      *doc_o = r.offset;
    }
  }
  return n;
}

bool PositionValid() {
  uint16_t w = W(), f = F();
  if (w < kFirstBlock || w > kLastBlock || f < kFirstBlock || f > kLastBlock) return false;
  if (Off() >= kBlockSize) return false;
  if (!IsSegmentUsable(w / kSegmentBlocks) || !IsSegmentUsable(f / kSegmentBlocks)) return false;
  return Steps(f, w, 4) <= 3;
}
}  // namespace

bool JournalStartup() {
  g_no_room = !AnyUsable();
  if (g_no_room) return false;
  if (!PositionValid()) {
    JournalRebuildFromFile();
    return false;
  }
  // Blocks left only in the cache by an interrupted commit go to the file now.
  if (F() != W()) CommitPending();
  uint16_t w = W(), off = Off();
  uint8_t file_w[kBlockSize];
  bool doc = false;
  uint16_t doc_b = 0, doc_o = 0;
  if (g_storage->read_block(w, file_w) && memcmp(file_w, Slot(w), off) == 0) {
    // Roll forward over the records the file holds beyond the saved
    // position: as far as the commit record vouches for them (a walk that
    // does not meet that end keeps none), or, in a file without one, to the
    // end of the data.
    uint16_t limit[2];
    bool limited = CommitLimit(w, off, &limit[0], &limit[1]);
    if (limited && (limit[1] != 0 || (limit[0] == w && limit[1] == off))) CommitExtend(&limit[0], &limit[1]);
    bool met = false;
    bool wrapped = false;
    uint16_t end_b = w, end_o = off;
    for (int pass = 0; pass < 2; ++pass) {
      met = false;
      doc = false;
      wrapped = false;
      end_b = w;
      end_o = off;
      g_read_file_only = true;
      if (JournalSeek(w, off))
        WalkToEnd(&end_b, &end_o, &doc, &doc_b, &doc_o, &wrapped, limited ? limit : nullptr, &met);
      g_read_file_only = false;
      if (!limited || met) break;
      // The limit lies behind the start: what lies wholly in the start's block.
      limit[0] = w;
      limit[1] = off;
      CommitExtend(&limit[0], &limit[1]);
    }
    if (limited && !met) {
      end_b = w;
      end_o = off;
      doc = false;
      wrapped = false;
    }
    if (end_b != w || end_o != off) {
      uint16_t b = w;
      for (int guard = 0; b != end_b && guard < 40000; ++guard) {
        if (JournalNextBlock(&b)) ForgetIndexSegment(b / kSegmentBlocks);
      }
      PlaceWriteEnd(end_b, end_o);
      if (end_b >= kNearFullBlock) SetStateWord(kStJournalNearFull);
      if (wrapped || end_b < w) SetStateWord(kStJournalFull);
    }
  }
  WriteThrough(W());
  if (!doc) {
    // The newest document start: searched block by block back from the
    // write block (each block from its first record boundary).
    // Before a wrap the data begin at the first data block.
    bool wrapped = TestStateWord(kStJournalFull);
    uint16_t first = 15;
    JournalNextBlock(&first);
    uint16_t b = W();
    for (int tries = 0; tries < 256 && !doc; ++tries) {
      if (JournalSeek(b, 0) && JournalSyncRecord()) {
        for (;;) {
          uint16_t rb, ro;
          CurPos(&rb, &ro);
          if (rb != b) break;
          JournalRecord r;
          if (JournalReadRecord(&r) <= 0) break;
          if (r.kind == kDocStart) {
            doc = true;
            doc_b = r.block;
            doc_o = r.offset;
          }
        }
      }
      if (!wrapped && b == first) break;
      uint16_t p = JournalPrevBlock(b);
      if (Steps(p, W(), 300) > 300) break;  // not behind the write block
      b = p;
    }
  }
  // What the walk kept is on disk before the writer goes on from it.
  CommitRestartOnDisk();
  iBlock = doc ? doc_b : W();
  OffBlock = doc ? doc_o : Off();
  endBlock = kBlockSize;
  return true;
}
