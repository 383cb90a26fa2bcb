// Receipts through the real service ("kkt 3") with the drive simulator: a
// sale of free positions (one of them marked) paid in cash with change, a
// return, a card payment whose close fails, and the app side killed in the
// middle of its money.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "fiscal_e2e.h"
#include "fnsim_client.h"
#include "discount.h"
#include "mark.h"
#include "positions.h"
#include "sales.h"

using namespace fre2e;

namespace {

// Receipts are built in the one process-wide record, sent through the service to the simulated
// drive, and then checked in three places: the record, the drive's own document and the file
// tmp.cheque. A bound payment port counts the money given back. The crash tests fork a child as
// the app side, kill it, and let the parent play the next start, so nothing but the file and the
// drive carries the state over. The code below is split into literals because a hex escape takes
// all hex digits after it: joined, \x1d would swallow 93ab12.
const char kMarked[] = "0104600000000008" "21" "ABC123" "\x1d" "93ab12";

// Counts attempts, not successes: a reversal that fails raises the count too, so a failed one and
// its repeat give 2. A forked child has its own copy, so reversals made there never show in the
// parent's counts.
class CountingPay : public SalesPayPort {
 public:
  int Reverse(const ReceiptRecord& r) override {
    ++reversals;
    // Copied while the record still holds it: the failure path clears the tendered amount once the
    // reversal has been tried.
    last = r.tendered;
    return fail ? -1 : 0;
  }
  void PrintSlip() override { ++slips; }
  int reversals = 0, slips = 0;
  bool fail = false;
  std::string last;
};

class SaleThroughService : public FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // a shift would be opened on a service that never started.
    if (HasFatalFailure()) return;
    OpenShift();
    Seller_BindPayPort(&pay);
    *Seller_Settings() = SalesSettings();
    // Must follow the settings reset, which empties the place; the cash sale looks for this text
    // in tag 1187.
    RECEIPT_SET(Seller_Settings()->place, "SHOP 1 MOSCOW");
  }
  void TearDown() override {
    // The port is a member of the fixture and dies with it, so the pointer is taken back first.
    Seller_BindPayPort(nullptr);
    FiscalLayer::TearDown();
  }
  // The reference is to the process-wide record, so a second call clears the receipt an earlier
  // reference still names: read the results of one receipt before starting the next.
  ReceiptRecord& NewReceipt(unsigned kind) {
    ReceiptRecord* r = Seller_NewReceipt("", "", 0, "IVANOV", "");
    r->kind = (uint8_t)kind;
    return *r;
  }
  // Makes a position and puts it into the receipt as the shell would. The assertions are fatal for
  // this helper alone: on a failure it returns and the test goes on without the position.
  void Free(ReceiptRecord& r, const char* name, const char* qty, const char* price, const char* mark = nullptr) {
    ReceiptPosition p;
    ASSERT_EQ(Seller_FreePosition(p, name, "", qty, 1, price), 0);
    p.taxNumber = 2;
    p.taxGiven = 1;
    if (mark) {
      p.marked = 1;
      // The code has to be accepted before the insertion, which refuses a marked position without
      // one (POS_E_MARK).
      ASSERT_EQ(Seller_AcceptMark(r, p, mark), 0);
    }
    ASSERT_GE(Seller_InsertPosition(r, p, 0, nullptr), 0);
  }
  // The drive's document fd: type, time, fiscal sign and TLVs in hex.
  using Doc = fnsim_test::DriveDoc;
  // The drive's document fd from its state file and the journal of its
  // changes since (the later line holds).
  Doc DriveDoc(unsigned fd) { return fnsim_test::drive_doc(root.path("/dev/ttyS3.state"), fd); }
  // Top-level TLVs and those inside items (1059): tag -> hex values.
  static std::multimap<unsigned, std::string> Tags(const std::string& tlv) { return fnsim_test::doc_tags(tlv); }
  // The drive's date-time (seconds of its clock) as the document read gives
  // it: DDMMYYHHMM.
  static std::string DriveTime(const std::string& seconds) {
    time_t t = (time_t)atoll(seconds.c_str());
    struct tm tm;
    // The seconds already count the drive's own clock, so no zone may be applied; 0 gives
    // "0101700000".
    gmtime_r(&t, &tm);
    char b[16];
    strftime(b, sizeof b, "%d%m%y%H%M", &tm);
    return b;
  }
  // The values of a money tag (little-endian kopecks), in order.
  static std::vector<long> Kopecks(const std::multimap<unsigned, std::string>& tags, unsigned tag) {
    return fnsim_test::doc_numbers(tags, tag);
  }
  static std::string Hex(const std::string& s) {
    std::string h;
    char b[4];
    // The unsigned char matters: a negative char would widen to FFFFFFxx and be cut to "FFF" by
    // the buffer. "+7" gives "2B37".
    for (unsigned char c : s) snprintf(b, sizeof b, "%02X", c), h += b;
    return h;
  }
  CountingPay pay;
};

