// A receipt cut by a power cut, settled at the next start with the drive
// simulator: the drive loses power at each step of the close (and of the
// open), having and not having done its part; after the restart the image is
// loaded from its file as the server loads it and the start-up settles the
// receipt.  Booked once when the drive made it, never when it did not, the
// drive's open document cancelled, and the next receipt works.
#include <gtest/gtest.h>

#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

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
  void CloseAnother(long fd) {
    PaidReceipt();
    Answer a = Send(Frame(0x14, {}));
    ASSERT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(StatusValue(Ctl("status"), "fd"), fd);
  }
};

TEST_F(ReceiptRecovery, EachStepOfTheClose) {
  struct Case {
    const char* what;
    const char* fault;  // armed just before the close
    bool made;          // the drive made the receipt before it lost power
  } cases[] = {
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
    PaidReceipt();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ctl(c.fault).substr(0, 2), "ok");
    Answer a = Send(Frame(0x14, {}));
    EXPECT_NE(a.error(), 0);  // the drive went away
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
    if (c.made) {
      booked += 10000;
      ++receipts;
    } else {
      ++cancelled;
    }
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

}  // namespace
