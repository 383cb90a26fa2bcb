// A receipt cut by a power cut, settled at the next start with the drive
// simulator: the drive loses power at each step of the close (and of the
// open), having and not having done its part; after the restart the image is
// loaded from its file as the server loads it and the start-up settles the
// receipt.  Booked once when the drive made it, never when it did not, the
// drive's open document cancelled, and the next receipt works.
#include <gtest/gtest.h>

#include "KxError.h"
#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

// A close cut by a power cut: the fault armed just before it, and whether the
// drive made the receipt before it lost power.
struct CutCase {
  const char* what;
  const char* fault;
  bool made;
};

// The registers' expected count after a cut receipt is settled: booked when
// the drive made it, cancelled when it did not.
void Settled(bool made, int64_t& booked, uint16_t& receipts, uint16_t& cancelled) {
  if (made) {
    booked += 10000;
    ++receipts;
  } else {
    ++cancelled;
  }
}

class ReceiptRecovery : public ReceiptFixture {
 protected:
  void SetUp() override {
    ReceiptFixture::SetUp();
    if (HasFatalFailure()) return;
    FnSetTimeouts(1000, 1500, 300);  // a dead drive is given up quickly
  }
  void TearDown() override {
    FnDefaultTimeouts();
    ReceiptFixture::TearDown();
  }
  // A paid receipt of 100.00, ready to close.
  void PaidReceipt() {
    ASSERT_EQ(Open().error(), 0);
    ASSERT_EQ(Item().error(), 0);
    ASSERT_EQ(Send(Frame(0x12, {})).error(), 0);
    ASSERT_EQ(Tender("00", "100.00").error(), 0);
    ASSERT_EQ(State(), 5);
  }
  // A paid receipt whose close the drive's power cut (the fault armed just
  // before the close) interrupts.
  void CutClose(const char* fault) {
    PaidReceipt();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ctl(fault).substr(0, 2), "ok");
    EXPECT_NE(Send(Frame(0x14, {})).error(), 0);  // the drive went away
  }
  void CloseAnother(long fd) {
    PaidReceipt();
    Answer a = Send(Frame(0x14, {}));
    ASSERT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd);
  }
};

TEST_F(ReceiptRecovery, EachStepOfTheClose) {
  const CutCase cases[] = {
      {"payment data, not taken", "fault powercut cmd=0x07 when=before", false},
      {"payment data, taken", "fault powercut cmd=0x07 when=after", false},
      {"make, not done", "fault powercut cmd=0x16 when=before", false},
      {"make, done", "fault powercut cmd=0x16 when=after", true},
  };
  int64_t booked = 0;
  uint16_t receipts = 0, cancelled = CmosW(CancelledCountReg(0));
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = StatusValue(Ctl("status"), "fd");
    CutClose(c.fault);
    if (HasFatalFailure()) return;
    RestartSim();
    if (HasFatalFailure()) return;
    EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd + (c.made ? 1 : 0));
    for (int start = 0; start < 2; ++start) {  // a second start changes nothing
      SCOPED_TRACE(start);
      RestartCore();
      if (HasFatalFailure()) return;
      if (c.made) {
        EXPECT_EQ(CmosMoney(TurnoverReg(0)), booked + 10000);
        EXPECT_EQ(CmosW(ReceiptCountReg(0)), receipts + 1);
        EXPECT_EQ(CmosW(CancelledCountReg(0)), cancelled);
        EXPECT_EQ((long)CmosDW(cmos::kFnLastDoc), fd + 1);
      } else {
        EXPECT_EQ(CmosMoney(TurnoverReg(0)), booked);
        EXPECT_EQ(CmosW(ReceiptCountReg(0)), receipts);
        EXPECT_EQ(CmosW(CancelledCountReg(0)), cancelled + 1);
        EXPECT_EQ((long)CmosDW(cmos::kFnLastDoc), fd);
      }
      EXPECT_EQ(State(), 0);
      EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
      std::string status = Ctl("status");
      EXPECT_EQ(StatusValue(status, "open"), 0) << status;
      EXPECT_EQ(StatusValue(status, "fd"), fd + (c.made ? 1 : 0));
    }
    Settled(c.made, booked, receipts, cancelled);
    // The next receipt is booked as usual.
    CloseAnother(fd + (c.made ? 2 : 1));
    if (HasFatalFailure()) return;
    booked += 10000;
    ++receipts;
    EXPECT_EQ(CmosMoney(TurnoverReg(0)), booked);
    EXPECT_EQ(CmosW(ReceiptCountReg(0)), receipts);
  }
}

