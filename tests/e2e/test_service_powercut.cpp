// Power cuts of the real service (SIGKILL of the server, the queue gone with
// the boot) at each step of a receipt's close, of a shift close and of a
// shift opening, with the drive simulator having and not having done its
// part (a delayed answer: done; a power cut before the command: not done; a
// power cut after it: done, and the drive gone too).  After the restart core
// and drive agree: the document booked once or not at all, no shift lost or
// doubled, the service starts and the next document works.
#include <gtest/gtest.h>

#include "KxError.h"
#include "service_drive.h"

using namespace core;
using namespace e2etest;

namespace {

struct Cut {
  const char* what;
  const char* fault;  // armed on the drive just before the command
  uint8_t code;       // the drive command the cut waits for
  bool done;          // the drive did its part
  bool drive_dies;    // the fault ends the simulator
};

class ServicePowerCut : public ServiceDrive {
 protected:
  void SetUp() override {
    ServiceDrive::SetUp();
    if (HasFatalFailure()) return;
    OpenShift();
  }
  // The QR texts zbar finds on the paper of the jobs after the first n.
  std::vector<std::string> QrsAfter(size_t n) {
    std::vector<std::string> qrs;
    prntest::Rows rows = RowsAfter(n);
    if (rows.empty()) return qrs;
    for (auto& d : prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size())))
      if (d.type == "QR-Code") qrs.push_back(d.data);
    return qrs;
  }
  // The drive's number as its status answers in the simulator's log.
  std::string DriveNumber() {
    std::string log = root.read_file("/tmp/fnsim.log");
    size_t at = log.rfind(" fn=");
    return at == std::string::npos ? "" : log.substr(at + 4, log.find(' ', at + 4) - at - 4);
  }
  // The command is sent, the cut waits until the drive has the command of
  // the cut (or died of it), then the server loses its power; both come back.
  void CutDuring(KxCommand& c, const Cut& cut) {
    Ctl("history clear");
    ASSERT_EQ(Ctl(std::string("fault ") + cut.fault).substr(0, 2), "ok");
    Send(std::string(c.GetBuffer(), c.GetLength()));
    char code[8];
    snprintf(code, sizeof code, "%02X", cut.code);
    if (cut.drive_dies) {
      ASSERT_EQ(sim->wait_exit(20000) >> 8, 75);  // the simulator's power cut
    } else {
      ASSERT_TRUE(kkt::test::wait_until([&] { return (" " + Ctl("history") + " ").find(std::string(" ") + code + " ") != std::string::npos; }, 20000));
    }
    PowerCut();
    if (cut.drive_dies) {
      RestartSim();
      if (HasFatalFailure()) return;
    } else {
      Ctl("clear");
    }
    StartServer();
    if (HasFatalFailure()) return;
    // The core answers real-time requests while its start-up still recovers
    // the cut document; it serves the first command after it.  The image is
    // read once a command has been answered.
    KxCommand ready;
    ASSERT_GT(ready.CmdGetHeader(), 0);
    ASSERT_EQ(Do(ready), 0);
  }
  unsigned State() { return Word(Image(), cmos::kStateWord) & 15; }
  bool CoreShiftOpen() { return Word(Image(), cmos::kShiftStartDate) != 0; }
};

TEST_F(ServicePowerCut, ReceiptClose) {
  const Cut cuts[] = {
      {"payment data held", "delay cmd=0x07 ms=6000", 0x07, false, false},
      {"make, not taken", "powercut cmd=0x16 when=before", 0x16, false, true},
      {"make, done, its answer held", "delay cmd=0x16 ms=6000", 0x16, true, false},
      {"make, done, the drive gone", "powercut cmd=0x16 when=after", 0x16, true, true},
  };
  int64_t booked = 0;
  unsigned receipts = 0;
  for (auto& cut : cuts) {
    SCOPED_TRACE(cut.what);
    long fd = SimValue("fd");
    PaidReceipt("100.00");
    if (HasFatalFailure()) return;
    KxCommand close;
    ASSERT_GT(close.CmdReceiptClose(), 0);
    CutDuring(close, cut);
    if (HasFatalFailure()) return;
    if (cut.done) {
      booked += 10000;
      ++receipts;
    }
    std::string img = Image();
    EXPECT_EQ(Money(img, TurnoverReg(0)), booked);
    EXPECT_EQ(Word(img, ReceiptCountReg(0)), receipts);
    EXPECT_EQ(State(), 0u);
    EXPECT_EQ(SimValue("fd"), fd + (cut.done ? 1 : 0));
    EXPECT_EQ(SimValue("open"), 0);
    // the next receipt is booked once
    Receipt("10.00");
    if (HasFatalFailure()) return;
    booked += 1000;
    ++receipts;
    EXPECT_EQ(SimValue("fd"), fd + (cut.done ? 2 : 1));
    EXPECT_EQ(Money(Image(), TurnoverReg(0)), booked);
  }
}

