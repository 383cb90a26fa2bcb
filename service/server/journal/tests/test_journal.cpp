// The journal's records on the real skl.txt: every kind across block and
// segment ends and across the wrap of the ring, the flush edge cases, the
// state bits, initialisation, rebuild and the record walks.
#include <random>

#include "journal_fixture.h"

using namespace core;
using namespace journal;

namespace {

using namespace jt;

// A mixed stream of every kind: binary parameters with 0x00 and 0xFF bytes,
// index 0, 0xFF inside texts, texts of every length.
// Each draw is its own statement: the order in which a call's arguments are
// evaluated differs between compilers and targets (x86-64 and ARM GCC take
// them in opposite orders), and the stream must be the same on every one.
std::vector<Rec> MixedStream(int count, uint32_t seed, uint16_t first_doc = 1) {
  std::mt19937 rng(seed);
  std::vector<Rec> v;
  uint16_t doc = first_doc;
  auto text = [&](int maxlen) {
    int n = (int)(rng() % (unsigned)(maxlen + 1));
    std::string t;
    for (int i = 0; i < n; ++i) {
      uint8_t c = (uint8_t)(0x20 + rng() % 0xDF);  // 0x20..0xFE, never 0x00
      if (rng() % 17 == 0) {
        t += '\xFF';
        t += 'x';
        ++i;
        continue;
      }
      t += (char)c;
    }
    return t;
  };
  while ((int)v.size() < count) {
    switch (rng() % 9) {
      case 0:
        v.push_back(DocStart(doc++, (uint16_t)(rng() % 1440), 0x3265));
        break;
      case 1:
        v.push_back(DocEnd());
        break;
      case 2: {  // part of a line, then its end
        std::string t = text(30);
        uint8_t index = (uint8_t)(rng() % 3);
        uint8_t kind = (uint8_t)(rng() % 2 ? ej::kLinePart : ej::kTextPart);
        v.push_back(Text(kind, index, t));
        v.push_back(Text(ej::kLine, 0, text(20)));
        break;
      }
      case 3: {
        std::string t = text(120);
        uint8_t index = (uint8_t)(rng() % 200);
        v.push_back(Text((uint8_t)(6 + rng() % 5), index, t));
        break;
      }
      case 4:
        v.push_back(Text(ej::kMessage, (uint8_t)(1 + rng() % 200), ""));
        break;
      case 5:
        v.push_back(Barcode({0x00, 0x03, 0xFF, 0xFF, 0x00}, "4601234567893"));
        break;
      case 6: {
        std::string t = text(40);
        uint8_t b0 = (uint8_t)rng();
        uint8_t b2 = (uint8_t)rng();
        v.push_back(Barcode({b0, 0x00, b2, 0x00, 0x00}, t));
        break;
      }
      case 7:
        v.push_back(Text(ej::kAmount, 0, "=" + std::to_string(rng() % 100000) + ".00"));
        break;
      default: {
        std::string t = text(253);
        v.push_back(Text(ej::kLine, (uint8_t)(rng() % 2), t));
        break;
      }
    }
  }
  return v;
}

void PutAll(const std::vector<Rec>& v) {
  for (const Rec& r : v) ASSERT_TRUE(Put(r)) << Show(r);
}

// Saves the image, forgets the memory and loads it again: the records must
// come from the file and the image, not from what the process still holds.
void Reload(kkt::test::DeviceRoot& root) {
  ASSERT_TRUE(WriteCmosFile());
  memset(CMOS, 0, sizeof CMOS);
  memset(WBuff, 0, sizeof WBuff);
  std::string img = root.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(img.size(), sizeof CMOS);
  memcpy(CMOS, img.data(), sizeof CMOS);
}

TEST_F(JournalTest, EveryKindRoundTripsAcrossBlocksAndSegments) {
  uint16_t first = Wb();
  EXPECT_EQ(first, 16);
  std::vector<Rec> v = MixedStream(700, 7);
  PutAll(v);
  EXPECT_GT(Wb(), 16 + 3 * 16) << "the stream spans several segments";
  ExpectSame(ReadFrom(first), v);
  Reload(root);
  ExpectSame(ReadFrom(first), v);
  // and the file holds every committed block as the cache held it
  std::string skl = root.read_file("/home/user0/kx/skl.txt");
  ASSERT_EQ(skl.size(), 8388352u);
  EXPECT_EQ(memcmp(skl.data() + Wb() * 256, CMOS + ej::kCache + (Wb() % 4) * 256, 256), 0)
      << "the write block is written through";
}

TEST_F(JournalTest, RecordsCrossTheWrapOfTheRingAndOverwriteTheOldest) {
  // An older round: records in the first segments of the file.
  std::vector<Rec> old = MixedStream(200, 1, 100);
  PutAll(old);
  ASSERT_GT(Wb(), 32);
  // The writer comes round the ring: place it near the end.
  MoveWriteTo(32740);
  ClearStateWord(kStJournalFull);
  std::vector<Rec> v = MixedStream(400, 2, 500);
  PutAll(v);
  EXPECT_LT(Wb(), 200) << "the writer went on at block 16";
  EXPECT_TRUE(TestStateWord(kStJournalFull));
  EXPECT_TRUE(TestStateWord(kStJournalNearFull));
  int status = 9;
  ExpectSame(ReadFrom(32740, 0, &status), v);
  EXPECT_EQ(status, 0) << "the data end at the write position, none of the old round follows";
  Reload(root);
  ExpectSame(ReadFrom(32740), v);
}

TEST_F(JournalTest, FlushEdgeCases) {
  // A record that ends exactly at a block end.
  std::string t(253, 'A');
  ASSERT_TRUE(Put(Text(ej::kLine, 0, t)));
  // 3 + 253 = 256 bytes: the block is full.
  EXPECT_EQ(Wb(), 17);
  EXPECT_EQ(Off(), 0);
  EXPECT_EQ(Fb(), 17);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(CMOS[ej::kCache + (17 % 4) * 256 + i], 0xFF);

  // Parts of a line ride with the record that ends it.
  ASSERT_TRUE(JournalAdd(ej::kLinePart, 5, "abc"));
  EXPECT_EQ(Off(), 0) << "a part of a line is not flushed on its own";
  EXPECT_EQ(LenComment, 6);
  EXPECT_EQ(RealComment, 3);
  ASSERT_TRUE(JournalAdd(ej::kLine, 0, "def"));
  EXPECT_EQ(Off(), 12);
  EXPECT_EQ(RealComment, 0);

  // A document start set up by its caller drops a pending part.
  ASSERT_TRUE(JournalAdd(ej::kTextPart, 0, "lost"));
  Rec d = DocStart(7, 600, 0x3265);
  ASSERT_TRUE(Put(d));
  EXPECT_EQ(iBlock, 17);
  EXPECT_EQ(OffBlock, 12) << "the newest document start";
  std::vector<Rec> got = ReadFrom(16);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], Text(ej::kLinePart, 5, "abc"));
  EXPECT_EQ(got[2], Text(ej::kLine, 0, "def"));
  EXPECT_EQ(got[3], d);

  // Refused kinds.
  EXPECT_FALSE(JournalAdd(13, 0, "x"));
  EXPECT_FALSE(JournalAdd(15, 0, "x"));
  EXPECT_FALSE(JournalAdd(0, 0, "x"));

  // 0xFF with another byte stays; two 0xFF in a row or a last 0xFF would read
  // as the end of the data and are stored as spaces; index 255 becomes 0.
  uint16_t b = Wb(), o = Off();
  ASSERT_TRUE(Put(Text(ej::kLine, 255, std::string("a\xFF" "b") + "\xFF\xFF" "c\xFF")));
  ASSERT_TRUE(Put(Text(ej::kLine, 1, "next")));
  got = ReadFrom(b, o);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Text(ej::kLine, 0, std::string("a\xFF" "b") + " \xFF" "c "));
  EXPECT_EQ(got[1], Text(ej::kLine, 1, "next"));

  // A text longer than a record can hold is cut to fit 256 bytes.
  b = Wb(), o = Off();
  ASSERT_TRUE(Put(Text(ej::kWrapped, 2, std::string(400, 'z'))));
  got = ReadFrom(b, o);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, std::string(253, 'z'));

  // A pending part that leaves no room goes first, whole.
  b = Wb(), o = Off();
  ASSERT_TRUE(JournalAdd(ej::kLinePart, 0, std::string(200, 'p').c_str()));
  ASSERT_TRUE(JournalAdd(ej::kLine, 0, std::string(100, 'q').c_str()));
  EXPECT_EQ(RealComment, 0);
  got = ReadFrom(b, o);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, std::string(200, 'p'));
  EXPECT_EQ(got[1].text, std::string(100, 'q'));
}

