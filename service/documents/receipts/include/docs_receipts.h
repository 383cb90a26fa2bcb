// Receipts: the item and tax arithmetic, discounts and surcharges, and the
// receipt commands of the fiscal core.
//
// Amounts are signed 64-bit hundredths, quantities ten-thousandths (10,000 is
// one unit), tax rates and percentages thousandths of a percent (20 % is
// 20,000).  Divisions truncate toward zero; "rounded" is half away from zero.
// Products are formed in 128 bits: no price, quantity or rate overflows, and a
// result past 64 bits is held at the nearest 64-bit end, where every limit
// check refuses it.
#pragma once

#include <stdint.h>

#include "fn_inline.h"
#include "receipt_state.h"

// Item limits.
constexpr int64_t kItemTotalMax = 99999999999;   // an item total, the receipt total, the items sum
constexpr int64_t kCommissionMax = 9999999999;   // a discount or surcharge
constexpr int32_t kPercentMax = 100000;          // 100 %

// The working values of the receipt are the core's (receipt_state.h); the
// item's agent type (AgentItemType) belongs to the drive's item details
// (fn_inline.h).

// amount x quantity / 10,000, rounded.
int64_t ScaleByQuantity(int64_t amount);
// Total := Price x Quantity / 10,000, rounded.
int64_t ComputeItemTotal();
// The tax of an amount at a rate (thousandths of a percent): 0 % gives the
// amount itself; included in the price ((r + 100,000) / 10 divisor) when
// included is set, else on top (10,000).  The absolute value.
int64_t TaxOfAmount(int64_t amount, uint32_t rate, bool included);
// The same at rate index i of the tax table; included forced or by the table's on-top byte.
int64_t TaxAtIndex(int64_t amount, unsigned index, bool force_included);

// The attributes field (hex digits up to '|', FS, NUL or '<') of the item
// command; on success WareType, TaxIndex, PayItemType, ItemType and
// AgentItemType are set; else the error pair is set and they are left as they were.
bool ParseItemAttributes(unsigned field, const char* text);

// Checks an item total against the receipt: 0..99,999,999,999 for the item,
// the receipt total plus it and the items sum plus it (16/255).
bool CheckItemTotals(int64_t total);
// Department registers (param2 bit 0x100): the checks (47/dep, 17/dep), then
// the moves for an item of total and quantity.  No change when a check fails.
bool CheckDepartmentRegisters(unsigned dep, int64_t total);
void MoveDepartmentRegisters(unsigned dep, int64_t total, int64_t quantity);
// A department 1..64 with a name.
bool DepartmentProgrammed(unsigned dep);

// The pending item: the receipt's last item, sent to the fiscal drive only
// when the next step of the receipt begins (its item-detail texts live in the
// drive's item record).
struct PendingItem {
  char name[129];
  uint8_t pending;   // 1 while the item waits to be sent
  int64_t price, quantity, total;
  int64_t tax, unit_tax;  // filled when the item is finished
  uint8_t rate, agent, method, subject;
};
extern PendingItem Pending;

// Discount (Sign 1) or surcharge (Sign 0) of Percent or Comission on the
// pending item or, after a subtotal, on the receipt.  Every check (13/1, 12/2,
// 14/3, 12/3, 16/16, the receipt total's 17/16/18) comes before any move; on
// success the pending item, the receipt total, the discount base, the
// department turnover and the discount or surcharge register have moved,
// Percent holds the percent and Comission the signed amount of the answer.
bool ApplyCommission(bool percent_given, bool amount_given);

// The pending item finished (its tax booked and printed, in fiscal mode
// sent to the drive) and, unless finish_only, the current item made the
// pending one (name up to FS, or the department's name without one).
bool StorePendingItem(const char* name, unsigned dep, bool finish_only);
// The inline tags of a trailing text checked without storing them.
bool CheckInlineTags(const char* text);

// A cashier text (FS-ended): the name, optionally '|' and the taxpayer
// number, into iCashier and iINN; errors 2 and 9 with sub-code n.
bool ParseCashierText(const char* text, unsigned n);
// A taxation value (0: the registered one, 1..8: system k) that the
// registration allows: its bit; else error 2 with sub-code n.
bool CheckTaxSystem(uint8_t value, uint8_t* bit, unsigned n);

// Command handlers.
void DoReceiptOpen();       // 0x10
void DoReceiptItem();       // 0x11
void DoReceiptTotal();      // 0x12
void DoReceiptTender();     // 0x13
void DoReceiptClose();      // 0x14
void DoReceiptComission();  // 0x15
void DoReceiptSubtotal();   // 0x16
void DoReceiptCancel();     // 0x17
void DoReceiptDepItem();    // 0x18
void DoReceiptBarcode();    // 0x1A
void DoReceiptTax();        // 0x1B
void DoReceiptComment();    // 0x1C
void DoPrintHeader();       // 0x1D

// At start-up, after the drive's status is known: a receipt whose close was
// cut is booked when the drive made it (its last document number moved since
// the receipt began) and rolled back and cancelled when it did not; any other
// document left open is cancelled in the drive and the core.  false when the
// drive cannot be asked and there is something to settle.
bool RestoreDocFromFn();
// A receipt's make (0x16) failed without an error of the drive (its answer
// lost or damaged): true when the drive's status says it made the receipt
// (its number and sign kept, the error cleared).  False with the make's own
// error answered; when the status is not answered either, the receipt waits
// for the drive in phase 8 (SettlementWaits).
bool ReceiptMadeWithoutAnswer();

// Installs the command handlers of the room (once, at the core's start-up).
void RegisterReceiptHandlers();
// The room's state outside the image (the item in work, the stored 2D code)
// back to its values at the program's start; its fixtures call it.
void ReceiptsResetState();
