// Item and tax arithmetic as tables: rounding, limits and one past them,
// negatives, taxes included and on top, the attributes field, the department
// registers, discounts and surcharges; a refused step changes nothing.
#include <gtest/gtest.h>

#include <limits>
#include <string.h>
#include <vector>

#include "core_unit.h"
#include "docs_receipts.h"
#include "docs_totals.h"

using namespace core;
using namespace fn;

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

class ItemCalc : public coretest::CoreUnitFixture {
 protected:
  void SetUp() override {
    CoreUnitFixture::SetUp();
    SetCmdError(0, 0);
    ReceiptsResetState();
    WasSubTotal = 0;
    Quantity = 10000;
    FlashHeader[17] = 0;
    FlashHeader[20] = 0;
    for (unsigned d = 1; d <= 64; ++d) CMOS[DepartmentName(d)] = 'D';
  }
  uint8_t Err() const { return CMOS[cmos::kCmdError]; }
  uint8_t Sub() const { return CMOS[cmos::kCmdSubError]; }
};

TEST_F(ItemCalc, ItemTotalRoundsHalfAwayFromZero) {
  struct Case {
    int64_t price, quantity, total;
  } cases[] = {
      {99, 5000, 50},          // 0.99 x 0.5 = 0.495 -> 0.50
      {-99, 5000, -50},
      {99, -5000, -50},
      {1, 4999, 0},
      {1, 5000, 1},
      {-1, 5000, -1},
      {12345, 10000, 12345},
      {199, 30000, 597},
      {0, 99999999999, 0},
      {9999999999, 99999999999, 99999999989000000},   // past 64 bits before the division
      {kMax64, kMax64, kMax64},                        // held at the end
      {kMax64, -kMax64, std::numeric_limits<int64_t>::min()},
  };
  for (auto c : cases) {
    Price = c.price;
    Quantity = c.quantity;
    EXPECT_EQ(ComputeItemTotal(), c.total) << c.price << " x " << c.quantity;
    EXPECT_EQ(Total, c.total);
  }
}

TEST_F(ItemCalc, ItemTotalLimits) {
  struct Case {
    int64_t total, receipt, items;
    bool ok;
  } cases[] = {
      {kItemTotalMax, 0, 0, true},
      {kItemTotalMax + 1, 0, 0, false},
      {-1, 0, 0, false},                        // a negative price or quantity
      {0, 0, 0, true},
      {1, kItemTotalMax - 1, 0, true},
      {1, kItemTotalMax, 0, false},             // the receipt total would reach 100,000,000,000
      {1, 0, kItemTotalMax, false},             // the items sum likewise
      {kMax64, 0, 0, false},
  };
  for (auto c : cases) {
    SetUp();
    CmosSetMoney(cmos::kDocTotal, c.receipt);
    CmosSetMoney(cmos::kDocItemsSum, c.items);
    EXPECT_EQ(CheckItemTotals(c.total), c.ok) << c.total << " " << c.receipt << " " << c.items;
    if (!c.ok) {
      EXPECT_EQ(Err(), 16);
      EXPECT_EQ(Sub(), 255);
    }
  }
}

TEST_F(ItemCalc, TaxIncludedAndOnTop) {
  struct Case {
    int64_t amount;
    uint32_t rate;
    bool included;
    int64_t tax;
  } cases[] = {
      {12000, 20000, true, 2000},   // 120.00 at 20 % included: 20.00
      {12000, 20000, false, 2400},  // on top: 24.00
      {10000, 20000, true, 1667},   // 100.00: 16.67
      {10000, 20000, false, 2000},
      {11000, 10000, true, 1000},
      {-12000, 20000, true, 2000},  // the absolute value
      {1, 20000, true, 0},
      {9, 20000, false, 2},         // t = 18 -> 2
      {7, 20000, false, 1},         // t = 14 -> 1
      {12345, 0, true, 12345},      // 0 %: the amount itself
      {-12345, 0, false, 12345},
      {kMax64, 4000000000u, false, kMax64},  // no overflow of the product
  };
  for (auto c : cases)
    EXPECT_EQ(TaxOfAmount(c.amount, c.rate, c.included), c.tax) << c.amount << " " << c.rate;
  // From the tax table: rate 5 (20 %) included unless its on-top byte is set.
  EXPECT_EQ(TaxAtIndex(10000, 5, false), 1667);
  CMOS[TaxSetting(5) + 19] = 1;
  EXPECT_EQ(TaxAtIndex(10000, 5, false), 2000);
  EXPECT_EQ(TaxAtIndex(10000, 5, true), 1667);
}

