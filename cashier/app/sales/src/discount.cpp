// Discounts and their spread.
#include "discount.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "money.h"

namespace {

// A decimal text in units of 10^-scale (rounded half away from zero).
int64_t Scaled(const char* text, unsigned scale) {
  char b[40];
  Receipt_SetText(b, sizeof b, text && text[0] ? text : "0");
  if (Dec_SetScale(b, sizeof b, scale) < 0) return 0;
  return Dec_ToInt64(b);
}

void Kopecks(int64_t v, char* out, size_t size) {
  char b[32];
  snprintf(b, sizeof b, "%s%lld.%02lld", v < 0 ? "-" : "", (long long)((v < 0 ? -v : v) / 100),
           (long long)((v < 0 ? -v : v) % 100));
  Receipt_SetText(out, size, b);
}

// a x b / d truncated toward zero (d > 0), and its remainder: exact while
// a x b fits 64 bits (every real receipt), else through long double.  No
// 128-bit type: the terminal is 32-bit.
int64_t MulDiv(int64_t a, int64_t b, int64_t d, int64_t* rem = nullptr) {
  int64_t p;
  if (!__builtin_mul_overflow(a, b, &p)) {
    if (rem) *rem = p % d;
    return p / d;
  }
  long double q = (long double)a * (long double)b / (long double)d;
  if (rem) *rem = 0;
  return (int64_t)q;
}
// a x b / 1000 rounded half up (b in thousandths).
int64_t MulThousandths(int64_t a, int64_t b) {
  int64_t rem;
  int64_t q = MulDiv(a, b, 1000, &rem);
  return q + (rem >= 500 ? 1 : rem <= -500 ? -1 : 0);
}

int64_t PositionKopecks(const ReceiptPosition& p) {
  // price (kopecks) x quantity (thousandths), rounded half up to kopecks
  return MulThousandths(Scaled(p.price, 2), Scaled(p.quantity, 3));
}

bool Active(const ReceiptRecord& r, unsigned i) { return i < r.count && !r.pos[i].deleted; }

}  // namespace

void Discount_Clear(ReceiptPosition& p) {
  p.discountName[0] = 0;
  p.discountPercent[0] = 0;
  p.discountPerUnit[0] = 0;
  p.discountAmount[0] = 0;
}

void Discount_ClearAll(ReceiptRecord& r) {
  for (auto& p : r.pos) Discount_Clear(p);
}

void Discount_PercentAll(ReceiptRecord& r, int percent) {
  for (unsigned i = 0; i < r.count; ++i) {
    Discount_Clear(r.pos[i]);
    r.pos[i].discountKind = 1;
    snprintf(r.pos[i].discountPercent, sizeof r.pos[i].discountPercent, "%i.00", percent);
  }
}

int Discount_MaxAll(const ReceiptRecord& r, char* out) {
  int64_t sum = 0;
  for (unsigned i = 0; i < r.count; ++i)
    if (Active(r, i)) sum += PositionKopecks(r.pos[i]);
  Kopecks(sum, out, 18);
  return 0;
}

int Discount_AmountAll(ReceiptRecord& r, const char* amount) {
  int64_t a = Scaled(amount, 2);
  std::vector<int64_t> sums(r.count, 0);
  int64_t total = 0;
  for (unsigned i = 0; i < r.count; ++i)
    if (Active(r, i)) total += sums[i] = PositionKopecks(r.pos[i]);
  if (a <= 0 || a > total) return -1;
  Discount_ClearAll(r);
  // Shares floor(a x sum / total); the kopecks left go one each to the
  // positions with the largest remainders, the first of equal ones first.
  std::vector<int64_t> share(r.count, 0), rest(r.count, -1);
  int64_t given = 0;
  for (unsigned i = 0; i < r.count; ++i) {
    if (!Active(r, i)) continue;
    share[i] = MulDiv(a, sums[i], total, &rest[i]);
    given += share[i];
  }
  for (int64_t left = a - given; left > 0; --left) {
    int best = -1;
    for (unsigned i = 0; i < r.count; ++i)
      if (rest[i] >= 0 && share[i] < sums[i] && (best < 0 || rest[i] > rest[best])) best = (int)i;
    if (best < 0) break;
    ++share[best];
    rest[best] = -1;
  }
  for (unsigned i = 0; i < r.count; ++i) {
    if (!Active(r, i) || share[i] == 0) continue;
    r.pos[i].discountKind = 1;
    Kopecks(share[i], r.pos[i].discountAmount, sizeof r.pos[i].discountAmount);
  }
  return 0;
}

