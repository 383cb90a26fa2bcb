// The QR-payment service as the receipt screen's online payment.
#include "sberqr_sales.h"

#include "receipt_record.h"
#include "salesui.h"
#include "sberqr.h"
#include "zuUI.h"

namespace {

// Adapts the receipt's online payment port to the QR client: Pay stores the amount in tendered and
// the order id in cardData, and Refund passes both back, using the total when tendered is empty,
// so a receipt must keep them.
class SberQrSalesPort : public SalesOnlinePort {
 public:
  int Pay(FrNotifier*, ReceiptRecord& r) override {
    char amount[SBERQR_AMOUNT_SIZE] = {}, order[SBERQR_ORDER_ID_SIZE] = {};
    int rc = SberQR_PayWrapper(zuUI::GetUI(), r.total, r.kind == RECEIPT_KIND_RETURN ? 1 : 0, 0, amount, order);
    if (rc != 0) return -1;
    RECEIPT_SET(r.tendered, amount);
    RECEIPT_SET(r.cardData, order);
    return 0;
  }
  int Refund(FrNotifier*, const ReceiptRecord& r) override {
    return SberQR_Refund(zuUI::GetUI(), r.tendered[0] ? r.tendered : r.total, r.cardData);
  }
};

}  // namespace

SalesOnlinePort* SberQR_SalesPort() {
  static SberQrSalesPort port;
  return &port;
}
