// The QR-payment service as the receipt screen's online payment (kind 4):
// the payment of the record's total (its tendered amount and, in its card
// data, the order's identifier filled) and the reversal of a paid order
// whose receipt then failed to close.  The shell binds it at start-up:
//   SalesUi_BindOnline(SberQR_SalesPort());
#pragma once

class SalesOnlinePort;

SalesOnlinePort* SberQR_SalesPort();
