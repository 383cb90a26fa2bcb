// Counters and totals of the fiscal documents.
//
// Every register lives in the register area of the CMOS image (offsets in
// cmos.h), so a command's changes are committed or rolled back with the
// image's working copy: a function here that fails has set the error pair and
// may have changed registers; the caller ends the command with roll-back.
//
// Amounts are signed 64-bit hundredths, counters unsigned 16-bit counting
// modulo 50,000.  Operation types 0..7 (income, return of income, expense,
// return of expense, their corrections), payment types 0..15, departments
// 1..64, tax rates 0..7, operators 0..29.
#pragma once

#include <stdint.h>

#include "cmos.h"
#include "receipt_state.h"

// Counters count 0..49,999, then 0 again.
constexpr uint16_t kCounterModulus = 50000;

// Register limits: a value v is within limit L when (unsigned) v <= L.
constexpr uint64_t kLimitA = 0x00000FFFFFFF0000ull;    // turnover, cash in the drawer
constexpr uint64_t kLimitB = 0x00003FFFFFFF0000ull;    // payment, tax, markup, discount registers
constexpr uint64_t kLimitAmount = 0x000000FFFFFF0000ull;  // one payment, a receipt total (1,099,511,562,240)

// Option words: true when all the given bits are set.
bool TestParam2(uint16_t bits);
bool TestParam4(uint16_t bits);
// (TestParam1 is the core's: core_ext.h.)

// (value + 1) modulo 50,000 stored back at the counter's offset; the new value.
uint16_t IncrementCounter(unsigned counter);

// Offsets of the registers in the CMOS image.
inline unsigned TurnoverReg(unsigned op) { return cmos::kTurnovers + 8 * op; }
inline unsigned PaymentReg(unsigned type, unsigned op) { return cmos::kPaymentTotals + 64 * type + 8 * op; }
inline unsigned DepAmountReg(unsigned dep, unsigned op) { return cmos::kDepAmounts + 64 * (dep - 1) + 8 * op; }
inline unsigned DepQuantityReg(unsigned dep, unsigned op) { return cmos::kDepQuantities + 64 * (dep - 1) + 8 * op; }
inline unsigned OperatorReg(unsigned oper, unsigned op) { return cmos::kOperatorTotals + 64 * oper + 8 * op; }
inline unsigned TaxReg(unsigned rate, unsigned op) { return cmos::kTaxTotals + 64 * rate + 8 * op; }
inline unsigned MarkupReg(unsigned op) { return cmos::kMarkupTotals + 8 * op; }
inline unsigned DiscountReg(unsigned op) { return cmos::kDiscountTotals + 8 * op; }
inline unsigned ReceiptCountReg(unsigned op) { return cmos::kReceiptCounts + 2 * op; }
inline unsigned KindCountReg(unsigned kind) { return cmos::kDocKindCounts + 2 * kind; }
inline unsigned CancelledCountReg(unsigned kind) { return cmos::kCancelledCounts + 2 * kind; }
// Registers of the document in progress.
inline unsigned DocPaidReg(unsigned type) { return cmos::kDocPaid + 8 * type; }
inline unsigned DocDepQuantityReg(unsigned dep) { return cmos::kDocDepQuantity + 8 * dep; }
inline unsigned DocDepAmountReg(unsigned dep) { return cmos::kDocDepAmount + 8 * dep; }
inline unsigned DocTaxReg(unsigned rate) { return cmos::kDocTaxes + cmos::kDocTaxLen * rate; }
inline unsigned DocTaxUsedReg(unsigned rate) { return DocTaxReg(rate) + 8; }
// Settings tables.
inline unsigned PaymentSetting(unsigned type) { return cmos::kPayments + cmos::kPaymentLen * type; }
inline unsigned TaxSetting(unsigned rate) { return cmos::kTaxes + cmos::kTaxLen * rate; }
inline unsigned DepartmentName(unsigned dep) { return cmos::kDepartments + cmos::kDepartmentLen * (dep - 1); }

// ---- checks (no register changes unless said) ----
// No document may be open: error 13/1.
bool RequireNoDocument();
// True when no shift is open, or the shift is within its 24 hours and the
// shift-old flag is clear; else byte 30575 := 3, flag 16 set, error 21/0.
bool CheckShiftAge();
// The shift started within 24 hours of the clock (by days and minutes).
bool ShiftWithin24h();
bool ShiftWithin24hAt(uint16_t today, uint16_t now_minutes);
// A shift is open at once; else opened now (errors 112, 51 when it cannot be).
bool AutoOpenShift();
// The document's operation type (CMOS 29226) is allowed: errors 11/1, 12/1.
bool CheckOperationType();
// Payment type t with PaySum[t]: errors 32/0, 32/1, 16/12; with add the
// amount goes into the document's paid-by-type register.
bool CheckPayment(unsigned t, bool add);
// The receipt total and the cash it pays out: errors 17/0, 16/0, 18/op.
bool CheckReceiptTotal();

// ---- booking and counting ----
// Books the closed receipt into the shift registers once (CMOS 29228 guards
// it): limits A (16/0) and B (16/1).  false: the caller rolls back.
bool BookReceiptTotals();
// Counts a document whose counting is left to its end (once, CMOS 29227).
void CountDocument();
// The counting of the document head: saves the number in 29234 and counts
// the document once while IncDocCounter is set.  Returns the number to print.
uint16_t CountDocumentHead();
// The end of a document: the receipt counter (completed; once a receipt,
// CMOS 29229) or the cancelled counter, the last-document stamps, state 0.
void EndDocumentCounters(bool completed);
// The reset at shift close.
bool ClearShiftTotals();

// Starts every printed document (kind 0: a receipt); false with the error set.
bool BeginDocument(int kind);

// Sums of the tables, for reports.
int64_t SumPaymentsByOperation(unsigned op);
