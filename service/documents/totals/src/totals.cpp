// Counters and totals of the fiscal documents: checks, booking, counting,
// the start and end of a document and the shift reset.
#include "docs_totals.h"

#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "fn_link.h"
#include "frame_reader.h"
#include "hostline.h"
#include "numbers.h"
#include "storage.h"

using core::CMOS, core::CheckDocState, core::CheckZReportRoom, core::ClearStateWord, core::CmosMoney,
    core::CmosSetMoney, core::CmosSetW, core::CmosW, core::DateToDays, core::Document, core::FMState,
    core::FirstCopy, core::FlashHeader, core::FlashState, core::IncDocCounter, core::IsWrite, core::MoneyAdd,
    core::PaySum, core::PrintModeOn, core::PrinterStatus, core::ReadClock, core::Seam, core::SetCmdError,
    core::SetStateWord, core::TestStateWord, core::WaitCoverClose, core::WasSubTotal, core::kStShiftOld,
    core::kStShiftOpen, core::seams;
using namespace fn;

namespace {

// Kinds with a counter of their own (17098 + 2 * kind, below the document number).
constexpr unsigned kKindCounters = (cmos::kLastDocNumber - cmos::kDocKindCounts) / 2;

// v within the limit, v read unsigned (a negative value is beyond every limit).
bool WithinLimit(int64_t v, uint64_t limit) { return (uint64_t)v <= limit; }

// Adds to a 64-bit register; false (error pair set) when the result passes the limit.
bool AddLimited(unsigned reg, int64_t amount, uint64_t limit, uint8_t sub) {
  int64_t v = CmosMoney(reg);
  MoneyAdd(&v, amount);
  // The sum is stored before it is tested, so a refusal leaves the register already changed and
  // relies on the caller's roll-back. A sum below zero is refused too, since the limit reads it
  // unsigned.
  CmosSetMoney(reg, v);
  if (WithinLimit(v, limit)) return true;
  SetCmdError(KX_E_AMOUNT_TOO_BIG, sub);
  return false;
}

// Adds with no limit test and so cannot fail. It serves the paid-by-type, operator and department
// registers, while the others booked at receipt close go through AddLimited.
void AddReg(unsigned reg, int64_t amount) {
  int64_t v = CmosMoney(reg);
  MoneyAdd(&v, amount);
  CmosSetMoney(reg, v);
}

// Bit 0x02 must be set and bit 0x04 clear: 0x03 passes, 0x06 and 0x01 do not.
bool FiscalModeOpen() { return (FMState[4] & 0x06) == 0x02; }
// The flag is inverted, a clear bit meaning fiscalized: FlashState 0x10 is fiscalized, 0x14 is
// not.
bool CoreFiscalized() { return (FlashState & 0x04) == 0; }

// The printer may print: fault 23/0, paper end 24/1, cover open 24/0.
bool PrinterReady() {
  // The first match decides the error, so a printer fault hides a paper end or an open cover
  // reported at the same time.
  if (PrinterStatus[1] & 0x40) {
    SetCmdError(KX_E_PRINTER_FAULT, 0);
    return false;
  }
  if (PrinterStatus[3] & 0x40) {
    SetCmdError(KX_E_PRINTER_NOT_READY, 1);
    return false;
  }
  if (PrinterStatus[1] & 0x04) {
    SetCmdError(KX_E_PRINTER_NOT_READY, 0);
    return false;
  }
  return true;
}

void Now(uint16_t* date, uint16_t* minutes) {
  // The clock gives two bytes per value, low byte first. They pass through uint8_t because a plain
  // char of 0x80 or more may be negative, and its sign bits would spill into the high byte.
  char d[2], t[2];
  ReadClock(d, t);
  *date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  *minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
}

// One more document of the device: the shift's documents and the document
// number, whose wrap to 0 is counted.
void CountOneDocument() {
  IncrementCounter(cmos::kShiftDocCount);
  if (IncrementCounter(cmos::kLastDocNumber) == 0) ++CMOS[cmos::kDocNumberWraps];
}

}  // namespace

bool TestParam2(uint16_t bits) { return (CmosW(cmos::kParam2) & bits) == bits; }
bool TestParam4(uint16_t bits) { return (CmosW(cmos::kParam4) & bits) == bits; }

uint16_t IncrementCounter(unsigned counter) {
  // The sum is taken in unsigned int, so a stored 65535 becomes 65536 % 50000 = 15536 instead of
  // wrapping at 16 bits first.
  uint16_t v = (uint16_t)((CmosW(counter) + 1u) % kCounterModulus);
  CmosSetW(counter, v);
  return v;
}

bool RequireNoDocument() { return CheckDocState(1); }

