// The payment step's rules without its dialog: which entries the total
// dialog offers, the cash typed, and where the change is shown.
#pragma once

#include "receipt_record.h"

// The table positions of the payment entries offered, in table order (a
// return leaves out the discount entry, index 254): their number.
unsigned Seller_PayOffers(int returnFlag, unsigned* out, unsigned max);
// A total of zero with `enazeroprice` 0 never reaches the payment dialog:
// 1 when the step must stop with the box "ИТОГОВАЯ СУММА РАВНА НУЛЮ...".
int Seller_ZeroTotalRefused(const ReceiptRecord& r, int enazeroprice);
// The cash typed (digits, two implied fraction digits) as the tendered
// amount (18 bytes): 0 accepted (at least the total); -1 below the total or
// not a number (tendered empty: the box "ВВЕДЕННАЯ СУММА МЕНЬШЕ ИТОГА
// ЧЕКА...").  A return takes the total.
int Seller_CashTendered(const ReceiptRecord& r, const char* typed, char* tendered);
// The change dialog: before the close (placeofchangedialog 1) or after it
// (0), for cash with a change that is not zero.
int Seller_ShowChangeNow(const ReceiptRecord& r, int placeofchangedialog, int afterClose);
