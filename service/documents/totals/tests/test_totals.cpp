// Counters and totals on a healthy image: the checks as tables of cases, the
// booking of a receipt, the counting of documents and the shift reset.
#include <gtest/gtest.h>

#include <string.h>

#include "core_fixture.h"
#include "docs_totals.h"
#include "fn_link.h"
#include "frame_reader.h"
#include "numbers.h"

using namespace core;
using namespace fn;

namespace {

class Totals : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    memset(PaySum, 0, sizeof PaySum);
    SetCmdError(0, 0);
    IncDocCounter = 1;
    FirstCopy = 1;
    IsWrite = 0;
  }
  uint8_t Err() const { return CMOS[cmos::kCmdError]; }
  uint8_t Sub() const { return CMOS[cmos::kCmdSubError]; }
};

TEST_F(Totals, CountersWrapAtFiftyThousand) {
  struct Case {
    uint16_t before, after;
  } cases[] = {{0, 1}, {1, 2}, {49998, 49999}, {49999, 0}, {65535, 15536}};
  for (auto c : cases) {
    CmosSetW(cmos::kShiftDocCount, c.before);
    EXPECT_EQ(IncrementCounter(cmos::kShiftDocCount), c.after) << c.before;
    EXPECT_EQ(CmosW(cmos::kShiftDocCount), c.after);
  }
}

TEST_F(Totals, DocumentNumberWrapIsCountedOnceByEitherWay) {
  // CountDocument at the largest number: 0, the wrap byte grows, once.
  CmosSetW(cmos::kLastDocNumber, 49999);
  CMOS[cmos::kDocNumberWraps] = 4;
  CMOS[cmos::kDocKind] = 0;
  CountDocument();
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), 0);
  EXPECT_EQ(CMOS[cmos::kDocNumberWraps], 5);
  EXPECT_EQ(CmosW(cmos::kShiftDocCount), 1);
  EXPECT_EQ(CmosW(KindCountReg(0)), 1);
  CountDocument();  // already counted
  EXPECT_EQ(CmosW(cmos::kLastDocNumber), 0);
  EXPECT_EQ(CmosW(cmos::kShiftDocCount), 1);

  // The document head: the printed number, the saved number, the wrap.
  CmosSetW(cmos::kLastDocNumber, 49999);
  CMOS[cmos::kDocKind] = 0;
  IncDocCounter = 1;
  EXPECT_EQ(CountDocumentHead(), 0);
  EXPECT_EQ(CmosW(cmos::kDocNumber), 49999);
  EXPECT_EQ(CMOS[cmos::kDocNumberWraps], 6);
  EXPECT_EQ(IncDocCounter, 0);
  EXPECT_EQ(CountDocumentHead(), 0);  // a second copy prints the same number
  EXPECT_EQ(CmosW(cmos::kShiftDocCount), 2);
  EXPECT_EQ(CmosW(KindCountReg(0)), 2);
}

