/*
 * Appends one block of text per operation to the sales report, laid out by templates from the
 * settings. Log_Write picks the block named after the operation, renders each template line
 * through Log_RenderLine, and writes the block in one go. Rendering walks the template's child
 * elements, each naming a field of the receipt or of one position, and joins the values with the
 * delimiter. A line counter lives in its own file between calls, so numbering continues over
 * blocks and restarts at 1 when a shift opens. Formats from the settings pass Log_FormatOk before
 * they reach printf.
 */
#include "text_report.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "atomic_file.h"
#include "kkt/devroot.h"
#include "money.h"
#include "pay_tables.h"
#include "settings.h"
#include "shift_settings.h"
#include "strutil.h"
#include "xmltext.h"

namespace {

// Holds the result of Log_GetPath; the next call overwrites it.
char g_path[1024];

bool report_on() {
  ShiftSettings* s = Shift_GetSettings();
  return s && s->textreport;
}

// An unset name, one over 480 characters or one that is not a plain base name falls back to
// report.txt. Writing, checking and deleting all take their path from here, so they agree on the
// file. The folder text is joined as it is and must bring its own trailing slash.
std::string path_for(const char* name) {
  if (!StrIsSet(name) || strlen(name) > 480 || !Path_IsBaseName(name)) name = "report.txt";
  return std::string(Settings_DataDir()) + name;
}

bool is(mxml_node_t* n, const char* name) {
  return n && mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0;
}

// The element's text in CP1251; empty when none.
std::string field_text(mxml_node_t* n) {
  const char* t = Xml_ElementText(n);
  if (!t) return "";
  std::string out(strlen(t) + 1, 0);
  // CP1251 needs one byte per character and the source at least one, so a buffer of the source's
  // length is enough; the string is then trimmed to what was written.
  Xml_TextCp1251(t, out.data(), out.size());
  out.resize(strlen(out.c_str()));
  return out;
}

// One output line being filled. len never passes cap, and buf must have two bytes beyond cap for
// the newline and NUL. sep() writes nothing at the start of a line, and the writers check the room
// before calling it, so a field left out leaves no stray delimiter.
struct Line {
  char* buf;
  unsigned cap;  // characters without the newline and NUL
  unsigned len = 0;
  char delim;
  unsigned room() const { return cap - len; }
  void sep() {
    if (len && len < cap) {
      buf[len++] = delim;
      buf[len] = 0;
    }
  }
};

// A number without enough room is left out rather than cut. The reserve is 14 characters beyond
// the format's length: "%05d" after another field needs 4 + 14 + 1 = 19.
void put_number(Line& l, const std::string& fmt, long long v) {
  if (l.room() < fmt.size() + 14 + (l.len ? 1 : 0)) return;
  l.sep();
  std::string f = "%lld";
  if (!fmt.empty() && Log_FormatOk(fmt.c_str(), 'd')) {
    // the one conversion gets the "ll" width so the value is passed whole
    size_t pct = 0;
    for (size_t i = 0; i < fmt.size(); i++) {
      if (fmt[i] != '%') continue;
      if (fmt[i + 1] == '%') { i++; continue; }
      pct = i;
      break;
    }
    // Log_FormatOk has ensured there is one conversion, and "%%" pairs were stepped over, so the
    // search finds its letter: "%05d" becomes "%05lld".
    size_t conv = fmt.find_first_of("diuxXo", pct + 1);
    f = fmt.substr(0, conv) + "ll" + fmt.substr(conv);
  }
  if (f.find('u') != std::string::npos || f.find('x') != std::string::npos || f.find('X') != std::string::npos ||
      f.find('o') != std::string::npos) {
    snprintf(l.buf + l.len, l.room() + 1, f.c_str(), static_cast<unsigned long long>(v));
  } else {
    snprintf(l.buf + l.len, l.room() + 1, f.c_str(), v);
  }
  l.len = static_cast<unsigned>(strlen(l.buf));
}

// Receipt values go in whole or not at all; with cut set, used for fixed strings, the text is
// shortened to the room left.
void put_text(Line& l, const std::string& fmt, const char* v, bool cut = false) {
  if (!v) v = "";
  size_t need = fmt.size() + strlen(v) + 2;
  if (!cut && l.room() < need) return;
  if (cut && l.room() < (l.len ? 2u : 1u)) return;
  l.sep();
  if (!fmt.empty() && Log_FormatOk(fmt.c_str(), 's'))
    snprintf(l.buf + l.len, l.room() + 1, fmt.c_str(), v);
  else
    snprintf(l.buf + l.len, l.room() + 1, "%s", v);
  l.len = static_cast<unsigned>(strlen(l.buf));
}

void put_date(Line& l, const std::string& fmt, const char* dflt, time_t now) {
  struct tm tm;
  localtime_r(&now, &tm);
  char b[256] = "";
  strftime(b, sizeof b, fmt.empty() ? dflt : fmt.c_str(), &tm);
  // The finished date goes in with an empty format, so a percent sign in it is not read as a
  // conversion again.
  put_text(l, "", b);
}

// Writes the column or columns for one template element, chosen by its name, with its text as the
// format. An unknown name writes nothing.
void put_field(Line& l, mxml_node_t* f, const ReceiptRecord* r, unsigned counter, int pos, time_t now) {
  const char* n = mxmlGetElement(f);
  std::string fmt = field_text(f);
  // Without a receipt, or with pos out of range, position fields read from an all-zero position
  // instead of a null pointer.
  const ReceiptPosition* p = r && pos >= 0 && pos < RECEIPT_MAX_POSITIONS ? &r->pos[pos] : nullptr;
  static const ReceiptPosition empty{};
  if (!p) p = &empty;
  struct Num { const char* n; long long v; };
  struct Txt { const char* n; const char* v; };
  if (!strcmp(n, "string")) return put_text(l, "", fmt.c_str(), true);
  if (!strcmp(n, "date")) return put_date(l, fmt, "%d.%m.%y", now);
  if (!strcmp(n, "time")) return put_date(l, fmt, "%H:%M", now);
  if (!strcmp(n, "datetime")) return put_date(l, fmt, "%H:%M %d.%m.%y", now);
  // Everything below needs the receipt; without one only the fixed string and the date and time
  // fields are printed.
  if (!r) return;
  const Num nums[] = {{"counter", counter}, {"shiftnum", r->shiftNumber}, {"numdoc", r->docNumber},
                      {"num", r->receiptNumber}, {"itemscount", r->count}, {"numcopy", r->copies},
                      {"fd", r->fnDoc}, {"fp", r->fiscalSign}, {"totaltype", r->payKind},
                      {"status", p->deleted}, {"depnum", p->depNumber}};
  for (auto& e : nums)
    if (!strcmp(n, e.n)) return put_number(l, fmt, e.v);
  // The payment is shown by its menu name; the index number stays when the menu has no entry for
  // it or the name is empty.
  char payname[64];
  snprintf(payname, sizeof payname, "%u", r->payIndex);
  for (unsigned i = 0; i < PayMenu_Count(); i++) {
    const PayMenuEntry& e = PayMenu_Table()[i];
    if (e.index == r->payIndex && e.name[0]) {
      SafeStrncpy(payname, e.name, sizeof payname);
      break;
    }
  }
  const Txt txts[] = {{"serial", r->serial}, {"fn", r->fnNumber}, {"opername", r->cashier},
                      {"operinn", r->cashierInn}, {"tablenum", r->table}, {"placenum", r->place},
                      {"account", r->account}, {"comment", r->comment}, {"fdt", r->docTime},
                      {"totalpaytype", payname}, {"summa", r->total}, {"cash", r->tendered},
                      {"zuruck", r->change}, {"card", r->tenderText}, {"depname", p->depName},
                      {"name", p->name}, {"code", p->code}, {"price", p->price}, {"qty", p->quantity},
                      {"ed", p->unit}, {"total", p->sum}, {"desc", p->comment}, {"add", p->addText},
                      {"ext", p->extraText}, {"barcode", p->barcode}, {"mark", p->mark}};
  for (auto& e : txts)
    if (!strcmp(n, e.n)) return put_text(l, fmt, e.v);
  // Each child element is a column of its own with its own format, in the order of the template.
  if (!strcmp(n, "discount")) {
    for (mxml_node_t* d = mxmlGetFirstChild(f); d; d = mxmlGetNextSibling(d)) {
      if (mxmlGetType(d) != MXML_ELEMENT) continue;
      const char* dn = mxmlGetElement(d);
      std::string df = field_text(d);
      if (!strcmp(dn, "name")) put_text(l, df, p->discountName);
      else if (!strcmp(dn, "type")) put_number(l, df, p->discountKind);
      else if (!strcmp(dn, "percent")) put_text(l, df, p->discountPercent);
      else if (!strcmp(dn, "value")) {
        // The whole discount of the position, per-unit amount times quantity with two decimals:
        // "1.50" and "2.000" give "3.00". Without a per-unit amount the column's value is empty.
        char v[40] = "";
        if (StrIsSet(p->discountPerUnit) && Dec_Mul(p->discountPerUnit, p->quantity, v, sizeof v) >= 0)
          Dec_SetScale(v, sizeof v, 2);
        put_text(l, df, v);
      }
    }
  }
}

// A missing, empty, unreadable or zero counter starts the numbering at 1; a link is not followed.
unsigned read_counter() {
  std::string p = kkt::path(LOG_COUNTER_FILE);
  int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 1;
  char b[16] = "";
  ssize_t n = read(fd, b, 15);
  close(fd);
  if (n <= 0) return 1;
  b[n] = 0;
  unsigned long v = strtoul(b, nullptr, 10);
  return v ? static_cast<unsigned>(v) : 1;
}

void write_counter(unsigned v) {
  std::string dir = kkt::path("/data/tmp");
  Dir_MakePath(dir.c_str(), 0755);
  std::string p = kkt::path(LOG_COUNTER_FILE);
  char b[16];
  int n = snprintf(b, sizeof b, "%u", v);
  // whole or not at all: a torn counter would restart the numbering
  if (File_WriteAtomic(p.c_str(), b, (size_t)n, 0644) != 0)
    fprintf(stderr, "reports: the counter %s cannot be written\n", p.c_str());
}

}  // namespace