TEST_F(SaleThroughService, CashSaleWithChangeIsBookedWithItsTagsAndTheRecordMatchesTheDrive) {
  ReceiptRecord& r = NewReceipt(RECEIPT_KIND_SALE);
  Free(r, "GREEN TEA", "2", "45.50");
  Free(r, "GREEN TEA", "1", "45.50");  // merged: 3 x 45.50
  Free(r, "SUGAR", "1.500", "12.00");
  // The GTIN 04600000000008 passes the check digit test: 4 x 1 + 6 x 3 = 22, and 8 brings it to
  // 30. With a wrong digit the code would be refused.
  Free(r, "SHOES", "1", "1000.00", kMarked);
  ReceiptPosition again;
  ASSERT_EQ(Seller_FreePosition(again, "SHOES", "", "1", 1, "1000.00"), 0);
  again.marked = 1;
  EXPECT_EQ(Seller_AcceptMark(r, again, kMarked), MARK_E_USED);
  EXPECT_EQ(Seller_InsertPosition(r, again, 0, nullptr), POS_E_MARK);
  // Index 2 is the shoes, as the two teas share index 0. The flag is put back after the check, or
  // the sale would leave out the 1000.00.
  r.pos[2].deleted = 1;
  EXPECT_EQ(Seller_AcceptMark(r, again, kMarked), 0) << "the code of a deleted position is free";
  r.pos[2].deleted = 0;
  ASSERT_EQ(r.count, 3);
  EXPECT_STREQ(r.pos[0].quantity, "3");
  RECEIPT_SET(r.phone, "+79001234567");
  RECEIPT_SET(r.email, "buyer@example.org");
  r.payKind = 1;
  RECEIPT_SET(r.tendered, "1200.00");
  // Taken before the close, so that the rows read later come from what this receipt printed.
  size_t jobs = Jobs().size();
  long fdBefore = SimValue("fd");
  frtest::RecordingNotifier ui;
  ASSERT_EQ(Seller_CloseReceipt(&ui, r, 0), SELLER_CLOSED);
  // 3 x 45.50 + 1.5 x 12.00 + 1000.00 = 136.50 + 18.00 + 1000.00, and 1200.00 less that leaves
  // 45.50.
  EXPECT_STREQ(r.total, "1154.50");
  EXPECT_STREQ(r.change, "45.50");
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
  // The record's FD, sign and date-time are the drive's.
  long fd = SimValue("fd");
  EXPECT_EQ(fd, fdBefore + 1);
  EXPECT_EQ(r.fnDoc, (uint32_t)fd);
  Doc d = DriveDoc((unsigned)fd);
  EXPECT_EQ(d.type, 3u);
  EXPECT_EQ(std::to_string(r.fiscalSign), d.fp);
  EXPECT_EQ(std::string(r.docTime), DriveTime(d.time));
  auto tags = Tags(d.tlv);
  EXPECT_EQ(tags.count(1059), 3u) << d.tlv;
  EXPECT_EQ(tags.count(1162), 1u);
  char pc[80];
  ASSERT_GT(Mark_ProductCode(kMarked, pc, sizeof pc), 0);
  // The count above is checked without stopping the test, so this guard keeps find from giving an
  // end iterator to read.
  if (tags.count(1162)) {
    // The product code is itself hex text. The document's hex equals it when the tag holds the raw
    // bytes, and equals its Hex form when the tag holds the characters; both are accepted.
    EXPECT_TRUE(tags.find(1162)->second == pc || tags.find(1162)->second == Hex(pc)) << tags.find(1162)->second;
  }
  ASSERT_EQ(tags.count(1008), 1u) << "only the phone with sendboth1008 0";
  EXPECT_EQ(tags.find(1008)->second, Hex("+79001234567"));
  ASSERT_EQ(tags.count(1187), 1u);
  EXPECT_EQ(tags.find(1187)->second, Hex("SHOP 1 MOSCOW"));
  // 1020: the total in kopecks (little-endian)
  ASSERT_EQ(tags.count(1020), 1u);
  std::string text = TextOf(RowsAfter(jobs));
  EXPECT_NE(text.find("GREEN TEA"), std::string::npos) << text;
  EXPECT_NE(text.find("SHOES"), std::string::npos) << text;
  EXPECT_EQ(pay.reversals, 0);
}

