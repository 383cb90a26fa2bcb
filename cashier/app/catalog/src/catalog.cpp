/*
 * Holds the goods and department trees in two static List records and answers searches from them.
 * The Check calls compare file times and reload, which frees the old tree and with it every
 * element pointer taken from it. Searches walk the tree in document order and return elements
 * still owned by it; Goods_ToPosition then turns one into plain CP1251 fields. A payment QR
 * instead yields an item in a separate tree, g_payment, so a scanned code can end in either tree.
 * All of this is unlocked shared state.
 */
#include "catalog.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "atomic_file.h"
#include "fiscal.h"
#include "kx_cp1251.h"
#include "fr_ports.h"
#include "kkt/devroot.h"
#include "money.h"
#include "pay_tables.h"
#include "scanner.h"
#include "shift_settings.h"
#include "strutil.h"
#include "xmltext.h"

namespace {

// doc owns the whole parsed tree and root points inside it, so only doc is ever deleted. A null
// root means that no list is loaded, whatever doc holds. mtime is the file time that later checks
// compare with.
struct List {
  const char* file;
  const char* root_name;
  mxml_node_t* doc = nullptr;
  mxml_node_t* root = nullptr;
  time_t mtime = 0;
};

List g_goods{GOODS_FILE, "goodlist"};
List g_deps{DEP_FILE, "deplist"};
// Owns the tree of the latest payment item; QrBill_MakeItem replaces it.
mxml_node_t* g_payment = nullptr;

// Gives "" for null and for text or other non-element nodes, so the walks below can test every
// child, whitespace between tags included, without checking its type first.
const char* el_name(mxml_node_t* n) {
  if (!n || mxmlGetType(n) != MXML_ELEMENT) return "";
  const char* s = mxmlGetElement(n);
  return s ? s : "";
}
bool is(mxml_node_t* n, const char* name) { return strcmp(el_name(n), name) == 0; }

void list_free(List& l) {
  if (l.doc) mxmlDelete(l.doc);
  l.doc = l.root = nullptr;
  l.mtime = 0;
}

// The old tree is freed before the file is read, so a failed load leaves no list at all. Returns 0
// once the file has parsed, even when the expected root element is absent; callers therefore test
// root as well as the result.
int list_load(List& l) {
  list_free(l);
  std::string path = kkt::path(l.file);
  int err = 0;
  mxml_node_t* doc = Xml_LoadFile(path.c_str(), &err);
  if (!doc) return err ? err : -1;
  l.doc = doc;
  l.root = mxmlFindElement(doc, doc, l.root_name, nullptr, nullptr, MXML_DESCEND);
  if (!l.root) {
    mxmlDelete(doc);
    l.doc = nullptr;
  }
  struct stat st;
  l.mtime = stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
  return 0;
}

// A reload happens only when the file time is strictly later than the stored one. If stat fails,
// for instance because the file is gone, the list in memory stays in use. The notice is shown
// after any load made here, the first one included.
int list_check(List& l, FrNotifier* ui) {
  std::string path = kkt::path(l.file);
  if (l.root) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_mtime > l.mtime) list_free(l);
  }
  if (!l.root) {
    if (l.doc) list_free(l);
    list_load(l);
    if (l.root && ui) ui->MessageBox(FR_BOX_NOTICE, KX_CP1251("ВНИМАНИЕ"), &l == &g_goods ? KX_CP1251("СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН") : KX_CP1251("СПИСОК ОТДЕЛОВ БЫЛ ОБНОВЛЕН"));
  }
  return l.root ? 1 : 0;
}

// A value of the entry: the attribute in attribute form, the child's text in
// child form; empty counts as absent.
const char* entry_value(mxml_node_t* el, const char* key, bool attr_form) {
  const char* v = nullptr;
  if (attr_form) {
    v = mxmlElementGetAttr(el, key);
  } else {
    // MXML_DESCEND_FIRST looks at the direct children only, so a "name" or "price" belonging to an
    // entry nested in a set is not taken for the set's own.
    mxml_node_t* c = mxmlFindElement(el, el, key, nullptr, nullptr, MXML_DESCEND_FIRST);
    v = c ? Xml_ElementText(c) : nullptr;
  }
  return (v && *v) ? v : nullptr;
}

// A leading x or X means hexadecimal: "x1F" gives 31 and "31" gives 31 too. Null gives 0, so an
// absent value can be passed straight in.
long parse_num(const char* s) {
  if (!s) return 0;
  if (s[0] == 'x' || s[0] == 'X') return strtol(s + 1, nullptr, 16);
  return strtol(s, nullptr, 10);
}