TEST_F(ItemCalc, Attributes) {
  struct Case {
    const char* text;
    uint8_t err = 0, sub = 0;
    uint8_t dep = 0, rate = 0, pay = 0, kind = 0, agent = 0;
    uint8_t agents = 0, op = 0, flags17 = 0, receipt_agent = 0;
  } cases[] = {
      {"01", 0, 0, 1, 1, 1, 1, 0},
      {"0100", 0, 0, 1, 0, 1, 1, 0},
      {"0300", 0, 0, 3, 0, 1, 1, 0},
      {"0003", 0, 0, 1, 3, 1, 1, 0},
      {"01020401", 0, 0, 1, 2, 4, 1, 0},
      {"01020401|text", 0, 0, 1, 2, 4, 1, 0},
      {"0102040120", 0, 0, 1, 2, 4, 1, 0x20, 0x20},
      {"0102040120", 2, 5, 0, 0, 0, 0, 0, 0x10},        // agent type not registered
      {"0102040103", 2, 5, 0, 0, 0, 0, 0, 0xFF},        // two bits
      {"01020", 2, 5},                                  // five digits
      {"010203", 2, 5},
      {"", 2, 5},
      {"010203040506", 2, 5},
      {"0G", 2, 5},
      {"01020001", 2, 5},                               // method 0
      {"01020801", 2, 5},                               // method 8
      {"0102041B", 2, 5},                               // subject 27
      {"0102041A", 0, 0, 1, 2, 4, 26, 0},
      {"01020406", 105, 1},                             // subject 6 outside a purchase
      {"01020406", 0, 0, 1, 2, 4, 6, 0, 0, 2},
      {"01020402", 105, 2},                             // excise not registered
      {"01020402", 0, 0, 1, 2, 4, 2, 0, 0, 0, 1},
      {"0102040120", 105, 3, 0, 0, 0, 0, 0, 0x20, 0, 0, 1},  // the receipt has its own agent
      {"08", 12, 0x85},                                 // rate above 7
      {"07", 12, 0x85},                                 // rate not programmed
      {"4100", 12, 0x45},                               // department 65
      {"4000", 0, 0, 64, 0, 1, 1, 0},
  };
  for (auto& c : cases) {
    SetUp();
    FlashHeader[20] = c.agents;
    FlashHeader[17] = c.flags17;
    CMOS[cmos::kDocOperation] = c.op;
    CMOS[cmos::kDocAgentType] = c.receipt_agent;
    WareType = 77, TaxIndex = 77, PayItemType = 77, ItemType = 77, AgentItemType = 77;
    std::string text = std::string(c.text) + "\x1C";
    bool ok = ParseItemAttributes(5, text.c_str());
    EXPECT_EQ(ok, c.err == 0) << c.text;
    EXPECT_EQ(Err(), c.err) << c.text;
    EXPECT_EQ(Sub(), c.sub) << c.text;
    if (ok) {
      EXPECT_EQ(WareType, c.dep) << c.text;
      EXPECT_EQ(TaxIndex, c.rate) << c.text;
      EXPECT_EQ(PayItemType, c.pay) << c.text;
      EXPECT_EQ(ItemType, c.kind) << c.text;
      EXPECT_EQ(AgentItemType, c.agent) << c.text;
    } else {
      EXPECT_EQ(WareType, 77) << c.text;  // nothing taken from a refused field
      EXPECT_EQ(ItemType, 77) << c.text;
    }
  }
  // A department without a name.
  SetUp();
  CMOS[DepartmentName(9)] = 0;
  EXPECT_FALSE(ParseItemAttributes(5, "0900\x1C"));
  EXPECT_EQ(Err(), 12);
  EXPECT_EQ(Sub(), 0x45);
}