TEST_F(SaleThroughService, ReturnAndBothContactsAndADiscountAsTyped) {
  Seller_Settings()->sendboth1008 = 1;
  ReceiptRecord& r = NewReceipt(RECEIPT_KIND_SALE);
  Free(r, "MILK", "3", "10.00");
  Free(r, "BREAD", "1", "25.00");
  r.pos[0].discountKind = 1;
  RECEIPT_SET(r.pos[0].discountAmount, "1.00");
  RECEIPT_SET(r.phone, "+79001234567");
  RECEIPT_SET(r.email, "a@b.ru");
  r.payKind = 1;
  RECEIPT_SET(r.tendered, "100.00");
  ASSERT_EQ(Seller_CloseReceipt(nullptr, r, 0), SELLER_CLOSED);
  // 30.00 - 1.00 + 25.00 = 54.00, which leaves 46.00 of the 100.00.
  EXPECT_STREQ(r.change, "46.00");
  EXPECT_STREQ(r.total, "54.00");
  auto tags = Tags(DriveDoc(r.fnDoc).tlv);
  EXPECT_EQ(tags.count(1008), 2u);
  EXPECT_EQ(tags.count(1059), 3u) << "one unit split off for the exact discount";
  // The drive's item sums and total are the record's.
  EXPECT_EQ(Kopecks(tags, 1020), std::vector<long>{5400});
  std::vector<long> mine;
  // Rounded, not truncated: a sum such as 19.34 has no exact binary form, and times 100 it may
  // fall just below the whole kopeck.
  for (unsigned i = 0; i < r.count; ++i) mine.push_back(std::lround(atof(r.pos[i].sum) * 100));
  std::vector<long> drive = Kopecks(tags, 1043);
  // Both lists are sorted, so the test does not depend on where the split-off unit stands.
  std::sort(mine.begin(), mine.end());
  std::sort(drive.begin(), drive.end());
  EXPECT_EQ(drive, mine);
  // 100 kopecks over 3 units do not divide evenly: two units take 33 (2 x 967 = 1934) and the one
  // split off takes 34 (966). Fixed numbers also catch an error the record and the drive would
  // share.
  EXPECT_EQ(drive, (std::vector<long>{966, 1934, 2500}));

  // This clears the sale that r refers to, so its checks had to come first.
  ReceiptRecord& back = NewReceipt(RECEIPT_KIND_RETURN);
  Free(back, "BREAD", "1", "25.00");
  back.payKind = 1;
  RECEIPT_SET(back.tendered, "25.00");
  frtest::RecordingNotifier ui;
  ASSERT_EQ(Seller_CloseReceipt(&ui, back, 0), SELLER_CLOSED) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
  Doc d = DriveDoc(back.fnDoc);
  // Type 3 is what the sale gave as well, so this does not tell a return from a sale.
  EXPECT_EQ(d.type, 3u);
  EXPECT_EQ(std::to_string(back.fiscalSign), d.fp);
  EXPECT_EQ(std::string(back.docTime), DriveTime(d.time));
  EXPECT_STREQ(back.change, "0.00");
}