TEST_F(JournalTest, NearFullAndWrapBits) {
  struct Case {
    uint16_t block;
    bool near;
  } cases[] = {{29817, false}, {29818, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(JournalInit(false));
    EXPECT_FALSE(TestStateWord(kStJournalNearFull));
    MoveWriteTo(c.block);
    ASSERT_TRUE(Put(Text(ej::kLine, 0, "x")));
    EXPECT_EQ(TestStateWord(kStJournalNearFull), c.near) << c.block;
    EXPECT_FALSE(TestStateWord(kStJournalFull));
  }
  // A record that crosses block 32766 goes on at block 16 and reads as one.
  MoveWriteTo(32766);
  ASSERT_TRUE(Put(Text(ej::kLine, 0, std::string(250, 'a'))));
  Rec r = Text(ej::kLine, 3, std::string(40, 'b'));
  ASSERT_TRUE(Put(r));
  EXPECT_EQ(Wb(), 16);
  EXPECT_EQ(Off(), 253 + 3 + 40 - 256);
  EXPECT_TRUE(TestStateWord(kStJournalFull));
  std::vector<Rec> got = ReadFrom(32766);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], r);
  // Only an initialisation clears them.
  ASSERT_TRUE(JournalInit(true));
  EXPECT_FALSE(TestStateWord(kStJournalFull));
  EXPECT_FALSE(TestStateWord(kStJournalNearFull));
}

