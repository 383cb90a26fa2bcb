// The date-and-time, department-name and no-effect commands of the shift
// room in the fiscal core (real host line, frame reader and executor).
#include <string.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "docs_shifts.h"
#include "docs_totals.h"
#include "numbers.h"
#include "storage.h"

using namespace core;
using namespace coretest;

namespace {

std::string DateText(int days_from_today, unsigned* minutes = nullptr) {
  char d[2], t[2];
  ReadClock(d, t);
  uint16_t today = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  if (minutes) *minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  struct tm tm {};
  tm.tm_mday = DateDay(today) + days_from_today;
  tm.tm_mon = DateMonth(today) - 1;
  tm.tm_year = DateYear(today) - 1900;
  tm.tm_hour = 12;
  mktime(&tm);
  char out[8];
  snprintf(out, sizeof out, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return out;
}

class ShiftCommands : public CoreFixture {
 protected:
  std::vector<std::string> Data(const Answer& a) {
    return a.fields.size() > 5 ? std::vector<std::string>(a.fields.begin() + 5, a.fields.end())
                               : std::vector<std::string>{};
  }
  void OpenShiftInImage() {
    CmosSetW(cmos::kShiftStartDate, PackDate(15, 1, 2025));
    CmosSetW(cmos::kShiftStartDate - cmos::kRegShift, PackDate(15, 1, 2025));
    CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
    CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
  }
};

TEST_F(ShiftCommands, DateAndTime) {
  FlashState = 0x10;  // fiscalised
  struct Case {
    int days;
    uint8_t error, sub;
  } cases[] = {
      {0, 0, 0},
      {-1, 43, 1},  // earlier than today while fiscalised
      {2, 8, 0},    // far ahead: refused once ...
      {2, 0, 0},    // ... and taken when repeated
      {3, 8, 0},
      {0, 0, 0},    // another command clears the confirmation
      {3, 8, 0},
  };
  char id = '!';
  for (auto& c : cases) {
    Answer a = Send(Frame(0x42, {DateText(c.days), "0000"}, id++));
    EXPECT_EQ(a.error(), c.error) << c.days;
    EXPECT_EQ(a.sub(), c.sub) << c.days;
    if (c.error == 0) {
      auto d = Data(a);
      ASSERT_EQ(d.size(), 2u);  // the clock
      EXPECT_EQ(d[0], DateText(0));
    }
  }
  // not fiscalised: an earlier date is taken
  FlashState = 0x14;
  EXPECT_EQ(Send(Frame(0x42, {DateText(-30), "1200"}, id++)).error(), 0);
  // param4 bit 1 keeps the date and time (times then carry seconds)
  CmosSetW(cmos::kParam4, 0x0001);
  EXPECT_EQ(Send(Frame(0x42, {DateText(0), "101530"}, id++)).error(), 0);
  EXPECT_EQ(CmosW(cmos::kStoredTime), 10 * 60 + 15);
  EXPECT_TRUE(CheckCmosRegion(0));
  CmosSetW(cmos::kParam4, 0);
  OpenShiftInImage();
  EXPECT_EQ(Send(Frame(0x42, {DateText(0), "1200"}, id++)).error(), 21);
}

TEST_F(ShiftCommands, DepartmentNames) {
  std::string n19(19, 'N');
  ASSERT_EQ(Send(Frame(0x60, {"03", "MOLOKO", "40", n19, "01", ""})).error(), 0);
  EXPECT_EQ(Data(Send(Frame(0x61, {}))),
            (std::vector<std::string>{"02", "\x92\x80\x90\x80 \x88 \x93\x8F\x80\x8A\x8E\x82\x8A\x80", "03", "MOLOKO",
                                      "40", n19}));  // department 1 removed, 2 is the default ТАРА И УПАКОВКА
  // a name never spills into the next slot
  EXPECT_EQ(CMOS[DepartmentName(0x40) + 19], 0);
  // a frame may end after any pair
  ASSERT_EQ(Send(Frame(0x60, {"05", "FIVE"}, '"')).error(), 0);
  EXPECT_EQ(std::string((const char*)CMOS + DepartmentName(5)), "FIVE");
  // a name of 20 characters is refused by its field, nothing changes
  std::vector<uint8_t> before(CMOS, CMOS + cmos::kSettingsLen);
  EXPECT_EQ(Send(Frame(0x60, {"06", std::string(20, 'x')}, '#')).error(), 2);
  EXPECT_EQ(memcmp(before.data(), CMOS, cmos::kSettingsLen), 0);
  EXPECT_TRUE(CheckCmosRegion(0));
  OpenShiftInImage();
  EXPECT_EQ(Send(Frame(0x60, {"07", "X"}, '$')).error(), 21);
  EXPECT_EQ(Send(Frame(0x63, {}, '%')).error(), 21);
  EXPECT_EQ(Send(Frame(0x64, {}, '&')).error(), 21);
  EXPECT_EQ(Send(Frame(0x61, {}, '\'')).error(), 0);
}

TEST_F(ShiftCommands, AcceptedCodesWithoutEffect) {
  std::vector<uint8_t> before(CMOS, CMOS + cmos::kSettingsLen);
  EXPECT_EQ(Send(Frame(0x63, {})).error(), 0);
  EXPECT_EQ(Send(Frame(0x64, {}, '"')).error(), 0);
  EXPECT_EQ(memcmp(before.data(), CMOS, cmos::kSettingsLen), 0);
}

TEST_F(ShiftCommands, ShiftCloseRecoveryOnlyForItsPhases) {
  CMOS[cmos::kCmdPhase] = 7;
  FMState[7] = 1;
  EXPECT_TRUE(RecoverShiftClose());  // nothing to do
  CMOS[cmos::kCmdPhase] = 0;
  EXPECT_TRUE(RecoverShiftClose());
  // phase 5 without the drive's status: nothing is decided, the close stays cut
  CMOS[cmos::kCmdPhase] = 5;
  FMState[7] = 0;
  CMOS[cmos::kLive + 100] ^= 0x5A;  // the close's half-made change
  EXPECT_TRUE(RecoverShiftClose());
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 5);
  EXPECT_NE(CMOS[cmos::kLive + 100], CMOS[cmos::kBackup + 100]);
  // phase 5, the drive's shift closed: the recovery needs the printouts,
  // which cannot print yet
  FMState[1] = 30;  // a status read
  EXPECT_FALSE(RecoverShiftClose());
  memset(FMState, 0, sizeof FMState);
}

// A close cut after it counted its document across the number's wrap, the
// drive's shift still open: the roll-back takes the wrap back with the number.
TEST_F(ShiftCommands, ShiftCloseRolledBackAcrossTheWrapTakesTheWrapBack) {
  CmosSetW(cmos::kLastDocNumber - cmos::kRegShift, 49999);
  CmosSetW(cmos::kLastDocNumber, 0);
  CMOS[cmos::kDocNumberWraps] = 4;
  CMOS[cmos::kCmdPhase] = 5;
  FMState[1] = 30;  // a status read
  FMState[7] = 1;   // the drive's shift is open
  EXPECT_TRUE(RecoverShiftClose());
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), 49999);
  EXPECT_EQ(CMOS[cmos::kDocNumberWraps], 3);
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
  memset(FMState, 0, sizeof FMState);
}

}  // namespace
