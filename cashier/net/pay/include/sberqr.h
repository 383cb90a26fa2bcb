// The QR-payment service client ("ПлатиQR", the SberQR order API): an OAuth
// token by client credentials, an order for the receipt's amount shown as a
// QR code and polled until the buyer paid, the order failed or the cashier
// gave up; an order that did not complete is reversed (a paid one refunded,
// then revoked).  The order's identifier is kept in the pending-order file
// while the order is open, so that a run cut short (a power cut) settles it
// at the next start.
//
// Settings: the `cortalyfn/sberqr` element of settings.xml (`url` https only,
// `id`, `sec`, `idqr`, `timeout` 1..60 s, `period` 1..10 s, `scopehost` the
// host named in the token scopes, default the host of `url`).
//
// On the toolkit: boxes are the system's message box on ui (null: silent),
// the QR code is shown by ShowQrCode in res/sberqr_dlg_qr.xml, and links are
// brought up through the link room's cashier notifier.  Runs in the UI's
// caller thread; one payment at a time.
#pragma once

class zuUI;

// The sizes the callers' buffers must have at least.
#define SBERQR_AMOUNT_SIZE 18    // amountOut: the amount as given
#define SBERQR_ORDER_ID_SIZE 37  // orderId: at most 36 characters and the NUL

// The pending-order file (under the device root): 37 bytes, the order's
// identifier NUL-padded, mode 0600, written atomically and synced before the
// QR code is shown; deleted only once the order was paid or settled.
#define SBERQR_PENDING_FILE "/home/user0/cortalyfn//data/sberqr_order_id"

// Pays amount (decimal text; rescaled to two fraction digits) for the open
// receipt.  amount is first copied into amountOut.  isReturn non-zero (a
// return receipt) is refused before any request.  refund non-zero reverses
// the order orderId names instead (the receipt's failure path); else orderId
// receives the new order's identifier.  A kept order of an earlier run is
// settled first; the payment does not start while that fails.
// 0 paid (or reversed), -1 otherwise (with its box when ui is given).
int SberQR_Pay(zuUI* ui, const char* amount, int isReturn, int refund, char* amountOut, char* orderId);

// The reversal of a paid order whose receipt then failed to close:
// SberQR_Pay with refund set.  0 reversed, -1 not.
int SberQR_Refund(zuUI* ui, const char* amount, const char* orderId);

// Start-up: an order left in the pending-order file is settled in the
// service (a link brought up for it when none is, and released after); the
// file is deleted only when the settlement succeeded, else kept for the next
// start.  Always 0.
int SberQR_CheckPending(zuUI* ui);

// The thin entries of the cashier's payment step and start-up.
int SberQR_PayWrapper(zuUI* ui, const char* amount, int isReturn, int refund, char* amountOut, char* orderId);
int SberQR_CheckPendingAtStart(zuUI* ui);
// The cashier's menu key "PayOnline_Service": nothing to do (0).
int PayOnline_Service(zuUI* ui);

// Clears the module state (tests and restarts).
void SberQR_Reset();
