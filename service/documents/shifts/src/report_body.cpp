// The body of the shift report: money by payment type and operation type,
// the department block, the totals by operation type with their taxes,
// markups and discounts, cash in and out, document and operation counts, the
// drive's exchange status (X report in fiscal mode) and the grand totals.
// It reads the shift's registers and changes none of them; on its way it
// sums the shift's money by operation type into TotalOp.
#include <string.h>

#include "cmos.h"
#include "core_state.h"
#include "docs_totals.h"
#include "layout_text.h"
#include "numbers.h"
#include "shifts_state.h"

using core::CMOS, core::CmosMoney, core::CmosW, core::FMState, core::FlashHeader, core::MoneyAdd;

// Shared with the shift close: WriteZReportRecord books slots 0 and 2 in the closed shift's
// record, and ShiftCloseBlock prints from it, so the sums must stay in place after the report body
// returns.
int64_t TotalOp[8];

namespace {

constexpr unsigned kOps = 8;
constexpr uint16_t kElectronicTag = 1081;

bool P1(uint16_t bit) { return (CmosW(cmos::kParam1) & bit) != 0; }
bool ZeroSkip() { return P1(0x0004); }
bool ExpenseShown() { return FlashHeader[19] != 0; }
uint8_t Ffd() { return FlashHeader[21]; }
bool Monitor() { return CMOS[cmos::kMonitorMode] != 0; }

bool Programmed(unsigned type) { return CMOS[PaymentSetting(type)] != 0; }
// Listed compares these bits with the operation number itself, not with one bit per operation. A
// mask of 3 therefore admits operations 1, 2 and 3, and a mask of 4 admits only 4 besides 0.
uint8_t Mask(unsigned type) { return CMOS[PaymentSetting(type) + 33]; }
uint16_t Tag(unsigned type) { return CmosW(PaymentSetting(type) + 34); }

// Operation types 2 and 3 need the expense flag, 5 and 7 a version above 1.05.
bool ExpenseVisible(unsigned op) { return (op != 2 && op != 3) || ExpenseShown(); }
bool Visible(unsigned op) { return ExpenseVisible(op) && ((op != 5 && op != 7) || Ffd() > 2); }
// Operation j is listed for the payment type: 0 always, others in its mask.
bool Listed(unsigned type, unsigned op) { return op == 0 || ((Mask(type) & op) == op && Visible(op)); }

// Counts every operation type, also those Listed would hide, so a payment type with only hidden
// turnover still gets its heading.
bool NoTurnover(unsigned type) {
  int64_t sum = 0;
  for (unsigned j = 0; j < kOps; ++j) MoneyAdd(&sum, CmosMoney(PaymentReg(type, j)));
  return sum == 0;
}

bool Line(uint8_t m, int64_t amount) { return PrintMsgAmountNz(m, amount); }

// Works in two passes. The first prints the ordinary types and only pools the amounts of those
// tagged 1081; the second prints the tagged ones, since the pool is complete only once every type
// has been read.
bool PaymentBlock() {
  int64_t electronic[kOps] = {};
  for (unsigned k = 0; k < cmos::kPaymentCount; ++k) {
    if (!Programmed(k) || (ZeroSkip() && NoTurnover(k))) continue;
    bool elec = Tag(k) == kElectronicTag;
    if (!elec && !PrintMsgWrapped((uint8_t)(166 + k))) return false;
    for (unsigned j = 0; j < kOps; ++j) {
      if (!Listed(k, j)) continue;
      int64_t amount = CmosMoney(PaymentReg(k, j));
      if (elec)
        MoneyAdd(&electronic[j], amount);
      else if (!Line((uint8_t)(156 + j), amount))
        return false;
      // Types 2, 3 and 4 get their own lines but stay out of the totals by operation. Only listed
      // operations reach this point, so a hidden one adds nothing either.
      if (k < 2 || k > 4) MoneyAdd(&TotalOp[j], amount);
    }
  }
  for (unsigned k = 0; k < cmos::kPaymentCount; ++k) {
    if (!Programmed(k) || Tag(k) != kElectronicTag || (ZeroSkip() && NoTurnover(k))) continue;
    if (!PrintMsgWrapped((uint8_t)(166 + k))) return false;
    for (unsigned j = 0; j < kOps; ++j)
      if (Listed(k, j) && !Line((uint8_t)(156 + j), k <= 4 ? electronic[j] : CmosMoney(PaymentReg(k, j))))
        return false;
  }
  return true;
}

bool TotalsBlock() {
  if (!PrintMsg(16)) return false;
  for (unsigned i = 0; i + 5 <= kMaxWareOperation; ++i) {  // 0 .. MaxWareOperation - 5
    if (!ExpenseVisible(i)) continue;
    uint8_t m = (uint8_t)(156 + i);
    // These lines are printed whatever the amount; the others go through Line.
    bool always = i == 0 || (i == 2 && !Monitor());
    if (!(always ? PrintMsgAmount(m, TotalOp[i]) : Line(m, TotalOp[i]))) return false;
    for (unsigned t = 0; t < cmos::kTaxCount; ++t) {
      int64_t tax = CmosMoney(TaxReg(t, i));
      if (CMOS[TaxSetting(t)] == 0 || tax == 0) continue;
      if (!PrintMsgPart(101) || !PrintMsgAmount((uint8_t)(183 + t), tax)) return false;
    }
    if (!Line(74, CmosMoney(MarkupReg(i))) || !Line(73, CmosMoney(DiscountReg(i)))) return false;
  }
  // These operations print their total even when it is zero, and have no tax, markup or discount
  // lines.
  for (unsigned i = 4; i < kMaxWareOperation; ++i) {
    if ((i == 5 || i == 7) && Ffd() <= 2) continue;
    if (!PrintMsgAmount((uint8_t)(156 + i), TotalOp[i])) return false;
  }
  return Line(71, CmosMoney(cmos::kCashInTotal)) && Line(72, CmosMoney(cmos::kCashOutTotal));
}

bool CountsBlock() {
  if (!EmitNewLine() || !PrintMsgNumber(77, CmosW(cmos::kShiftDocCount))) return false;
  static const struct {
    uint8_t msg;
    unsigned off;
  } kCounts[] = {{78, 17098}, {79, 17100}, {82, 17106}, {84, 17110}};
  for (auto& c : kCounts)
    if (!PrintMsgNumberNz(c.msg, CmosW(c.off))) return false;
  // Operations 5 and 7 are left out here whatever the version, unlike in Visible.
  auto counted = [](unsigned k) { return k != 5 && k != 7 && ExpenseVisible(k); };
  uint16_t ops = (uint16_t)(CmosW(kCashInCount) + CmosW(kCashOutCount));
  for (unsigned k = 0; k < kOps; ++k)
    if (counted(k)) ops = (uint16_t)(ops + CmosW(ReceiptCountReg(k)));
  // Cash in and out count as operations too, so one cash-in without any receipt keeps the block.
  // Returning true lets the rest of the report follow.
  if (ops == 0 && ZeroSkip()) return true;
  if (!PrintMsg(90)) return false;
  for (unsigned k = 0; k < kOps; ++k)
    if (counted(k) && !PrintMsgNumberNz((uint8_t)(156 + k), CmosW(ReceiptCountReg(k)))) return false;
  return PrintMsgNumberNz(71, CmosW(kCashInCount)) && PrintMsgNumberNz(72, CmosW(kCashOutCount));
}

bool ExchangeBlock() {
  // Not applying is a success, because a false here would end the report before the grand totals.
  if (CMOS[cmos::kCmdCode] != 0x30 || !DriveFiscalMode()) return true;
  uint16_t unsent = 0;
  char when[24] = "";
  if (!DriveExchange(&unsent, when, sizeof when)) return false;
  uint8_t warn = FMState[8];
  if (warn) {
    if (!PrintMsg(147)) return false;
    // Bit b selects message 150 + b: a warning byte of 0x05 prints 150 and 152.
    for (unsigned b = 0; b < 4; ++b)
      if ((warn & (1u << b)) && !PrintMsgRight((uint8_t)(150 + b), MsgText(149))) return false;
  }
  return PrintMsg(148) && PrintMsgNumberNz(124, unsent) && PrintMsgRight(125, when);
}

}  // namespace