int Discount_Spread(ReceiptRecord& r) {
  // W: what the receipt's discount must come to.
  int64_t w = 0;
  bool any = false, one = false;
  for (unsigned i = 0; i < r.count; ++i) {
    ReceiptPosition& p = r.pos[i];
    if (!Active(r, i)) continue;
    if (p.discountAmount[0]) {
      int64_t a = Scaled(p.discountAmount, 2), q = Scaled(p.quantity, 3);
      int64_t u = q > 0 ? MulDiv(a, 1000, q) : a;
      Kopecks(u, p.discountPerUnit, sizeof p.discountPerUnit);
      w += a;
      any = true;
      if (q == 1000) one = true;
    } else if (p.discountPerUnit[0]) {
      w += MulThousandths(Scaled(p.discountPerUnit, 2), Scaled(p.quantity, 3));
    }
  }
  if (!any) return 0;
  int rc = 0;
  if (!one) {
    // One unit split off the first position above one unit: the origin keeps
    // the amount of its other units, the unit the rest of the amount, so that
    // the amounts still add up to W on any later run.
    int from = -1;
    for (unsigned i = 0; i < r.count; ++i)
      if (Active(r, i) && r.pos[i].discountAmount[0] && Scaled(r.pos[i].quantity, 3) > 1000) {
        from = (int)i;
        break;
      }
    if (from >= 0 && r.count >= RECEIPT_MAX_POSITIONS) rc = -1;
    if (from >= 0 && rc == 0) {
      ReceiptPosition& p = r.pos[from];
      const char* unitQty = p.goodsType ? "1.000" : "1";
      char q[24];
      if (Dec_Sub(p.quantity, unitQty, q, sizeof q) >= 0 && strlen(q) < sizeof p.quantity) {
        int64_t a = Scaled(p.discountAmount, 2), u = Scaled(p.discountPerUnit, 2);
        int64_t restAmount = MulThousandths(u, Scaled(q, 3));
        r.pos[r.count] = p;
        ReceiptPosition& c = r.pos[r.count];
        RECEIPT_SET(c.quantity, unitQty);
        Kopecks(a - restAmount, c.discountAmount, sizeof c.discountAmount);
        Kopecks(a - restAmount, c.discountPerUnit, sizeof c.discountPerUnit);
        RECEIPT_SET(p.quantity, q);
        Kopecks(restAmount, p.discountAmount, sizeof p.discountAmount);
        ++r.count;
      }
    }
  }
  if (rc == 0) {
    // Correction, ended when a pass changes nothing.
    for (unsigned pass = 0; pass < 100000; ++pass) {
      char d[18];
      if (Seller_CalcTotal(r, nullptr, d, nullptr) < 0) break;
      int64_t dv = Scaled(d, 2);
      if (dv == w) break;
      bool changed = false;
      for (unsigned i = 0; i < r.count && !changed; ++i) {
        ReceiptPosition& p = r.pos[i];
        if (!Active(r, i) || !p.discountAmount[0] || Scaled(p.quantity, 3) != 1000) continue;
        int64_t u = Scaled(p.discountPerUnit, 2);
        if (dv < w && Scaled(p.price, 2) > u) {
          Kopecks(u + 1, p.discountPerUnit, sizeof p.discountPerUnit);
          changed = true;
        } else if (dv > w && u > 0) {
          Kopecks(u - 1, p.discountPerUnit, sizeof p.discountPerUnit);
          changed = true;
        }
      }
      if (!changed) break;
    }
  }
  for (unsigned i = 0; i < r.count; ++i)
    if (r.pos[i].discountPerUnit[0] && Dec_IsZero(r.pos[i].discountPerUnit)) r.pos[i].discountPerUnit[0] = 0;
  return rc;
}

int Discount_PercentPerUnit(const char* price, const char* percent, char* out) {
  int64_t base = Scaled(price, 2), pc = Scaled(percent, 3);
  int64_t c = MulDiv(base, pc, 10000);
  int64_t unit = (c + (c < 0 ? -5 : 5)) / 10;
  Kopecks(unit, out, 18);
  return 0;
}