TEST_F(ReceiptRecovery, AnOpenReceiptIsCancelledInBoth) {
  // Cut while the receipt is paid but not closed (the image committed in
  // state 5), and cut inside the open after the drive began its receipt.
  long fd = StatusValue(Ctl("status"), "fd");
  PaidReceipt();
  if (HasFatalFailure()) return;
  RestartCore();
  if (HasFatalFailure()) return;
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 0);
  EXPECT_EQ(CmosW(CancelledCountReg(0)), 1);
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);

  ASSERT_EQ(Ctl("fault powercut cmd=0x07 when=before").substr(0, 2), "ok");
  Answer a = Open();
  EXPECT_NE(a.error(), 0);
  EXPECT_EQ(State(), 0);
  RestartSim();
  if (HasFatalFailure()) return;
  EXPECT_NE(StatusValue(Ctl("status"), "open"), 0);  // the drive kept its begun receipt
  RestartCore();
  if (HasFatalFailure()) return;
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);
  EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd);
  EXPECT_EQ(State(), 0);
  CloseAnother(fd + 1);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 10000);
}


// The drive does not answer at the start after a cut close: nothing is
// decided.  The cut stays in the image (phase 8, the booking only in the live
// copy, the backup the committed state), a receipt is refused with the
// drive's no-answer error and a status request still works; when the drive
// answers, the next command settles the receipt first, exactly as a start
// with the drive present.
class SilentDriveAtStart : public ReceiptRecovery {
 protected:
  // The core starts again with the drive gone (the simulator has died of
  // its power cut and is not back).
  void StartWithoutDrive() {
    ReloadImage();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(FnQueryStatus());
    StartPass();
    Output();
  }
  std::string File() { return root_.read_file("/home/user0/kx/cmos.txt"); }
  static int64_t FileMoney(const std::string& img, unsigned off) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | (uint8_t)img[off + i];
    return (int64_t)v;
  }
};

TEST_F(SilentDriveAtStart, ACutCloseWaitsForTheDrive) {
  const CutCase cases[] = {
      {"make, not done", "fault powercut cmd=0x16 when=before", false},
      {"make, done", "fault powercut cmd=0x16 when=after", true},
  };
  int64_t booked = 0;
  uint16_t receipts = 0, cancelled = CmosW(CancelledCountReg(0));
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = StatusValue(Ctl("status"), "fd");
    CutClose(c.fault);
    if (HasFatalFailure()) return;
    sim_.wait(5000);
    StartWithoutDrive();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(SettlementDue());
    EXPECT_EQ(CMOS[cmos::kCmdPhase], 8);
    EXPECT_EQ(State(), 5);
    EXPECT_EQ(CmosMoney(TurnoverReg(0) - cmos::kRegShift), booked);  // the backup: the state before the close
    // Refused while the drive is silent, the image as the cut left it.
    for (int code : {0x10, 0x14, 0x17, 0x30}) {
      SCOPED_TRACE(code);
      Answer a = Send(Frame((uint8_t)code, code == 0x10 ? std::vector<std::string>{"00", "IVANOV", "", "", "01", "00", ""}
                                                        : std::vector<std::string>{}));
      EXPECT_EQ(a.error(), KX_E_NO_DRIVE_ANSWER) << a.raw;
    }
    Answer t = Send(Frame(0x43, {}));
    EXPECT_EQ(t.error(), 0) << t.raw;  // the clock is no document
    std::string img = File();
    EXPECT_EQ((uint8_t)img[cmos::kCmdPhase], 8);
    EXPECT_EQ(FileMoney(img, TurnoverReg(0) - cmos::kRegShift), booked);
    EXPECT_TRUE(SettlementDue());
    // The drive is back: the next command settles first.
    StartSim();
    if (HasFatalFailure()) return;
    t = Send(Frame(0x43, {}));
    EXPECT_EQ(t.error(), 0) << t.raw;
    EXPECT_FALSE(SettlementDue());
    Settled(c.made, booked, receipts, cancelled);
    EXPECT_EQ(CmosMoney(TurnoverReg(0)), booked);
    EXPECT_EQ(CmosW(ReceiptCountReg(0)), receipts);
    EXPECT_EQ(CmosW(CancelledCountReg(0)), cancelled);
    EXPECT_EQ((long)CmosDW(cmos::kFnLastDoc), fd + (c.made ? 1 : 0));
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
    img = File();
    EXPECT_NE((uint8_t)img[cmos::kCmdPhase], 8);  // (a command's own phase 2 when written)
    EXPECT_EQ(FileMoney(img, TurnoverReg(0) - cmos::kRegShift), booked);
    std::string status = Ctl("status");
    EXPECT_EQ(StatusValue(status, "open"), 0) << status;
    EXPECT_EQ(StatusValue(status, "fd"), fd + (c.made ? 1 : 0));
    CloseAnother(fd + (c.made ? 2 : 1));
    if (HasFatalFailure()) return;
    booked += 10000;
    ++receipts;
    EXPECT_EQ(CmosMoney(TurnoverReg(0)), booked);
  }
}