// The wrap byte lies outside the register copies and goes with the document
// number: a command's roll-back keeps the counters, and so the wrap; a start
// that takes the number back from the backup copy takes the wrap back too.
TEST_F(Totals, WrapByteFollowsTheDocumentNumber) {
  struct Case {
    const char* what;
    uint16_t number;
    bool at_start;      // the image saved in the middle of the command, then a start
    uint16_t kept;      // the number after the roll-back
    uint8_t wraps;      // the wrap byte after it
    uint8_t next;       // the wrap byte once the next document is counted
  } cases[] = {
      {"command rolled back at the wrap", 49999, false, 0, 5, 5},
      {"command rolled back before the wrap", 49998, false, 49999, 4, 5},
      {"start after a cut at the wrap", 49999, true, 49999, 4, 5},
      {"start after a cut before the wrap", 100, true, 100, 4, 4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    CmosSetW(cmos::kLastDocNumber, c.number);
    CMOS[cmos::kDocNumberWraps] = 4;
    ASSERT_TRUE(CommitWorkCopy(true));
    CMOS[cmos::kDocKind] = 0;
    CountDocument();
    if (c.at_start) {
      CMOS[cmos::kCmdPhase] = 2;
      ASSERT_TRUE(WriteCmosFile());  // inside a command the live copy's sum is not brought up to date
      memset(CMOS, 0, sizeof CMOS);
      ASSERT_TRUE(CmosStartup());
      ASSERT_EQ(CmosLastStart, kCmosLiveRepaired);
    } else {
      EXPECT_TRUE(CommitWorkCopy(false));
    }
    EXPECT_EQ(CmosW(cmos::kLastDocNumber), c.kept);
    EXPECT_EQ(CMOS[cmos::kDocNumberWraps], c.wraps);
    // The next document: one wrap in all once the number has passed 49999.
    CMOS[cmos::kCmdPhase] = 0;
    CMOS[cmos::kDocCounted] = 0;
    CountDocument();
    ASSERT_TRUE(CommitWorkCopy(true));
    EXPECT_EQ(CMOS[cmos::kDocNumberWraps], c.next);
  }
}

TEST_F(Totals, PaymentChecks) {
  struct Case {
    unsigned type;
    int64_t amount;
    bool programmed;
    uint8_t op, mask;
    uint8_t err, sub;
  } cases[] = {
      {16, 100, true, 0, 7, 32, 0},                    // type above 15, tested first
      {15, 0, false, 0, 7, 0, 0},                      // zero amount: not checked
      {15, 100, false, 0, 7, 32, 0},                   // not programmed
      {1, 100, true, 1, 6, 32, 1},                     // return not in the mask
      {1, 100, true, 3, 1, 32, 1},                     // (3 & 1) != 3
      {1, 100, true, 2, 2, 0, 0},
      {0, (int64_t)kLimitAmount, true, 0, 7, 0, 0},    // 1,099,511,562,240
      {0, (int64_t)kLimitAmount + 1, true, 0, 7, 16, 12},
      {0, -1, true, 0, 7, 16, 12},
  };
  for (auto c : cases) {
    SetUp();
    if (c.type < 16) {
      PaySum[c.type] = c.amount;
      CMOS[PaymentSetting(c.type)] = c.programmed ? 'X' : 0;
      CMOS[PaymentSetting(c.type) + 33] = c.mask;
    }
    CMOS[cmos::kDocOperation] = c.op;
    bool ok = CheckPayment(c.type, true);
    EXPECT_EQ(ok, c.err == 0) << c.type << " " << c.amount;
    EXPECT_EQ(Err(), c.err) << c.type << " " << c.amount;
    EXPECT_EQ(Sub(), c.sub) << c.type << " " << c.amount;
    if (c.type < 16) {
      EXPECT_EQ(CmosMoney(DocPaidReg(c.type)), ok ? c.amount : 0);
    }
  }
  // Without add nothing is booked.
  SetUp();
  PaySum[0] = 500;
  EXPECT_TRUE(CheckPayment(0, false));
  EXPECT_EQ(CmosMoney(DocPaidReg(0)), 0);
}

TEST_F(Totals, ReceiptTotalChecks) {
  struct Case {
    int64_t total, cash, drawer;
    uint8_t op, err, sub;
  } cases[] = {
      {-1, 0, 0, 0, 17, 0},
      {0, 0, 0, 0, 0, 0},
      {(int64_t)kLimitAmount, 0, 0, 0, 0, 0},
      {(int64_t)kLimitAmount + 1, 0, 0, 0, 16, 0},
      {1000, 1000, 999, 1, 18, 1},   // a return paid in cash the drawer cannot cover
      {1000, 1000, 999, 2, 18, 2},
      {1000, 1000, 1000, 1, 0, 0},
      {1000, 1000, 0, 0, 0, 0},      // income brings cash in
      {1000, 1000, 0, 3, 0, 0},
  };
  for (auto c : cases) {
    SetUp();
    CmosSetMoney(cmos::kDocTotal, c.total);
    CmosSetMoney(DocPaidReg(0), c.cash);
    CmosSetMoney(cmos::kCashInDrawer, c.drawer);
    CMOS[cmos::kDocOperation] = c.op;
    EXPECT_EQ(CheckReceiptTotal(), c.err == 0) << c.total;
    EXPECT_EQ(Err(), c.err) << c.total << " op " << (int)c.op;
    EXPECT_EQ(Sub(), c.sub) << c.total;
  }
}

// A receipt of 150.00: departments 2 and 5, two taxes, cash and card.
void FillReceipt(uint8_t op) {
  CMOS[cmos::kDocOperation] = op;
  CMOS[cmos::kDocOperator] = 3;
  CmosSetMoney(cmos::kDocTotal, 15000);
  CmosSetMoney(DocPaidReg(0), 10000);
  CmosSetMoney(DocPaidReg(1), 5000);
  CmosSetMoney(DocDepAmountReg(2), 12000);
  CmosSetMoney(DocDepQuantityReg(2), 20000);
  CmosSetMoney(DocDepAmountReg(64), 3000);
  CmosSetMoney(DocDepQuantityReg(64), 5000);
  CmosSetMoney(DocTaxReg(3), 2000);
  CmosSetMoney(DocTaxReg(0), 3000);
  CmosSetMoney(cmos::kDocMarkups, 100);
  CmosSetMoney(cmos::kDocDiscounts, 250);
}

TEST_F(Totals, BookingAReceiptMovesEveryRegisterOnce) {
  CmosSetMoney(cmos::kCashInDrawer, 100000);
  FillReceipt(0);
  ASSERT_TRUE(BookReceiptTotals());
  auto check = [] {
    EXPECT_EQ(CmosMoney(TurnoverReg(0)), 15000);
    EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 110000);
    EXPECT_EQ(CmosMoney(PaymentReg(0, 0)), 10000);
    EXPECT_EQ(CmosMoney(PaymentReg(1, 0)), 5000);
    EXPECT_EQ(CmosMoney(OperatorReg(3, 0)), 15000);
    EXPECT_EQ(CmosMoney(DepAmountReg(2, 0)), 12000);
    EXPECT_EQ(CmosMoney(DepQuantityReg(2, 0)), 20000);
    EXPECT_EQ(CmosMoney(DepAmountReg(64, 0)), 3000);
    EXPECT_EQ(CmosMoney(DepQuantityReg(64, 0)), 5000);
    EXPECT_EQ(CmosMoney(TaxReg(3, 0)), 2000);
    EXPECT_EQ(CmosMoney(TaxReg(0, 0)), 3000);
    EXPECT_EQ(CmosMoney(MarkupReg(0)), 100);
    EXPECT_EQ(CmosMoney(DiscountReg(0)), 250);
    EXPECT_EQ(SumPaymentsByOperation(0), 15000);
  };
  check();
  EXPECT_EQ(CMOS[cmos::kDocBooked], 1);
  ASSERT_TRUE(BookReceiptTotals());  // a second call books nothing
  check();

  // A return of income takes its cash out of the drawer.
  memset(CMOS + cmos::kDoc, 0, cmos::kDocLen);
  FillReceipt(1);
  ASSERT_TRUE(BookReceiptTotals());
  EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 100000);
  EXPECT_EQ(CmosMoney(TurnoverReg(1)), 15000);
  EXPECT_EQ(CmosMoney(PaymentReg(0, 1)), 10000);
}

