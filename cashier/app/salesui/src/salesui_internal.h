// What the screen, the payment step and the discount menu share.
#pragma once

#include "fiscal.h"
#include "receipt_record.h"

namespace salesui {

// The add-position dialog (goods, sets or free entry): the index added, -1
// cancelled or refused; *next may become 1 (add again).
int AddPosition(FrNotifier* ui, const char* title, ReceiptRecord& r, unsigned* next);
// The discount menu of the payment dialog.
void DiscountMenu(FrNotifier* ui, ReceiptRecord& r);

}  // namespace salesui