bool PrintDepartmentReport() {
  if (!PrintMsg(17)) return false;
  for (unsigned d = 1; d <= cmos::kDepartmentCount; ++d) {
    if (CMOS[DepartmentName(d)] == 0) continue;
    if (ZeroSkip()) {
      bool any = false;
      // One positive quantity or amount is enough, and hidden operations count as well.
      for (unsigned k = 0; k < kOps && !any; ++k)
        any = CmosMoney(DepQuantityReg(d, k)) > 0 || CmosMoney(DepAmountReg(d, k)) > 0;
      if (!any) continue;
    }
    if (!EmitNewLine() || !PrintMsg((uint8_t)(190 + d - 1))) return false;
    for (unsigned k = 0; k < kOps; ++k) {
      if (!ExpenseVisible(k)) continue;
      int64_t amount = CmosMoney(DepAmountReg(d, k));
      // A zero amount is still printed when goods were counted and zero skipping is off, for
      // example two units at 0.00.
      if (amount == 0 && (CmosMoney(DepQuantityReg(d, k)) == 0 || ZeroSkip())) continue;
      if (!PrintMsgAmount((uint8_t)(156 + k), amount)) return false;
    }
  }
  return SelectNormalFont() && EmitNewLine();
}

// On a Z report the caller has already added the shift's turnover to these registers, so they
// include the shift being closed; an X report adds nothing first.
bool PrintGrandTotals() {
  if (!EmitNewLine() || !PrintMsg(19) || !PrintMsgAmount(62, CmosMoney(cmos::kCashInDrawer))) return false;
  for (unsigned k = 0; k < kOps; ++k)
    if (Visible(k) && !PrintMsgAmount((uint8_t)(111 + k), CmosMoney(cmos::kGrandTotals + 8 * k))) return false;
  return true;
}

bool PrintShiftReportBody() {
  // PaymentBlock only adds to the slots, so without this a second report would count the earlier
  // sums again.
  memset(TotalOp, 0, sizeof TotalOp);
  if (!PaymentBlock()) return false;
  // The same version test decides in TotalsBlock whether 5 and 7 are printed. All of this must
  // come before TotalsBlock, which prints the finished slots.
  if (Ffd() > 2) {
    for (unsigned k = 4; k < kOps; ++k) MoneyAdd(&TotalOp[k], CmosMoney(TurnoverReg(k)));
  } else {
    MoneyAdd(&TotalOp[4], CmosMoney(TurnoverReg(4)));
    MoneyAdd(&TotalOp[6], CmosMoney(TurnoverReg(6)));
  }
  if (!Monitor() && (CmosW(cmos::kParam2) & 0x0100) && !PrintDepartmentReport()) return false;
  return TotalsBlock() && CountsBlock() && ExchangeBlock() && PrintGrandTotals();
}