TEST_F(Totals, CorrectionBooksOnlyItsTurnover) {
  for (uint8_t op = 4; op <= 7; ++op) {
    SetUp();
    CmosSetMoney(cmos::kCashInDrawer, 777);
    FillReceipt(op);
    std::vector<uint8_t> before(CMOS + cmos::kLive, CMOS + cmos::kDoc);
    ASSERT_TRUE(BookReceiptTotals());
    EXPECT_EQ(CmosMoney(TurnoverReg(op)), 15000);
    CmosSetMoney(TurnoverReg(op), 0);
    std::vector<uint8_t> after(CMOS + cmos::kLive, CMOS + cmos::kDoc);
    EXPECT_EQ(before, after) << "op " << (int)op;
  }
}

TEST_F(Totals, BookingLimits) {
  struct Case {
    unsigned reg;
    int64_t start;
    uint8_t sub;
  } cases[] = {
      {TurnoverReg(0), (int64_t)kLimitA - 15000, 0xFF},      // exactly at limit A
      {TurnoverReg(0), (int64_t)kLimitA - 14999, 0},
      {cmos::kCashInDrawer, (int64_t)kLimitA - 9999, 0},
      {PaymentReg(1, 0), (int64_t)kLimitB - 5000, 0xFF},
      {PaymentReg(1, 0), (int64_t)kLimitB - 4999, 1},
      {TaxReg(3, 0), (int64_t)kLimitB - 1999, 1},
      {DiscountReg(0), (int64_t)kLimitB - 249, 1},
  };
  for (auto c : cases) {
    SetUp();
    FillReceipt(0);
    CmosSetMoney(c.reg, c.start);
    bool ok = BookReceiptTotals();
    EXPECT_EQ(ok, c.sub == 0xFF) << c.reg;
    if (!ok) {
      EXPECT_EQ(Err(), 16);
      EXPECT_EQ(Sub(), c.sub);
      EXPECT_EQ(CMOS[cmos::kDocBooked], 0);
    }
  }
}