// A null value leaves dst as it was, which after the memset in Goods_ToPosition means an empty
// string.
void cp(const char* v, char* dst, size_t size) {
  if (v) Xml_TextCp1251(v, dst, size);
}

bool is_entry(mxml_node_t* n) { return is(n, "item") || is(n, "set"); }

// Depth-first, first match wins. A set is compared by its own codes before its contents are
// searched, so a code shared by both finds the set.
mxml_node_t* find_barcode(mxml_node_t* level, const char* code) {
  for (mxml_node_t* c = mxmlGetFirstChild(level); c; c = mxmlGetNextSibling(c)) {
    if (is(c, "menu")) {
      if (mxml_node_t* f = find_barcode(c, code)) return f;
    } else if (is_entry(c)) {
      // The presence of a name attribute decides the form for the whole entry: with it all values
      // are read from attributes, without it from child elements. The premark is read as an
      // attribute in both cases.
      bool attr = mxmlElementGetAttr(c, "name") != nullptr;
      if (Barcode_Match(code, entry_value(c, "barcode", attr))) return c;
      if (Barcode_Match(code, mxmlElementGetAttr(c, "premark"))) return c;
      if (is(c, "set")) {
        if (mxml_node_t* f = find_barcode(c, code)) return f;
      }
    }
  }
  return nullptr;
}

// Exact comparison, unlike the barcode search, and only for items. Menus are descended into but
// sets are not, so an item inside a set is not found here.
mxml_node_t* find_premark(mxml_node_t* level, const char* code) {
  for (mxml_node_t* c = mxmlGetFirstChild(level); c; c = mxmlGetNextSibling(c)) {
    if (is(c, "menu")) {
      if (mxml_node_t* f = find_premark(c, code)) return f;
    } else if (is(c, "item")) {
      const char* p = mxmlElementGetAttr(c, "premark");
      if (p && strcmp(p, code) == 0) return c;
    }
  }
  return nullptr;
}

// Entries without a code are skipped and not counted, and the contents of a set are not visited.
// An empty prefix accepts every code, and a null fn just counts.
int for_each_code(mxml_node_t* level, const char* prefix, void (*fn)(mxml_node_t*, const char*, void*), void* ctx) {
  int n = 0;
  for (mxml_node_t* c = mxmlGetFirstChild(level); c; c = mxmlGetNextSibling(c)) {
    if (is(c, "menu")) {
      n += for_each_code(c, prefix, fn, ctx);
    } else if (is_entry(c)) {
      bool attr = mxmlElementGetAttr(c, "name") != nullptr;
      const char* code = entry_value(c, "code", attr);
      if (!code) continue;
      char cc[64] = "";
      // The code is converted before the comparison because the prefix is CP1251 while the tree
      // holds UTF-8.
      Xml_TextCp1251(code, cc, sizeof cc);
      size_t pl = strlen(prefix);
      if (pl && strncmp(cc, prefix, pl) != 0) continue;
      char name[256] = "", text[256];
      Goods_EntryText(c, name, sizeof name);
      SafeSnprintf(text, sizeof text, "%s %s", cc, name);
      if (fn) fn(c, text, ctx);
      n++;
    }
  }
  return n;
}

// A field value of a scanned payment text: control bytes dropped; refused
// (false) when it holds a character that would change the tag text.
bool clean_field(char* v) {
  // The text is compacted in place: w never runs ahead of r, so "12<tab>3" becomes "123" in the
  // same buffer. On refusal the buffer may be partly rewritten, so the caller must drop it.
  char* w = v;
  for (char* r = v; *r; r++) {
    unsigned char c = static_cast<unsigned char>(*r);
    if (c < 32 || c == 127) continue;
    if (c == '|' || c == '<' || c == '>') return false;
    *w++ = *r;
  }
  *w = 0;
  return true;
}

}  // namespace

