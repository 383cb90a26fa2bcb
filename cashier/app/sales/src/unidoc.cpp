// The universal fiscal document.
#include "unidoc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuext_util.h"

namespace {

// The order is part of the rule: UniDoc_Check compares the first seven common fields with this
// list index by index, and refuses any of these names further down.
const char* const kFixed[7] = {"sn", "num", "date", "time", "inn", "id", "sum"};

bool IsFixed(const std::string& n) {
  for (const char* f : kFixed)
    if (n == f) return true;
  return false;
}

// A missing attribute reads as 0, and so does one that does not start with a number.
int Attr(mxml_node_t* e, const char* name) {
  const char* v = mxmlElementGetAttr(e, name);
  return v ? atoi(v) : 0;
}

// Joins the text and opaque nodes directly under the element; text inside nested elements is not
// collected.
std::string TextOf(mxml_node_t* e) {
  std::string utf8;
  for (mxml_node_t* c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) == MXML_OPAQUE && mxmlGetOpaque(c)) utf8 += mxmlGetOpaque(c);
    else if (mxmlGetType(c) == MXML_TEXT && mxmlGetText(c, nullptr)) utf8 += mxmlGetText(c, nullptr);
  }
  // A CP1251 character takes one byte and a UTF-8 one at least one, so the source length plus the
  // terminator is room enough.
  std::vector<char> cp(utf8.size() + 1);
  zuext_Utf8toWin1251(utf8.c_str(), cp.data(), cp.size());
  return cp.data();
}

void Fields(mxml_node_t* e, std::vector<UniDocField>* out) {
  for (mxml_node_t* c = mxmlGetFirstChild(e); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char* n = mxmlGetElement(c);
    if (!n || n[0] == '!') continue;  // switched off: neither counted nor sent
    UniDocField f;
    f.name = n;
    f.row = Attr(c, "row");
    f.col = Attr(c, "col");
    f.font = Attr(c, "font");
    f.text = TextOf(c);
    out->push_back(f);
  }
}

// Counts with the same bound and the same skip of deleted positions as the loops in UniDoc_Check
// and UniDoc_Build; the record and row totals hold only while all three agree.
unsigned Active(const ReceiptRecord& r) {
  unsigned n = 0;
  for (unsigned i = 0; i < r.count && i < RECEIPT_MAX_POSITIONS; ++i) n += !r.pos[i].deleted;
  return n;
}

// These are the names UniDoc_Text can fill, so a new name goes into both. The lists are separate:
// "cash" is refused in an item, "price" in the common part.
bool KnownFree(const std::string& n, bool common) {
  static const char* const c[] = {"text", "cash", "change"};
  static const char* const it[] = {"name", "code", "price", "quantity", "total", "comment", "text"};
  if (common) {
    for (const char* x : c)
      if (n == x) return true;
    return false;
  }
  for (const char* x : it)
    if (n == x) return true;
  return false;
}

}  // namespace

// The first unidoc that fits wins, and one without opertype fits every kind, so placed first it
// hides the specific ones after it. With no match *out is left untouched.
int UniDoc_Template(mxml_node_t* shift, unsigned kind, UniDocTemplate* out) {
  if (!shift || !out) return UNIDOC_E_NONE;
  mxml_node_t* chosen = nullptr;
  for (mxml_node_t* c = mxmlGetFirstChild(shift); c && !chosen; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || strcmp(mxmlGetElement(c), "unidoc") != 0) continue;
    const char* op = mxmlElementGetAttr(c, "opertype");
    if (!op || (unsigned)atoi(op) == kind) chosen = c;
  }
  if (!chosen) return UNIDOC_E_NONE;
  *out = UniDocTemplate();
  // A repeated common or item element adds its fields to those already read, while before, after
  // and rows take the last element's values.
  for (mxml_node_t* c = mxmlGetFirstChild(chosen); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    if (strcmp(mxmlGetElement(c), "common") == 0) {
      out->before = (unsigned)Attr(c, "before");
      out->after = (unsigned)Attr(c, "after");
      Fields(c, &out->common);
    } else if (strcmp(mxmlGetElement(c), "item") == 0) {
      out->rows = (unsigned)Attr(c, "rows");
      Fields(c, &out->item);
    }
  }
  return 0;
}