TEST_F(SaleThroughService, CardPaymentWhoseCloseFailsIsReversedOnceAndTheNextReceiptWorks) {
  ReceiptRecord& r = NewReceipt(RECEIPT_KIND_SALE);
  Free(r, "COFFEE", "1", "150.00");
  r.payKind = 2;
  RECEIPT_SET(r.tendered, "150.00");
  RECEIPT_SET(r.cardData, "4276********1234");
  ASSERT_EQ(Seller_PaymentTaken(nullptr, r), 0);
  // The number is a forecast, the drive's last plus one; the recovery needs it to tell whether the
  // drive booked this receipt.
  EXPECT_EQ(r.fnDoc, (uint32_t)SimValue("fd") + 1);
  EXPECT_TRUE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
  Ctl("fault error cmd=0x16 code=0x16");
  long fd = SimValue("fd");
  EXPECT_EQ(Seller_CloseReceipt(nullptr, r, 1), SELLER_FAILED);
  // An unchanged last number shows that the drive booked nothing, which is what makes the reversal
  // right.
  EXPECT_EQ(SimValue("fd"), fd);
  EXPECT_EQ(pay.reversals, 1);
  EXPECT_EQ(pay.last, "150.00");
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
  EXPECT_EQ(Seller_RecoverPendingCard(nullptr), 1) << "nothing left for the start";
  EXPECT_EQ(pay.reversals, 1);
  Seller_CancelReceipt(nullptr);
  // The fault is not cleared by the test, so this receipt can close only if it struck once.
  ReceiptRecord& n = NewReceipt(RECEIPT_KIND_SALE);
  Free(n, "COFFEE", "1", "150.00");
  n.payKind = 1;
  RECEIPT_SET(n.tendered, "150.00");
  EXPECT_EQ(Seller_CloseReceipt(nullptr, n, 0), SELLER_CLOSED);
  EXPECT_EQ(n.fnDoc, (uint32_t)SimValue("fd"));
}

TEST_F(SaleThroughService, AFailedReversalStaysForTheNextStart) {
  ReceiptRecord& r = NewReceipt(RECEIPT_KIND_SALE);
  Free(r, "COFFEE", "1", "150.00");
  r.payKind = 2;
  RECEIPT_SET(r.tendered, "150.00");
  ASSERT_EQ(Seller_PaymentTaken(nullptr, r), 0);
  pay.fail = true;
  Ctl("fault error cmd=0x16 code=0x16");
  EXPECT_EQ(Seller_CloseReceipt(nullptr, r, 1), SELLER_FAILED);
  EXPECT_EQ(pay.reversals, 1);
  // The file must outlive the failed reversal: it is the sole record of money still owed to the
  // buyer.
  EXPECT_TRUE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
  Seller_CancelReceipt(nullptr);
  pay.fail = false;
  EXPECT_EQ(Seller_RecoverPendingCard(nullptr), 0);
  // The failed attempt and the repeated one.
  EXPECT_EQ(pay.reversals, 2);
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
}