// Compares day numbers, not packed dates, so 31 May to 1 June is one day. A start today or later
// passes, and a gap of two days or more fails. At one day the minutes decide: started at 600, the
// shift is still within at 600 and too old at 601.
bool ShiftWithin24hAt(uint16_t today, uint16_t now_minutes) {
  uint16_t start = CmosW(cmos::kShiftStartDate);
  int start_days = DateToDays(start), today_days = DateToDays(today);
  if (start_days >= today_days) return true;
  if (start_days + 1 < today_days) return false;
  return CmosW(cmos::kShiftStartTime) >= now_minutes;
}

bool ShiftWithin24h() {
  uint16_t date, minutes;
  Now(&date, &minutes);
  return ShiftWithin24hAt(date, minutes);
}

bool CheckShiftAge() {
  if (CmosW(cmos::kShiftStartDate) == 0) return true;
  // The flag latches: once a shift was found too old, setting the clock back does not lift the
  // refusal. ClearShiftTotals clears it.
  if (!TestStateWord(kStShiftOld) && ShiftWithin24h()) return true;
  CMOS[cmos::kRefusalCode] = 3;
  SetStateWord(kStShiftOld);
  SetCmdError(KX_E_CLOSE_SHIFT, 0);
  return false;
}

bool AutoOpenShift() {
  if (CmosW(cmos::kShiftStartDate) != 0) return true;
  // A core that is not fiscalized may open a shift whatever mode the drive is in; a fiscalized one
  // needs the drive in fiscal mode. The error's second part carries the drive's state byte.
  if ((CMOS[cmos::kFatalBits] & 0x20) || (!FiscalModeOpen() && CoreFiscalized())) {
    SetCmdError(KX_E_UNKNOWN_COMMAND, FMState[4]);
    return false;
  }
  // Room for the closing report is checked before the start date is written, so a refused opening
  // leaves the date at 0 and no shift open.
  if (!CheckZReportRoom(true)) return false;
  uint16_t date, minutes;
  Now(&date, &minutes);
  CmosSetW(cmos::kShiftStartDate, date);
  CmosSetW(cmos::kShiftStartTime, minutes);
  SetStateWord(kStShiftOpen);
  return true;
}

bool CheckOperationType() {
  uint8_t op = CMOS[cmos::kDocOperation];
  if (op > 7) {
    SetCmdError(KX_E_FIELD_RANGE, 1);
    return false;
  }
  // Correction returns need a registration of version 1.1 or later.
  if ((op == 5 || op == 7) && FlashHeader[21] <= 2) {
    SetCmdError(KX_E_OPERATION, 1);
    return false;
  }
  return true;
}

bool CheckPayment(unsigned t, bool add) {
  // The range comes first because t indexes PaySum and the settings table below.
  if (t > 15) {
    SetCmdError(KX_E_PAYMENT_KIND, 0);
    return false;
  }
  int64_t amount = PaySum[t];
  // A zero amount passes even for a type that is not programmed, so a caller may run through types
  // that were not used.
  if (amount == 0) return true;
  unsigned rec = PaymentSetting(t);
  if (CMOS[rec] == 0) {
    SetCmdError(KX_E_PAYMENT_KIND, 0);
    return false;
  }
  uint8_t op = CMOS[cmos::kDocOperation], mask = CMOS[rec + 33];
  // Every bit of the operation number must be in the type's mask. Operation 3 with mask 1 gives 3
  // & 1 = 1 and is refused; operation 0 has no bits and passes with whatever mask.
  if ((op & mask) != op) {
    SetCmdError(KX_E_PAYMENT_KIND, 1);
    return false;
  }
  if (!WithinLimit(amount, kLimitAmount)) {
    SetCmdError(KX_E_AMOUNT_TOO_BIG, 12);
    return false;
  }
  // The amount is added, not stored, so a second call with add for the same payment would count it
  // twice.
  if (add) AddReg(DocPaidReg(t), amount);
  return true;
}

bool CheckReceiptTotal() {
  int64_t total = CmosMoney(cmos::kDocTotal);
  // Tested ahead of the limit, which reads the total unsigned and would report a negative one as
  // too big.
  if (total < 0) {
    SetCmdError(KX_E_NEGATIVE_AMOUNT, 0);
    return false;
  }
  if (!WithinLimit(total, kLimitAmount)) {
    SetCmdError(KX_E_AMOUNT_TOO_BIG, 0);
    return false;
  }
  uint8_t op = CMOS[cmos::kDocOperation];
  // Operations 1 and 2 pay cash out, so the drawer must cover it. Equality is enough: 1000 against
  // 1000 passes, against 999 it is refused.
  if ((op == 1 || op == 2) && CmosMoney(DocPaidReg(0)) > CmosMoney(cmos::kCashInDrawer)) {
    SetCmdError(KX_E_NEGATIVE_CASH, op);
    return false;
  }
  return true;
}