TEST_F(Totals, ShiftAgeByDaysAndMinutes) {
  uint16_t today = PackDate(15, 6, 2026), yesterday = PackDate(14, 6, 2026);
  struct Case {
    uint16_t start_date, start_min, now_min;
    bool within;
  } cases[] = {
      {yesterday, 600, 600, true},   // 10:00 yesterday, 10:00 now
      {yesterday, 600, 601, false},  // 10:01
      {yesterday, 1439, 0, true},
      {today, 1439, 0, true},        // started later today (a clock set back)
      {PackDate(13, 6, 2026), 1439, 0, false},
      {PackDate(31, 12, 2025), 600, 600, false},
  };
  for (auto c : cases) {
    CmosSetW(cmos::kShiftStartDate, c.start_date);
    CmosSetW(cmos::kShiftStartTime, c.start_min);
    EXPECT_EQ(ShiftWithin24hAt(today, c.now_min), c.within) << c.start_date << " " << c.start_min;
  }
  // Across a month end.
  CmosSetW(cmos::kShiftStartDate, PackDate(31, 5, 2026));
  CmosSetW(cmos::kShiftStartTime, 700);
  EXPECT_TRUE(ShiftWithin24hAt(PackDate(1, 6, 2026), 700));
  EXPECT_FALSE(ShiftWithin24hAt(PackDate(1, 6, 2026), 701));
}

TEST_F(Totals, ShiftAgeCheck) {
  CmosSetW(cmos::kShiftStartDate, 0);  // no shift
  EXPECT_TRUE(CheckShiftAge());
  CmosSetW(cmos::kShiftStartDate, PackDate(1, 1, 2001));  // long ago
  EXPECT_FALSE(CheckShiftAge());
  EXPECT_EQ(Err(), 21);
  EXPECT_EQ(CMOS[cmos::kRefusalCode], 3);
  EXPECT_TRUE(TestStateWord(kStShiftOld));
  // The flag stays until the shift closes, whatever the start.
  SetCmdError(0, 0);
  CmosSetW(cmos::kShiftStartDate, PackDate(1, 1, 2090));
  EXPECT_FALSE(CheckShiftAge());
  EXPECT_EQ(Err(), 21);
  ClearShiftTotals();
  EXPECT_FALSE(TestStateWord(kStShiftOld));
}