// The list itself can switch on scanning: a positive barscan attribute on its root, together with
// a detected scanner, sets usebarscan, which Goods_Menu reads. Nothing here sets it back to 0.
int Goods_Load(void) {
  int r = list_load(g_goods);
  if (r == 0 && g_goods.root) {
    const char* b = mxmlElementGetAttr(g_goods.root, "barscan");
    if (b && atoi(b) > 0 && Scanner_Detect() == 1) {
      if (ShiftSettings* s = Shift_GetSettings()) s->usebarscan = 1;
    }
  }
  return r;
}
int Dep_Load(void) { return list_load(g_deps); }
void Goods_Free(void) { list_free(g_goods); }
void Dep_Free(void) { list_free(g_deps); }
int Dep_IsLoaded(void) { return g_deps.root ? 1 : 0; }
mxml_node_t* Goods_GetList(void) { return g_goods.root; }
mxml_node_t* Dep_GetList(void) { return g_deps.root; }
int Goods_Check(FrNotifier* ui) {
  // Taken before list_check, which may fill root, to tell a list that has just arrived from one
  // that was already there.
  bool had = g_goods.root != nullptr;
  int r = list_check(g_goods, ui);
  if (r && !had) {
    const char* b = mxmlElementGetAttr(g_goods.root, "barscan");
    if (b && atoi(b) > 0 && Scanner_Detect() == 1) {
      if (ShiftSettings* s = Shift_GetSettings()) s->usebarscan = 1;
    }
  }
  return r;
}
int Dep_Check(FrNotifier* ui) { return list_check(g_deps, ui); }

// dst is emptied before the lookup, so it is a valid string even when -1 is returned for an entry
// without a name.
int Goods_EntryText(mxml_node_t* el, char* dst, size_t size) {
  if (!dst || !size) return -1;
  dst[0] = 0;
  const char* n = mxmlElementGetAttr(el, "name");
  if (!n) {
    mxml_node_t* c = mxmlFindElement(el, el, "name", nullptr, nullptr, MXML_DESCEND_FIRST);
    n = c ? Xml_ElementText(c) : nullptr;
  }
  if (!n) return -1;
  return Xml_TextCp1251(n, dst, size);
}

int Goods_ToPosition(FrNotifier* ui, mxml_node_t* el, GoodsEntry* e, int dep_only) {
  if (!e || !is_entry(el)) return 0;
  memset(e, 0, sizeof *e);
  // Zero is a possible value for these three fields, so "not given" needs a marker of its own
  // after the memset.
  e->calcmethod = 255;
  e->calcobject = 255;
  e->agent = -1;
  ShiftSettings* ss = Shift_GetSettings();
  // The shift setting is the default; a fixprice attribute further down overrides it.
  e->fixprice = ss ? ss->goodfixprice : 0;
  bool attr = mxmlElementGetAttr(el, "name") != nullptr;
  const char* v;
  if (!dep_only) {
    cp(entry_value(el, "name", attr), e->name, sizeof e->name);
    // With a known firmware build up to 230 the name is cut to 40 characters; build 0 leaves it
    // whole.
    if (FR_GetFirmwareBuild() != 0 && FR_GetFirmwareBuild() <= 230) e->name[40] = 0;
    if ((v = entry_value(el, "price", attr))) {
      if (strlen(v) > 12) {
        // never cut: 12345678901234 must not sell as 123456789012
        e->unsellable = 1;
        if (ui) ui->MessageBox(FR_BOX_ERROR, KX_CP1251("ОШИБКА"), KX_CP1251("НЕВЕРНАЯ ЦЕНА ТОВАРА\n\nТОВАР НЕ МОЖЕТ БЫТЬ ПРОДАН"));
      } else {
        SafeStrncpy(e->price, v, sizeof e->price);
      }
    }
    cp(entry_value(el, "ed", attr), e->ed, sizeof e->ed);
    cp(entry_value(el, "code", attr), e->code, sizeof e->code);
    cp(entry_value(el, "comment", attr), e->comment, sizeof e->comment);
    cp(entry_value(el, "ext", attr), e->ext, sizeof e->ext);
    e->type = static_cast<uint8_t>(parse_num(entry_value(el, "type", attr)));
    // A quantity of more than 7 characters is ignored, not cut, since a shortened number would be
    // a different quantity. The field then stays empty.
    if ((v = entry_value(el, "qty", attr)) && strlen(v) <= 7) SafeStrncpy(e->qty, v, sizeof e->qty);
    if ((v = entry_value(el, "barcode", attr))) SafeStrncpy(e->barcode, v, sizeof e->barcode);
    // These fields are read in attribute form only; an entry in child form keeps the defaults set
    // above.
    if (attr) {
      cp(entry_value(el, "tag", true), e->tag, sizeof e->tag);
      if ((v = entry_value(el, "calcmethod", true))) e->calcmethod = static_cast<uint8_t>(parse_num(v));
      if ((v = entry_value(el, "calcobject", true))) e->calcobject = static_cast<uint8_t>(parse_num(v));
      if ((v = entry_value(el, "agent", true))) e->agent = static_cast<int32_t>(parse_num(v));
      e->nodisc = static_cast<uint8_t>(parse_num(entry_value(el, "nodisc", true)));
      e->mark = static_cast<uint8_t>(parse_num(entry_value(el, "mark", true)));
      if ((v = entry_value(el, "premark", true))) {
        // A premark implies a marked item, so this must follow the reading of the mark attribute,
        // which could otherwise put 0 back.
        e->mark = 1;
        SafeStrncpy(e->premark, v, sizeof e->premark);
      }
      if ((v = entry_value(el, "fixprice", true))) e->fixprice = static_cast<uint8_t>(parse_num(v));
    }
  }
  // taxgiven separates an explicit tax of 0 from no tax at all. The taxid label is looked up
  // afterwards and, when found, replaces the number; an unknown label leaves the number in force.
  if ((v = entry_value(el, "tax", attr))) {
    e->tax = static_cast<uint8_t>(parse_num(v));
    e->taxgiven = 1;
  }
  if ((v = entry_value(el, "taxid", attr))) {
    char id[64] = "";
    Xml_TextCp1251(v, id, sizeof id);
    int t = Tax_FindByLabel(id);
    if (t >= 0) {
      e->tax = static_cast<uint8_t>(t);
      e->taxgiven = 1;
    }
  }
  if ((v = entry_value(el, "depnum", attr))) e->depnum = static_cast<uint8_t>(parse_num(v));
  cp(entry_value(el, "depname", attr), e->depname, sizeof e->depname);
  return 1;
}