bool BookReceiptTotals() {
  // The mark is set only after the last register has been booked. A failure on the way leaves it 0
  // with some registers already moved, which is why the caller must roll back before booking
  // again.
  if (CMOS[cmos::kDocBooked]) return true;
  unsigned op = CMOS[cmos::kDocOperation];
  if (op > 7) {
    SetCmdError(KX_E_FIELD_RANGE, 1);
    return false;
  }
  if (!AddLimited(TurnoverReg(op), CmosMoney(cmos::kDocTotal), kLimitA, 0)) return false;
  // Corrections, operations 4 to 7, book their turnover alone and leave the drawer, payments,
  // departments and taxes as they were.
  if (op <= 3) {
    int64_t cash = CmosMoney(DocPaidReg(0));
    // Operations 1 and 2 add the cash negated: a return of 10000 takes a drawer of 110000 to
    // 100000. A drawer driven below zero fails the limit.
    if (!AddLimited(cmos::kCashInDrawer, (op == 0 || op == 3) ? cash : -cash, kLimitA, 0)) return false;
    for (unsigned t = 0; t < 16; ++t) {
      int64_t paid = CmosMoney(DocPaidReg(t));
      if (paid != 0 && !AddLimited(PaymentReg(t, op), paid, kLimitB, 1)) return false;
    }
    unsigned oper = CMOS[cmos::kDocOperator];
    // The operator's register is built from the department amounts, not the receipt total: 12000
    // and 3000 make 15000.
    for (unsigned d = 1; d <= 64; ++d) {
      int64_t amount = CmosMoney(DocDepAmountReg(d));
      // An operator number outside the table books into no operator register.
      if (oper < cmos::kOperatorCount) AddReg(OperatorReg(oper, op), amount);
      AddReg(DepQuantityReg(d, op), CmosMoney(DocDepQuantityReg(d)));
      AddReg(DepAmountReg(d, op), amount);
    }
    for (unsigned i = 0; i < 8; ++i)
      if (!AddLimited(TaxReg(i, op), CmosMoney(DocTaxReg(i)), kLimitB, 1)) return false;
    if (!AddLimited(MarkupReg(op), CmosMoney(cmos::kDocMarkups), kLimitB, 1)) return false;
    if (!AddLimited(DiscountReg(op), CmosMoney(cmos::kDocDiscounts), kLimitB, 1)) return false;
  }
  CMOS[cmos::kDocBooked] = 1;
  return true;
}

void CountDocument() {
  if (CMOS[cmos::kDocCounted]) return;
  CountOneDocument();
  unsigned kind = CMOS[cmos::kDocKind];
  // The bound keeps a larger kind from incrementing the document number and what follows it.
  if (kind < kKindCounters) IncrementCounter(KindCountReg(kind));
  CMOS[cmos::kDocCounted] = 1;
}

uint16_t CountDocumentHead() {
  // Already counted, as for a second copy: the number is rebuilt from the one saved before
  // counting, so both copies print the same. A saved 49999 gives 0 again.
  if (!IncDocCounter) return (uint16_t)((CmosW(cmos::kDocNumber) + 1u) % kCounterModulus);
  uint16_t number = CmosW(cmos::kLastDocNumber);
  CmosSetW(cmos::kDocNumber, number);
  CountOneDocument();
  unsigned kind = CMOS[cmos::kDocKind];
  if (kind <= 9 && FirstCopy) IncrementCounter(KindCountReg(kind));
  IncDocCounter = 0;
  return CmosW(cmos::kLastDocNumber);
}

void EndDocumentCounters(bool completed) {
  unsigned kind = CMOS[cmos::kDocKind];
  if (completed) {
    // Once per receipt, whichever path ends it (its close, or the start-up
    // finding the close cut after the drive made it): the mark lives in the
    // document area of the live copy, so it is committed or rolled back
    // with the counter it guards.
    unsigned op = CMOS[cmos::kDocOperation];
    if (op <= 7 && !CMOS[cmos::kDocEnded]) IncrementCounter(ReceiptCountReg(op));
    CMOS[cmos::kDocEnded] = 1;
  } else if (!IncDocCounter && kind <= 9) {
    // IncDocCounter at 0 means the head had counted this document; one cancelled before that is
    // not counted as cancelled.
    IncrementCounter(CancelledCountReg(kind));
  }
  CmosSetW(cmos::kLastDocDate, CmosW(cmos::kDocDate));
  CmosSetW(cmos::kLastDocTime, CmosW(cmos::kDocTime));
  SetStateWord(0);
}

