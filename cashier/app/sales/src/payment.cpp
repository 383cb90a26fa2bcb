// The payment step's rules.
#include "payment.h"

#include <string.h>

#include "money.h"
#include "pay_tables.h"

// Decides what the payment step offers and accepts, reading the receipt and writing only to the
// output arguments.
unsigned Seller_PayOffers(int returnFlag, unsigned* out, unsigned max) {
  unsigned n = 0;
  const PayMenuEntry* t = PayMenu_Table();
  for (unsigned i = 0; i < PayMenu_Count() && n < max; ++i) {
    if (returnFlag && t[i].index == PAYMENU_INDEX_DISCOUNT) continue;
    out[n++] = i;
  }
  return n;
}

int Seller_ZeroTotalRefused(const ReceiptRecord& r, int enazeroprice) {
  return enazeroprice == 0 && Dec_IsZero(r.total) ? 1 : 0;
}

// Only a sale reads the typed text: up to 14 digits without a point, which is inserted for two
// places. Other kinds take the total as tendered. A refusal leaves tendered empty.
int Seller_CashTendered(const ReceiptRecord& r, const char* typed, char* tendered) {
  tendered[0] = 0;
  if (r.kind != RECEIPT_KIND_SALE) {
    Receipt_SetText(tendered, 18, r.total);
    return 0;
  }
  if (!typed || !typed[0] || strlen(typed) > 14) return -1;
  for (const char* c = typed; *c; ++c)
    if (*c < '0' || *c > '9') return -1;
  char b[24];
  Receipt_SetText(b, sizeof b, typed);
  if (!Dec_InsertPoint(b, sizeof b, 2)) return -1;
  if (Dec_Compare(b, r.total) < 0) return -1;
  Receipt_SetText(tendered, 18, b);
  return 0;
}

int Seller_ShowChangeNow(const ReceiptRecord& r, int placeofchangedialog, int afterClose) {
  if (r.payKind != 1 || !r.change[0] || Dec_IsZero(r.change)) return 0;
  // Setting 1 shows the change before closing, other values after it; the comparison is true when
  // setting and moment agree.
  return (placeofchangedialog == 1) == (afterClose == 0) ? 1 : 0;
}