// A null level means the whole goods list; otherwise only what lies below the given element is
// searched.
mxml_node_t* Goods_FindByBarcode(mxml_node_t* level, const char* code) {
  if (!level) level = g_goods.root;
  if (!level || !StrIsSet(code)) return nullptr;
  return find_barcode(level, code);
}

mxml_node_t* Goods_FindByPremark(mxml_node_t* level, const char* code) {
  if (!level) level = g_goods.root;
  if (!level || !StrIsSet(code)) return nullptr;
  return find_premark(level, code);
}

int Goods_ForEachCode(const char* prefix, void (*fn)(mxml_node_t*, const char*, void*), void* ctx) {
  if (!g_goods.root) return 0;
  return for_each_code(g_goods.root, prefix ? prefix : "", fn, ctx);
}

// Weights run 3, 1, 3... from the right, so one routine serves codes of any length. For "123" the
// sum is 3*3 + 2*1 + 1*3 = 14, and the digit is 10 - 4 = '6'. The outer % 10 turns 10 into 0 when
// the sum is a multiple of ten. A non-digit adds nothing but still uses up a weight.
char Ean_CheckDigit(const char* d, size_t len) {
  if (!d) return '0';
  unsigned sum = 0, w = 3;
  for (size_t i = len; i > 0; i--) {
    unsigned char c = static_cast<unsigned char>(d[i - 1]);
    if (c >= '0' && c <= '9') sum += (c - '0') * w;
    w = w == 3 ? 1 : 3;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Lets two spellings of one code match, whichever side is the longer. With equal lengths only
// identical text matches; otherwise p is the shorter code of length n and q the longer of length
// m.
int Barcode_Match(const char* s, const char* b) {
  if (!StrIsSet(s) || !StrIsSet(b)) return 0;
  size_t ls = strlen(s), lb = strlen(b);
  if (ls == lb) return strcmp(s, b) == 0;
  const char* p = ls < lb ? s : b;
  const char* q = ls < lb ? b : s;
  size_t n = ls < lb ? ls : lb, m = ls < lb ? lb : ls;
  // One extra character is either a check digit at the end, as in 460123456789 and 4601234567893,
  // or a zero in front.
  if (m == n + 1) {
    if (strncmp(q, p, n) == 0 && q[n] == Ean_CheckDigit(p, n)) return 1;
    if (q[0] == '0' && strcmp(q + 1, p) == 0) return 1;
  }
  // Both at once. The leading zero adds nothing to the weighted sum, so the check digit of the
  // short code is still the right one.
  if (m == n + 2 && q[0] == '0' && strncmp(q + 1, p, n) == 0 && q[n + 1] == Ean_CheckDigit(p, n)) return 1;
  // The shorter code also matches when the longer one continues with the group separator (ASCII
  // 29) directly after it.
  if (strncmp(q, p, n) == 0 && q[n] == 29) return 1;
  return 0;
}

// The text before the first separator is never taken as a field. Keys are compared without case
// and must be followed by '=', so "Sum" does not match "Summary=1". The first matching key
// decides: a value that does not fit with its terminator gives 0 and an empty buf, never a cut
// value.
int QrBill_GetField(const char* text, const char* key, char sep, char* buf, size_t limit) {
  if (!text || !key || !buf || !limit) return 0;
  buf[0] = 0;
  size_t kl = strlen(key);
  for (const char* p = strchr(text, sep); p; p = strchr(p + 1, sep)) {
    const char* k = p + 1;
    if (strncasecmp(k, key, kl) != 0 || k[kl] != '=') continue;
    const char* v = k + kl + 1;
    const char* end = strchr(v, sep);
    size_t len = end ? static_cast<size_t>(end - v) : strlen(v);
    if (len >= limit) return 0;
    memcpy(buf, v, len);
    buf[len] = 0;
    return 1;
  }
  return 0;
}

mxml_node_t* QrBill_MakeItem(FrNotifier* ui, const char* text_in, QrBillChooser choose, void* ctx) {
  (void)ui;
  // Bytes 6 and 7, the encoding digit and the separator, are read below, so at least 8 characters
  // must be there.
  if (!text_in || strlen(text_in) < 8) return nullptr;
  std::string text(text_in, strnlen(text_in, 4096));
  char enc = text[6];
  if (enc == '3') return nullptr;
  if (enc == '2') {
    std::vector<char> conv(text.size() + 1);
    Xml_TextCp1251(text.c_str(), conv.data(), conv.size());
    // the conversion drops control bytes; the separator is printable here
    text = conv.data();
    if (text.size() < 8) return nullptr;
  }
  // Read after the conversion, from the same text that the fields are then searched in.
  char sep = text[7];
  // With any other encoding character no field is extracted, but a template can still be chosen
  // and gives an item without sum or account.
  bool readable = enc == '1' || enc == '2';
  char tech[8] = "", acc[21] = "", sum[16] = "", purpose[1024] = "";
  bool has_tech = readable && QrBill_GetField(text.c_str(), "TechCode", sep, tech, 8);
  bool has_acc = readable && QrBill_GetField(text.c_str(), "PersAcc", sep, acc, 21);
  // The limit of 13 admits at most 12 digits.
  bool has_sum = readable && QrBill_GetField(text.c_str(), "Sum", sep, sum, 13);
  bool has_purpose = readable && QrBill_GetField(text.c_str(), "Purpose", sep, purpose, 1024);
  if (has_sum && !StrIsDigits(sum)) return nullptr;
  if ((has_acc && !clean_field(acc)) || (has_purpose && !clean_field(purpose))) return nullptr;

  // the template
  mxml_node_t* tdoc = Xml_LoadFile(kkt::path(QRBILL_FILE).c_str(), nullptr);
  mxml_node_t* troot = tdoc ? mxmlFindElement(tdoc, tdoc, "qrbill", nullptr, nullptr, MXML_DESCEND) : nullptr;
  mxml_node_t* tmpl = nullptr;
  if (troot) {
    // A template whose techcode equals the scanned one is used without asking; the chooser is
    // called only when there is none.
    if (has_tech) tmpl = mxmlFindElement(troot, troot, "item", "techcode", tech, MXML_DESCEND_FIRST);
    if (!tmpl) {
      std::vector<mxml_node_t*> items;
      std::vector<std::string> names;
      for (mxml_node_t* c = mxmlGetFirstChild(troot); c; c = mxmlGetNextSibling(c)) {
        if (!is(c, "item")) continue;
        char nm[256] = "";
        Xml_GetAttrCp1251(c, "name", nm, sizeof nm);
        items.push_back(c);
        names.push_back(nm);
      }
      if (!items.empty() && choose) {
        // The pointers are collected after names is complete, because growing the vector moves its
        // strings and would leave earlier pointers dangling. items and names run in parallel, so
        // the chosen index fits both.
        std::vector<const char*> ptrs;
        for (auto& n : names) ptrs.push_back(n.c_str());
        int i = choose(ptrs.data(), static_cast<int>(ptrs.size()), ctx);
        if (i >= 0 && i < static_cast<int>(items.size())) tmpl = items[i];
      }
    }
  }

  // The item of the previous payment dies here, so its pointer must not be kept across calls. The
  // refusals above return earlier and leave it in place.
  if (g_payment) mxmlDelete(g_payment);
  g_payment = mxmlNewElement(MXML_NO_PARENT, "goodlist");
  mxml_node_t* it = mxmlNewElement(g_payment, "item");
  mxmlElementSetAttr(it, "qty", "1");
  const char* tname = tmpl ? mxmlElementGetAttr(tmpl, "name") : nullptr;
  if (tname && *tname) {
    // The template name is already UTF-8, as the tree needs, so it is set without conversion,
    // unlike the CP1251 values set below.
    mxmlElementSetAttr(it, "name", tname);
  } else {
    // CP1251 "Платёж по лицевому счёту"; the account is CP1251 too by now
    std::string nm = "\xcf\xeb\xe0\xf2\xb8\xe6 \xef\xee \xeb\xe8\xf6\xe5\xe2\xee\xec\xf3 \xf1\xf7\xb8\xf2\xf3";
    if (has_acc) nm += std::string(" ") + acc;
    Xml_SetAttrCp1251(it, "name", nm.c_str());
  }
  if (has_sum) {
    char price[20];
    SafeStrncpy(price, sum, sizeof price);
    // Without a converted sum the item gets neither price nor fixprice.
    if (Dec_InsertPoint(price, sizeof price, 2)) {
      mxmlElementSetAttr(it, "price", price);
      mxmlElementSetAttr(it, "fixprice", "1");
    }
  }
  if (has_acc) Xml_SetAttrCp1251(it, "code", acc);
  if (tmpl) {
    for (const char* k : {"calcobject", "calcmethod", "tag", "tax"}) {
      const char* v = mxmlElementGetAttr(tmpl, k);
      if (v) mxmlElementSetAttr(it, k, v);
    }
    const char* extname = mxmlElementGetAttr(tmpl, "ext");
    if (extname && *extname) {
      std::string needle = std::string("|") + extname + "=";
      size_t at = text.find(needle);
      if (at != std::string::npos) {
        std::string v = text.substr(at + needle.size());
        size_t bar = v.find('|');
        if (bar != std::string::npos) v.resize(bar);
        if (v.size() > 40) v.resize(40);
        std::vector<char> b(v.begin(), v.end());
        b.push_back(0);
        if (!clean_field(b.data())) {
          // The half-built item is dropped and the pointer cleared, or the next call would delete
          // the same tree again.
          mxmlDelete(g_payment);
          g_payment = nullptr;
          if (tdoc) mxmlDelete(tdoc);
          return nullptr;
        }
        Xml_SetAttrCp1251(it, "ext", b.data());
      }
    }
  }
  if (has_purpose) Xml_SetAttrCp1251(it, "comment", purpose);
  // The template document can go now: Mini-XML copies attribute values when they are set, so the
  // item does not point into it.
  if (tdoc) mxmlDelete(tdoc);
  return it;
}

mxml_node_t* Goods_LookupScanned(FrNotifier* ui, const char* code, QrBillChooser choose, void* ctx) {
  if (!StrIsSet(code)) return nullptr;
  // A refused payment text ends in null here and is not tried as a barcode.
  if (strlen(code) > 16 && strncmp(code, "ST0001", 6) == 0) return QrBill_MakeItem(ui, code, choose, ctx);
  return Goods_FindByBarcode(nullptr, code);
}

int Goods_RemoveSoldPremarked(const char* const* codes, int count) {
  if (!g_goods.root || !codes) return 0;
  int removed = 0;
  for (int i = 0; i < count; i++) {
    if (!StrIsSet(codes[i])) continue;
    // The search starts again from the root after each deletion, since the deleted element can't
    // be stepped on from. This also removes every further item with the same premark.
    while (mxml_node_t* f = find_premark(g_goods.root, codes[i])) {
      mxmlDelete(f);
      removed++;
    }
  }
  if (!removed) return 0;
  std::string path = kkt::path(GOODS_FILE);
  // doc is saved rather than root, so whatever stands outside the root element, such as the XML
  // declaration, is written too.
  int r = Xml_SaveFileAtomic(g_goods.doc, path.c_str(), 0644);
  if (r < 0) return r;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) g_goods.mtime = st.st_mtime;  // our own save is no update
  return removed;
}
