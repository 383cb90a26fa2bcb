// A power cut in the middle of a command: every block written since the
// last flush to disk may come back as any of the versions it was written in
// (or as it was before), independently of the others.  The journal reopens
// with every record it had on disk and then whole records of the command in
// work only, never a record cut short or read on into older data.
#include <array>
#include <map>
#include <random>

#include "journal_fixture.h"

using namespace core;
using namespace journal;

namespace {

using namespace jt;

// The journal's storage in memory, keeping every version of a block written
// since the last flush to disk (version 0: what the disk held then).  Blocks
// never written hold what an earlier round of the ring left there (`old`: 0
// erased, 2 the rest of a text, then records; see the crash store of the
// kill tests).
struct CutStore {
  using Block = std::array<uint8_t, 256>;
  std::map<int, std::vector<Block>> blocks;  // the last version is the one read
  int old = 0;

  Block Old() const {
    Block d;
    d.fill(0xFF);
    if (old == 0) return d;
    int p = 17;
    memset(d.data(), 'o', 17);
    for (; p + 40 <= 256; p += 40) {
      d[p] = 0x00;
      d[p + 1] = ej::kLine;
      d[p + 2] = 1;
      memset(d.data() + p + 3, 'o', 37);
    }
    memset(d.data() + p, 'o', (size_t)(256 - p));
    return d;
  }
  // Everything written so far is on disk.
  void Synced() {
    for (auto& [b, v] : blocks) v.erase(v.begin(), v.end() - 1);
  }
  // The versions in the disk's choice for each block written since.
  std::vector<int> Open() const {
    std::vector<int> out;
    for (auto& [b, v] : blocks)
      if (v.size() > 1) out.push_back(b);
    return out;
  }
};
CutStore* g_store = nullptr;

int CutWrite(int b, const uint8_t* d) {
  if (b < 0 || b > ej::kLastBlock) return 0;
  auto& v = g_store->blocks[b];
  if (v.empty()) v.push_back(g_store->Old());
  CutStore::Block blk;
  memcpy(blk.data(), d, 256);
  v.push_back(blk);
  return 1;
}
int CutRead(int b, uint8_t* d) {
  if (b < 0 || b > ej::kLastBlock) return 0;
  auto it = g_store->blocks.find(b);
  if (it == g_store->blocks.end()) {
    memcpy(d, g_store->Old().data(), 256);
    return 1;
  }
  memcpy(d, it->second.back().data(), 256);
  return 1;
}
int CutErase(int) { return 1; }
const JournalStorage kCutStore = {CutWrite, CutRead, CutErase};

// The records of the command in work: a document with lines of the given
// text lengths, each line's part first, and a barcode with binary parameters.
std::vector<Rec> Command(const std::vector<int>& lengths) {
  std::vector<Rec> v;
  v.push_back(DocStart(7, 600, 0x3265));
  for (size_t i = 0; i < lengths.size(); ++i) {
    v.push_back(Text(ej::kLinePart, 0, "L" + std::to_string(i)));
    v.push_back(Text(ej::kLine, (uint8_t)(i % 4), std::string((size_t)lengths[i], (char)('a' + i))));
  }
  v.push_back(Barcode({0x00, 0x03, 0xFF, 0x00, 0x10}, "4600000000001"));
  v.push_back(DocEnd());
  return v;
}

bool StartsWith(const std::vector<Rec>& a, const std::vector<Rec>& prefix) {
  return a.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), a.begin());
}

std::string ShowAll(const std::vector<Rec>& v) {
  std::string s;
  for (const Rec& r : v) s += "\n  " + Show(r);
  return s;
}