// A shift close cut in phase 5 and a receipt left open, the drive silent at
// the start: the shift is neither closed nor printed as closed, the receipt
// stays open; when the drive answers (its shift open, its receipt begun) the
// close is rolled back and the receipt cancelled in both.
TEST_F(SilentDriveAtStart, AShiftCloseAndAnOpenReceiptWaitForTheDrive) {
  const uint16_t shift_date = CmosW(cmos::kShiftStartDate);
  ASSERT_NE(shift_date, 0);
  // the close's half-made change in the live copy, the image saved in phase 5
  CMOS[cmos::kCmdPhase] = 5;
  CmosSetMoney(TurnoverReg(0), 777);
  ASSERT_TRUE(WriteCmosFile());
  sim_.stop();
  StartWithoutDrive();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SettlementDue());
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 5);
  EXPECT_EQ(CmosW(cmos::kShiftStartDate), shift_date);
  EXPECT_EQ(Send(Frame(0x30, {})).error(), KX_E_NO_DRIVE_ANSWER);
  EXPECT_EQ((uint8_t)File()[cmos::kCmdPhase], 5);
  StartSim();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Send(Frame(0x43, {})).error(), 0);
  EXPECT_FALSE(SettlementDue());
  EXPECT_EQ(CMOS[cmos::kCmdPhase], 0);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 0);  // rolled back: the drive's shift is open
  EXPECT_EQ(CmosW(cmos::kShiftStartDate), shift_date);
  EXPECT_EQ(StatusValue(Ctl("status"), "shift_open"), 1);

  // A receipt open in core and drive, the drive silent at the start.
  long fd = StatusValue(Ctl("status"), "fd");
  PaidReceipt();
  if (HasFatalFailure()) return;
  EXPECT_NE(StatusValue(Ctl("status"), "open"), 0);
  sim_.stop();
  StartWithoutDrive();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SettlementDue());
  EXPECT_EQ(State(), 5);
  EXPECT_EQ(Send(Frame(0x12, {})).error(), KX_E_NO_DRIVE_ANSWER);
  StartSim();
  if (HasFatalFailure()) return;
  EXPECT_NE(StatusValue(Ctl("status"), "open"), 0);
  EXPECT_EQ(Send(Frame(0x43, {})).error(), 0);
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(StatusValue(Ctl("status"), "open"), 0);  // cancelled in the drive too
  EXPECT_EQ(CmosW(CancelledCountReg(0)), 1);
  CloseAnother(fd + 1);
  EXPECT_EQ(CmosMoney(TurnoverReg(0)), 10000);
}

}  // namespace
