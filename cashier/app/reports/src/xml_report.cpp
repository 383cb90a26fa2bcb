/*
 * Keeps a sales report as an XML tree in memory and rewrites its file whole after each added
 * record. Shift, cash and cheque records enter through ensure(), which reuses the tree, loads the
 * file or starts a new report, then hang a node on the root and end in LogXml_Save(). Lookups for
 * returns, the goods summary and the shift-close test read the tree and not the file, so it must
 * have been loaded or created first. The two tree pointers are shared by all these functions and
 * are set and cleared together. With the report switched off, recording does nothing and counts as
 * success, while a return is refused.
 */
#include "xml_report.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "atomic_file.h"
#include "fr_ports.h"
#include "kx_cp1251.h"
#include "money.h"
#include "settings.h"
#include "shift_settings.h"
#include "strutil.h"
#include "xmltext.h"

namespace {

// Owns the whole tree. g_report points at the root element inside it, so only this node may be
// deleted.
mxml_node_t* g_doc = nullptr;
mxml_node_t* g_report = nullptr;
// Rebuilt by every LogXml_GetPath() call; a caller that needs an earlier path after a settings
// change must copy it.
char g_path[1024];

// Read anew on each call, so a changed setting holds from the next operation on; missing settings
// count as off.
bool report_on() {
  ShiftSettings* s = Shift_GetSettings();
  return s && s->xmlreport;
}

// Callers may pass a null notifier, as LogXml_Load() in effect does; the message is then dropped
// and only the return code tells of the failure.
void box(FrNotifier* ui, const char* text) {
  if (ui) ui->MessageBox(FR_BOX_ERROR, KX_CP1251("ОШИБКА"), text);
}

// The record's date-time as the report writes it; now when there is no
// record or it holds none.
std::string dt_text(const ReceiptRecord* r) {
  struct tm tm;
  if (!r || Receipt_GetTime(*r, &tm) != 0) {
    time_t t = time(nullptr);
    localtime_r(&t, &tm);
  }
  char b[32];
  // Gives 19 characters, for example "2026-03-03 14:05:00".
  strftime(b, sizeof b, "%F %T", &tm);
  return b;
}

void set_num(mxml_node_t* n, const char* k, long long v) {
  // A 64-bit number needs at most 20 characters with its sign, plus the terminator.
  char b[32];
  snprintf(b, sizeof b, "%lld", v);
  mxmlElementSetAttr(n, k, b);
}
// CP1251 text converted; optional: only when not empty.
void set_text(mxml_node_t* n, const char* k, const char* cp, bool optional = false) {
  if (optional && !StrIsSet(cp)) return;
  Xml_SetAttrCp1251(n, k, cp ? cp : "");
}
// For values written as they stand, with no CP1251 conversion. A null that is not optional becomes
// an empty attribute.
void set_raw(mxml_node_t* n, const char* k, const char* v, bool optional = false) {
  if (optional && !StrIsSet(v)) return;
  mxmlElementSetAttr(n, k, v ? v : "");
}

// Children of a loaded tree can be text nodes as well as elements, so the node type is tested
// before the name is compared.
bool is(mxml_node_t* n, const char* name) {
  return n && mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0;
}

// The default stands only for a missing or empty attribute; text that does not begin with a number
// gives 0.
long attr_num(mxml_node_t* n, const char* k, long dflt) {
  const char* v = mxmlElementGetAttr(n, k);
  if (!v || !*v) return dflt;
  return strtol(v, nullptr, 10);
}

// Deleting the document frees the root with it, so both pointers are cleared at once. Any node
// pointer taken earlier is dead after this.
void drop_tree() {
  if (g_doc) mxmlDelete(g_doc);
  g_doc = g_report = nullptr;
}

// A failed stat gives -1, so callers can treat a missing and an empty file alike by testing
// against zero.
off_t file_size(const char* p) {
  struct stat st;
  return stat(p, &st) == 0 ? st.st_size : -1;
}

// A report that does not parse: renamed aside so nothing of it is lost.
void keep_aside(FrNotifier* ui) {
  // Room for the longest path, 1023 characters, with ".bad." and up to 20 more for the time.
  char aside[1100];
  snprintf(aside, sizeof aside, "%s.bad.%lld", LogXml_GetPath(), static_cast<long long>(time(nullptr)));
  rename(LogXml_GetPath(), aside);
  if (ui)
    ui->MessageBox(FR_BOX_ERROR, KX_CP1251("ОШИБКА"),
                   KX_CP1251("ФАЙЛ XML-ОТЧЕТА ПОВРЕЖДЕН\n\nОН СОХРАНЕН ОТДЕЛЬНО, НАЧАТ НОВЫЙ ОТЧЕТ"));
}

// The parser takes a file cut short as whole (the open elements closed at
// its end); a report written here always ends with its root's closing tag.
bool ends_whole(const char* p) {
  int fd = open(p, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char b[64];
  off_t size = lseek(fd, 0, SEEK_END);
  // Only the last 63 bytes are read, one being kept for the terminator. A file of 1000 bytes is
  // read from offset 937, a shorter one than 63 from its start.
  off_t from = size > static_cast<off_t>(sizeof b - 1) ? size - static_cast<off_t>(sizeof b - 1) : 0;
  ssize_t n = pread(fd, b, sizeof b - 1, from);
  close(fd);
  if (n <= 0) return false;
  while (n > 0 && (b[n - 1] == '\n' || b[n - 1] == '\r' || b[n - 1] == ' ' || b[n - 1] == '\t')) n--;
  b[n] = 0;
  static const char kEnd[] = "</report>";
  if (n >= static_cast<ssize_t>(sizeof kEnd - 1) && strcmp(b + n - (sizeof kEnd - 1), kEnd) == 0) return true;
  // A root without children is saved as one self-closed element, which has no closing tag to look
  // for.
  return n >= 2 && strcmp(b + n - 2, "/>") == 0;
}

// 0 loaded, 1 no file or empty, -1 a file that does not parse (kept aside).
int load_file(FrNotifier* ui) {
  // The old tree goes first, so after a result of 1 or -1 there is no report in memory.
  drop_tree();
  const char* p = LogXml_GetPath();
  if (file_size(p) <= 0) return 1;
  int err = 0;
  mxml_node_t* doc = Xml_LoadFile(p, &err);
  // The root is searched for below the document node, because the XML declaration is the top of
  // the tree.
  mxml_node_t* rep = doc ? mxmlFindElement(doc, doc, "report", nullptr, nullptr, MXML_DESCEND) : nullptr;
  if (!rep || !ends_whole(p)) {
    if (doc) mxmlDelete(doc);
    // The file can vanish between the size check and the load; that counts as no file and raises
    // no damage message.
    if (err == -ENOENT) return 1;
    keep_aside(ui);
    return -1;
  }
  g_doc = doc;
  g_report = rep;
  return 0;
}

// Makes sure there is a root to append to. LogXml_Create() answers 1 when it took over an existing
// report, which is as good as a new one here.
int ensure(FrNotifier* ui, const ReceiptRecord* r) {
  if (g_report) return 0;
  return LogXml_Create(ui, r) < 0 ? -1 : 0;
}

// The backward walk of the shift: cheques of that shift, newest first, no
// further than its opening record.  doc < 0: any.
mxml_node_t* find_cheque(unsigned shift, int doc) {
  if (!g_report) return nullptr;
  for (mxml_node_t* c = mxmlGetLastChild(g_report); c; c = mxmlGetPrevSibling(c)) {
    // Only an opening record carries open_dt, so a closing record of the same shift does not stop
    // the walk. Shift numbers can repeat in one file, and this stop keeps an earlier shift of that
    // number out of reach.
    if (is(c, "shift") && mxmlElementGetAttr(c, "open_dt") && attr_num(c, "shift", -1) == static_cast<long>(shift))
      break;
    if (!is(c, "cheque")) continue;
    if (attr_num(c, "shift", -1) != static_cast<long>(shift)) continue;
    // Zero also means any document. A cheque stored without a number reads as -1 and cannot match
    // a number asked for.
    if (doc > 0 && attr_num(c, "doc", -1) != doc) continue;
    return c;
  }
  return nullptr;
}

// The buffer is emptied first, so it holds a valid string even if nothing gets copied; size must
// be at least 1.
void get_cp(mxml_node_t* n, const char* k, char* dst, size_t size) {
  dst[0] = 0;
  Xml_GetAttrCp1251(n, k, dst, size);
}
void get_raw(mxml_node_t* n, const char* k, char* dst, size_t size) {
  dst[0] = 0;
  Xml_CopyAttr(n, k, dst, size);
}

// value / quantity at three places, the last one cut: the discount per unit.
bool per_unit(const char* value, const char* qty, char* out, size_t size) {
  if (!StrIsSet(value) || Dec_IsZero(value)) return false;
  int64_t v = Dec_ToInt64(value), q = Dec_ToInt64(qty);
  int fv = Dec_FracLen(value), fq = Dec_FracLen(qty);
  // Rules out division by zero and keeps the result from being negative, which the split into
  // whole and hundredths below relies on.
  if (q <= 0 || v < 0) return false;
  // v * 1000 * 10^fq / (q * 10^fv), in 64 bits on every target (armhf has no
  // 128-bit integers); a value beyond them gives no per-unit amount
  int64_t num = v, den = q;
  if (__builtin_mul_overflow(num, static_cast<int64_t>(1000), &num)) return false;
  for (int i = 0; i < fq; i++)
    if (__builtin_mul_overflow(num, static_cast<int64_t>(10), &num)) return false;
  for (int i = 0; i < fv; i++)
    if (__builtin_mul_overflow(den, static_cast<int64_t>(10), &den)) return false;
  long long thousandths = static_cast<long long>(num / den);
  // Cut, not rounded: 3339 thousandths become 333 hundredths.
  long long hundredths = thousandths / 10;
  char b[48];
  int n = snprintf(b, sizeof b, "%lld.%02lld", hundredths / 100, hundredths % 100);
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  memcpy(out, b, static_cast<size_t>(n) + 1);
  return true;
}

}  // namespace


const char* LogXml_GetPath(void) {
  const char* name = nullptr;
  mxml_node_t* n = Settings_GetNode("cortalyfn/logxml/name");
  if (n) name = Xml_ElementText(n);
  // a name that leaves the data folder is refused: the default file is used
  if (!StrIsSet(name) || strlen(name) >= 993 || !Path_IsBaseName(name)) name = "report.xml";
  // Folder and name are joined with nothing between them, so the folder string must end in a
  // slash.
  snprintf(g_path, sizeof g_path, "%s%s", Settings_DataDir(), name);
  return g_path;
}

// The caller borrows the root; it stays valid until the tree is dropped by a load, a delete, a
// free or a newly started report.
mxml_node_t* LogXml_GetReport(void) { return g_report; }
void LogXml_Free(void) { drop_tree(); }

// A missing or empty file is also -1 here; 0 means loaded or switched off. A damaged file is set
// aside without a message, as no notifier is passed.
int LogXml_Load(void) {
  if (!report_on()) return 0;
  return load_file(nullptr) == 0 ? 0 : -1;
}

// Returns 1 when an existing report is kept, 0 for a new one or when switched off, and -1 on
// failure. The record may be null; the root then gets only its dates.
int LogXml_Create(FrNotifier* ui, const ReceiptRecord* r) {
  if (!report_on()) return 0;
  if (file_size(LogXml_GetPath()) > 0) {
    // With a file on disk the tree in memory is taken as current and not read again. If the file
    // is gone or empty, the tree is dropped below and a new report begins.
    if (g_report) return 1;
    // A damaged file has been renamed by now, so falling through to a new report does not write
    // over it.
    if (load_file(ui) == 0) return 1;
  }
  drop_tree();
  g_doc = mxmlNewXML("1.0");
  g_report = g_doc ? mxmlNewElement(g_doc, "report") : nullptr;
  // One test covers both allocations, since the root stays null when the document could not be
  // made.
  if (!g_report) {
    drop_tree();
    box(ui, KX_CP1251("ОШИБКА СОЗДАНИЯ ОТЧЕТА\n\nОШИБКА ПАМЯТИ"));
    return -1;
  }
  mxmlElementSetAttr(g_report, "open_dt", dt_text(r).c_str());
  if (r) {
    set_num(g_report, "shift", r->shiftNumber);
    set_raw(g_report, "fr", r->serial);
    set_raw(g_report, "fn", r->fnNumber);
  }
  return LogXml_Save(ui, r) < 0 ? -1 : 0;
}

// Does nothing and returns 0 when there is no tree. A failed save keeps the tree, so a record just
// added goes out with the next save that succeeds; repeating the recording call would add it
// twice.
int LogXml_Save(FrNotifier* ui, const ReceiptRecord* r) {
  if (!report_on() || !g_doc) return 0;
  mxmlElementSetAttr(g_report, "save_dt", dt_text(r).c_str());
  int rc = Xml_SaveFileAtomic(g_doc, LogXml_GetPath(), 0644);
  if (rc < 0) box(ui, KX_CP1251("ОШИБКА СОХРАНЕНИЯ ОТЧЕТА"));
  return rc;
}

int LogXml_Shift(FrNotifier* ui, int kind, const ReceiptRecord* r) {
  if (!report_on()) return 0;
  if (ensure(ui, r) < 0) return -1;
  mxml_node_t* n = mxmlNewElement(g_report, "shift");
  if (!n) {
    box(ui, KX_CP1251("ОШИБКА СОЗДАНИЯ ЗАПИСИ В ОТЧЕТЕ\n\nОШИБКА ПАМЯТИ"));
    return -1;
  }
  // Which of the two attributes is present is the only thing that tells an opening from a closing;
  // find_cheque() and LogXml_HasShiftClose() depend on it.
  mxmlElementSetAttr(n, kind == 0 ? "open_dt" : "close_dt", dt_text(r).c_str());
  set_num(n, "shift", r ? r->shiftNumber : 0);
  return LogXml_Save(ui, r) < 0 ? -1 : 0;
}

// Unlike a shift record, this one needs a receipt record, because the amount comes from its total.
// The attribute name, "in" or "out", carries the direction.
int LogXml_CashBox(FrNotifier* ui, int kind, const ReceiptRecord* r) {
  if (!report_on()) return 0;
  if (!r || ensure(ui, r) < 0) return -1;
  mxml_node_t* n = mxmlNewElement(g_report, "cashbox");
  if (!n) {
    box(ui, KX_CP1251("ОШИБКА СОЗДАНИЯ ЗАПИСИ В ОТЧЕТЕ\n\nОШИБКА ПАМЯТИ"));
    return -1;
  }
  set_raw(n, kind == 0 ? "in" : "out", r->total);
  mxmlElementSetAttr(n, "dt", dt_text(r).c_str());
  set_num(n, "shift", r->shiftNumber);
  return LogXml_Save(ui, r) < 0 ? -1 : 0;
}

int LogXml_Cheque(FrNotifier* ui, const ReceiptRecord* r) {
  if (!report_on()) return 0;
  if (!r || ensure(ui, r) < 0) return -1;
  mxml_node_t* c = mxmlNewElement(g_report, "cheque");
  if (!c) {
    box(ui, KX_CP1251("ОШИБКА СОЗДАНИЯ ЧЕКА В ОТЧЕТЕ\n\nОШИБКА ПАМЯТИ"));
    return -1;
  }
  // Any kind other than a return is stored as a sale, and only "sale" can later be returned.
  mxmlElementSetAttr(c, "type", r->kind == RECEIPT_KIND_RETURN ? "reverse" : "sale");
  mxmlElementSetAttr(c, "dt", dt_text(r).c_str());
  // Left out when zero, so such a cheque can be found only as the newest of its shift.
  if (r->docNumber) set_num(c, "doc", r->docNumber);
  set_num(c, "num", r->receiptNumber);
  set_num(c, "shift", r->shiftNumber);
  set_num(c, "fd", r->fnDoc);
  set_num(c, "fp", r->fiscalSign);
  set_raw(c, "fdt", r->docTime);
  set_num(c, "taxmode", r->taxSystem);
  set_text(c, "operator_name", r->cashier);
  set_raw(c, "operator_inn", r->cashierInn);
  set_raw(c, "total", r->total);
  set_raw(c, "phone", r->phone, true);
  set_text(c, "email", r->email, true);
  set_text(c, "comment", r->comment, true);
  mxml_node_t* goods = mxmlNewElement(c, "goods");
  // The count is held to the array size, so a larger value in the record cannot lead past the last
  // position.
  unsigned count = r->count > RECEIPT_MAX_POSITIONS ? RECEIPT_MAX_POSITIONS : r->count;
  for (unsigned i = 0; i < count; i++) {
    const ReceiptPosition& p = r->pos[i];
    // Deleted positions are not stored, so item numbers in the file can differ from the indexes in
    // the record.
    if (p.deleted) continue;
    mxml_node_t* it = mxmlNewElement(goods, "item");
    set_text(it, "code", p.code, true);
    set_text(it, "name", p.name);
    set_raw(it, "quantity", p.quantity);
    set_raw(it, "price", p.price);
    set_raw(it, "sum", p.sum);
    set_text(it, "ed", p.unit, true);
    set_num(it, "dep", p.depNumber);
    set_text(it, "depname", p.depName, true);
    set_num(it, "tax", p.taxNumber);
    set_num(it, "calcmethod", p.calcMethod);
    set_num(it, "calcobject", p.calcObject);
    if (StrIsSet(p.taxAmount) && !Dec_IsZero(p.taxAmount)) set_raw(it, "taxsum", p.taxAmount);
    set_text(it, "comment", p.comment, true);
    set_text(it, "tag", p.tagText, true);
    set_text(it, "add", p.addText, true);
    set_text(it, "ext", p.extraText, true);
    set_raw(it, "barcode", p.barcode, true);
    if (p.marked) set_raw(it, "mark", p.mark, true);
    // The amount per unit is stored as one value for the whole line: 3.33 on a quantity of 3 is
    // written as "9.99". per_unit() turns it back when the cheque is read for a return.
    bool has_unit = StrIsSet(p.discountPerUnit) && !Dec_IsZero(p.discountPerUnit);
    if (StrIsSet(p.discountName) || StrIsSet(p.discountPercent) || has_unit) {
      mxml_node_t* d = mxmlNewElement(it, "discount");
      set_text(d, "name", p.discountName, true);
      set_raw(d, "percent", p.discountPercent, true);
      if (has_unit) {
        // no per-unit amount, no value: a percent discount must return as one
        char v[40];
        if (Dec_Mul(p.discountPerUnit, p.quantity, v, sizeof v) >= 0 && Dec_SetScale(v, sizeof v, 2) == 0)
          mxmlElementSetAttr(d, "value", v);
      }
      if (p.discountKind) set_num(d, "type", p.discountKind);
    }
  }
  mxml_node_t* pays = mxmlNewElement(c, "payments");
  mxml_node_t* pi = mxmlNewElement(pays, "item");
  set_num(pi, "type", r->payIndex);
  set_num(pi, "mode", r->payKind);
  if (StrIsSet(r->tendered) && !Dec_IsZero(r->tendered)) set_raw(pi, "summa", r->tendered);
  set_raw(pi, "topay", r->total);
  set_text(pi, "comment", r->tenderText, true);
  set_raw(pi, "cardauth", r->cardAuth, true);
  set_raw(pi, "carddata", r->cardData, true);
  set_raw(pi, "rrn", r->cardRef, true);
  return LogXml_Save(ui, r) < 0 ? -1 : 0;
}

// The caller sets shiftNumber; a doc of zero or less takes the newest cheque of that shift.
// Positions are appended after those already in the record. The result is the document number of
// the cheque found. Each refusal comes before the first write to the record, so it is then
// unchanged.
int LogXml_FindForReturn(FrNotifier* ui, ReceiptRecord* r, int doc) {
  if (!report_on()) {
    box(ui, KX_CP1251("ВОЗВРАТ НЕВОЗМОЖЕН\n\nXML-ОТЧЁТ ВЫКЛЮЧЕН"));
    return -1;
  }
  if (!g_report) {
    box(ui, KX_CP1251("ОШИБКА ПОИСКА ЧЕКА\n\nОТЧЕТ НЕ СОЗДАН"));
    return -1;
  }
  mxml_node_t* c = find_cheque(r->shiftNumber, doc > 0 ? doc : -1);
  if (!c) {
    box(ui, KX_CP1251("ЧЕК ДЛЯ ВОЗВРАТА НЕ НАЙДЕН"));
    return -1;
  }
  const char* type = mxmlElementGetAttr(c, "type");
  // Refuses a return cheque as well as a sale already marked by LogXml_MarkReversed(); both get
  // the same message.
  if (!type || strcmp(type, "sale") != 0 || attr_num(c, "is_reversed", 0) != 0) {
    box(ui, KX_CP1251("ЧЕК НЕ ПРЕДНАЗНАЧЕН ДЛЯ ВОЗВРАТА\n\n(ВОЗВРАТ ПО ЧЕКУ УЖЕ ПРОИЗВЕДЕН)"));
    return -1;
  }
  mxml_node_t* goods = mxmlFindElement(c, c, "goods", nullptr, nullptr, MXML_DESCEND_FIRST);
  unsigned items = 0;
  for (mxml_node_t* it = goods ? mxmlGetFirstChild(goods) : nullptr; it; it = mxmlGetNextSibling(it))
    if (is(it, "item")) items++;
  // Counted before any copying, so a cheque that does not fit is refused whole instead of being
  // filled in halfway.
  if (items + r->count > RECEIPT_MAX_POSITIONS) {
    box(ui, KX_CP1251("ЧЕК СОДЕРЖИТ БОЛЬШЕ 64 ПОЗИЦИЙ\n\nВОЗВРАТ НЕВОЗМОЖЕН"));
    return -1;
  }
  r->fnDoc = static_cast<uint32_t>(attr_num(c, "fd", 0));
  // Read as unsigned: a sign such as 3000000000 does not fit a signed 32-bit long, which
  // attr_num() would return on a 32-bit target.
  r->fiscalSign = static_cast<uint32_t>(strtoul(mxmlElementGetAttr(c, "fp") ? mxmlElementGetAttr(c, "fp") : "0", nullptr, 10));
  get_raw(c, "total", r->total, sizeof r->total);
  r->taxSystem = static_cast<uint8_t>(attr_num(c, "taxmode", 0));
  get_cp(c, "comment", r->comment, 256);
  ShiftSettings* ss = Shift_GetSettings();
  for (mxml_node_t* it = goods ? mxmlGetFirstChild(goods) : nullptr; it; it = mxmlGetNextSibling(it)) {
    if (!is(it, "item")) continue;
    ReceiptPosition& p = r->pos[r->count++];
    // The slot may hold old data. Fields with no reader below, such as the line sum and the tax
    // sum, stay empty.
    memset(&p, 0, sizeof p);
    get_cp(it, "code", p.code, sizeof p.code);
    get_cp(it, "name", p.name, sizeof p.name);
    get_raw(it, "quantity", p.quantity, sizeof p.quantity);
    get_raw(it, "price", p.price, sizeof p.price);
    get_cp(it, "ed", p.unit, sizeof p.unit);
    p.taxNumber = static_cast<uint8_t>(attr_num(it, "tax", 0));
    p.depNumber = static_cast<uint8_t>(attr_num(it, "dep", 0));
    get_cp(it, "depname", p.depName, sizeof p.depName);
    get_cp(it, "comment", p.comment, sizeof p.comment);
    get_raw(it, "barcode", p.barcode, sizeof p.barcode);
    get_cp(it, "tag", p.tagText, sizeof p.tagText);
    // The writer stores the mark only for marked positions, so its presence restores the flag.
    if (mxmlElementGetAttr(it, "mark")) {
      p.marked = 1;
      get_raw(it, "mark", p.mark, sizeof p.mark);
    }
    // An item without these attributes takes the defaults from the shift settings, or the fixed
    // numbers when there are no settings.
    p.calcMethod = static_cast<uint8_t>(attr_num(it, "calcmethod", ss ? ss->goodcalcmethod : 4));
    p.calcObject = static_cast<uint8_t>(attr_num(it, "calcobject", ss ? ss->goodcalcobject : 1));
    mxml_node_t* d = mxmlFindElement(it, it, "discount", nullptr, nullptr, MXML_DESCEND_FIRST);
    if (d) {
      get_cp(d, "name", p.discountName, 41);
      p.discountKind = static_cast<uint8_t>(attr_num(d, "type", 0));
      get_raw(d, "percent", p.discountPercent, sizeof p.discountPercent);
      // a zero or missing value is no per-unit amount
      if (!per_unit(mxmlElementGetAttr(d, "value"), p.quantity, p.discountPerUnit, sizeof p.discountPerUnit))
        p.discountPerUnit[0] = 0;
    }
  }
  // LogXml_Cheque() writes a single payment item, so the first one is all that is read.
  mxml_node_t* pays = mxmlFindElement(c, c, "payments", nullptr, nullptr, MXML_DESCEND_FIRST);
  mxml_node_t* pi = pays ? mxmlFindElement(pays, pays, "item", nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
  if (pi) {
    r->payIndex = static_cast<uint8_t>(attr_num(pi, "type", 0));
    r->payKind = static_cast<uint8_t>(attr_num(pi, "mode", 0));
    get_cp(pi, "comment", r->tenderText, sizeof r->tenderText);
    get_raw(pi, "cardauth", r->cardAuth, sizeof r->cardAuth);
    get_raw(pi, "carddata", r->cardData, sizeof r->cardData);
    get_raw(pi, "rrn", r->cardRef, sizeof r->cardRef);
  }
  return static_cast<int>(attr_num(c, "doc", -1));
}

int LogXml_MarkReversed(FrNotifier* ui, int doc, unsigned shift) {
  // Zero must stop here, because find_cheque() would take it for any document and the newest
  // cheque would be marked.
  if (!report_on() || doc == 0 || !g_report) return 0;
  mxml_node_t* c = find_cheque(shift, doc);
  if (!c) return 0;
  mxmlElementSetAttr(c, "is_reversed", "1");
  // With no record at hand, save_dt becomes the current time.
  return LogXml_Save(ui, nullptr) < 0 ? -1 : 0;
}

int LogXml_HasCheques(void) {
  if (!report_on() || !g_report) return 0;
  return mxmlFindElement(g_report, g_report, "cheque", nullptr, nullptr, MXML_DESCEND_FIRST) ? 1 : 0;
}

// Looks at the disk and not at the tree, so it can be true before anything is loaded.
int LogXml_Exists(void) { return report_on() && file_size(LogXml_GetPath()) > 0 ? 1 : 0; }

// Mode 0 always removes the file; another mode does so only when it equals delmode. With
// delmode="1", mode 1 deletes and mode 2 does not. The tree is dropped either way, and if the file
// stays, the next record loads it again.
int LogXml_Delete(int mode) {
  if (!report_on()) return 0;
  const char* dm = Settings_GetAttr("cortalyfn/logxml", "delmode");
  if (mode == 0 || (dm && *dm && atoi(dm) == mode)) unlink(LogXml_GetPath());
  drop_tree();
  return 0;
}

// The caller owns the returned tree and must free it with mxmlDelete(). Without a report it is an
// empty "goods" element. Sales and returns of an item are summed apart: two sales of 3 and one
// return of 3 give sale="6" and reverse="3".
mxml_node_t* LogXml_SumGoods(unsigned shift) {
  mxml_node_t* sum = mxmlNewElement(MXML_NO_PARENT, "goods");
  if (!g_report) return sum;
  for (mxml_node_t* c = mxmlGetFirstChild(g_report); c; c = mxmlGetNextSibling(c)) {
    if (!is(c, "cheque") || attr_num(c, "shift", -1) != static_cast<long>(shift)) continue;
    const char* type = mxmlElementGetAttr(c, "type");
    const char* key = type && strcmp(type, "reverse") == 0 ? "reverse" : "sale";
    mxml_node_t* goods = mxmlFindElement(c, c, "goods", nullptr, nullptr, MXML_DESCEND_FIRST);
    for (mxml_node_t* it = goods ? mxmlGetFirstChild(goods) : nullptr; it; it = mxmlGetNextSibling(it)) {
      if (!is(it, "item")) continue;
      const char* name = mxmlElementGetAttr(it, "name");
      const char* code = mxmlElementGetAttr(it, "code");
      const char* qty = mxmlElementGetAttr(it, "quantity");
      // An item without a quantity counts as one piece.
      if (!qty || !*qty) qty = "1";
      mxml_node_t* s = nullptr;
      for (mxml_node_t* e = mxmlGetFirstChild(sum); e; e = mxmlGetNextSibling(e)) {
        const char* en = mxmlElementGetAttr(e, "name");
        const char* ec = mxmlElementGetAttr(e, "code");
        // Items are the same only when both name and code agree; a missing attribute equals an
        // empty one.
        if (strcmp(en ? en : "", name ? name : "") == 0 && strcmp(ec ? ec : "", code ? code : "") == 0) {
          s = e;
          break;
        }
      }
      if (!s) {
        s = mxmlNewElement(sum, "item");
        if (name) mxmlElementSetAttr(s, "name", name);
        if (code) mxmlElementSetAttr(s, "code", code);
        // The price is that of the first such item met; a later one at another price joins the
        // same line.
        const char* price = mxmlElementGetAttr(it, "price");
        if (price) mxmlElementSetAttr(s, "price", price);
      }
      const char* have = mxmlElementGetAttr(s, key);
      char out[40];
      // If the addition fails, the sum reached so far stays.
      if (Dec_Add(have ? have : "0", qty, out, sizeof out) >= 0) mxmlElementSetAttr(s, key, out);
    }
  }
  return sum;
}

int LogXml_HasShiftClose(unsigned shift) {
  if (!g_report) return 0;
  // Starts from the end, since the closing of a recent shift lies near it.
  for (mxml_node_t* c = mxmlGetLastChild(g_report); c; c = mxmlGetPrevSibling(c))
    if (is(c, "shift") && mxmlElementGetAttr(c, "close_dt") && attr_num(c, "shift", -1) == static_cast<long>(shift))
      return 1;
  return 0;
}
