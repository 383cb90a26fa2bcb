// The index of shifts: entries around the move of the index after 256
// shifts, entries whose data the ring has overwritten, and every shift still
// in the ring found from its entry after more than a full round.
#include <map>
#include <random>
#include <set>

#include "journal_fixture.h"
#include "journal_mem_storage.h"

using namespace core;
using namespace journal;

namespace {

using namespace jt;

TEST_F(JournalTest, ShiftEntryArithmetic) {
  struct Case {
    uint16_t base, z, shift;
    int entry;
  } cases[] = {
      {0, 10, 0, -1},   {0, 10, 1, 0},     {0, 10, 11, 10},   {0, 10, 12, -1},
      {0, 255, 1, 0},   {0, 255, 256, 255}, {0, 255, 257, -1},
      // moved once: entry 0 (shift 1's start) has been dropped
      {0, 256, 1, -1},  {0, 256, 2, 0},    {0, 256, 256, 254}, {0, 256, 257, 255}, {0, 256, 258, -1},
      // far past the move: an old shift is dropped, not read from a wrong entry
      {5, 305, 50, -1}, {5, 305, 51, 0},   {5, 305, 100, 49},  {5, 305, 305, 254}, {5, 305, 306, 255},
      {5, 305, 5, -1},  {5, 305, 4, -1},
      {65000, 65535, 65535, 254}, {65000, 65535, 65281, 0}, {65000, 65535, 65280, -1},
  };
  for (const Case& c : cases) {
    for (int k = 0; k < 256; ++k) CmosSetW(ej::kIndexSegment + 2 * k, (uint16_t)(1 + k % 2000));
    CmosSetW(ej::kIndexBase, c.base);
    CmosSetW(ej::kClosedShifts, c.z);
    EXPECT_EQ(JournalShiftEntry(c.shift), c.entry) << c.base << " " << c.z << " " << c.shift;
    if (c.entry >= 0) {
      CmosSetW(ej::kIndexSegment + 2 * c.entry, 0);
      EXPECT_EQ(JournalShiftEntry(c.shift), -1) << "an entry without a segment is none";
    }
  }
}

TEST_F(JournalTest, IndexMovesDownAfter256Shifts) {
  CmosSetW(ej::kClosedShifts, 0);
  ASSERT_TRUE(JournalInit(true));
  std::map<int, uint16_t> first_doc;
  uint16_t doc = 1;
  for (int s = 1; s <= 300; ++s) {
    first_doc[s] = doc;
    ASSERT_TRUE(Put(DocStart(doc++, 100, 0x3265)));
    ASSERT_TRUE(Put(Text(ej::kLine, 0, "sale " + std::to_string(s))));
    ASSERT_TRUE(Put(DocEnd()));
    // the close: counter, index entry, the report's lines, the shift end
    CmosSetW(ej::kClosedShifts, (uint16_t)s);
    CmosSetW(ej::kLastDocNumber, doc);
    ASSERT_TRUE(JournalIndexShiftClose(0x3265, (uint16_t)s));
    ASSERT_TRUE(Put(DocStart(doc++, 101, 0x3265)));
    ASSERT_TRUE(Put(Text(ej::kAmount, 156, "1.00")));
    ASSERT_TRUE(Put(DocEnd()));
    ASSERT_TRUE(WriteJournalShiftEnd());
  }
  first_doc[301] = doc;
  ASSERT_TRUE(Put(DocStart(doc, 5, 0x3265)));  // the open shift 301
  EXPECT_EQ(CmosW(ej::kIndexBase), 0);
  EXPECT_EQ(JournalIndexTime(255), 0x3265u << 16 | 300);
  EXPECT_EQ(JournalIndexTime(0), 0x3265u << 16 | 45) << "entry k ended shift 300 - 255 + k";
  for (int s = 1; s <= 301; ++s) {
    int k = JournalShiftEntry((uint16_t)s);
    if (s < 46) {
      EXPECT_EQ(k, -1) << s;
      continue;
    }
    ASSERT_EQ(k, s - 46) << s;
    int start = JournalShiftStartBlock((uint16_t)s);
    ASSERT_GE(start, 16);
    // the walk from the start meets the shift's first document, then its end
    ASSERT_TRUE(JournalSeek((uint16_t)start, 0));
    ASSERT_TRUE(JournalSyncRecord());
    bool met_first = false, ended = false;
    JournalRecord r;
    while (JournalReadRecord(&r) == 1) {
      if (r.kind == ej::kDocStart && (r.fields[0] | r.fields[1] << 8) == first_doc[s]) met_first = true;
      if (r.kind == ej::kShiftEnd && (r.fields[0] | r.fields[1] << 8) == s) {
        ended = true;
        break;
      }
    }
    EXPECT_TRUE(met_first) << s;
    EXPECT_EQ(ended, s <= 300) << s;
    if (s <= 300) {
      nShift = (uint16_t)s;
      ASSERT_TRUE(JournalSeek((uint16_t)start, 0));
      EXPECT_TRUE(JournalFindShiftEnd()) << s;
    }
  }
  EXPECT_EQ(JournalShiftEntry(302), -1);
}

// Journal storage in memory, for a journal written round more than once.
using jmem::g_mem;
using jmem::kMem;

TEST_F(JournalTest, EveryShiftStillInTheRingIsFoundAfterMoreThanARound) {
  std::vector<uint8_t> mem(8388352, 0xFF);
  g_mem = &mem;
  JournalSetStorage(&kMem);
  CmosSetW(ej::kClosedShifts, 1000);
  ASSERT_TRUE(JournalInit(true));
  std::mt19937 rng(11);
  std::map<int, uint16_t> first_doc;
  uint16_t doc = 1;
  int s = 1000;
  bool wrapped_once = false;
  int after_wrap = 0;
  while (!wrapped_once || after_wrap < 40) {
    ++s;
    first_doc[s] = doc;
    int docs = 1 + (int)(rng() % 6);
    for (int d = 0; d < docs; ++d) {
      ASSERT_TRUE(Put(DocStart(doc, 100, 0x3265)));
      doc = (uint16_t)(doc % 49999 + 1);
      int lines = 20 + (int)(rng() % 60);
      for (int l = 0; l < lines; ++l)
        ASSERT_TRUE(Put(Text(ej::kLine, 0, std::string(30 + rng() % 150, (char)('A' + l % 26)))));
      ASSERT_TRUE(Put(DocEnd()));
    }
    CmosSetW(ej::kClosedShifts, (uint16_t)s);
    ASSERT_TRUE(JournalIndexShiftClose(0x3265, 0));
    ASSERT_TRUE(WriteJournalShiftEnd());
    if (TestStateWord(kStJournalFull)) wrapped_once = true;
    if (wrapped_once) ++after_wrap;
  }
  int z = s;
  int found = 0, none = 0;
  for (int t = 1001; t <= z; ++t) {
    int start = JournalShiftStartBlock((uint16_t)t);
    if (start < 0) {
      ++none;
      continue;
    }
    // never a wrong entry: the walk meets the shift's first document and its end
    ASSERT_TRUE(JournalSeek((uint16_t)start, 0));
    ASSERT_TRUE(JournalSyncRecord());
    bool met_first = false, ended = false;
    JournalRecord r;
    while (JournalReadRecord(&r) == 1) {
      if (r.kind == ej::kDocStart && (r.fields[0] | r.fields[1] << 8) == first_doc[t]) met_first = true;
      if (r.kind == ej::kShiftEnd && (r.fields[0] | r.fields[1] << 8) == t) {
        ended = true;
        break;
      }
    }
    ASSERT_TRUE(met_first && ended) << "shift " << t << " from block " << start;
    ++found;
  }
  // The newest shifts are all there; the index holds at most 255 closed ones.
  for (int t = z - 20; t <= z; ++t) EXPECT_GE(JournalShiftStartBlock((uint16_t)t), 16) << t;
  EXPECT_GT(found, 40);
  EXPECT_LE(found, 255);
  EXPECT_GT(none, 0);

  // The same journal on the real file, after a restart.
  JournalSetStorage(nullptr);
  root.write_file("/home/user0/kx/skl.txt", std::string(mem.begin(), mem.end()));
  ASSERT_TRUE(JournalStartup());
  nShift = (uint16_t)(z - 3);
  int start = JournalShiftStartBlock(nShift);
  ASSERT_GE(start, 16);
  ASSERT_TRUE(JournalSeek((uint16_t)start, 0));
  EXPECT_TRUE(JournalFindShiftEnd());
  g_mem = nullptr;
}

}  // namespace