TEST_F(JournalTest, InitialisationEmptiesTheJournalOverOldData) {
  PutAll(MixedStream(100, 3));
  CmosSetW(ej::kClosedShifts, 41);
  CmosSetW(ej::kLastDocNumber, 777);
  ASSERT_TRUE(JournalInit(true));
  EXPECT_EQ(Wb(), 16);
  EXPECT_EQ(Fb(), 16);
  EXPECT_EQ(Off(), 0);
  EXPECT_TRUE(ReadFrom(16).empty()) << "a replay after the initialisation finds nothing";
  EXPECT_EQ(CmosW(ej::kIndexBase), 41);
  EXPECT_EQ(JournalIndexSegment(0), 1);
  EXPECT_EQ(JournalIndexDocument(0), 777);
  EXPECT_NE(JournalIndexTime(0), 0u);
  EXPECT_EQ(JournalIndexSegment(1), 0);
  // The file's write block holds no older records either (a restart rolls
  // forward over what the file holds).
  ASSERT_TRUE(JournalStartup());
  EXPECT_EQ(Wb(), 16);
  EXPECT_EQ(Off(), 0);
  // With segment 1 unusable the journal starts at segment 2.
  JournalMarkSegmentBad(1);
  ASSERT_TRUE(JournalInit(false));
  EXPECT_EQ(Wb(), 32);
}

TEST_F(JournalTest, RecordWalksStepOverBinaryFields) {
  // Barcode parameters that a search for 0x00 would take for "shift end 7",
  // and a document start whose number bytes hold 0x00 0x03.
  CmosSetW(ej::kClosedShifts, 0);
  std::vector<Rec> v = {
      DocStart(0x0300, 0x0003, 0x3265),
      Barcode({0x00, 0x03, 0x07, 0x00, 0x00}, ""),
      Text(ej::kLine, 0, "\x03\x07"),
      Barcode({0x00, 0x03, 0x07, 0x00, 0x00}, "7"),
      Text(ej::kMessage, 3, ""),
      ShiftEnd(5),
      DocStart(0x0301, 0x0004, 0x3265),
      Text(ej::kLine, 0, "after"),
  };
  PutAll(v);
  ExpectSame(ReadFrom(16), v);

  FlashState = 0;  // fiscalised: the shift end with the counter asked for
  nShift = 7;
  ASSERT_TRUE(JournalSeek(16, 0));
  EXPECT_FALSE(JournalFindShiftEnd()) << "no shift 7 ended: only shift 5";
  nShift = 5;
  ASSERT_TRUE(JournalSeek(16, 0));
  ASSERT_TRUE(JournalFindShiftEnd());
  // the last document start met before it is the first one
  ASSERT_TRUE(JournalSeek(JournalPrevBlock(NumBlock), NumOff));
  JournalReadBytes(2);
  EXPECT_EQ(TempBuff[0] | TempBuff[1] << 8, 0x0300);
  // the search goes on to the next document start
  ASSERT_TRUE(JournalSeek(16, 0));
  ASSERT_TRUE(JournalFindDocStart());
  ASSERT_TRUE(JournalFindDocStart());
  EXPECT_EQ(JournalCheckNumber(0x0301), 0);
  JournalRecord jr;
  ASSERT_EQ(JournalReadRecord(&jr), 1);
  EXPECT_EQ(jr.kind, ej::kDocStart) << "a found number steps back to its record";

  // The rebuild counts one shift end.
  CmosSetW(ej::kClosedShifts, 5);
  ASSERT_TRUE(JournalRebuildFromFile());
  EXPECT_EQ(CmosW(ej::kIndexBase), 4);
  EXPECT_EQ(JournalIndexSegment(1), 1);
  EXPECT_EQ(JournalIndexSegment(2), 0);
  EXPECT_EQ(CmosW(ej::kLastDocNumber), 0x0301);
  EXPECT_EQ(Wb(), 16);
  ExpectSame(ReadFrom(16), v);
}

