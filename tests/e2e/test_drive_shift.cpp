// The shift in fiscal mode against the drive simulator, in process: cash in
// and out, a receipt, the X report, the Z report that closes the shift in
// the drive and the core, the next opening; then the drive losing power at
// each step of the Z report and of the opening, having and not having done
// its part.  After the restart core and drive agree: no shift lost or
// doubled, and the next shift document works.
#include <gtest/gtest.h>

#include "docs_totals.h"
#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

std::string Today() { return coretest::ClockDate(); }
std::string NowHhmm() { return coretest::ClockTime(); }

class DriveShift : public ReceiptFixture {
 protected:
  void SetUp() override {
    ReceiptFixture::SetUp();
    if (HasFatalFailure()) return;
    FnSetTimeouts(1000, 1500, 300);  // a dead drive is given up quickly
    RegistrationData();
  }
  void TearDown() override {
    FnDefaultTimeouts();
    ReceiptFixture::TearDown();
  }
  Answer Z() { return Send(Frame(0x31, {Today(), NowHhmm(), "IVANOV", "", ""})); }
  Answer ShiftOpen() { return Send(Frame(0x02, {Today(), NowHhmm(), "PETROV", "", ""})); }
  void Receipt(const std::string& amount) {
    ASSERT_EQ(Open().error(), 0);
    ASSERT_EQ(Item(amount).error(), 0);
    ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
    ASSERT_EQ(Tender("00", amount).error(), 0);
    Answer a = Send(Frame(0x14, {}));
    ASSERT_EQ(a.error(), 0) << a.raw;
  }
  long Sim(const char* key) { return StatusValue(Ctl("status"), key); }
  bool CoreShiftOpen() { return CmosW(cmos::kShiftStartDate) != 0; }
};

TEST_F(DriveShift, CashReportsCloseAndOpenAgain) {
  long fd = Sim("fd"), shift = Sim("shift");
  ASSERT_EQ(Sim("shift_open"), 1);
  Answer a = Send(Frame(0x32, {"500.00"}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  Receipt("100.00");
  if (HasFatalFailure()) return;
  a = Send(Frame(0x33, {"50.00"}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 55000);
  // X: printed, nothing in the drive
  a = Send(Frame(0x30, {}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Sim("fd"), fd + 1);
  EXPECT_TRUE(CoreShiftOpen());
  // Z: the drive closes its shift with a document of its own
  uint16_t closed = CmosW(cmos::kZReportCount);
  a = Z();
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Sim("shift_open"), 0);
  EXPECT_EQ(Sim("fd"), fd + 2);
  EXPECT_EQ((long)CmosDW(cmos::kFnLastDoc), fd + 2);
  EXPECT_FALSE(CoreShiftOpen());
  EXPECT_EQ(CmosW(cmos::kZReportCount), closed + 1);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 0);
  EXPECT_EQ(CmosMoney(cmos::kGrandTotals), 10000);
  EXPECT_EQ(Z().error(), 37);  // no shift to close
  // the next shift, in both
  a = ShiftOpen();
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Sim("shift_open"), 1);
  EXPECT_EQ(Sim("shift"), shift + 1);
  EXPECT_EQ(Sim("fd"), fd + 3);
  EXPECT_TRUE(CoreShiftOpen());
  EXPECT_EQ(ShiftOpen().error(), 41);
  Receipt("10.00");
}

TEST_F(DriveShift, PowerCutsInTheShiftClose) {
  struct Case {
    const char* what;
    const char* fault;
    bool closed;  // the drive closed its shift before it lost power
  } cases[] = {
      {"begin, not taken", "fault powercut cmd=0x13 when=before", false},
      {"begin, taken", "fault powercut cmd=0x13 when=after", false},
      {"data, taken", "fault powercut cmd=0x07 when=after", false},
      {"close, not done", "fault powercut cmd=0x14 when=before", false},
      {"close, done", "fault powercut cmd=0x14 when=after", true},
  };
  int64_t grand = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receipt("100.00");
    if (HasFatalFailure()) return;
    long shift = Sim("shift"), fd = Sim("fd");
    uint16_t closed = CmosW(cmos::kZReportCount);
    ASSERT_EQ(Ctl(c.fault).substr(0, 2), "ok");
    EXPECT_NE(Z().error(), 0);
    RestartSim();
    if (HasFatalFailure()) return;
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      RestartCore();
      if (HasFatalFailure()) return;
      EXPECT_EQ(Sim("open"), 0);  // a begun close is cancelled
      EXPECT_EQ(Sim("shift_open"), c.closed ? 0 : 1);
      EXPECT_EQ(CoreShiftOpen(), !c.closed);
      EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
      if (c.closed) {
        EXPECT_EQ(CmosMoney(TurnoverReg(0)), 0);
        EXPECT_EQ(CmosMoney(cmos::kGrandTotals), grand + 10000);
      } else {
        EXPECT_EQ(CmosMoney(TurnoverReg(0)), 10000);  // the shift's registers as they were
        EXPECT_EQ(CmosMoney(cmos::kGrandTotals), grand);
        EXPECT_EQ(CmosW(cmos::kZReportCount), closed);
      }
    }
    grand += 10000;
    if (!c.closed) {
      Answer a = Z();  // the close made again
      ASSERT_EQ(a.error(), 0) << a.raw;
      EXPECT_EQ(CmosMoney(cmos::kGrandTotals), grand);
      EXPECT_EQ(Sim("fd"), fd + 1);
    } else {
      EXPECT_EQ(Sim("fd"), fd + 1);
    }
    EXPECT_EQ(Sim("shift_open"), 0);
    EXPECT_FALSE(CoreShiftOpen());
    Answer a = ShiftOpen();  // and the next shift opens in both
    ASSERT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(Sim("shift"), shift + 1);
    EXPECT_TRUE(CoreShiftOpen());
  }
}

TEST_F(DriveShift, PowerCutsInTheShiftOpening) {
  struct Case {
    const char* what;
    const char* fault;
    bool opened;  // the drive opened its shift before it lost power
  } cases[] = {
      {"begin, not taken", "fault powercut cmd=0x11 when=before", false},
      {"data, taken", "fault powercut cmd=0x07 when=after", false},
      {"open, not done", "fault powercut cmd=0x12 when=before", false},
      {"open, done", "fault powercut cmd=0x12 when=after", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Z().error(), 0);
    long shift = Sim("shift"), fd = Sim("fd");
    ASSERT_EQ(Ctl(c.fault).substr(0, 2), "ok");
    EXPECT_NE(ShiftOpen().error(), 0);
    RestartSim();
    if (HasFatalFailure()) return;
    RestartCore();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Sim("open"), 0);
    EXPECT_EQ(Sim("shift_open"), c.opened ? 1 : 0);
    EXPECT_FALSE(CoreShiftOpen());
    // The opening made again: a shift the drive opened is taken, never a second one.
    Answer a = ShiftOpen();
    ASSERT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(Sim("shift"), shift + 1);
    EXPECT_EQ(Sim("fd"), fd + 1);
    EXPECT_EQ(Sim("shift_open"), 1);
    EXPECT_TRUE(CoreShiftOpen());
    Receipt("5.00");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