// The app side runs the sequence in a child and is killed (SIGKILL): before
// any command (the card money taken), and while the drive books the close.
TEST_F(SaleThroughService, KilledAppSideIsSettledAtStartNeverLostNorBookedTwice) {
  // The loop value is also the number of documents the killed child leaves on the drive. From a
  // last number of 10, the first pass ends at 11 (the next receipt alone) and the second at 13.
  for (int booked = 0; booked <= 1; ++booked) {
    SCOPED_TRACE(booked ? "killed in the close" : "killed after the money");
    pay.reversals = 0;
    long fd = SimValue("fd");
    // The delay holds back the answer after the number has risen, leaving up to 3 seconds to kill
    // the child while it still waits.
    if (booked) Ctl("fault delay cmd=0x16 ms=3000");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit alone, so it never runs the parent's teardown or exit handlers.
    // Its exit codes name the step reached, and the parent's WIFSIGNALED check fails on any of
    // them.
    if (child == 0) {
      ReceiptRecord* r = Seller_NewReceipt("", "", 0, "IVANOV", "");
      ReceiptPosition p;
      Seller_FreePosition(p, "TEA", "", "1", 1, "99.00");
      p.taxNumber = 2;
      p.taxGiven = 1;
      Seller_InsertPosition(*r, p, 0, nullptr);
      r->payKind = 2;
      RECEIPT_SET(r->tendered, "99.00");
      if (Seller_PaymentTaken(nullptr, *r) != 0) _exit(3);
      if (!booked) {
        pause();
        _exit(4);
      }
      Seller_CloseReceipt(nullptr, *r, 1);
      _exit(5);
    }
    // The file is written atomically, so once it exists it is complete and the child may be
    // killed.
    ASSERT_TRUE(kkt::test::wait_until([&] { return root.exists("/home/user0/cortalyfn/data/tmp.cheque"); }, 10000, 5));
    if (booked) {
      ASSERT_TRUE(kkt::test::wait_until([&] { return SimValue("fd") == fd + 1; }, 10000, 5));
    }
    kill(child, SIGKILL);
    int st = 0;
    // The child is reaped before the recovery starts, so two app sides never work on the same
    // file.
    waitpid(child, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    // The next start.
    FR_ResetState();
    EXPECT_EQ(Seller_RecoverPendingCard(nullptr), 0);
    EXPECT_EQ(pay.reversals, booked ? 0 : 1);
    EXPECT_EQ(SimValue("fd"), fd + booked);
    EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
    // The file is gone by now, so a second start finds nothing to do and cannot give the money
    // back again.
    EXPECT_EQ(Seller_RecoverPendingCard(nullptr), 1);
    EXPECT_EQ(pay.reversals, booked ? 0 : 1) << "reversed once";
    // The next receipt works.
    ASSERT_TRUE(kkt::test::wait_until([&] { return (FR_GetDynStatus(), true); }, 100, 10));
    Seller_CancelReceipt(nullptr);
    ReceiptRecord& n = NewReceipt(RECEIPT_KIND_SALE);
    Free(n, "TEA", "1", "99.00");
    n.payKind = 1;
    RECEIPT_SET(n.tendered, "99.00");
    EXPECT_EQ(Seller_CloseReceipt(nullptr, n, 0), SELLER_CLOSED);
    EXPECT_EQ(SimValue("fd"), fd + booked + 1);
  }
}

// A power cut in the close: the server (SIGKILL, its queue gone) and the
// app side (SIGKILL) die while the drive books the receipt, or the drive
// dies before it books it.  After the restart the receipt is booked once or
// not at all, and the card money goes back only for the one not booked.
TEST_F(SaleThroughService, PowerCutInTheCloseIsSettledAtTheNextStart) {
  struct {
    const char* fault;
    bool driveDies;
    int booked;
  } cuts[] = {{"delay cmd=0x16 ms=4000", false, 1}, {"powercut cmd=0x16 when=before", true, 0}};
  for (auto& cut : cuts) {
    SCOPED_TRACE(cut.fault);
    pay.reversals = 0;
    long fd = SimValue("fd");
    // Cleared so that a command 16 found later belongs to this close and not to an earlier
    // receipt.
    Ctl("history clear");
    ASSERT_EQ(Ctl(std::string("fault ") + cut.fault).substr(0, 2), "ok");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReceiptRecord* r = Seller_NewReceipt("", "", 0, "IVANOV", "");
      ReceiptPosition p;
      Seller_FreePosition(p, "TEA", "", "1", 1, "77.00");
      p.taxNumber = 2;
      p.taxGiven = 1;
      Seller_InsertPosition(*r, p, 0, nullptr);
      r->payKind = 2;
      RECEIPT_SET(r->tendered, "77.00");
      if (Seller_PaymentTaken(nullptr, *r) != 0) _exit(3);
      Seller_CloseReceipt(nullptr, *r, 1);
      _exit(5);
    }
    if (cut.driveDies) {
      // The shift takes the exit code out of the wait status.
      ASSERT_EQ(sim->wait_exit(20000) >> 8, 75);
    } else {
      // The spaces around the history let 16 match as a whole word at either end, and not inside a
      // longer number.
      ASSERT_TRUE(kkt::test::wait_until([&] { return (" " + Ctl("history") + " ").find(" 16 ") != std::string::npos; }, 20000));
    }
    PowerCut();
    kill(child, SIGKILL);
    int st = 0;
    waitpid(child, &st, 0);
    // Without the file the recovery would answer 1 and the checks below would prove nothing about
    // the cut.
    ASSERT_TRUE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
    if (cut.driveDies) {
      RestartSim();
      ASSERT_FALSE(HasFatalFailure());
    } else {
      Ctl("clear");
    }
    // The order follows the dependencies: drive, then server, then client, as the recovery has to
    // ask the drive through both.
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    ConnectClient();
    FR_ResetState();
    EXPECT_EQ(Seller_RecoverPendingCard(nullptr), 0);
    // Money goes back exactly when the drive has no document: 0 for the booked close, 1 for the
    // drive that died before booking.
    EXPECT_EQ(pay.reversals, 1 - cut.booked);
    EXPECT_EQ(SimValue("fd"), fd + cut.booked);
    EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
    Seller_CancelReceipt(nullptr);
    ReceiptRecord& n = NewReceipt(RECEIPT_KIND_SALE);
    Free(n, "TEA", "1", "77.00");
    n.payKind = 1;
    RECEIPT_SET(n.tendered, "77.00");
    frtest::RecordingNotifier ui;
    EXPECT_EQ(Seller_CloseReceipt(&ui, n, 0), SELLER_CLOSED) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    EXPECT_EQ(SimValue("fd"), fd + cut.booked + 1) << "booked once";
  }
}