TEST_F(Totals, OperationTypes) {
  struct Case {
    uint8_t op, ffd, err;
  } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3, 2, 0}, {4, 2, 0}, {5, 2, 11}, {6, 2, 0},
               {7, 2, 11}, {5, 3, 0}, {7, 3, 0}, {8, 3, 12}, {255, 3, 12}};
  for (auto c : cases) {
    SetUp();
    CMOS[cmos::kDocOperation] = c.op;
    FlashHeader[21] = c.ffd;
    EXPECT_EQ(CheckOperationType(), c.err == 0) << (int)c.op;
    EXPECT_EQ(Err(), c.err) << (int)c.op;
    if (c.err) {
      EXPECT_EQ(Sub(), 1);
    }
  }
}

TEST_F(Totals, DocumentEnd) {
  CmosSetW(cmos::kDocDate, 0x1234);
  CmosSetW(cmos::kDocTime, 777);
  // Completed receipt of each operation type.
  for (uint8_t op = 0; op < 8; ++op) {
    CMOS[cmos::kDocOperation] = op;
    CMOS[cmos::kDocEnded] = 0;  // a new receipt's document area
    SetStateWord(5);
    EndDocumentCounters(true);
    EXPECT_EQ(CmosW(ReceiptCountReg(op)), 1);
    EXPECT_EQ(CMOS[cmos::kStateWord] & 15, 0);
    // the same receipt ended again (a start that settles a close it had
    // ended) is not counted twice
    EndDocumentCounters(true);
    EXPECT_EQ(CmosW(ReceiptCountReg(op)), 1);
  }
  EXPECT_EQ(CmosW(cmos::kLastDocDate), 0x1234);
  EXPECT_EQ(CmosW(cmos::kLastDocTime), 777);
  // A cash-in document (operation 8) has no receipt counter and no stamp is hit.
  CMOS[cmos::kDocOperation] = 8;
  EndDocumentCounters(true);
  EXPECT_EQ(CmosW(cmos::kLastDocDate), 0x1234);
  // Cancelled: counted only when the head had counted the document.
  CMOS[cmos::kDocKind] = 0;
  IncDocCounter = 1;
  EndDocumentCounters(false);
  EXPECT_EQ(CmosW(CancelledCountReg(0)), 0);
  IncDocCounter = 0;
  EndDocumentCounters(false);
  EXPECT_EQ(CmosW(CancelledCountReg(0)), 1);
}

TEST_F(Totals, ShiftCloseClearsTheShiftAndKeepsTheRest) {
  memset(CMOS + cmos::kLive, 0x11, cmos::kDoc + cmos::kDocLen - cmos::kLive);
  CmosSetW(cmos::kDocTime, 555);
  SetStateWord(kStShiftOpen);
  CMOS[cmos::kMonitorMode] = 0;
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) & ~1));
  ClearShiftTotals();
  struct Range {
    unsigned off, len;
    bool cleared;
  } ranges[] = {
      {17096, 22, true},  {17118, 10, false}, {17128, 2, false}, {17132, 16, true},
      {17148, 4, false},  {17152, 2, false},  {17156, 4096, true}, {21380, 1024, true},
      {22404, 16, true},  {22420, 8, false},  {22436, 64, true},  {22500, 64, false},
      {22564, 4096, true}, {26660, 1920, true}, {28580, 512, true}, {29092, 128, true},
      {29220, 1344, true},
  };
  for (auto r : ranges)
    for (unsigned i = 0; i < r.len; ++i)
      ASSERT_EQ(CMOS[r.off + i], r.cleared ? 0 : 0x11) << r.off << "+" << i;
  EXPECT_EQ(CmosW(cmos::kShiftStartTime), 555);  // the closing document's minutes
  EXPECT_FALSE(TestStateWord(kStShiftOpen));
  // With param2 bit 1 the drawer is emptied too.
  memset(CMOS + cmos::kCashInDrawer, 0x11, 8);
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 1));
  ClearShiftTotals();
  EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 0);
}

