// Item and tax arithmetic of receipts: item totals, taxes, the attributes
// field, the department registers, discounts and surcharges.
#include <string.h>

#include <limits>

#include "KxError.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "docs_receipts.h"
#include "docs_totals.h"
#include "int128.h"
#include "numbers.h"

using core::CMOS, core::CmosDW, core::CmosMoney, core::CmosSetMoney, core::Comission, core::FlashHeader,
    core::HexPairToByte, core::ItemTextLength, core::ItemType, core::MoneyAdd, core::ParseHexDword,
    core::ParseHexWord, core::PayItemType, core::Percent, core::Quantity, core::SetCmdError, core::TaxIndex,
    core::TestDocState, core::WareType, core::WasSubTotal;
using namespace fn;

// As a static object it starts zeroed, so finishing the pending item does nothing until an item
// has been accepted.
PendingItem Pending;

namespace {

using i128 = wide::i128;  // the terminal has no built-in 128-bit type

// Saturates instead of wrapping, so an oversized product stays oversized and the limit checks
// still see it.
int64_t Clamp64(i128 v) {
  if (v > (i128)std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < (i128)std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return (int64_t)v;
}

// v / d rounded half away from zero (d > 0).
i128 DivRound(i128 v, i128 d) { return v >= 0 ? (v + d / 2) / d : (v - d / 2) / d; }

// The smallest 64-bit value has no positive counterpart, and negating it would overflow, so it
// gives the largest one.
int64_t Abs64(int64_t v) { return v < 0 ? (v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -v) : v; }

// Returns false so a check can set its error pair and leave in one statement. It replaces an error
// pair already set.
bool Fail(uint8_t error, uint8_t sub) {
  SetCmdError(error, sub);
  return false;
}

// Run before the hex parsers, whose results the attributes parser does not look at. Exactly n
// characters are read, so the length must be known first.
bool HexDigits(const char* text, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// Reads the global Quantity, which must be set beforehand. For example, 1999 at quantity 15,000
// gives 29,985,000, plus 5,000 and divided by 10,000: 2999.
int64_t ScaleByQuantity(int64_t amount) { return Clamp64(DivRound((i128)amount * Quantity, 10000)); }

int64_t ComputeItemTotal() {
  core::Total = ScaleByQuantity(core::Price);
  return core::Total;
}

int64_t TaxOfAmount(int64_t amount, uint32_t rate, bool included) {
  if (rate == 0) return Abs64(amount);
  // The divisor leaves one extra decimal digit in t, which the last step rounds away. With 12,000
  // at rate 20,000 included, d is 12,000, t is 20,000 and the tax 2,000; on top, 10,000 gives the
  // same tax with d 10,000.
  i128 d = included ? ((i128)rate + 100000) / 10 : 10000;
  i128 t = (i128)amount * rate / d;
  return Abs64(Clamp64(t >= 0 ? (t + 5) / 10 : (t - 5) / 10));
}

int64_t TaxAtIndex(int64_t amount, unsigned index, bool force_included) {
  // The mask keeps the index within the eight tax records, so 8 would read record 0.
  unsigned rec = TaxSetting(index & 7);
  bool on_top = CMOS[rec + 19] != 0;
  return TaxOfAmount(amount, CmosDW(rec + 20), force_included || !on_top);
}

// The range is tested first, so a number outside 1..64 never forms an address in the image.
bool DepartmentProgrammed(unsigned dep) { return dep >= 1 && dep <= 64 && CMOS[DepartmentName(dep)] != 0; }

// Everything is decoded into locals and copied to the globals only after the last check, so a
// refusal at any point leaves the previous item's values in place.
bool ParseItemAttributes(unsigned field, const char* text) {
  uint8_t sub = (uint8_t)field;
  unsigned len = ItemTextLength(text);
  if (len == 0xFFFF || !(len == 2 || len == 4 || len == 8 || len == 10) || !HexDigits(text, len))
    return Fail(KX_E_FIELD_FORMAT, sub);
  // The defaults stand for whatever the shorter forms leave out: two digits give only the rate,
  // four add the department, eight the payment and item types, ten the agent.
  uint8_t pay = 1, kind = 1, agent = 0, dep = 1, rate = 0;
  unsigned char b = 0;
  if (len == 2) {
    HexPairToByte(text, &rate);
  } else if (len == 4) {
    unsigned short w = 0;
    ParseHexWord(text, &w);
    dep = (uint8_t)w;
    rate = (uint8_t)(w >> 8);
  } else {
    uint32_t d = 0;
    ParseHexDword(text, &d);
    dep = (uint8_t)d;
    rate = (uint8_t)(d >> 8);
    pay = (uint8_t)(d >> 16);
    kind = (uint8_t)(d >> 24);
    if (pay < 1 || pay > 7 || kind < 1 || kind > 26) return Fail(KX_E_FIELD_FORMAT, sub);
    if (len == 10) {
      HexPairToByte(text + 8, &b);
      agent = b;
      // Clearing the lowest set bit leaves zero only for a single bit: 0x04 & 0x03 is 0, while
      // 0x06 & 0x05 leaves 0x04 and is refused. The bit must also be set in the header's mask.
      bool one_bit = agent != 0 && (agent & (agent - 1)) == 0;
      if (agent != 0 && !(one_bit && (agent & FlashHeader[20]))) return Fail(KX_E_FIELD_FORMAT, sub);
    }
  }
  if (agent != 0 && CMOS[cmos::kDocAgentType] != 0) return Fail(KX_E_PARAMETERS_CONTRADICT, 3);
  if ((kind == 6 || kind == 8) && CMOS[cmos::kDocOperation] != 2) return Fail(KX_E_PARAMETERS_CONTRADICT, 1);
  if (kind == 2 && !(FlashHeader[17] & 0x01)) return Fail(KX_E_PARAMETERS_CONTRADICT, 2);
  if (dep == 0) dep = 1;
  // The range test must come first, as the rate then selects a tax record. The sub-code tells the
  // causes apart: for field 5 a bad rate answers 0x85, a bad department 0x45.
  if (rate > 7 || CMOS[TaxSetting(rate)] == 0) return Fail(KX_E_FIELD_RANGE, (uint8_t)(0x80 + field));
  if (!DepartmentProgrammed(dep)) return Fail(KX_E_FIELD_RANGE, (uint8_t)(0x40 + field));
  WareType = dep;
  TaxIndex = rate;
  PayItemType = pay;
  ItemType = kind;
  AgentItemType = agent;
  return true;
}

bool CheckItemTotals(int64_t total) {
  auto within = [](int64_t v) { return v >= 0 && v <= kItemTotalMax; };
  // The item is checked alone first, which bounds it before it is added to the two sums below.
  if (!within(total)) return Fail(KX_E_AMOUNT_TOO_BIG, KX_SUB_ITEM_TOTAL);
  // Both sums are within the limit already, so the additions cannot overflow.
  if (!within(CmosMoney(cmos::kDocTotal) + total) || !within(CmosMoney(cmos::kDocItemsSum) + total))
    return Fail(KX_E_AMOUNT_TOO_BIG, KX_SUB_ITEM_TOTAL);
  return true;
}

bool CheckDepartmentRegisters(unsigned dep, int64_t total) {
  if (!TestParam2(0x0100)) return true;
  if (!DepartmentProgrammed(dep)) return Fail(KX_E_NO_DEPARTMENT, (uint8_t)dep);
  // Added in 128 bits, so the sum cannot wrap and hide its true sign.
  if ((i128)CmosMoney(DocDepAmountReg(dep)) + total < 0) return Fail(KX_E_NEGATIVE_AMOUNT, (uint8_t)dep);
  return true;
}

void MoveDepartmentRegisters(unsigned dep, int64_t total, int64_t quantity) {
  if (!TestParam2(0x0100) || dep < 1 || dep > 64) return;
  int64_t turnover = CmosMoney(DocDepAmountReg(dep));
  MoneyAdd(&turnover, total);
  CmosSetMoney(DocDepAmountReg(dep), turnover);
  int64_t q = CmosMoney(DocDepQuantityReg(dep));
  // With bit 0x2000 the register counts items, not quantity: 25,000 adds just 10,000, one unit. It
  // restarts at zero when the turnover, already moved above, comes to zero.
  if (!TestParam2(0x2000))
    MoneyAdd(&q, quantity);
  else if (turnover == 0)
    q = 0;
  else if (quantity > 0)
    MoneyAdd(&q, 10000);
  CmosSetMoney(DocDepQuantityReg(dep), q);
}

bool ApplyCommission(bool percent_given, bool amount_given) {
  bool after_subtotal = WasSubTotal != 0;
  // Mask 0x04 is state 2, an item just entered; after a subtotal this state is not required.
  if (!TestDocState(0x04) && !after_subtotal) return Fail(KX_E_DOCUMENT_STATE, 1);
  if (Percent < 0 || Percent > kPercentMax) return Fail(KX_E_FIELD_RANGE, 2);
  // A percent of zero counts as not given, so the amount is used if there is one.
  bool percent_mode = percent_given && Percent != 0;
  if (!percent_mode && !amount_given) return Fail(KX_E_TEXT_LENGTH, 3);
  int64_t moving = CmosMoney(cmos::kDocDiscountBase);
  // With bit 0x0004 each percent is taken from the item's original price, otherwise from the price
  // already moved. Two 10 % discounts on 10,000 take 1,000 and 1,000, or 1,000 and 900.
  int64_t base = TestParam2(0x0004) ? CmosMoney(cmos::kDocLastPrice) : moving;
  int64_t unit;
  int32_t percent = Percent;
  if (percent_mode) {
    i128 c = (i128)base * Percent / 10000;
    unit = Clamp64(base >= 0 ? (c + 5) / 10 : (c - 5) / 10);
  } else {
    unit = Comission;
    if (base < unit) return Fail(KX_E_FIELD_RANGE, 3);
    // The percent is derived for the answer: 250 on a base of 1,000 gives 25,000, or 25 %. A zero
    // base gives 0 rather than a division by zero.
    percent = base == 0 ? 0 : (int32_t)((i128)unit * 100000 / base);
  }
  bool discount = core::Sign == 1;
  // unit changes the price of one unit, scaled the totals; the two must not be interchanged below.
  int64_t scaled = ScaleByQuantity(unit);
  auto moved = [](int64_t v, int64_t by, bool down) { return Clamp64(down ? (i128)v - by : (i128)v + by); };
  int64_t total = CmosMoney(cmos::kDocTotal);
  int64_t new_total = moved(total, scaled, discount);
  // A negative base turns the rest round: the base, the turnover, the register and the answer.
  bool turned = moving < 0 ? !discount : discount;
  if (!after_subtotal) {
    // The new total is in the image only while it is checked. The old one returns either way,
    // because the check after this block can still refuse.
    CmosSetMoney(cmos::kDocTotal, new_total);
    bool ok = CheckReceiptTotal();
    CmosSetMoney(cmos::kDocTotal, total);
    if (!ok) return false;
  }
  if (scaled < 0 || scaled > kCommissionMax) return Fail(KX_E_AMOUNT_TOO_BIG, 16);

  // Price and total move together, since the item's unit tax and tax are later computed from them.
  if (Pending.pending) {
    Pending.price = moved(Pending.price, unit, discount);
    Pending.total = moved(Pending.total, scaled, discount);
  }
  CmosSetMoney(cmos::kDocTotal, new_total);
  // The base is a price: it moves by the unit amount, as the item's price.
  CmosSetMoney(cmos::kDocDiscountBase, moved(moving, unit, turned));
  if (TestParam2(0x0100) && WareType >= 1 && WareType <= 64)
    CmosSetMoney(DocDepAmountReg(WareType), moved(CmosMoney(DocDepAmountReg(WareType)), scaled, turned));
  unsigned reg = turned ? cmos::kDocDiscounts : cmos::kDocMarkups;
  // Both registers grow by the unsigned amount; the direction shows only in which one is chosen.
  CmosSetMoney(reg, moved(CmosMoney(reg), scaled, false));
  core::Sign = turned ? 1 : 0;
  Comission = turned ? -scaled : scaled;
  Percent = percent;
  return true;
}
