// The payment step's rules: entries offered, cash typed, the change's place.
#include <gtest/gtest.h>

#include "pay_tables.h"
#include "payment.h"

namespace {

// Covers the decisions of the payment step without its dialogs. The payment menu is shared state,
// so it is emptied before and after its entries are used; one receipt record is then altered step
// by step through the zero-total, cash and change checks, which makes their order matter.
TEST(Payment, OffersCashAndChange) {
  PayMenu_Clear();
  PayMenu_Add(0, 1, "CASH");
  PayMenu_Add(254, 0, "DISCOUNT");
  PayMenu_Add(1, 2, "CARD");
  PayMenu_Add(255, 0, "CANCEL");
  unsigned out[16];
  ASSERT_EQ(Seller_PayOffers(0, out, 16), 4u);
  ASSERT_EQ(Seller_PayOffers(1, out, 16), 3u);
  EXPECT_EQ(out[1], 2u) << "a return leaves out the discount entry";
  PayMenu_Clear();

  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  RECEIPT_SET(r->total, "0.00");
  EXPECT_EQ(Seller_ZeroTotalRefused(*r, 0), 1);
  EXPECT_EQ(Seller_ZeroTotalRefused(*r, 1), 0);
  RECEIPT_SET(r->total, "154.50");
  struct {
    const char* typed;
    int rc;
    const char* tendered;
  } cash[] = {{"15450", 0, "154.50"}, {"20000", 0, "200.00"}, {"15449", -1, ""}, {"", -1, ""},
              {"12a", -1, ""}, {"999999999999999999", -1, ""}};
  // Typed digits count hundredths: 15450 is 154.50. A refusal must also empty the "x" put in
  // beforehand.
  for (auto& c : cash) {
    char t[18] = "x";
    EXPECT_EQ(Seller_CashTendered(*r, c.typed, t), c.rc) << c.typed;
    EXPECT_STREQ(t, c.tendered) << c.typed;
  }
  r->kind = RECEIPT_KIND_RETURN;
  char t[18];
  EXPECT_EQ(Seller_CashTendered(*r, "1", t), 0);
  EXPECT_STREQ(t, "154.50");

  r->payKind = 1;
  RECEIPT_SET(r->change, "45.50");
  // With change due, the answer is 1 only when the two flags differ.
  EXPECT_EQ(Seller_ShowChangeNow(*r, 1, 0), 1);
  EXPECT_EQ(Seller_ShowChangeNow(*r, 1, 1), 0);
  EXPECT_EQ(Seller_ShowChangeNow(*r, 0, 1), 1);
  EXPECT_EQ(Seller_ShowChangeNow(*r, 0, 0), 0);
  RECEIPT_SET(r->change, "0.00");
  EXPECT_EQ(Seller_ShowChangeNow(*r, 0, 1), 0) << "no change: no dialog";
}

}  // namespace