TEST_F(ItemCalc, DepartmentRegisters) {
  // Off: nothing checked, nothing moved.
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) & ~0x2100));
  EXPECT_TRUE(CheckDepartmentRegisters(65, 100));
  MoveDepartmentRegisters(3, 100, 10000);
  EXPECT_EQ(CmosMoney(DocDepAmountReg(3)), 0);

  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x0100));
  EXPECT_FALSE(CheckDepartmentRegisters(0, 100));
  EXPECT_EQ(Err(), 47);
  EXPECT_EQ(Sub(), 0);
  EXPECT_FALSE(CheckDepartmentRegisters(65, 100));
  EXPECT_EQ(Sub(), 65);
  CMOS[DepartmentName(9)] = 0;
  EXPECT_FALSE(CheckDepartmentRegisters(9, 100));
  EXPECT_EQ(Sub(), 9);
  SetCmdError(0, 0);
  MoveDepartmentRegisters(3, 1500, 25000);
  MoveDepartmentRegisters(3, 500, 5000);
  EXPECT_EQ(CmosMoney(DocDepAmountReg(3)), 2000);
  EXPECT_EQ(CmosMoney(DocDepQuantityReg(3)), 30000);
  EXPECT_FALSE(CheckDepartmentRegisters(3, -2001));  // would turn negative
  EXPECT_EQ(Err(), 17);
  EXPECT_EQ(Sub(), 3);
  EXPECT_TRUE(CheckDepartmentRegisters(3, -2000));

  // Counting items instead of quantities.
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x2000));
  MoveDepartmentRegisters(4, 100, 25000);
  MoveDepartmentRegisters(4, 100, 5000);
  EXPECT_EQ(CmosMoney(DocDepQuantityReg(4)), 20000);
  MoveDepartmentRegisters(4, -200, -10000);
  EXPECT_EQ(CmosMoney(DocDepQuantityReg(4)), 0);
}

// The receipt with one pending item of price p and quantity q.
void PendingItemOf(int64_t p, int64_t q) {
  SetStateWord(2);
  Price = p;
  Quantity = q;
  ComputeItemTotal();
  Pending.pending = 1;
  Pending.price = p;
  Pending.quantity = q;
  Pending.total = Total;
  CmosSetMoney(cmos::kDocTotal, Total);
  CmosSetMoney(cmos::kDocItemsSum, Total);
  CmosSetMoney(cmos::kDocLastPrice, p);
  CmosSetMoney(cmos::kDocDiscountBase, p);
}

TEST_F(ItemCalc, DiscountsAndSurcharges) {
  struct Case {
    int64_t price, quantity;
    uint8_t sign;
    bool percent_given;
    int32_t percent;
    bool amount_given;
    int64_t amount;
    uint8_t err = 0, sub = 0;
    int64_t answer = 0, total = 0, price_after = 0;
    int32_t percent_after = 0;
  } cases[] = {
      // 10 % off 19.99 x 3: 2.00 a unit, 6.00 the item.
      {1999, 30000, 1, true, 10000, false, 0, 0, 0, -600, 5997 - 600, 1799, 10000},
      {1999, 30000, 0, true, 10000, false, 0, 0, 0, 600, 5997 + 600, 2199, 10000},
      // 5.00 off 4.99 is more than the base.
      {499, 10000, 1, false, 0, true, 500, 12, 3},
      {499, 10000, 1, false, 0, true, 499, 0, 0, -499, 0, 0, 100000},
      {1000, 20000, 1, false, 0, true, 250, 0, 0, -500, 1500, 750, 25000},
      // An empty percent with an amount: amount mode.
      {1000, 10000, 0, true, 0, true, 100, 0, 0, 100, 1100, 1100, 10000},
      {1000, 10000, 1, true, 100000, false, 0, 0, 0, -1000, 0, 0, 100000},
      {1000, 10000, 1, true, 100001, false, 0, 12, 2},
      {1000, 10000, 1, true, -1, false, 0, 12, 2},
      {1000, 10000, 1, false, 0, false, 0, 14, 3},
      // Scaled amount past 9,999,999,999.
      {100000, 1100000000, 0, false, 0, true, 100000, 16, 16},
      {1, 5000, 1, true, 50000, false, 0, 0, 0, -1, 0, 0, 50000},  // half a kopeck rounds up
  };
  for (auto c : cases) {
    SetUp();
    PendingItemOf(c.price, c.quantity);
    std::vector<uint8_t> before(CMOS + cmos::kLive, CMOS + cmos::kLiveSum);
    PendingItem item = Pending;
    Sign = c.sign;
    Percent = c.percent;
    Comission = c.amount;
    bool ok = ApplyCommission(c.percent_given, c.amount_given);
    EXPECT_EQ(ok, c.err == 0) << c.price << " " << c.percent << " " << c.amount;
    EXPECT_EQ(Err(), c.err);
    EXPECT_EQ(Sub(), c.sub);
    if (!ok) {
      EXPECT_TRUE(std::vector<uint8_t>(CMOS + cmos::kLive, CMOS + cmos::kLiveSum) == before);
      EXPECT_EQ(memcmp(&item, &Pending, sizeof item), 0);
      continue;
    }
    EXPECT_EQ(Comission, c.answer) << c.price;
    EXPECT_EQ(CmosMoney(cmos::kDocTotal), c.total) << c.price;
    EXPECT_EQ(Pending.price, c.price_after) << c.price;
    EXPECT_EQ(Pending.total, c.total) << c.price;
    EXPECT_EQ(Percent, c.percent_after) << c.price;
    int64_t m = c.answer < 0 ? -c.answer : c.answer;
    EXPECT_EQ(CmosMoney(c.answer < 0 || (c.answer == 0 && c.sign) ? cmos::kDocDiscounts : cmos::kDocMarkups), m);
    EXPECT_EQ(CmosMoney(cmos::kDocItemsSum), Total);  // the items sum stays
  }
}