// Percent discounts as the core computes them: the local total is the
// service's (else the receipt fails before the tender).
TEST_F(SaleThroughService, PercentDiscountsMatchTheCore) {
  ReceiptRecord& r = NewReceipt(RECEIPT_KIND_SALE);
  Free(r, "GUM", "1", "0.45");
  Free(r, "CAKE", "3", "19.99");
  Free(r, "JUICE", "2", "33.33");
  Discount_PercentAll(r, 1);
  // Set after the percentage for all, which would otherwise overwrite it with 1.00.
  RECEIPT_SET(r.pos[1].discountPercent, "10.00");
  r.payKind = 1;
  RECEIPT_SET(r.tendered, "200.00");
  frtest::RecordingNotifier ui;
  ASSERT_EQ(Seller_CloseReceipt(&ui, r, 0), SELLER_CLOSED) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
  // 0.45 - 0.00, 59.97 - 6.00, 66.66 - 0.66
  EXPECT_STREQ(r.total, "120.42");
  EXPECT_EQ(Kopecks(Tags(DriveDoc(r.fnDoc).tlv), 1020), std::vector<long>{12042});
}

// A close whose answer does not come in time: settled from the drive, never
// reversed when booked.
TEST_F(SaleThroughService, CloseOfUnknownOutcomeIsSettledFromTheDrive) {
  ReceiptRecord& r = NewReceipt(RECEIPT_KIND_SALE);
  Free(r, "COFFEE", "1", "150.00");
  r.payKind = 2;
  RECEIPT_SET(r.tendered, "150.00");
  ASSERT_EQ(Seller_PaymentTaken(nullptr, r), 0);
  Ctl("fault delay cmd=0x16 ms=3000");
  // Shorter than the drive's 3000 ms delay, so the wait for the close runs out before the answer
  // comes.
  FR_SetPrintWaitBound(500);
  frtest::RecordingNotifier ui;
  ui.answers = {FR_NO};  // stop waiting at once
  long fd = SimValue("fd");
  // A non-fatal check on purpose of order: a fatal one would return here and leave the 500 ms
  // bound set for later tests.
  EXPECT_EQ(Seller_CloseReceipt(&ui, r, 1), SELLER_CLOSED);
  FR_SetPrintWaitBound(120000);
  EXPECT_EQ(SimValue("fd"), fd + 1);
  EXPECT_EQ(pay.reversals, 0);
  EXPECT_EQ(r.fnDoc, (uint32_t)(fd + 1));
  EXPECT_EQ(std::to_string(r.fiscalSign), DriveDoc(r.fnDoc).fp);
  EXPECT_FALSE(root.exists("/home/user0/cortalyfn/data/tmp.cheque"));
}

}  // namespace