// Guards printf against formats from the settings: "%05d" and "100%% %d" pass for 'd', while
// "%ld", "%d %d" and a text without any conversion are refused.
int Log_FormatOk(const char* fmt, char kind) {
  if (!fmt) return 0;
  int convs = 0;
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    if (!*p) return 0;
    while (*p && strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    // '*' would take an argument that is not passed, and '$' would choose one by position.
    if (*p == '$' || *p == '*') return 0;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
      if (*p == '*' || *p == '$') return 0;
    }
    if (!*p) return 0;
    bool ok = kind == 's' ? *p == 's' : (strchr("diuxXo", *p) != nullptr);
    if (!ok) return 0;  // %n, length modifiers and every other kind refused
    convs++;
  }
  return convs == 1;
}

const char* Log_GetPath(void) {
  mxml_node_t* n = Settings_GetNode("cortalyfn/log/name");
  const char* name = n ? Xml_ElementText(n) : nullptr;
  if (name && strlen(name) >= 993) name = nullptr;
  SafeStrncpy(g_path, path_for(name).c_str(), sizeof g_path);
  return g_path;
}

// Fields that do not fit are left out or cut, never an error. A template without elements gives
// just the newline, length 1.
int Log_RenderLine(mxml_node_t* tmpl, const ReceiptRecord* r, char delim, unsigned counter, int pos, time_t now,
                   char* out, unsigned size) {
  if (!tmpl || !out || size < 2) return -1;
  out[0] = 0;
  // Two bytes stay free for the newline and NUL, so the ending below fits even on a full line.
  // Lines stop at 1023 characters however large the buffer is.
  unsigned cap = size - 2 < 1023 ? size - 2 : 1023;
  Line l{out, cap, 0, delim};
  for (mxml_node_t* f = mxmlGetFirstChild(tmpl); f; f = mxmlGetNextSibling(f)) {
    if (mxmlGetType(f) != MXML_ELEMENT) continue;
    put_field(l, f, r, counter, pos, now);
  }
  out[l.len++] = '\n';
  out[l.len] = 0;
  return static_cast<int>(l.len);
}

