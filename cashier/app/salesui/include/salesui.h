// The receipt screen on the toolkit: a sale or a return assembled position
// by position (goods from the lists, free entry, marking codes), storno,
// buyer contacts, the discount menu, and the payment step's dialogs (cash
// with its change, the card module, a payment the cashier confirms, an
// online payment) before the sales room's fiscal sequence closes it.
//
// The seller menu calls Sales_ReceiptScreen for its sale and return keys;
// a return of a recorded sale fills the record itself and runs the payment
// step alone (Sales_MakeTotal).
#pragma once

#include "receipt_record.h"

class FrNotifier;

// What the screen ended with.
#define SALES_SCREEN_CLOSED 3  // a receipt was closed
#define SALES_SCREEN_LEFT 4    // left without a fiscal document

// The receipt screen for a sale (RECEIPT_KIND_SALE) or a return
// (RECEIPT_KIND_RETURN): a new receipt, positions, payment.  ui is the
// shell's Notifier.  SALES_SCREEN_CLOSED or SALES_SCREEN_LEFT (also when a
// dialog could not be loaded, after the loader's box).
int Sales_ReceiptScreen(FrNotifier* ui, int kind);

// The payment step on the record as it stands: the total dialog with the
// payment entries, the money taken by the entry's kind, the fiscal
// sequence.  returnFlag 1 leaves out the discount entry.  1 closed, 0
// nothing done (cancelled, zero total), -1 the receipt is to be cancelled.
int Sales_MakeTotal(FrNotifier* ui, ReceiptRecord& r, int returnFlag);

// After a fiscal document: the OFD exchange by its mode, the status line.
void Sales_AfterDocument(FrNotifier* ui);

// The menu keys Seller_Payment (sale) and Seller_Reverse (return); ui is
// the key handler's handle (the shell's Notifier).
int Seller_Payment(void* ui);
int Seller_Reverse(void* ui);

// The online payment service (kind 4): the payment room binds it.  Pay
// charges the record's total and fills its tendered amount and card data
// (the order id): 0 paid.  Refund gives a payment of the record back: 0
// done.  Unbound, an online entry is refused with a box and a reversal
// fails (the payment stays recorded for the next start).
class SalesOnlinePort {
 public:
  virtual ~SalesOnlinePort() = default;
  virtual int Pay(FrNotifier* ui, ReceiptRecord& r) = 0;
  virtual int Refund(FrNotifier* ui, const ReceiptRecord& r) = 0;
};
void SalesUi_BindOnline(SalesOnlinePort* port);
bool SalesUi_OnlineBound();  // a port was bound (checked at start-up)

// Start-up: the sales room's payment port bound to the card module (and the
// online service once it is bound), the tax-system choice on the toolkit,
// the sales settings from the shift settings; ui is the shell's Notifier
// (the card module's boxes during a reversal).  The start-up then settles
// the payments a stopped run left in tmp.cheque (Seller_RecoverPendingCard).
void SalesUi_Bind(FrNotifier* ui);
bool SalesUi_Bound();
// Copies the shift settings the sequence reads into the sales room's
// settings (done by the screen at each start too).
void SalesUi_LoadSettings();