bool ClearShiftTotals() {
  ClearStateWord(kStShiftOpen);
  CmosSetW(cmos::kShiftStartTime, CmosW(cmos::kDocTime));
  // The lengths follow the register layout, eight operations of 8 bytes each: 64 departments take
  // 4096 bytes, 16 payment types 1024, 8 tax rates 512. A table that grows needs its length
  // changed here.
  memset(CMOS + cmos::kDepQuantities, 0, 4096);
  memset(CMOS + cmos::kPaymentTotals, 0, 1024);
  memset(CMOS + cmos::kTurnovers, 0, 64);
  memset(CMOS + cmos::kDepAmounts, 0, 4096);
  memset(CMOS + cmos::kOperatorTotals, 0, 64 * cmos::kOperatorCount);
  memset(CMOS + cmos::kTaxTotals, 0, 512);
  memset(CMOS + cmos::kMarkupTotals, 0, 64);
  memset(CMOS + cmos::kDiscountTotals, 0, 64);
  memset(CMOS + cmos::kCashInTotal, 0, 16);
  memset(CMOS + cmos::kShiftDocCount, 0, 22);
  memset(CMOS + cmos::kReceiptCounts, 0, 16);
  memset(CMOS + cmos::kShiftSpare, 0, 4);
  memset(CMOS + cmos::kDoc, 0, cmos::kDocLen);
  ClearStateWord(kStShiftOld);
  // The drawer normally carries over into the next shift; it is emptied only with this option bit
  // set and the monitor mode byte at 0.
  if (CMOS[cmos::kMonitorMode] == 0 && TestParam2(0x0001)) CmosSetMoney(cmos::kCashInDrawer, 0);
  return true;
}

bool BeginDocument(int kind) {
  uint8_t code = CMOS[cmos::kCmdCode];
  bool fatal6 = (CMOS[cmos::kFatalFlags] & 0x40) != 0;
  // A core that is not fiscalized skips this gate. Otherwise the command code decides: 0x05 to
  // 0x08 pass with the drive out of fiscal mode, but not once the fatal flag is set.
  if ((!FiscalModeOpen() || fatal6) && CoreFiscalized()) {
    bool allowed = code == 0x01 || code == 0x04 || code == 0x8B || code == 0x8D ||
                   (!fatal6 && code >= 0x05 && code <= 0x08);
    if (!allowed) {
      SetCmdError(KX_E_UNKNOWN_COMMAND, 2);
      return false;
    }
  }
  if (!RequireNoDocument()) return false;
  WaitCoverClose = 0;
  // With IsWrite set the paper and printer tests are skipped, so a document formed without
  // printing can start on a printer that is not ready.
  if (!IsWrite) {
    if (TestParam2(0x8000) && (PrinterStatus[3] & 0x08)) {
      SetCmdError(KX_E_PAPER_OUT, 0);
      return false;
    }
    if (!PrinterReady() || !Seam(seams.RestorePrinterMode)) return false;
  }
  WaitCoverClose = 4;
  ClearStateWord(0x0400);
  // Only the low byte of kind counts from here on. Kinds 4, 7, 9, 10 and 11 may start although the
  // shift is too old; the rest are refused.
  uint8_t low = (uint8_t)kind;
  if (low != 4 && low != 7 && low != 9 && low != 10 && low != 11 && !CheckShiftAge()) return false;
  if (low != 0) {
    PrintModeOn();
  } else {
    if (!AutoOpenShift()) return false;
    PrintModeOn();
    memset(Document, 0, sizeof Document);
    // The no-print byte lies inside the area being cleared, so it is carried across the memset.
    uint8_t no_print = CMOS[cmos::kDocNoPrint];
    memset(CMOS + cmos::kDoc, 0, cmos::kDocLen);
    CMOS[cmos::kDocNoPrint] = no_print;
  }
  uint16_t date, minutes;
  Now(&date, &minutes);
  CmosSetW(cmos::kDocDate, date);
  CmosSetW(cmos::kDocTime, minutes);
  // Arms CountDocumentHead to count this document once; until it does, EndDocumentCounters treats
  // the document as uncounted.
  IncDocCounter = 1;
  CMOS[cmos::kDocKind] = low;
  WasSubTotal = 0;
  FirstCopy = 1;
  return true;
}

int64_t SumPaymentsByOperation(unsigned op) {
  int64_t sum = 0;
  for (unsigned t = 0; t < 16; ++t) MoneyAdd(&sum, CmosMoney(PaymentReg(t, op)));
  return sum;
}
