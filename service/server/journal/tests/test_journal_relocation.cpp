// Relocation of a segment whose block write fails or reads back wrong, with
// a storage layer in front of the real file that fails chosen writes.
#include <set>

#include "journal_fixture.h"

using namespace core;
using namespace journal;

namespace {

using namespace jt;

enum Mode { kCorrupt, kRefuse };
std::set<int> g_bad_blocks;     // writes of these blocks fail
std::set<int> g_bad_erase;      // erases of these segments fail
Mode g_mode = kCorrupt;
int g_failed_writes = 0;

int HookWrite(int block, const uint8_t* d) {
  if (g_bad_blocks.count(block)) {
    ++g_failed_writes;
    if (g_mode == kRefuse) return 0;
    uint8_t bad[256];
    memcpy(bad, d, 256);
    bad[17] ^= 0x5A;  // the medium keeps a different byte
    return JournalFileStorage()->write_block(block, bad);
  }
  return JournalFileStorage()->write_block(block, d);
}
int HookRead(int block, uint8_t* d) { return JournalFileStorage()->read_block(block, d); }
int HookErase(int seg) { return g_bad_erase.count(seg) ? 0 : 1; }
const JournalStorage kHook = {HookWrite, HookRead, HookErase};

class Relocation : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    g_bad_blocks.clear();
    g_bad_erase.clear();
    g_mode = kCorrupt;
    g_failed_writes = 0;
    JournalSetStorage(&kHook);
  }
  std::string Block(int b) {
    char buf[256];
    EXPECT_EQ(StorageRead(kStorageJournal, b * 256, buf, 256), 1);
    return std::string(buf, 256);
  }
};

// Lines of 100 bytes with their number in them.
std::vector<Rec> Lines(int n) {
  std::vector<Rec> v;
  for (int i = 0; i < n; ++i) {
    std::string t = "line " + std::to_string(i) + " ";
    t.resize(97, (char)('a' + i % 26));
    v.push_back(Text(ej::kLine, (uint8_t)(i % 7), t));
  }
  return v;
}

TEST_F(Relocation, FailedBlockMovesWithItsSegment) {
  struct Case {
    const char* name;
    uint16_t start;     // first block written
    int bad;            // the block whose write fails
    Mode mode;
    uint16_t read_from; // where the data then begin
    int moved_to;       // first block of the segment the data moved to
  } cases[] = {
      {"read-back differs", 16, 20, kCorrupt, 32, 32},
      {"write refused", 16, 20, kRefuse, 32, 32},
      {"last block of a segment", 16, 31, kCorrupt, 32, 32},
      {"first block of a segment", 16, 32, kCorrupt, 16, 48},  // 16..31 stay
      {"inside the short last segment", 32752, 32760, kCorrupt, 16, 16},  // round to segment 1
      {"last block of the ring", 32752, 32766, kCorrupt, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    CMOS[ej::kBadSegments] = 0;
    CmosSetW(ej::kStorageFault, 0);
    CMOS[cmos::kCoreStatus] = 0;
    CMOS[cmos::kFatalFlags] = 0;
    ASSERT_TRUE(JournalInit(true));
    MoveWriteTo(c.start);
    g_bad_blocks = {c.bad};
    g_mode = c.mode;
    g_failed_writes = 0;
    int seg = c.bad / 16;
    std::vector<Rec> v = Lines(200);  // about 80 blocks
    std::vector<std::string> before;  // the blocks before the bad one, as first written
    for (const Rec& r : v) {
      ASSERT_TRUE(Put(r));
      if (before.empty() && !IsSegmentUsable(seg))
        for (int b = seg * 16; b < c.bad; ++b) before.push_back(Block(b));
    }
    EXPECT_GT(g_failed_writes, 0);
    EXPECT_FALSE(IsSegmentUsable(seg));
    EXPECT_EQ(CMOS[ej::kBadSegments], 1);
    EXPECT_EQ(((uint8_t)Block(0)[seg / 8] >> (seg % 8)) & 1, 0) << "block 0 holds the table";
    EXPECT_EQ(Block(0), std::string((const char*)CMOS + ej::kSegmentTable, 256));
    // the blocks written before the failure, in order, at the new segment
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Block(c.moved_to + (int)i), before[i]) << i;
    // no error reaches the command; the fault is in the register only
    EXPECT_EQ(CMOS[cmos::kCoreStatus] & 0x10, 0);
    EXPECT_EQ(CMOS[cmos::kFatalFlags] & 0x08, 0);
    EXPECT_NE(CmosW(ej::kStorageFault), 0);
    // every record reads back in order from where the data now begin
    ExpectSame(ReadFrom(c.read_from), v);
  }
}

TEST_F(Relocation, SegmentThatCannotBeErasedIsSkipped) {
  g_bad_erase = {2};
  std::vector<Rec> v = Lines(120);  // into segment 3
  for (const Rec& r : v) ASSERT_TRUE(Put(r));
  EXPECT_FALSE(IsSegmentUsable(2));
  EXPECT_GE(Wb(), 48);
  EXPECT_EQ(CMOS[ej::kBadSegments], 1);
  ExpectSame(ReadFrom(16), v);
}

TEST_F(Relocation, CopyThatFailsFailsTheLine) {
  // Block 20 reads back wrong, and so does every block of segment 2, the
  // first place its segment could move to.
  g_bad_blocks = {20};
  for (int b = 32; b < 48; ++b) g_bad_blocks.insert(b);
  bool all = true;
  for (const Rec& r : Lines(60)) all = all && Put(r);
  EXPECT_FALSE(all) << "a line whose block cannot be kept fails";
  EXPECT_NE(CMOS[cmos::kCoreStatus] & 0x10, 0) << "the storage fault stays";
  EXPECT_NE(CMOS[cmos::kFatalFlags] & 0x08, 0);
}

}  // namespace
