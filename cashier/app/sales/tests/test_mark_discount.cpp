// Marking codes and product codes; discounts and their spread.
#include <gtest/gtest.h>

#include <string>

#include "discount.h"
#include "mark.h"
#include "money.h"
#include "receipt_record.h"

namespace {

// Checks how a marking code is classified and encoded as a hex product code, and how a discount is
// spread over receipt positions without losing a hundredth. The mark cases pass literal codes
// through the checked and unchecked classifiers, the encoder and the check digit. The discount
// cases fill a new receipt through Add, set or spread a discount, then read the outcome back from
// Seller_CalcTotal, so the spread and the totals have to agree. Spreading a second time must leave
// the receipt as it was.
TEST(Mark, KindsAndProductCodes) {
  std::string gs1_29 = "04600000000008" "ABCDEFGHIJKLMNO";  // 14 + 15 characters
  // The separator stands in a literal of its own because a hex escape takes every hex digit that
  // follows: "\x1d8005" would not be 0x1D and then 8005.
  std::string gs1_long = std::string("0104600000000008") + "21" + "SERIAL7" + "\x1d" + "8005" + "123456" + "\x1d" + "93ab";
  struct Case {
    std::string text;
    unsigned checked, unchecked;
    const char* code;
  } cases[] = {
      {"4600000000008", MARK_EAN13, MARK_EAN13, "450D042F055DB008"},
      {"4600000000009", 0, MARK_EAN13, nullptr},
      {"46000007", 0, MARK_EAN8, nullptr},
      {"12345670", MARK_EAN8, MARK_EAN8, nullptr},
      {gs1_29, MARK_GS1, MARK_GS1, nullptr},
      {"04600000000009ABCDEFGHIJKLMNO", 0, MARK_GS1, nullptr},
      {"04600000000008ABCDEFGHIJKLMN#", 0, 0, nullptr},          // '#': never by the 29 rule
      {"0104600000000008" "21" "AB#CD", MARK_GS1, MARK_GS1, nullptr},  // '#' after the "01 .. 21" frame
      {"AB-123456-ABCDEFGHIJK", MARK_FUR, MARK_FUR, nullptr},
      {std::string(68, 'A'), MARK_EGAIS2, MARK_EGAIS2, nullptr},
      {std::string(150, '7'), MARK_EGAIS3, MARK_EGAIS3, nullptr},
      {"short", 0, 0, nullptr},
  };
  for (auto& c : cases) {
    // The checked classifier also verifies the check digit: 4600000000009 has the EAN-13 shape but
    // gives 0 here, while the unchecked one still reports MARK_EAN13.
    EXPECT_EQ(Mark_ClassifyChecked(c.text.c_str()), c.checked) << c.text;
    EXPECT_EQ(Mark_Classify(c.text.c_str(), 0), c.unchecked) << c.text;
    if (c.code) {
      char out[256];
      // After 450D comes the number itself in six bytes, high byte first: 4600000000008 is
      // 0x042F055DB008. The result is the length of the hex text, 16, without the terminator.
      EXPECT_EQ(Mark_ProductCode(c.text.c_str(), out, sizeof out), (int)strlen(c.code));
      EXPECT_STREQ(out, c.code);
    }
  }
  char out[256];
  ASSERT_GT(Mark_ProductCode(gs1_29.c_str(), out, sizeof out), 0);
  // Of the 15 characters after the product number the first 11, A to K, go in as ASCII hex; L to O
  // are dropped and two spaces (2020) follow.
  EXPECT_EQ(std::string(out), std::string("444D") + "042F055DB008" + "4142434445464748494A4B" + "2020");
  // The serial stops at the separator; 8005 only where an element starts.
  ASSERT_GT(Mark_ProductCode(gs1_long.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), std::string("444D") + "042F055DB008" + "53455249414C37" + "313233343536");
  std::string inside = std::string("0104600000000008") + "21" + "X8005999";
  ASSERT_GT(Mark_ProductCode(inside.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), std::string("444D") + "042F055DB008" + "5838303035393939");
  // Endless digits after 8005 cannot run past the buffer: refused whole.
  std::string endless = std::string("0104600000000008") + "21" + "S" + "\x1d" + "8005" + std::string(400, '1');
  EXPECT_EQ(Mark_ProductCode(endless.c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(Mark_ProductCode("", out, sizeof out), 0);
  // The hex text needs 16 characters and a terminator, so a stated size of 10 is refused; the
  // empty code above succeeds with length 0 instead.
  EXPECT_EQ(Mark_ProductCode("4600000000008", out, 10), -1);
  // check digits
  EXPECT_EQ(Mark_CheckDigit("4600000000008", 13), 0);
  // With weights 1 and 3 alternating, 4 + 6 x 3 = 22, so only a last digit of 8 reaches 30.
  EXPECT_EQ(Mark_CheckDigit("4600000000009", 13), -1);
  EXPECT_EQ(Mark_CheckDigit("12345670", 8), 0);
}

ReceiptPosition& Add(ReceiptRecord& r, const char* price, const char* qty) {
  ReceiptPosition& p = r.pos[r.count++];
  RECEIPT_SET(p.name, "P");
  RECEIPT_SET(p.price, price);
  RECEIPT_SET(p.quantity, qty);
  return p;
}

// Passes null for the total and the surcharge, which Seller_CalcTotal accepts as outputs not
// wanted.
std::string DiscountOf(ReceiptRecord& r) {
  char d[18];
  EXPECT_EQ(Seller_CalcTotal(r, nullptr, d, nullptr), 0);
  return d;
}

TEST(Discount, AmountOnOnePositionIsSpreadExactlyAndAgainChangesNothing) {
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  ReceiptPosition& p = Add(*r, "10.00", "3");
  p.discountKind = 1;
  RECEIPT_SET(p.discountAmount, "1.00");
  // 1.00 over 3 units is 0.33 with 0.01 left over. One unit is split off to carry it: 2 x 0.33 + 1
  // x 0.34 = 1.00, hence the second position.
  EXPECT_EQ(Discount_Spread(*r), 0);
  ASSERT_EQ(r->count, 2);
  EXPECT_STREQ(r->pos[0].quantity, "2");
  EXPECT_STREQ(r->pos[0].discountPerUnit, "0.33");
  EXPECT_STREQ(r->pos[1].quantity, "1");
  EXPECT_STREQ(r->pos[1].discountPerUnit, "0.34");
  EXPECT_EQ(DiscountOf(*r), "1.00");
  ReceiptRecord before = *r;
  EXPECT_EQ(Discount_Spread(*r), 0);  // after a failed close
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(DiscountOf(*r), "1.00");
  // Comparing the bytes also catches a change that leaves the count and the discount alone.
  EXPECT_EQ(memcmp(&before, r, sizeof before), 0);
}

TEST(Discount, AmountOverAllPositionsTable) {
  struct Case {
    int n;
    const char* price;
    const char* qty;
    const char* amount;
    int deleted;  // positions deleted (at the front)
  } cases[] = {
      {64, "10.00", "1", "0.10", 0}, {3, "10.00", "1", "1.00", 0}, {2, "33.33", "3", "7.77", 0},
      {5, "1.99", "1.250", "2.00", 2}, {1, "0.01", "1", "0.01", 0},
  };
  for (auto& c : cases) {
    ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
    for (int i = 0; i < c.n; ++i) Add(*r, c.price, c.qty).deleted = i < c.deleted;
    char max[18];
    // Taken before a discount is set, so the maximum has to equal the full total.
    Discount_MaxAll(*r, max);
    char t[18];
    Seller_CalcTotal(*r, t, nullptr, nullptr);
    EXPECT_STREQ(max, t) << "the maximum counts the positions not deleted";
    ASSERT_EQ(Discount_AmountAll(*r, c.amount), 0) << c.amount;
    Discount_Spread(*r);
    EXPECT_EQ(DiscountOf(*r), c.amount) << c.n << " x " << c.price << " x " << c.qty;
    for (int i = 0; i < c.deleted; ++i) EXPECT_EQ(r->pos[i].discountAmount[0], 0);
    std::string once = DiscountOf(*r);
    unsigned count = r->count;
    Discount_Spread(*r);
    EXPECT_EQ(DiscountOf(*r), once);
    EXPECT_EQ(r->count, count);
  }
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  Add(*r, "10.00", "1");
  // The accepted range is above zero up to and including the total: 10.01 on a receipt of 10.00 is
  // refused, 10.00 is not.
  EXPECT_EQ(Discount_AmountAll(*r, "0.00"), -1);
  EXPECT_EQ(Discount_AmountAll(*r, "10.01"), -1);
  EXPECT_EQ(Discount_AmountAll(*r, "10.00"), 0);
}

TEST(Discount, FullReceiptCannotSplitAUnit) {
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  for (int i = 0; i < 64; ++i) Add(*r, "10.00", "3");
  r->pos[0].discountKind = 1;
  RECEIPT_SET(r->pos[0].discountAmount, "1.00");
  // As above, 1.00 over 3 units needs one more position, but 64 are in use, so the spread fails
  // and the count stays.
  EXPECT_EQ(Discount_Spread(*r), -1);
  EXPECT_EQ(r->count, 64);
}

TEST(Discount, PercentPerUnitAsTheCore) {
  struct {
    const char *price, *percent, *unit;
  } cases[] = {{"19.99", "10.00", "2.00"}, {"0.45", "1.00", "0.00"}, {"0.50", "1.00", "0.01"}, {"100.00", "99.00", "99.00"}};
  for (auto& c : cases) {
    char out[18];
    Discount_PercentPerUnit(c.price, c.percent, out);
    // Rounds half up to hundredths for one unit: 1% of 0.45 is 0.0045 and gives 0.00, 1% of 0.50
    // is 0.005 and gives 0.01.
    EXPECT_STREQ(out, c.unit) << c.price << " at " << c.percent;
  }
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "", "");
  Add(*r, "10.00", "2");
  Add(*r, "5.00", "1");
  Discount_PercentAll(*r, 10);
  EXPECT_STREQ(r->pos[1].discountPercent, "10.00");
  // 10% is 1.00 on each of two units and 0.50 on the third: 2.50.
  EXPECT_EQ(DiscountOf(*r), "2.50");
  Discount_ClearAll(*r);
  char t[18];
  Seller_CalcTotal(*r, t, nullptr, nullptr);
  EXPECT_STREQ(t, "25.00");
  EXPECT_EQ(r->count, 2);
}

}  // namespace
