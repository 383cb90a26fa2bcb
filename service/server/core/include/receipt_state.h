// The working values of the open receipt, shared by the receipt commands and
// the receipt blocks of the print layout: the current item, discount or
// surcharge, tender, and the receipt's tax sums.  Plain globals of the fiscal
// core thread.
#pragma once

#include <stdint.h>

namespace core {

// The current item: price and amounts in hundredths, quantity in
// ten-thousandths (10,000 is one unit).
extern int64_t Price, Quantity, Total, BCDTax;
// The last discount or surcharge: Sign 1 discount, 0 surcharge; Percent in
// thousandths of a percent; Comission the amount (negative for a discount
// once applied).
extern uint8_t Sign;
extern int32_t Percent;
extern int64_t Comission;
// Attributes of the current item: rate index 0..7, department 1..64, subject
// (FFD 1212), calculation method (FFD 1214).
extern uint8_t TaxIndex, WareType, ItemType, PayItemType, AgentItemsMask;
// Type of the last tender; the tax sums fixed at the first payment.
extern uint8_t PayType;
extern int64_t TaxArray[8];
// (NeedCancel, set by the drive link on the drive's error 16, is the link's.)
// 1 after a total or subtotal of the open receipt.
extern uint8_t WasSubTotal;
// Document data of the open document.
extern uint8_t Document[256];

}  // namespace core
