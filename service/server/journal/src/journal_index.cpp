// The journal's shift index: one entry a closed shift (its first segment,
// last document number and time), kept in the CMOS image.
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

using core::CMOS, core::CmosDW, core::CmosSetDW, core::CmosSetW, core::CmosW;
using namespace journal;
using namespace ej;

namespace journal {

void SetIndex(int k, uint16_t seg, uint16_t doc, uint32_t time) {
  CmosSetW(kIndexSegment + 2 * k, seg);
  CmosSetW(kIndexDocument + 2 * k, doc);
  CmosSetDW(kIndexTime + 4 * k, time);
}

void MoveIndexDown() {
  memmove(CMOS + kIndexSegment, CMOS + kIndexSegment + 2, 2 * (kIndexEntries - 1));
  memmove(CMOS + kIndexDocument, CMOS + kIndexDocument + 2, 2 * (kIndexEntries - 1));
  memmove(CMOS + kIndexTime, CMOS + kIndexTime + 4, 4 * (kIndexEntries - 1));
  SetIndex(kIndexEntries - 1, 0, 0, 0);
}

// The writer has come back to segment s: entries that point there describe
// data that are being overwritten.
void ForgetIndexSegment(uint16_t s) {
  for (int k = 0; k < kIndexEntries; ++k)
    if (CmosW(kIndexSegment + 2 * k) == s) SetIndex(k, 0, 0, 0);
}

}  // namespace journal

bool JournalIndexShiftClose(uint16_t date, uint16_t minutes) {
  uint16_t z = CmosW(kClosedShifts), base = CmosW(kIndexBase);
  if (z <= base) return false;
  int i = z - base;
  if (i >= kIndexEntries) {
    MoveIndexDown();
    i = kIndexEntries - 1;
  }
  SetIndex(i, (uint16_t)(W() / kSegmentBlocks), CmosW(kLastDocNumber), (uint32_t)date << 16 | minutes);
  return true;
}

// ---- the shift index ----

uint16_t JournalIndexSegment(int k) {
  return (k < 0 || k >= kIndexEntries) ? 0 : CmosW(kIndexSegment + 2 * k);
}
uint16_t JournalIndexDocument(int k) {
  return (k < 0 || k >= kIndexEntries) ? 0 : CmosW(kIndexDocument + 2 * k);
}
uint32_t JournalIndexTime(int k) { return (k < 0 || k >= kIndexEntries) ? 0 : CmosDW(kIndexTime + 4 * k); }

int JournalShiftEntry(uint16_t shift) {
  int z = CmosW(kClosedShifts), base = CmosW(kIndexBase);
  int s = shift;
  if (s <= base || s > z + 1) return -1;
  int k;
  if (z - base <= kIndexEntries - 1) {
    k = s - base - 1;  // the index has not moved: entry k ended shift base + k
  } else {
    k = kIndexEntries - 2 + s - z;  // entry 255 ended shift z
  }
  if (k < 0 || k >= kIndexEntries) return -1;
  if (JournalIndexSegment(k) == 0) return -1;  // never made, or its data overwritten
  return k;
}

int JournalShiftStartBlock(uint16_t shift) {
  int k = JournalShiftEntry(shift);
  if (k < 0) return -1;
  int s = JournalIndexSegment(k);
  for (int guard = 0; guard < kSegments && !IsSegmentUsable(s); ++guard) s = s + 1 > kSegments - 1 ? 1 : s + 1;
  if (!IsSegmentUsable(s)) return -1;
  return s * kSegmentBlocks;
}