TEST_F(JournalTest, RebuildFindsTheEndAndTheShifts) {
  uint16_t doc = 1;
  CmosSetW(ej::kClosedShifts, 10);
  ASSERT_TRUE(JournalInit(true));
  std::vector<uint16_t> first_block;  // block of the first record of shifts 11..16
  for (int s = 11; s <= 16; ++s) {
    std::vector<Rec> part = MixedStream(60, (uint32_t)s, doc);
    for (const Rec& r : part)
      if (r.kind == ej::kDocStart) doc = (uint16_t)((r.fields[0] | r.fields[1] << 8) + 1);
    part.push_back(ShiftEnd((uint16_t)s));
    first_block.push_back(Wb());
    PutAll(part);
    CmosSetW(ej::kClosedShifts, (uint16_t)s);
  }
  PutAll(MixedStream(30, 99, doc));
  uint16_t w = Wb(), off = Off();
  std::vector<Rec> before = ReadFrom(16);
  // The image is lost: rebuild everything from the file.
  memset(CMOS + 31140, 0, 34736 - 31140);
  memset(CMOS + ej::kSegmentTable, 0xFF, 256);
  CmosSetW(ej::kClosedShifts, 16);
  ASSERT_TRUE(JournalRebuildFromFile());
  EXPECT_EQ(Wb(), w);
  EXPECT_EQ(Off(), off);
  EXPECT_EQ(CmosW(ej::kIndexBase), 10);
  ExpectSame(ReadFrom(16), before);
  for (int s = 11; s <= 16; ++s) {
    int start = JournalShiftStartBlock((uint16_t)s);
    ASSERT_GE(start, 16) << s;
    EXPECT_LE(start, first_block[s - 11]) << "shift " << s << " is searched from where it began";
    nShift = (uint16_t)s;
    ASSERT_TRUE(JournalSeek((uint16_t)start, 0));
    EXPECT_TRUE(JournalFindShiftEnd()) << s;
  }
  EXPECT_GE(JournalShiftStartBlock(17), 16) << "the open shift";
  EXPECT_EQ(JournalShiftStartBlock(18), -1);
  EXPECT_EQ(JournalShiftStartBlock(10), -1);
  // New records go on where the data ended.
  ASSERT_TRUE(Put(Text(ej::kLine, 0, "more")));
  std::vector<Rec> after = ReadFrom(16);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), Text(ej::kLine, 0, "more"));
}

TEST_F(JournalTest, StartupRollsForwardKeepsOrRebuilds) {
  std::vector<Rec> saved = MixedStream(80, 21);
  PutAll(saved);
  ASSERT_TRUE(WriteCmosFile());
  std::vector<Rec> later = MixedStream(120, 22, 900);
  PutAll(later);  // flushed, but the image was not saved again
  std::vector<Rec> all = saved;
  all.insert(all.end(), later.begin(), later.end());
  uint16_t w = Wb(), off = Off();

  // A restart from the saved image finds every flushed record.
  std::string img = root.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(img.size(), sizeof CMOS);
  memset(CMOS, 0, sizeof CMOS);
  memcpy(CMOS, img.data(), sizeof CMOS);  // the image as saved before `later`
  ASSERT_NE(Wb() * 256 + Off(), w * 256 + off);
  ASSERT_TRUE(JournalStartup());
  EXPECT_EQ(Wb(), w);
  EXPECT_EQ(Off(), off);
  EXPECT_EQ(Fb(), w);
  ExpectSame(ReadFrom(16), all);
  // and writing goes on after them
  ASSERT_TRUE(Put(Text(ej::kLine, 0, "after the restart")));
  all.push_back(Text(ej::kLine, 0, "after the restart"));
  ExpectSame(ReadFrom(16), all);

  // A file whose write block differs from the image before the write offset
  // (a lost write): the image holds, the file is mended from it.
  ASSERT_TRUE(WriteCmosFile());
  w = Wb();
  off = Off();
  ASSERT_GT(off, 20);
  uint8_t junk[256];
  memset(junk, 'J', sizeof junk);
  ASSERT_EQ(StorageWriteBlock(kStorageJournal, w, junk), 1);
  ASSERT_TRUE(JournalStartup());
  EXPECT_EQ(Wb(), w);
  EXPECT_EQ(Off(), off);
  ExpectSame(ReadFrom(16), all);
  char back[256];
  ASSERT_EQ(StorageRead(kStorageJournal, w * 256, back, 256), 1);
  EXPECT_EQ(memcmp(back, CMOS + ej::kCache + (w % 4) * 256, 256), 0);

  // A position that cannot be valid is rebuilt from the file.
  CmosSetW(ej::kWriteBlock, 5);
  CmosSetW(ej::kClosedShifts, 0);
  EXPECT_FALSE(JournalStartup());
  EXPECT_EQ(Wb(), w);
  EXPECT_EQ(Off(), off);
  ExpectSame(ReadFrom(16), all);
}

}  // namespace