// Turns a template row into a document row. With before 5, rows 2 and 3 positions, the items end
// at row 11: common row 4 stays 4, and common row -1 becomes 12, the first one below them. For the
// second position (k = 1) the base is 7, so item row 1 becomes 8, while item row -3 means the
// absolute row 3.
int UniDoc_Row(const UniDocTemplate& t, unsigned positions, const UniDocField& f, bool common, unsigned k) {
  if (common) {
    int base = (int)(t.before + positions * t.rows);
    return f.row >= 0 ? f.row : base - f.row;
  }
  int base = (int)(t.before + k * t.rows);
  return f.row >= 0 ? base + f.row : -f.row;
}

// A null position means a common field.
std::string UniDoc_Text(const UniDocField& f, const ReceiptRecord& r, const ReceiptPosition* p) {
  if (f.name == "text") return f.text;
  if (!p) {
    if (f.name == "cash") return r.tendered;
    if (f.name == "change") return r.change;
    return "";
  }
  if (f.name == "name") {
    char b[400];
    // For example "<1030>TEA|10.00|3|02|" for tax number 2.
    snprintf(b, sizeof b, "<1030>%s|%s|%s|0%u|", p->name, p->price, p->quantity, (unsigned)p->taxNumber);
    return b;
  }
  if (f.name == "code") return p->code;
  if (f.name == "price") return p->price;
  if (f.name == "quantity") return p->quantity;
  if (f.name == "total") return p->sum;
  if (f.name == "comment") return p->comment;
  return "";
}

// Runs before a single byte of the command is made and returns the first rule broken; the
// narrowing casts in UniDoc_Build rely on its ranges.
int UniDoc_Check(const UniDocTemplate& t, const ReceiptRecord& r) {
  const unsigned n = Active(r);
  const size_t total = t.common.size() + n * t.item.size();
  if (total == 0) return UNIDOC_E_NONE;
  // The service reads the seven fixed fields first, in their order.
  if (t.common.size() < 7) return UNIDOC_E_FIXED;
  for (unsigned i = 0; i < 7; ++i)
    if (t.common[i].name != kFixed[i]) return UNIDOC_E_FIXED;
  for (size_t i = 7; i < t.common.size(); ++i) {
    if (IsFixed(t.common[i].name)) return UNIDOC_E_FIXED;
    if (!KnownFree(t.common[i].name, true)) return UNIDOC_E_FIELD;
  }
  for (const UniDocField& f : t.item)
    if (!KnownFree(f.name, false)) return UNIDOC_E_FIELD;
  // The cashier goes out as the fixed field "id", which the text check below skips, so the length
  // is tested here.
  if (strlen(r.cashier) > 77) return UNIDOC_E_TEXT;
  if (total > UNIDOC_MAX_RECORDS) return UNIDOC_E_RECORDS;
  // The sum is sent as one byte. Before 5, after 4 and 3 positions of 2 rows make 15.
  const unsigned long rows = (unsigned long)t.before + t.after + (unsigned long)n * t.rows;
  if (rows > 255) return UNIDOC_E_ROWS;
  // 0x1C separates the fields of a frame and 0x03 ends it, so either inside a text would break the
  // frame apart.
  auto textOk = [](const std::string& s) {
    return s.size() <= UNIDOC_MAX_TEXT && s.find('\x1c') == std::string::npos && s.find('\x03') == std::string::npos;
  };
  // The service places a record on rows 1..255 and columns 0..40.
  auto placeOk = [](const UniDocField& f) { return f.col >= 0 && f.col <= 40 && f.font >= 0 && f.font <= 255; };
  for (const UniDocField& f : t.common) {
    if (!placeOk(f)) return UNIDOC_E_FIELD;
    int row = UniDoc_Row(t, n, f, true, 0);
    if (row < 1 || row > 255) return UNIDOC_E_ROWS;
    if (f.name == "text" && f.text.empty()) return UNIDOC_E_FIELD;
    if (!IsFixed(f.name) && !textOk(UniDoc_Text(f, r, nullptr))) return UNIDOC_E_TEXT;
  }
  // Counts only the positions that are sent, so a deleted one leaves no gap in the rows.
  unsigned k = 0;
  for (unsigned i = 0; i < r.count && i < RECEIPT_MAX_POSITIONS; ++i) {
    if (r.pos[i].deleted) continue;
    for (const UniDocField& f : t.item) {
      if (!placeOk(f)) return UNIDOC_E_FIELD;
      int row = UniDoc_Row(t, n, f, false, k);
      if (row < 1 || row > 255) return UNIDOC_E_ROWS;
      if (f.name == "text" && f.text.empty()) return UNIDOC_E_FIELD;
      if (!textOk(UniDoc_Text(f, r, &r.pos[i]))) return UNIDOC_E_TEXT;
      // the item's own separators: a '|' inside a part would move the others
      if (f.name == "name" && (strchr(r.pos[i].name, '|') || strchr(r.pos[i].price, '|') || strchr(r.pos[i].quantity, '|')))
        return UNIDOC_E_TEXT;
    }
    ++k;
  }
  return 0;
}

