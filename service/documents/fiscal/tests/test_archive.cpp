// The archive's own operations without the drive: the booking of a closed
// shift (its room, its date order, the nearly-full and full states) and the
// fiscalisation mark in fn.txt.
#include <string.h>

#include "cmos.h"
#include "core_fixture.h"
#include "core_state.h"
#include "docs_fiscal.h"
#include "fn_link.h"
#include "storage.h"

using namespace core;

namespace {

class Archive : public coretest::CoreFixture {
 protected:
  void Book(uint16_t date) {
    zReport[2] = (uint8_t)date;
    zReport[3] = (uint8_t)(date >> 8);
  }
};

TEST_F(Archive, AClosedShiftIsBookedUntilTheArchiveIsFull) {
  struct Case {
    uint16_t before;
    uint8_t state_after;
  } cases[] = {{8161, 0xF8}, {8162, 0xF0}, {8191, 0xE0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    FlashState = 0xF8;
    ReportsNum = c.before;
    LastDate = 100;
    CmosSetW(cmos::kZReportCount, c.before);
    Book(101);
    ASSERT_TRUE(WriteZReportRecord());
    EXPECT_EQ(ReportsNum, c.before + 1);
    EXPECT_EQ(CmosW(cmos::kZReportCount), c.before + 1);
    EXPECT_EQ(zReport[0] | zReport[1] << 8, c.before + 1);
    EXPECT_EQ(LastDate, 101);
    EXPECT_EQ(CMOS[cmos::kCmdPhase], 5);
    EXPECT_EQ(FlashState, c.state_after);
  }
  // full: the next close is refused, and so is the shift opening's check
  EXPECT_FALSE(WriteZReportRecord());
  EXPECT_EQ(CMOS[cmos::kCmdError], 0x33);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 10);
  EXPECT_EQ(fn::FlashError, 10);
  EXPECT_FALSE(CheckZReportRoom(true));
  EXPECT_EQ(ReportsNum, 8192);
}

TEST_F(Archive, AShiftCloseOlderThanTheLastEntryIsRefused) {
  FlashState = 0xF8;
  ReportsNum = 3;
  CmosSetW(cmos::kZReportCount, 3);
  LastDate = 200;
  Book(199);
  EXPECT_FALSE(WriteZReportRecord());
  EXPECT_EQ(CMOS[cmos::kCmdError], 0x31);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 22);
  EXPECT_EQ(ReportsNum, 3);
  EXPECT_EQ(CmosW(cmos::kZReportCount), 3);
  Book(200);  // the same day is not older
  EXPECT_TRUE(WriteZReportRecord());
}

TEST_F(Archive, TheFiscalisationMark) {
  std::string fn = root_.read_file("/home/user0/kx/fn.txt");
  FlashState = 0xFC;
  EXPECT_TRUE(CheckFiscalMemoryMark(true));  // blank: nothing changes
  EXPECT_EQ(FlashState, 0xFC);
  EXPECT_EQ((uint8_t)root_.read_file("/home/user0/kx/fn.txt")[fiscal::kMarkByte], 0xFF);
  ASSERT_TRUE(SetFiscalMemoryMark());
  std::string after = root_.read_file("/home/user0/kx/fn.txt");
  ASSERT_EQ(after.size(), 256u);
  EXPECT_EQ((uint8_t)after[fiscal::kMarkByte], 'F');
  for (size_t i = 0; i < after.size(); ++i) {
    if (i != fiscal::kMarkByte) {
      ASSERT_EQ((uint8_t)after[i], 0xFF) << i;  // no other byte is used
    }
  }
  FlashState = 0xFC;
  EXPECT_TRUE(CheckFiscalMemoryMark(false));
  EXPECT_EQ(FlashState, 0xF8);
}

}  // namespace