// Returns 1 when the block was written, -1 when the write fell short, and 0 when there was nothing
// to write or the file could not be opened.
int Log_Write(const char* op, const ReceiptRecord* r) {
  if (!report_on() || !op) return 0;
  mxml_node_t* log = Settings_GetNode("cortalyfn/log");
  if (!log) return 0;
  // Done before the block is looked up, so the numbering restarts even when the settings have no
  // block for opening a shift.
  if (!strcmp(op, "openshift")) unlink(kkt::path(LOG_COUNTER_FILE).c_str());
  char delim = ';';
  std::string header, file = path_for(nullptr);
  mxml_node_t* block = nullptr;
  // The search stops at the operation's block, so the delimiter, heading and name take effect only
  // when they stand before it in the settings.
  for (mxml_node_t* c = mxmlGetFirstChild(log); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    if (is(c, "delimiter")) {
      std::string t = field_text(c);
      if (!t.empty()) delim = t[0];
    } else if (is(c, "delimoper")) {
      header = field_text(c);
      if (header.size() >= 255) header.clear();
    } else if (is(c, "name")) {
      const char* t = Xml_ElementText(c);
      file = path_for(t);
    } else if (is(c, op)) {
      block = c;
      break;
    }
  }
  if (!block) return 0;
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  time_t now = time(nullptr);
  unsigned counter = read_counter();
  // The newline is written even with an empty heading, so each block then begins with a blank
  // line.
  std::string out = header + "\n";
  char line[1026];
  for (mxml_node_t* t = mxmlGetFirstChild(block); t; t = mxmlGetNextSibling(t)) {
    if (is(t, "total")) {
      // Each rendered line takes one number. With the counter at 7, one items template, three
      // positions of which one is deleted, and a total, the lines get 7, 8 and 9, and 10 is saved.
      Log_RenderLine(t, r, delim, counter++, 0, now, line, sizeof line);
      out += line;
    } else if (is(t, "items") && r) {
      unsigned n = r->count > RECEIPT_MAX_POSITIONS ? RECEIPT_MAX_POSITIONS : r->count;
      for (unsigned i = 0; i < n; i++) {
        if (r->pos[i].deleted) continue;
        Log_RenderLine(t, r, delim, counter++, static_cast<int>(i), now, line, sizeof line);
        out += line;
      }
    }
  }
  // One write in append mode keeps the block together at the end of the file.
  ssize_t w = write(fd, out.data(), out.size());
  close(fd);
  // Saved even after a short write, so numbers already handed out are not used again.
  write_counter(counter);
  return w == static_cast<ssize_t>(out.size()) ? 1 : -1;
}

// An empty file counts as no report.
int Log_Exists(void) {
  if (!report_on()) return 0;
  struct stat st;
  return stat(Log_GetPath(), &st) == 0 && st.st_size > 0 ? 1 : 0;
}

// Mode 0 deletes unconditionally; another mode deletes only when it equals the delmode setting.
// This works with the report switched off too, and the result is 0 either way.
int Log_Delete(int mode) {
  const char* dm = Settings_GetAttr("cortalyfn/log", "delmode");
  if (mode == 0 || (dm && *dm && atoi(dm) == mode)) unlink(Log_GetPath());
  return 0;
}