TEST_F(ServicePowerCut, ShiftCloseAndOpening) {
  const Cut closes[] = {
      {"close begun, data held", "delay cmd=0x07 ms=6000", 0x07, false, false},
      {"close, not taken", "powercut cmd=0x14 when=before", 0x14, false, true},
      {"close, done, its answer held", "delay cmd=0x14 ms=6000", 0x14, true, false},
  };
  const Cut opens[] = {
      {"open, not taken", "powercut cmd=0x11 when=before", 0x11, false, true},
      {"open, done, its answer held", "delay cmd=0x12 ms=6000", 0x12, true, false},
  };
  size_t i = 0;
  for (auto& cut : closes) {
    SCOPED_TRACE(cut.what);
    Receipt("100.00");
    if (HasFatalFailure()) return;
    long shift = SimValue("shift");
    unsigned closed = Word(Image(), cmos::kZReportCount);
    KxCommand z;
    ASSERT_GT(z.CmdShiftClose("IVANOV", "", "", "", 0), 0);
    CutDuring(z, cut);
    if (HasFatalFailure()) return;
    EXPECT_EQ(SimValue("shift_open"), cut.done ? 0 : 1);
    EXPECT_EQ(SimValue("open"), 0);
    EXPECT_EQ(CoreShiftOpen(), !cut.done);
    EXPECT_EQ(Money(Image(), TurnoverReg(0)), cut.done ? 0 : 10000);
    EXPECT_EQ(Word(Image(), cmos::kZReportCount), closed + (cut.done ? 1 : 0));  // the core counts it once
    KxCommand c;
    if (!cut.done) {
      ASSERT_GT(c.CmdShiftClose("IVANOV", "", "", "", 0), 0);
      ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
      EXPECT_EQ(SimValue("shift_open"), 0);
    }
    // the shift opening cut in its turn
    const Cut& open = opens[i++ % 2];
    SCOPED_TRACE(open.what);
    ASSERT_GT(c.CmdShiftOpen("PETROV", "", "", "", ""), 0);
    CutDuring(c, open);
    if (HasFatalFailure()) return;
    EXPECT_EQ(SimValue("shift_open"), open.done ? 1 : 0);
    EXPECT_FALSE(CoreShiftOpen());
    // made again: the drive's shift is taken, never a second one
    ASSERT_GT(c.CmdShiftOpen("PETROV", "", "", "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    EXPECT_EQ(SimValue("shift"), shift + 1);
    EXPECT_EQ(SimValue("shift_open"), 1);
    EXPECT_TRUE(CoreShiftOpen());
  }
  Receipt("1.00");
}


// The drive gives no usable answer at the restart after a cut close (it is
// back from its power cut, but every status answer fails its check):
// nothing is decided.  A receipt is refused with the drive link's error, the
// image keeps the cut (phase 8, the committed state in its backup); once the
// drive answers, the receipt is settled as at a start with the drive present
// (at the next command, or at the next start): booked once or rolled back
// and cancelled, and the next receipt works.
TEST_F(ServicePowerCut, ACloseCutWhileTheDriveIsSilentAtTheRestart) {
  struct Case {
    const char* what;
    const char* fault;
    bool made;
    bool settled_at_start;  // else by the next command
    bool by_receipt;        // the next command opens a receipt
  } cases[] = {
      {"not made, settled by the next command", "powercut cmd=0x16 when=before", false, false, false},
      {"made, settled by the next command", "powercut cmd=0x16 when=after", true, false, false},
      {"not made, settled at the next start", "powercut cmd=0x16 when=before", false, true, false},
      {"made, settled at the next start", "powercut cmd=0x16 when=after", true, true, false},
      {"made, settled by a receipt's open", "powercut cmd=0x16 when=after", true, false, true},
      {"not made, settled by a receipt's open", "powercut cmd=0x16 when=before", false, false, true},
  };
  int64_t booked = 0;
  unsigned receipts = 0, cancelled = Word(Image(), CancelledCountReg(0));
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    long fd = SimValue("fd");
    PaidReceipt("100.00");
    if (HasFatalFailure()) return;
    Ctl("history clear");
    ASSERT_EQ(Ctl(std::string("fault ") + c.fault).substr(0, 2), "ok");
    KxCommand close;
    ASSERT_GT(close.CmdReceiptClose(), 0);
    Send(std::string(close.GetBuffer(), close.GetLength()));
    ASSERT_EQ(sim->wait_exit(20000) >> 8, 75);  // the drive's power cut
    PowerCut();
    RestartSim({"badcrc cmd=0x30 count=always"});
    if (HasFatalFailure()) return;
    StartServerWithoutDrive();
    if (HasFatalFailure()) return;
    KxCommand open;
    ASSERT_GT(open.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    EXPECT_EQ(Do(open), KX_E_DRIVE_ANSWER_SUM);  // what the link made of the status answer
    std::string img = Image();
    EXPECT_EQ((uint8_t)img[cmos::kCmdPhase], 8);
    EXPECT_EQ(Word(img, cmos::kStateWord) & 15, 5u);
    EXPECT_EQ(Money(img, TurnoverReg(0) - cmos::kRegShift), booked);  // the committed state
    EXPECT_EQ(Word(img, ReceiptCountReg(0) - cmos::kRegShift), receipts);
    KxCommand header;  // a request that touches no document is answered
    ASSERT_GT(header.CmdGetHeader(), 0);
    EXPECT_GE(Do(header), 0);
    EXPECT_EQ((uint8_t)Image()[cmos::kCmdPhase], 8);
    if (!c.made) {
      EXPECT_NE(SimValue("open"), 0);  // its begun receipt not cancelled yet
    }
    // The drive answers again.
    Ctl("clear");
    size_t jobs = 0;
    if (c.by_receipt) {
      // The settlement's paper is printed at once as its own job; the new
      // receipt begins its own document and prints at its close.
      jobs = Jobs().size();
      KxCommand open2;
      ASSERT_GT(open2.CmdReceiptOpen(0, "PETROV", "", "", "", 1, 0, "", ""), 0);
      ASSERT_EQ(Do(open2), 0) << std::hex << open2.GetSubError();
      EXPECT_TRUE(kkt::test::wait_until([&] { return Jobs().size() > jobs; }, 15000, 20));
      EXPECT_EQ(Jobs().size(), jobs + 1);
      if (c.made) {
        // its QR that of the drive's document: the drive's number, its
        // document number and the sum
        const std::string want = "&s=100.00&fn=" + DriveNumber() + "&i=" + std::to_string(fd + 1) + "&fp=";
        std::vector<std::string> qrs = QrsAfter(jobs);
        ASSERT_EQ(qrs.size(), 1u);
        EXPECT_EQ(qrs[0].substr(0, 2), "t=");
        EXPECT_NE(qrs[0].find(want), std::string::npos) << qrs[0] << " wants " << want;
        EXPECT_EQ(qrs[0].substr(qrs[0].size() - 4), "&n=1");
      }
    } else if (c.settled_at_start) {
      StopServer();
      StartServer();
      if (HasFatalFailure()) return;
    } else {
      KxCommand time;
      ASSERT_GT(time.CmdGetDateTime(), 0);
      EXPECT_EQ(Do(time), 0) << std::hex << time.GetSubError();
    }
    if (c.made) {
      booked += 10000;
      ++receipts;
    } else {
      ++cancelled;
    }
    img = Image();
    EXPECT_NE((uint8_t)img[cmos::kCmdPhase], 8);  // (a command's own phase 2 when written)
    EXPECT_EQ(Money(img, TurnoverReg(0)), booked);
    EXPECT_EQ(Money(img, TurnoverReg(0) - cmos::kRegShift), booked);
    EXPECT_EQ(Word(img, ReceiptCountReg(0)), receipts);
    EXPECT_EQ(Word(img, CancelledCountReg(0)), cancelled);
    EXPECT_EQ(State(), c.by_receipt ? 1u : 0u);  // the new receipt open
    EXPECT_EQ(SimValue("fd"), fd + (c.made ? 1 : 0));
    EXPECT_EQ(SimValue("open") != 0, c.by_receipt);
    if (c.by_receipt) {
      FinishReceipt("10.00");
      if (HasFatalFailure()) return;
      // the new receipt's paper: its own head and its own QR, nothing before it
      std::vector<std::string> qrs = QrsAfter(jobs + 1);
      ASSERT_EQ(qrs.size(), 1u);
      EXPECT_NE(qrs[0].find("&s=10.00&"), std::string::npos) << qrs[0];
      EXPECT_NE(qrs[0].find("&i=" + std::to_string(fd + (c.made ? 2 : 1)) + "&"), std::string::npos) << qrs[0];
      std::string text = TextOf(RowsAfter(jobs + 1));
      EXPECT_NE(text.find(layouttest::Trimmed("PETROV")), std::string::npos) << text;
      booked += 1000;
      ++receipts;
      ++fd;
    }
    Receipt("10.00");
    if (HasFatalFailure()) return;
    booked += 1000;
    ++receipts;
    EXPECT_EQ(SimValue("fd"), fd + (c.made ? 2 : 1));
    EXPECT_EQ(Money(Image(), TurnoverReg(0)), booked);
  }
}

}  // namespace
