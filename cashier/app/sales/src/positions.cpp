// Adding positions and accepting marking codes.
#include "positions.h"

#include <string.h>

#include <string>

#include "mark.h"
#include "money.h"
#include "pay_tables.h"

namespace {

// Builds receipt positions and puts them into the record. Seller_FreePosition fills a position
// from typed values, Seller_AcceptMark attaches a marking code, and Seller_InsertPosition then
// merges or appends. A marked position is inserted only with markConfirmed set, so its code has to
// be accepted first. Unmarked goods that agree in name, code, price, unit and department share one
// line with a larger quantity. A refused insertion leaves the record as it was.
bool Same(const ReceiptPosition& a, const ReceiptPosition& b) {
  return strcmp(a.name, b.name) == 0 && strcmp(a.code, b.code) == 0 && strcmp(a.price, b.price) == 0 &&
         strcmp(a.unit, b.unit) == 0 && a.depNumber == b.depNumber && strcmp(a.depName, b.depName) == 0;
}

bool Fits(const char* text, size_t field) { return strlen(text) < field; }

}  // namespace

// Returns the index of the position that was merged into or appended. The mandatory fields are
// asked of a sale only, and missing names the first absent one.
int Seller_InsertPosition(ReceiptRecord& r, const ReceiptPosition& p, unsigned mandatory, const char** missing) {
  if (r.kind == RECEIPT_KIND_SALE) {
    const char* what = nullptr;
    if ((mandatory & POS_NEED_NAME) && !p.name[0]) what = "\xc8\xcc\xdf \xd2\xce\xc2\xc0\xd0\xc0";  // ИМЯ ТОВАРА
    else if ((mandatory & POS_NEED_CODE) && !p.code[0]) what = "\xca\xce\xc4 \xd2\xce\xc2\xc0\xd0\xc0";  // КОД ТОВАРА
    else if ((mandatory & POS_NEED_UNIT) && !p.unit[0])
      what = "\xc5\xc4\xc8\xcd\xc8\xd6\xc0 \xc8\xc7\xcc\xc5\xd0\xc5\xcd\xc8\xdf \xd2\xce\xc2\xc0\xd0\xc0";
    else if ((mandatory & POS_NEED_DEPNAME) && !p.depName[0])
      what = "\xcd\xc0\xc7\xc2\xc0\xcd\xc8\xc5 \xce\xd2\xc4\xc5\xcb\xc0";  // НАЗВАНИЕ ОТДЕЛА
    if (what) {
      if (missing) *missing = what;
      return POS_E_MANDATORY;
    }
  }
  if (!p.marked) {
    for (unsigned i = 0; i < r.count; ++i) {
      ReceiptPosition& q = r.pos[i];
      if (q.deleted || q.marked || !Same(q, p)) continue;
      char sum[32];
      // The sum is made in a wider buffer, so one too long for the field is refused before the
      // position changes.
      if (Dec_Add(q.quantity, p.quantity, sum, sizeof sum) < 0 || !Fits(sum, sizeof q.quantity))
        return POS_E_QUANTITY;
      RECEIPT_SET(q.quantity, sum);
      return (int)i;
    }
  } else if (!p.markConfirmed) {
    return POS_E_MARK;
  }
  if (r.count >= RECEIPT_MAX_POSITIONS) return POS_E_FULL;
  {
    // price x quantity must stay inside 64 bits
    int64_t x = Dec_ToInt64(p.price), y = Dec_ToInt64(p.quantity), z;
    if (__builtin_mul_overflow(x, y, &z)) return POS_E_QUANTITY;
  }
  ReceiptPosition n = p;
  // A tax not given is filled in only where there is no choice: number 0 with an empty table, the
  // single entry with a table of one. With several the caller has to choose.
  if (!n.taxGiven) {
    if (Tax_Count() == 0) {
      n.taxNumber = 0;
      n.taxGiven = 1;
    } else if (Tax_Count() == 1) {
      n.taxNumber = Tax_Table()[0].number;
    } else {
      return POS_E_TAX;
    }
  }
  r.pos[r.count] = n;
  return (int)r.count++;
}

// An empty name falls back to defaultName, then to a built-in word, and an empty quantity to 1;
// the price has no fallback. On -1 the position has already been cleared.
int Seller_FreePosition(ReceiptPosition& p, const char* name, const char* defaultName, const char* qty,
                        unsigned dep, const char* price) {
  memset(&p, 0, sizeof p);
  p.agent = -1;
  p.calcMethod = 255;
  p.calcObject = 255;
  const char* n = name && name[0] ? name : defaultName && defaultName[0] ? defaultName : "\xd2\xee\xe2\xe0\xf0";
  const char* q = qty && qty[0] ? qty : "1";
  if (dep < 1 || dep > 40 || !Fits(n, sizeof p.name) || !Fits(q, sizeof p.quantity) || !price ||
      !Fits(price, sizeof p.price))
    return -1;
  RECEIPT_SET(p.name, n);
  RECEIPT_SET(p.quantity, q);
  RECEIPT_SET(p.price, price);
  p.depNumber = (uint8_t)dep;
  // A quantity written with a point, such as 1.500, sets goodsType; 2 leaves it 0.
  if (strchr(q, '.')) p.goodsType = 1;
  return 0;
}

// Multiplies the item's quantity by the set's; an empty or zero item and an empty set count as 1.
// With fraction 2, a product of 0.125 is refused because 0.13 would differ from it.
int Seller_SetItemQuantity(const char* item, const char* set, unsigned fraction, char* out) {
  const char* a = item && item[0] && !Dec_IsZero(item) ? item : "1";
  char prod[40];
  if (Dec_Mul(a, set && set[0] ? set : "1", prod, sizeof prod) < 0) return -1;
  if (strchr(prod, '.')) {
    // Rescaled to the quantity's places; a product those places cannot hold
    // exactly is refused, never rounded.
    char exact[40];
    Receipt_SetText(exact, sizeof exact, prod);
    if (Dec_SetScale(prod, sizeof prod, fraction) < 0 || Dec_Compare(exact, prod) != 0) return -1;
    size_t n = strlen(prod);
    if (n && prod[n - 1] == '.') prod[n - 1] = 0;
  }
  // out is taken to hold 8 bytes: seven characters and the NUL.
  if (strlen(prod) > 7) return -1;
  Receipt_SetText(out, 8, prod);
  return 0;
}

// Takes only codes classified as GS1 with a correct check digit, and each code once among the
// positions not deleted.
int Seller_AcceptMark(const ReceiptRecord& r, ReceiptPosition& p, const char* code) {
  if (!code || Mark_ClassifyChecked(code) != MARK_GS1) return MARK_E_UNKNOWN;
  for (unsigned i = 0; i < r.count; ++i)
    if (!r.pos[i].deleted && strcmp(r.pos[i].mark, code) == 0) return MARK_E_USED;
  if (strlen(code) >= sizeof p.mark) return MARK_E_FIT;
  char pc[MARK_PRODUCT_CODE_MAX + 1];
  int n = Mark_ProductCode(code, pc, sizeof pc);
  if (n < 0) return MARK_E_FIT;
  if (n > 0) {
    // The tag text is put together aside and measured first, so that p is still unchanged when it
    // does not fit.
    std::string t = p.tagText;
    if (!t.empty()) t += "|";
    t += "<1162>";
    t += pc;
    if (t.size() >= sizeof p.tagText) return MARK_E_FIT;
    RECEIPT_SET(p.tagText, t.c_str());
  }
  RECEIPT_SET(p.mark, code);
  p.markConfirmed = 1;
  return 0;
}