TEST_F(JournalTest, PowerCutInACommandKeepsWholeRecordsOnly) {
  struct Case {
    uint16_t block;            // where the data begin
    int lead;                  // text bytes of the line on disk before the command
    int old;                   // what unwritten blocks hold
    std::vector<int> lengths;  // the command's lines
  };
  const Case cases[] = {
      {32765, 0, 0, {40, 200, 250, 10, 120}},   // records crossing every block end
      {32765, 0, 2, {40, 200, 250, 10, 120}},   // ... into what the ring left there
      {32765, 252, 2, {250, 250, 5}},           // the first record's 0x00 alone in the block
      {32765, 200, 2, {60, 253, 253, 253}},     // lines longer than the rest of a block
      {1000, 90, 2, {0, 1, 252, 3, 253, 30}},   // short and empty lines
      {31, 240, 2, {120, 120, 120, 120}},       // across a segment end
  };
  CutStore store;
  g_store = &store;
  JournalSetStorage(&kCutStore);
  std::mt19937 rng(20261227);
  for (const Case& c : cases) {
    SCOPED_TRACE("block " + std::to_string(c.block) + " lead " + std::to_string(c.lead) + " old " +
                 std::to_string(c.old));
    store = CutStore{};
    store.old = c.old;
    MoveWriteTo(c.block);
    CutWrite(c.block, CMOS + ej::kCache + (c.block % 4) * 256);  // the write block as an erase left it
    LenComment = 0;
    RealComment = 0;
    ASSERT_TRUE(JournalStartup());  // opened by the server before
    std::vector<Rec> durable;
    if (c.lead > 0) {
      durable.push_back(Text(ej::kLine, 2, std::string((size_t)c.lead, 'f')));
      ASSERT_TRUE(Put(durable.back()));
    }
    // The end of the last command: its records and the image on disk.
    store.Synced();
    std::vector<uint8_t> image(CMOS, CMOS + sizeof CMOS);
    std::vector<Rec> work = Command(c.lengths);
    for (const Rec& r : work) ASSERT_TRUE(Put(r));
    std::vector<Rec> all = durable;
    all.insert(all.end(), work.begin(), work.end());
    ASSERT_NO_FATAL_FAILURE(ExpectSame(ReadFrom(c.block), all));

    // Every choice of versions when there are few of them, else a sample.
    std::vector<int> open = store.Open();
    ASSERT_FALSE(open.empty());
    size_t combos = 1;
    for (int b : open) combos = std::min<size_t>(combos * store.blocks[b].size(), 1u << 20);
    size_t runs = std::min<size_t>(combos, 500);
    bool reached_all = false, dropped_all = false;
    const auto written = store.blocks;
    for (size_t run = 0; run < runs; ++run) {
      // The disk after the cut: one version of each block.
      size_t code = run;
      for (int b : open) {
        auto& v = store.blocks[b];
        size_t n = v.size();
        size_t k = run == 0 ? n - 1 : run == 1 ? 0 : combos <= runs ? code % n : rng() % n;
        code /= n;
        v = {v[k]};
      }
      memcpy(CMOS, image.data(), sizeof CMOS);
      LenComment = 0;
      RealComment = 0;
      ASSERT_TRUE(JournalStartup());
      std::vector<Rec> got = ReadFrom(c.block);
      ASSERT_TRUE(StartsWith(all, got) && StartsWith(got, durable))
          << "run " << run << ", read back:" << ShowAll(got) << "\nwritten:" << ShowAll(all);
      reached_all = reached_all || got == all;
      dropped_all = dropped_all || got == durable;
      // and the journal goes on behind them
      Rec next = Text(ej::kLine, 3, "after the restart");
      ASSERT_TRUE(Put(next));
      got.push_back(next);
      ASSERT_NO_FATAL_FAILURE(ExpectSame(ReadFrom(c.block), got)) << "run " << run;
      store.blocks = written;
    }
    EXPECT_TRUE(reached_all) << "no cut kept the whole command";
    EXPECT_TRUE(dropped_all) << "no cut lost the whole command";
  }
  JournalSetStorage(nullptr);
  g_store = nullptr;
}

// A file without a commit record (as journals were written before it, or
// one whose record does not check) opens as before: the start-up rolls
// forward over every whole record beyond the image's position, and writes a
// record of its own.
TEST_F(JournalTest, FileWithoutCommitRecordRollsForwardAsBefore) {
  struct Case {
    const char* what;
    uint8_t fill;     // block 1
    bool keep_magic;  // the record's first bytes left, the rest overwritten
  };
  const Case cases[] = {
      {"never written", 0xFF, false},
      {"a record that does not check", 0x5A, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(JournalInit(true));
    uint16_t first = Wb();
    std::vector<uint8_t> image(CMOS, CMOS + sizeof CMOS);
    std::vector<Rec> work = Command({40, 200, 250, 10});
    for (const Rec& r : work) ASSERT_TRUE(Put(r));
    uint8_t blk[256];
    ASSERT_EQ(StorageRead(kStorageJournal, ej::kCommitBlock * 256, blk, 256), 1);
    ASSERT_EQ(memcmp(blk, "KJC\x01", 4), 0) << "the writer keeps a commit record";
    memset(blk + (c.keep_magic ? 4 : 0), c.fill, c.keep_magic ? 252 : 256);
    ASSERT_EQ(StorageWriteBlock(kStorageJournal, ej::kCommitBlock, blk), 1);
    memcpy(CMOS, image.data(), sizeof CMOS);
    ASSERT_TRUE(JournalStartup());
    ASSERT_NO_FATAL_FAILURE(ExpectSame(ReadFrom(first), work));
    ASSERT_EQ(StorageRead(kStorageJournal, ej::kCommitBlock * 256, blk, 256), 1);
    EXPECT_EQ(memcmp(blk, "KJC\x01", 4), 0) << "the start-up writes a commit record";
    // a cut now loses nothing the start-up kept
    memcpy(CMOS, image.data(), sizeof CMOS);
    ASSERT_TRUE(JournalStartup());
    ASSERT_NO_FATAL_FAILURE(ExpectSame(ReadFrom(first), work));
  }
}

}  // namespace