TEST_F(Totals, BeginDocumentChecks) {
  FlashState = 0x14;  // not fiscalized, room for Z reports
  CMOS[cmos::kCmdCode] = 0x10;
  CmosSetW(cmos::kShiftStartDate, 0);
  // Paper near its end with param2 bit 0x8000: every printed document refused.
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x8000));
  PrinterStatus[3] = (uint8_t)(PrinterStatus[3] | 0x08);
  EXPECT_FALSE(BeginDocument(0));
  EXPECT_EQ(Err(), 25);
  SetCmdError(0, 0);
  EXPECT_FALSE(BeginDocument(10));
  EXPECT_EQ(Err(), 25);
  // Printing suppressed: the test is skipped.
  SetCmdError(0, 0);
  IsWrite = 1;
  CMOS[cmos::kDocNoPrint] = 1;
  CmosSetMoney(cmos::kDocTotal, 999);
  ASSERT_TRUE(BeginDocument(0)) << (int)Err();
  EXPECT_EQ(CmosMoney(cmos::kDocTotal), 0);  // the area cleared
  EXPECT_EQ(CMOS[cmos::kDocNoPrint], 1);     // but not the no-print byte
  EXPECT_NE(CmosW(cmos::kShiftStartDate), 0);  // the shift opened by the receipt
  EXPECT_TRUE(TestStateWord(kStShiftOpen));
  EXPECT_EQ(IncDocCounter, 1);
  PrinterStatus[3] = 0x12;

  // A document already open.
  SetCmdError(0, 0);
  SetStateWord(2);
  EXPECT_FALSE(BeginDocument(0));
  EXPECT_EQ(Err(), 13);
  EXPECT_EQ(Sub(), 1);
  SetStateWord(0);

  // Fiscalized core, drive not in fiscal mode: only the listed commands.
  struct Case {
    uint8_t code, fatal;
    bool ok;
  } cases[] = {{0x10, 0, false}, {0x01, 0, true}, {0x8D, 0x40, true}, {0x05, 0, true}, {0x05, 0x40, false}};
  for (auto c : cases) {
    SetCmdError(0, 0);
    FlashState = 0x10;
    FMState[4] = 0x01;
    CMOS[cmos::kCmdCode] = c.code;
    CMOS[cmos::kFatalFlags] = c.fatal;
    EXPECT_EQ(BeginDocument(10), c.ok) << (int)c.code;
    if (!c.ok) {
      EXPECT_EQ(Err(), 112);
    }
    SetStateWord(0);
  }
  CMOS[cmos::kFatalFlags] = 0;
}

TEST_F(Totals, AutoOpenShiftRefusals) {
  CmosSetW(cmos::kShiftStartDate, 0);
  FlashState = 0x10;  // fiscalized
  FMState[4] = 0x01;  // not in fiscal mode
  EXPECT_FALSE(AutoOpenShift());
  EXPECT_EQ(Err(), 112);
  EXPECT_EQ(Sub(), 0x01);
  SetCmdError(0, 0);
  FlashState = 0x04;  // not fiscalized, no room for Z records
  EXPECT_FALSE(AutoOpenShift());
  EXPECT_EQ(Err(), 51);
  EXPECT_EQ(CmosW(cmos::kShiftStartDate), 0);
  SetCmdError(0, 0);
  FlashState = 0x14;
  CMOS[cmos::kFatalBits] = 0x20;
  EXPECT_FALSE(AutoOpenShift());
  EXPECT_EQ(Err(), 112);
  CMOS[cmos::kFatalBits] = 0;
  FMState[4] = 0;
}

}  // namespace