// Builds in the order header, document, common fields, item fields, tail. A Make call that returns
// 0 is reported as -1, so a field that was not added cannot pass as success.
int UniDoc_Build(FrNotifier*, KxCommand& c, const ReceiptRecord& r, mxml_node_t* shift) {
  UniDocTemplate t;
  int rc = UniDoc_Template(shift, r.kind, &t);
  if (rc != 0) return rc;
  if ((rc = UniDoc_Check(t, r)) != 0) return rc;
  const unsigned n = Active(r);
  const unsigned N = (unsigned)(t.common.size() + n * t.item.size());
  const unsigned rows = t.before + t.after + n * t.rows;
  if ((rc = c.MakeHeader(0x73)) <= 0) return rc < 0 ? rc : -1;
  if ((rc = c.MakeFiscalDoc(r.kind, r.payIndex, 0, 1, 1, 1, 0, 0, (unsigned char)rows)) <= 0) return rc < 0 ? rc : -1;
  for (const UniDocField& f : t.common) {
    const unsigned short row = (unsigned short)UniDoc_Row(t, n, f, true, 0);
    // Only "id" and "sum" carry a value from the record; the other fixed fields are sent as a
    // place and a font.
    if (f.name == "id") rc = c.MakeGFieldExt(row, (unsigned short)f.col, (unsigned char)f.font, r.cashier);
    else if (f.name == "sum") rc = c.MakeGFieldExt(row, (unsigned short)f.col, (unsigned char)f.font, r.total);
    else if (IsFixed(f.name)) rc = c.MakeGField(row, (unsigned short)f.col, (unsigned char)f.font);
    else rc = c.MakeGFieldFree(row, (unsigned short)f.col, (unsigned char)f.font, 1, 0, UniDoc_Text(f, r, nullptr).c_str());
    if (rc <= 0) return rc < 0 ? rc : -1;
    // The number of free records goes between the seven fixed ones and the rest. With 9 common
    // fields and 2 positions of 4 fields N is 17 and the byte is 10: 2 common and 8 item records.
    if (f.name == "sum" && (rc = c.MakeHexB((unsigned char)(N - 7))) <= 0) return rc < 0 ? rc : -1;
  }
  // Steps exactly as in UniDoc_Check, so the rows sent are the rows that were checked.
  unsigned k = 0;
  for (unsigned i = 0; i < r.count && i < RECEIPT_MAX_POSITIONS; ++i) {
    if (r.pos[i].deleted) continue;
    for (const UniDocField& f : t.item) {
      const unsigned short row = (unsigned short)UniDoc_Row(t, n, f, false, k);
      rc = c.MakeGFieldFree(row, (unsigned short)f.col, (unsigned char)f.font, 1, 0, UniDoc_Text(f, r, &r.pos[i]).c_str());
      if (rc <= 0) return rc < 0 ? rc : -1;
    }
    ++k;
  }
  return c.MakeTail();
}