TEST_F(ItemCalc, CommissionNeedsAnItemOrASubtotal) {
  struct Case {
    uint8_t state, subtotal;
    bool ok;
  } cases[] = {{1, 0, false}, {2, 0, true}, {3, 0, false}, {3, 1, true}, {6, 1, true}, {4, 0, false}};
  for (auto c : cases) {
    SetUp();
    PendingItemOf(1000, 10000);
    SetStateWord(c.state);
    WasSubTotal = c.subtotal;
    Sign = 1;
    Percent = 10000;
    EXPECT_EQ(ApplyCommission(true, false), c.ok) << (int)c.state;
    if (!c.ok) {
      EXPECT_EQ(Err(), 13);
      EXPECT_EQ(Sub(), 1);
    }
  }
}

// The moving base is a price: a discount moves it as it moves the item's
// price, by the unit amount, whatever the quantity; the second discount is
// taken from it.
TEST_F(ItemCalc, DiscountBaseMovesByTheUnitAmount) {
  struct Case {
    int64_t price, quantity;
    int64_t base_after, second, total_after;
  } cases[] = {
      {1999, 10000, 1799, -180, 1999 - 200 - 180},
      {1999, 30000, 1799, -540, 5997 - 600 - 540},
      {1000, 5000, 900, -45, 500 - 50 - 45},
  };
  for (auto c : cases) {
    SetUp();
    PendingItemOf(c.price, c.quantity);
    Sign = 1;
    Percent = 10000;
    ASSERT_TRUE(ApplyCommission(true, false));
    EXPECT_EQ(CmosMoney(cmos::kDocDiscountBase), c.base_after) << c.quantity;
    EXPECT_EQ(Pending.price, c.base_after);
    Percent = 10000;
    ASSERT_TRUE(ApplyCommission(true, false));
    EXPECT_EQ(Comission, c.second) << c.quantity;
    EXPECT_EQ(CmosMoney(cmos::kDocTotal), c.total_after) << c.quantity;
    EXPECT_EQ(Pending.total, c.total_after);
  }
}

TEST_F(ItemCalc, DiscountBaseAndItsOptions) {
  // The moving base: a second 10 % is taken from the price after the first.
  PendingItemOf(10000, 10000);
  Sign = 1;
  Percent = 10000;
  ASSERT_TRUE(ApplyCommission(true, false));
  EXPECT_EQ(CmosMoney(cmos::kDocDiscountBase), 9000);
  Percent = 10000;
  ASSERT_TRUE(ApplyCommission(true, false));
  EXPECT_EQ(Comission, -900);
  // param2 bit 4: from the last price.
  SetUp();
  CmosSetW(cmos::kParam2, (uint16_t)(CmosW(cmos::kParam2) | 0x0004));
  PendingItemOf(10000, 10000);
  Sign = 1;
  Percent = 10000;
  ASSERT_TRUE(ApplyCommission(true, false));
  Percent = 10000;
  ASSERT_TRUE(ApplyCommission(true, false));
  EXPECT_EQ(Comission, -1000);
  EXPECT_EQ(CmosMoney(cmos::kDocTotal), 8000);
  // A discount that takes the receipt total below 0 after it (not after a subtotal).
  SetUp();
  PendingItemOf(1000, 10000);
  CmosSetMoney(cmos::kDocTotal, 500);
  Sign = 1;
  Comission = 600;
  std::vector<uint8_t> before(CMOS + cmos::kLive, CMOS + cmos::kLiveSum);
  EXPECT_FALSE(ApplyCommission(false, true));
  EXPECT_EQ(Err(), 17);
  EXPECT_TRUE(std::vector<uint8_t>(CMOS + cmos::kLive, CMOS + cmos::kLiveSum) == before);
}

}  // namespace
