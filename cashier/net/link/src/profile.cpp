// Connection profiles: the record, the `conn` elements of the settings file,
// the chooser, the type dialogs and the list editor.
#include <cstdio>
#include <cstring>

#include "conn_internal.h"

namespace {

// Callbacks, paths and mode flags that the rest of the code reads. Conn_BindSettings replaces the
// whole struct, so nothing here should be used before that call.
ConnSettings g_settings;
bool g_bound = false;
// The single working record. A dialog loads a profile into it and writes the operator's answers
// back, then Conn_Save copies it into the XML element, so a second dialog run overwrites what the
// first one left.
ConnRecord g_record;
char g_last[64];
std::mutex g_mutex;

constexpr const char* kError = "ОШИБКА";
constexpr int kErrorFlags = 9;
constexpr const char* kEmptyName = "НАЗВАНИЕ НЕ МОЖЕТ БЫТЬ ПУСТЫМ";
constexpr const char* kEmptyAp = "ТОЧКА ДОСТУПА AP НЕ МОЖЕТ ИМЕТЬ ПУСТОЕ ЗНАЧЕНИЕ\n\nПОВТОРИТЕ ВВОД";

// CP1251 0x80..0xBF as Unicode (0xC0..0xFF are U+0410..U+044F).
const uint16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// A field that is absent from the form reads as an empty string, so callers handle missing and
// blank input the same way.
std::string val(const ConnForm& f, const char* name) {
  auto it = f.values.find(name);
  return it == f.values.end() ? std::string() : it->second;
}

// The whole string has to be a number: "12" gives 12, while "12a", "-" or a blank field gives the
// fallback.
long num(const ConnForm& f, const char* name, long fallback) {
  std::string s = val(f, name);
  if (s.empty()) return fallback;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 10);
  return *end == '\0' ? v : fallback;
}

// The size goes along because a record field is a fixed char array; reading stops at the zero byte
// or at the end of the array, whichever comes first.
std::string utf8(const char* field, size_t size) { return Conn_ToUtf8(conn::field(field, size)); }

// Converting comes before cutting: in CP1251 a character is one byte, so a long text loses whole
// characters instead of ending in half a UTF-8 sequence.
void set_cp(char* out, size_t size, const std::string& utf8_text) { conn::set_field(out, size, Conn_ToCp1251(utf8_text)); }

void warn_box(ConnNotifier* ui, const char* text) {
  if (ui != nullptr) ui->MessageBox("ВНИМАНИЕ", text, 1);
}

// Looks at direct children and returns the first match. Text and other non-element nodes between
// the elements are passed over.
mxml_node_t* find_child(mxml_node_t* parent, const std::string& name) {
  for (mxml_node_t* c = mxmlGetFirstChild(parent); c != nullptr; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    const char* n = mxmlGetElement(c);
    if (n != nullptr && name == n) return c;
  }
  return nullptr;
}

}  // namespace

// ---- helpers -------------------------------------------------------------------

namespace conn {

const ConnSettings& settings() { return g_settings; }

mxml_node_t* tree() {
  // Two different failures end in a null tree: no bound callbacks, reported here, and a root
  // callback that itself returns null.
  if (!g_bound || g_settings.root == nullptr) {
    fprintf(stderr, "link: the settings port is not bound\n");
    return nullptr;
  }
  return g_settings.root();
}

// Passes on the callback's own result. Conn_Save takes 0 as success and anything else as failure,
// which is why the unbound case gives -1.
int save_settings() {
  if (!g_bound || g_settings.save == nullptr) {
    fprintf(stderr, "link: the settings port is not bound\n");
    return -1;
  }
  return g_settings.save();
}

// Walks a slash-separated path from root and returns null at the first name that is not found.
// With a root element `a`, both "a/b" and "b" lead to the same child. Empty parts are skipped, so
// "/a//b" works like "a/b" and an empty path returns root itself.
mxml_node_t* by_path(mxml_node_t* root, const char* path) {
  if (root == nullptr || path == nullptr) return nullptr;
  std::string p(path);
  mxml_node_t* cur = root;
  size_t pos = 0;
  bool first = true;
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    std::string part = p.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // After the last part the position goes one past the end, because a position equal to the size
    // still passes the loop test (a path with a trailing slash gets there).
    pos = slash == std::string::npos ? p.size() + 1 : slash + 1;
    if (part.empty()) continue;
    // the first name may be the root element itself
    if (first && mxmlGetType(cur) == MXML_ELEMENT && mxmlGetElement(cur) != nullptr && part == mxmlGetElement(cur)) {
      first = false;
      continue;
    }
    // The root may match just the first non-empty name. Under a root `a`, the path "a/a" therefore
    // means a child called `a`, not the root twice.
    first = false;
    cur = find_child(cur, part);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

// Keeps document order, and a null section gives an empty list. The nodes still belong to the
// settings tree, so a pointer is good only until its element is deleted.
std::vector<mxml_node_t*> profiles(mxml_node_t* section) {
  std::vector<mxml_node_t*> out;
  for (mxml_node_t* c = section != nullptr ? mxmlGetFirstChild(section) : nullptr; c != nullptr; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && mxmlGetElement(c) != nullptr && strcmp(mxmlGetElement(c), "conn") == 0)
      out.push_back(c);
  return out;
}

// Builds one line per profile in the order of the list, since the choosers use the menu index
// directly as an index into that list. A WIFI profile without a name in second place shows as
// "WIFI:СОЕДИНЕНИЕ 2".
std::vector<std::string> menu_items(const std::vector<mxml_node_t*>& list) {
  std::vector<std::string> items;
  for (size_t i = 0; i < list.size(); ++i) {
    const char* type = attr(list[i], "type");
    const char* name = attr(list[i], "name");
    std::string text = type != nullptr ? std::string(type) + ":" : "";
    text += name != nullptr ? std::string(name) : format("СОЕДИНЕНИЕ %u", static_cast<unsigned>(i + 1));
    items.push_back(text);
  }
  return items;
}

// A null element gives null, which lets callers read an attribute before they test the element.
// The extra lookup finds a `sec` attribute that is stored in the tree with a TAB at the end of its
// name.
const char* attr(mxml_node_t* e, const char* name) {
  if (e == nullptr) return nullptr;
  const char* v = mxmlElementGetAttr(e, name);
  if (v == nullptr && strcmp(name, "sec") == 0) v = mxmlElementGetAttr(e, "sec\t");
  return v;
}

bool load_text(mxml_node_t* e, const char* name, char* out, size_t size, size_t limit) {
  const char* v = attr(e, name);
  if (v == nullptr) return false;
  std::string cp = Conn_ToCp1251(v);
  if (cp.size() >= limit || cp.size() >= size) return false;  // over its limit: ignored, not cut
  set_field(out, size, cp);
  return true;
}

// The record holds CP1251 and the XML tree holds UTF-8. Passing a temporary string is fine because
// Mini-XML copies the attribute value.
void put(mxml_node_t* e, const char* name, const char* cp1251) {
  mxmlElementSetAttr(e, name, Conn_ToUtf8(cp1251).c_str());
}

void put_number(mxml_node_t* e, const char* name, long v) { mxmlElementSetAttr(e, name, std::to_string(v).c_str()); }

void error_box(ConnNotifier* ui, const char* text) {
  if (ui != nullptr) ui->MessageBox(kError, text, kErrorFlags);
}

void progress_box(ConnNotifier* ui, const char* text) {
  if (ui != nullptr) ui->MessageBox("СОЕДИНЕНИЕ", text, 4);
}

// The result is limited to 1023 bytes and anything beyond that is cut. The limit counts bytes, so
// Cyrillic UTF-8 text reaches it after about half as many characters.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string code_text(int code) { return format("ERROR: %d", code); }

// Does not rely on a terminator: a field filled to its last byte comes back with exactly `size`
// characters.
std::string field(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

// Cuts to size - 1 and zeroes the rest, so the field ends up terminated and no bytes of a longer
// earlier value remain. A 20-byte text in a 16-byte field keeps 15 bytes. The size must be at
// least 1, as size - 1 would wrap around at 0.
void set_field(char* out, size_t size, const std::string& s) {
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  memcpy(out, s.data(), n);
  memset(out + n, 0, size - n);
}

// No separator is inserted, so the prefix has to bring its own trailing slash if it is a
// directory.
std::string form_file(const char* name) { return std::string(g_settings.prefix) + name; }

std::mutex& mutex() { return g_mutex; }

void set_last_name(const char* cp1251) { set_field(g_last, sizeof g_last, cp1251); }

}  // namespace conn

// ---- record and settings -------------------------------------------------------

void Conn_BindSettings(const ConnSettings& s) {
  g_settings = s;
  // Both callbacks are required. Binding a struct that lacks one of them turns an earlier binding
  // off again.
  g_bound = s.root != nullptr && s.save != nullptr;
}
bool Conn_SettingsBound() { return g_bound; }

// Hands out the live record, not a copy, so changes made through the pointer are seen by the
// dialogs and by Conn_Save.
ConnRecord* Conn_Record() { return &g_record; }

// Gives null for CONN_NONE or an unknown type, so the result needs a test before it is printed.
const char* Conn_TypeName() {
  switch (g_record.type) {
    case CONN_GPRS: return "GPRS";
    case CONN_WIFI: return "WIFI";
    case CONN_ETH1: return "ETH1";
    default: return nullptr;
  }
}
const char* Conn_GetName() { return g_record.name; }
int Conn_GetTimeout() { return g_record.timeout; }
// Tells whether the record has a type set; it does not ask the link for its state.
int Conn_IsActive() { return g_record.type != CONN_NONE ? 1 : 0; }
const char* Conn_GetLastName() { return g_last; }
void Conn_ClearLastName() { memset(g_last, 0, sizeof g_last); }
// A count of zero or less is read as one slot, and the GPRS dialog then hides its slot fields.
int Conn_SimSlotCount() { return g_settings.sim_slots > 0 ? g_settings.sim_slots : 1; }

// Letters are compared as ASCII ranges and not through the locale, so Cyrillic bytes fail, as do
// spaces, quotes and line breaks. An empty string passes; the GPRS dialog tests for a blank access
// point separately.
bool Conn_ApnIsSafe(const char* apn) {
  if (apn == nullptr) return false;
  for (const char* p = apn; *p; ++p) {
    char c = *p;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  return true;
}

// Accepts digits and the dialling signs, for example "*99***1#". An empty number passes, so a
// profile can go without one.
bool Conn_NumberIsSafe(const char* number) {
  if (number == nullptr) return false;
  for (const char* p = number; *p; ++p) {
    char c = *p;
    if (!((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+')) return false;
  }
  return true;
}

// The list is built on first use and lives until the program ends, so a reference to an entry
// stays valid. Its order is also the order of the operator menu.
const std::vector<ConnCarrier>& Conn_Carriers() {
  static const std::vector<ConnCarrier> list = {
      {"МТС", "internet.mts.ru", "mts", "*99#"},
      {"БиЛайн", "internet.beeline.ru", "beeline", "*99***1#"},
      {"МегаФон", "internet", "gdata", "*99***1#"},
      {"TELE2", "internet.tele2.ru", "", ""},
      {"ПРОЧЕЕ", "", "", ""},
  };
  return list;
}

// Decodes each UTF-8 character to a code point and writes one CP1251 byte for it. "Ж" is D0 96:
// (0x10 << 6) | 0x16 gives 0x416, and 0xC0 + 6 gives the byte 0xC6. A stray or cut-off sequence
// becomes '?' for one byte, and decoding goes on with the next.
std::string Conn_ToCp1251(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0 && i + 1 < in.size()) { cp = ((c & 0x1Fu) << 6) | (in[i + 1] & 0x3F); len = 2; }
    else if ((c & 0xF0) == 0xE0 && i + 2 < in.size()) { cp = ((c & 0x0Fu) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3F); len = 3; }
    else if ((c & 0xF8) == 0xF0 && i + 3 < in.size()) { cp = 0xFFFF; len = 4; }
    else { cp = '?'; len = 1; }
    i += len;
    if (cp < 0x80) { out += static_cast<char>(cp); continue; }
    // The main Cyrillic letters are contiguous in both encodings, so an offset replaces the table
    // search. Ё and ё lie outside that range and are found in the table.
    if (cp >= 0x410 && cp <= 0x44F) { out += static_cast<char>(0xC0 + (cp - 0x410)); continue; }
    char mapped = '?';
    // The zero entry for the unassigned byte 0x98 cannot match here, since code points below 0x80
    // were already written out above. Four-byte characters come in as 0xFFFF, match nothing and
    // end as a single '?'.
    for (int k = 0; k < 64; ++k)
      if (kHigh[k] == cp) { mapped = static_cast<char>(0x80 + k); break; }
    out += mapped;
  }
  return out;
}

// The reverse mapping, with one to three output bytes per input byte. The sign № is 0xB9, entry 57
// of the table, 0x2116, and is written as E2 84 96. Code that cuts to a field size should do so on
// the CP1251 side.
std::string Conn_ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    uint32_t cp = c < 0x80 ? c : c >= 0xC0 ? 0x410u + (c - 0xC0u) : kHigh[c - 0x80];
    // Covers the unassigned byte 0x98 and also a zero byte inside the input, so the result has no
    // embedded terminator.
    if (cp == 0) cp = '?';
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else { out += static_cast<char>(0xE0 | (cp >> 12)); out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
  }
  return out;
}

// ---- chooser ---------------------------------------------------------------------

mxml_node_t* Conn_Choose(ConnNotifier* ui) {
  mxml_node_t* root = conn::tree();
  if (root == nullptr) {
    conn::error_box(ui, conn::format("ФАЙЛ НАСТРОЕК НЕ НАЙДЕН ИЛИ ИСПОРЧЕН\n%s", g_settings.file).c_str());
    return nullptr;
  }
  mxml_node_t* section = conn::by_path(root, g_settings.section);
  if (section == nullptr) {
    conn::error_box(ui, conn::format("НЕ НАЙДЕН РАЗДЕЛ 'connections' В ФАЙЛЕ НАСТРОЕК\n%s", g_settings.file).c_str());
    return nullptr;
  }
  std::vector<mxml_node_t*> list = conn::profiles(section);
  if (list.empty()) {
    conn::error_box(ui, "СОЕДИНЕНИЯ ОТСУТСТВУЮТ");
    return nullptr;
  }
  // Tested this late because error_box accepts a null notifier; from here on a menu is needed.
  if (ui == nullptr) return nullptr;
  std::vector<std::string> items = conn::menu_items(list);
  int sel = 0;
  // A result of 1 means a line was picked. The index is still checked against the list before it
  // is used.
  if (ui->Menu("ВЫБОР СОЕДИНЕНИЯ", items, &sel) != 1 || sel < 0 || static_cast<size_t>(sel) >= list.size()) return nullptr;
  return list[static_cast<size_t>(sel)];
}

namespace {

// Only kEdit changes the chooser's behaviour; renaming and deleting are handled alike.
enum class Purpose { kEdit, kRename, kDelete };

// The service program's chooser: no tree is an error for every purpose; no
// section or no profile is silent for editing, a box for the others.
mxml_node_t* choose_for(ConnNotifier* ui, Purpose purpose) {
  // Outside the service program the purpose has no effect and the common chooser reports every
  // failure itself.
  if (!g_settings.service_editor) return Conn_Choose(ui);
  mxml_node_t* root = conn::tree();
  if (root == nullptr) {
    conn::error_box(ui, conn::format("ФАЙЛ НАСТРОЕК НЕ НАЙДЕН ИЛИ ИСПОРЧЕН\n%s", g_settings.file).c_str());
    return nullptr;
  }
  mxml_node_t* section = conn::by_path(root, g_settings.section);
  std::vector<mxml_node_t*> list;
  if (section != nullptr) list = conn::profiles(section);
  if (list.empty()) {
    // Editing stays silent because Conn_SetParam then goes straight on to creating a profile, and
    // a box would get in the way.
    if (purpose != Purpose::kEdit) conn::error_box(ui, "НЕТ НАСТРОЕННЫХ СОЕДИНЕНИЙ");
    return nullptr;
  }
  if (ui == nullptr) return nullptr;
  std::vector<std::string> items = conn::menu_items(list);
  int sel = 0;
  if (ui->Menu("ВЫБОР СОЕДИНЕНИЯ", items, &sel) != 1 || sel < 0 || static_cast<size_t>(sel) >= list.size()) return nullptr;
  return list[static_cast<size_t>(sel)];
}

// A missing tree or section counts as having no profile, not as an error.
bool no_profile() {
  mxml_node_t* root = conn::tree();
  mxml_node_t* section = root != nullptr ? conn::by_path(root, g_settings.section) : nullptr;
  return section == nullptr || conn::profiles(section).empty();
}

}  // namespace

// ---- dialogs ---------------------------------------------------------------------

int Conn_RenameDialog(ConnNotifier* ui, mxml_node_t* e) {
  // A profile without a name attribute is refused here, in the same way as a null element.
  const char* current = conn::attr(e, "name");
  if (e == nullptr || current == nullptr || ui == nullptr) return -1;
  ConnForm f;
  // The cut to 255 is made in CP1251, where it counts characters. Converting back afterwards shows
  // the operator the text as it would be stored.
  f.values["name"] = Conn_ToUtf8(Conn_ToCp1251(current).substr(0, 255));
  for (;;) {
    int state = ui->Form(conn::form_file("dlg_conn_rename.xml").c_str(), &f);
    if (state <= 0) return -1;
    std::string v = val(f, "name");
    if (!v.empty()) {
      // Changes the tree only; the caller has to save the settings file when it gets 1.
      mxmlElementSetAttr(e, "name", Conn_ToUtf8(Conn_ToCp1251(v).substr(0, 255)).c_str());
      return 1;
    }
    conn::error_box(ui, kEmptyName);
  }
}

// Runs three pages over the shared record and returns 1 when accepted, -1 when left. With an
// element, the record is first loaded from it; with null, the values already in the record are
// edited, which is how new_profile passes its presets. The form answers reach the record only
// after the last page.
int Conn_WifiDialog(ConnNotifier* ui, mxml_node_t* e) {
  if (ui == nullptr) return -1;
  ConnRecord* r = &g_record;
  if (e != nullptr) {
    memset(&r->wifi, 0, sizeof r->wifi);
    const char* type = conn::attr(e, "type");
    // An element of another type leaves the Wi-Fi part zeroed, and the defaults below then fill
    // the form.
    if (type != nullptr && strcmp(type, "WIFI") == 0) {
      conn::load_text(e, "apn", r->wifi.ap, sizeof r->wifi.ap, 128);
      long t = 0;
      const char* ts = conn::attr(e, "timeout");
      // Text that is no number gives 0, which the check further down turns into 30.
      if (ts != nullptr) t = strtol(ts, nullptr, 10);
      r->timeout = static_cast<int32_t>(t);
      const char* d = conn::attr(e, "dhcp");
      r->wifi.dhcp = d != nullptr && strtol(d, nullptr, 10) != 0 ? 1 : 0;
      conn::load_text(e, "ip", r->wifi.ip, sizeof r->wifi.ip, 16);
      conn::load_text(e, "mask", r->wifi.mask, sizeof r->wifi.mask, 16);
      conn::load_text(e, "gw", r->wifi.gw, sizeof r->wifi.gw, 16);
      conn::load_text(e, "dns", r->wifi.dns, sizeof r->wifi.dns, 16);
      conn::load_text(e, "pass", r->wifi.key, sizeof r->wifi.key, 64);
      const char* sec = conn::attr(e, "sec");
      // A missing or out-of-range value falls back to 7, so the field stays within 0 to 7.
      long s = sec != nullptr ? strtol(sec, nullptr, 10) : 7;
      r->wifi.security = static_cast<int32_t>(s >= 0 && s <= 7 ? s : 7);
      r->wifi.kind = 2;
    }
  }
  // Neither DHCP nor an address would leave the profile without any addressing, so DHCP is
  // switched on.
  if (r->wifi.dhcp == 0 && r->wifi.ip[0] == '\0') r->wifi.dhcp = 1;
  if (r->timeout == 0) r->timeout = 30;
  ConnForm p1, p2, p3;
  p1.values["ap"] = utf8(r->wifi.ap, sizeof r->wifi.ap);
  p1.values["pass"] = utf8(r->wifi.key, sizeof r->wifi.key);
  // The form counts choices from 1 and the record from 0: 0 becomes 1, 6 becomes 7, and anything
  // else becomes 8. The same shift is undone after the last page.
  p2.values["auth"] = std::to_string(r->wifi.security >= 0 && r->wifi.security <= 6 ? r->wifi.security + 1 : 8);
  p3.values["dhcp"] = std::to_string(r->wifi.dhcp != 0 ? 1 : 0);
  p3.values["ip"] = utf8(r->wifi.ip, 16);
  p3.values["mask"] = utf8(r->wifi.mask, 16);
  p3.values["gw"] = utf8(r->wifi.gw, 16);
  p3.values["dns"] = utf8(r->wifi.dns, 16);
  p3.values["timeout"] = std::to_string(r->timeout);
  int page = 1;
  for (;;) {
    // Each page has its own form object that outlives the loop, so stepping back and forth keeps
    // what was typed.
    ConnForm* f = page == 1 ? &p1 : page == 2 ? &p2 : &p3;
    std::string file = conn::form_file(conn::format("dlg_conn_wifi_%d.xml", page).c_str());
    int state = ui->Form(file.c_str(), f);
    if (state < 0 && page == 1) return -1;
    // On pages 2 and 3 both cancel and error go one page back; leaving the dialog is possible only
    // from page 1.
    if (state <= 0) {
      if (page == 1) return -1;
      --page;
      continue;
    }
    if (page < 3) {
      ++page;
      continue;
    }
    // The access point is checked once all pages are accepted, and a blank one leads back to page
    // 1, where it is entered.
    if (val(p1, "ap").empty()) {
      warn_box(ui, kEmptyAp);
      page = 1;
      continue;
    }
    break;
  }
  long auth = num(p2, "auth", 8);
  r->wifi.security = static_cast<int32_t>(auth >= 1 && auth <= 7 ? auth - 1 : 7);
  set_cp(r->wifi.key, 64, val(p1, "pass"));
  set_cp(r->wifi.ap, sizeof r->wifi.ap, val(p1, "ap"));
  r->wifi.dhcp = num(p3, "dhcp", 0) != 0 ? 1 : 0;
  set_cp(r->wifi.ip, 16, val(p3, "ip"));
  set_cp(r->wifi.mask, 16, val(p3, "mask"));
  set_cp(r->wifi.gw, 16, val(p3, "gw"));
  set_cp(r->wifi.dns, 16, val(p3, "dns"));
  // A blank or non-numeric timeout is stored as 0, which this dialog offers as 30 the next time.
  r->timeout = static_cast<int32_t>(num(p3, "timeout", 0));
  return 1;
}

// Wired profiles use the address fields of the record's Wi-Fi part, as Conn_Save does. Returns the
// form's own state; above 0 means the record was updated.
int Conn_EthDialog(ConnNotifier* ui, mxml_node_t* e) {
  if (ui == nullptr) return -1;
  ConnRecord* r = &g_record;
  const char* type = conn::attr(e, "type");
  if (e != nullptr && type != nullptr && strcmp(type, "ETH1") == 0) {
    const char* d = conn::attr(e, "dhcp");
    r->wifi.dhcp = d != nullptr && strtol(d, nullptr, 10) != 0 ? 1 : 0;
    conn::load_text(e, "ip", r->wifi.ip, 16, 16);
    conn::load_text(e, "mask", r->wifi.mask, 16, 16);
    conn::load_text(e, "gw", r->wifi.gw, 16, 16);
    conn::load_text(e, "dns", r->wifi.dns, 16, 16);
  }
  if (r->wifi.dhcp == 0 && r->wifi.ip[0] == '\0') r->wifi.dhcp = 1;
  ConnForm f;
  f.values["dhcp"] = std::to_string(r->wifi.dhcp != 0 ? 1 : 0);
  f.values["ip"] = utf8(r->wifi.ip, 16);
  f.values["mask"] = utf8(r->wifi.mask, 16);
  f.values["gw"] = utf8(r->wifi.gw, 16);
  f.values["dns"] = utf8(r->wifi.dns, 16);
  int state = ui->Form(conn::form_file("dlg_conn_eth.xml").c_str(), &f);
  if (state > 0) {
    r->wifi.dhcp = num(f, "dhcp", 0) != 0 ? 1 : 0;
    set_cp(r->wifi.ip, 16, val(f, "ip"));
    set_cp(r->wifi.mask, 16, val(f, "mask"));
    set_cp(r->wifi.gw, 16, val(f, "gw"));
    set_cp(r->wifi.dns, 16, val(f, "dns"));
  }
  return state;
}

// Edits the GPRS part on one form, repeating it until the input passes or the operator leaves. A
// null element keeps the record's current values, so operator presets show up in the form. Returns
// the form state, and a value of 0 or less leaves the form's answers unused.
int Conn_GprsDialog(ConnNotifier* ui, mxml_node_t* e) {
  if (ui == nullptr) return -1;
  ConnRecord* r = &g_record;
  const bool slots = Conn_SimSlotCount() > 1;
  if (e != nullptr) {
    memset(&r->gprs, 0, sizeof r->gprs);
    const char* type = conn::attr(e, "type");
    if (type != nullptr && strcmp(type, "GPRS") == 0) {
      const char* ts = conn::attr(e, "timeout");
      r->timeout = ts != nullptr ? static_cast<int32_t>(strtol(ts, nullptr, 10)) : 0;
      conn::load_text(e, "pin", r->gprs.pin, 48, 48);
      conn::load_text(e, "apn", r->gprs.apn, 48, 48);
      conn::load_text(e, "login", r->gprs.login, 48, 48);
      conn::load_text(e, "pass", r->gprs.pass, 48, 48);
      conn::load_text(e, "number", r->gprs.number, 48, 48);
      const char* sl = conn::attr(e, "slot");
      // The stored slot is read only on a device with more than one SIM slot; otherwise it stays 0
      // from the clearing above.
      if (slots && sl != nullptr) r->gprs.slot = static_cast<uint8_t>(strtol(sl, nullptr, 10));
    }
  }
  if (r->timeout == 0) r->timeout = 45;
  ConnForm f;
  f.values["timeout"] = std::to_string(r->timeout);
  f.values["pin"] = utf8(r->gprs.pin, 48);
  f.values["ap"] = utf8(r->gprs.apn, 48);
  f.values["login"] = utf8(r->gprs.login, 48);
  f.values["pass"] = utf8(r->gprs.pass, 48);
  f.values["slot"] = std::to_string(r->gprs.slot);
  f.values["number"] = utf8(r->gprs.number, 48);
  if (!slots) f.hidden = {"slot", "slotn"};
  int state;
  for (;;) {
    state = ui->Form(conn::form_file("dlg_conn_gprs.xml").c_str(), &f);
    if (state <= 0) return state;
    // Only state 1 insists on an access point. Any other positive state goes on with a blank one,
    // which the character check below accepts.
    if (state == 1 && val(f, "ap").empty()) {
      warn_box(ui, kEmptyAp);
      continue;
    }
    // the APN and the number go into the chat script
    if (!Conn_ApnIsSafe(Conn_ToCp1251(val(f, "ap")).c_str()) || !Conn_NumberIsSafe(Conn_ToCp1251(val(f, "number")).c_str())) {
      conn::error_box(ui, "НЕПРАВИЛЬНЫЕ ПАРАМЕТРЫ СОЕДИНЕНИЯ");
      continue;
    }
    break;
  }
  // Unlike the Wi-Fi dialog, unusable input here keeps the timeout that was in the record.
  r->timeout = static_cast<int32_t>(num(f, "timeout", r->timeout));
  if (slots) {
    long s = num(f, "slot", 0);
    // With two slots, 0 and 1 are kept and 2 or a negative number becomes 0.
    r->gprs.slot = static_cast<uint8_t>(s >= 0 && s < Conn_SimSlotCount() ? s : 0);
  }
  std::string pin = val(f, "pin");
  // A blank field leaves the PIN alone as well.
  if (!pin.empty() && pin != "0") set_cp(r->gprs.pin, 48, pin);  // "0" keeps the PIN
  set_cp(r->gprs.apn, 48, val(f, "ap"));
  set_cp(r->gprs.login, 48, val(f, "login"));
  set_cp(r->gprs.pass, 48, val(f, "pass"));
  set_cp(r->gprs.number, 48, val(f, "number"));
  return state;
}

// Writes the record into the element according to the record's type, then saves the file. The type
// must therefore be set before the call. The profile's name is not written here. A failed save
// returns -1, but the changed attributes stay in the tree.
int Conn_Save(ConnNotifier* ui, mxml_node_t* e) {
  if (e == nullptr) return -1;
  ConnRecord* r = &g_record;
  // Empty fields are not written, so an attribute the element already has keeps its value.
  auto put_if = [e](const char* name, const char* field, size_t size) {
    if (strnlen(field, size) > 0) conn::put(e, name, conn::field(field, size).c_str());
  };
  switch (r->type) {
    case CONN_WIFI:
      mxmlElementSetAttr(e, "type", "WIFI");
      conn::put(e, "apn", conn::field(r->wifi.ap, sizeof r->wifi.ap).c_str());
      conn::put(e, "pass", conn::field(r->wifi.key, 64).c_str());
      // written `sec`: a name ending in a TAB does not survive the file
      mxmlElementDeleteAttr(e, "sec\t");
      conn::put_number(e, "sec", r->wifi.security);
      conn::put_number(e, "timeout", r->timeout);
      // Wi-Fi and wired profiles store the same address attributes, so the Wi-Fi case goes on into
      // the next one; the type test there keeps "WIFI" from being replaced.
      [[fallthrough]];
    case CONN_ETH1:
      if (r->type == CONN_ETH1) mxmlElementSetAttr(e, "type", "ETH1");
      conn::put_number(e, "dhcp", r->wifi.dhcp);
      put_if("ip", r->wifi.ip, 16);
      put_if("mask", r->wifi.mask, 16);
      put_if("gw", r->wifi.gw, 16);
      put_if("dns", r->wifi.dns, 16);
      break;
    case CONN_GPRS:
      mxmlElementSetAttr(e, "type", "GPRS");
      conn::put(e, "apn", conn::field(r->gprs.apn, 48).c_str());
      put_if("login", r->gprs.login, 48);
      put_if("pass", r->gprs.pass, 48);
      put_if("number", r->gprs.number, 48);
      put_if("pin", r->gprs.pin, 48);
      conn::put_number(e, "slot", r->gprs.slot);
      conn::put_number(e, "timeout", r->timeout);
      break;
    // With no known type the attributes stay as they are, but the file is still saved.
    default:
      break;
  }
  int s = conn::save_settings();
  if (s != 0) {
    conn::error_box(ui, "СБОЙ ИЗМЕНЕНИЯ ФАЙЛА НАСТРОЕК");
    return -1;
  }
  if (ui != nullptr) ui->MessageBox("УСПЕШНО", "ПАРАМЕТРЫ УСПЕШНО СОХРАНЕНЫ", 1);
  return 0;
}

// ---- the list editor -------------------------------------------------------------

namespace {

// Asks for name and type, lets the matching dialog fill the record, and adds the element last, so
// a cancelled dialog leaves the tree unchanged. It leaves the record at the new type, which is why
// its callers put the old one back. Returns 1 once an element was added, whatever the save gave.
int new_profile(ConnNotifier* ui) {
  ConnForm f;
  f.values["name"] = "НОВОЕ";
  f.values["type"] = "1";
  for (;;) {
    int state = ui->Form(conn::form_file("dlg_conn_type.xml").c_str(), &f);
    if (state <= 0) return 0;
    if (!val(f, "name").empty()) break;
    conn::error_box(ui, kEmptyName);
  }
  long sel = num(f, "type", 1);
  // Choice 2 is GPRS and 3 is wired; any other number falls to Wi-Fi, which is also the preset.
  uint16_t type = sel == 2 ? CONN_GPRS : sel == 3 ? CONN_ETH1 : CONN_WIFI;
  set_cp(g_record.name, sizeof g_record.name, val(f, "name"));
  g_record.type = type;
  memset(&g_record.wifi, 0, sizeof g_record.wifi);
  memset(&g_record.gprs, 0, sizeof g_record.gprs);
  int r;
  if (type == CONN_GPRS) {
    std::vector<std::string> items;
    for (auto& c : Conn_Carriers()) items.push_back(c.menu);
    int choice = 0;
    if (ui->Menu("ОПЕРАТОР МОБ.СВЯЗИ", items, &choice) != 1 || choice < 0 ||
        static_cast<size_t>(choice) >= items.size())
      return 0;
    const ConnCarrier& c = Conn_Carriers()[static_cast<size_t>(choice)];
    g_record.timeout = 45;
    conn::set_field(g_record.gprs.apn, 48, c.apn);
    conn::set_field(g_record.gprs.login, 48, c.login);
    // The operator's login serves as the password too.
    conn::set_field(g_record.gprs.pass, 48, c.login);
    conn::set_field(g_record.gprs.number, 48, c.number);
    // The null element matters: given one, the dialog would clear the GPRS part and lose the
    // operator presets.
    r = Conn_GprsDialog(ui, nullptr);
  } else if (type == CONN_WIFI && g_settings.service_editor) {
    // the scan step: the access point menu, its key and the join; what it
    // found is stored at once, else the three pages follow
    const int mode = Conn_GetMode();
    Conn_SetMode(1);
    g_record.wifi.dhcp = 1;
    g_record.timeout = 45;  // each stage of the join and the address wait
    int found = Conn_ConnectWifi(ui, &g_record);
    // The previous mode is put back on success and failure alike, before anything else can return.
    Conn_SetMode(mode);
    g_record.wifi.kind = 2;
    if (found == 0) {
      // The join was only a trial, so the link is dropped and then the adapter is powered down.
      wifi_disconnect();
      wifi_power_control(0);
      if (g_record.wifi.dhcp != 0)
        for (char* a : {g_record.wifi.ip, g_record.wifi.mask, g_record.wifi.gw, g_record.wifi.dns})
          conn::set_field(a, 16, "0.0.0.0");
      r = 1;
    } else {
      // After a failed join the pages open with 7, which the form shows as choice 8.
      g_record.wifi.security = 7;
      r = Conn_WifiDialog(ui, nullptr);
    }
  } else if (type == CONN_WIFI) {
    r = Conn_WifiDialog(ui, nullptr);
  } else {
    r = Conn_EthDialog(ui, nullptr);
  }
  if (r < 0) return 0;
  if (r == 0) return 0;
  mxml_node_t* root = conn::tree();
  mxml_node_t* section = conn::by_path(root, g_settings.section);
  // The first profile may have no section to go into. It is created under the parent with the last
  // name of the section path: "a/connections" gives `connections`. If the tree or the parent is
  // missing, the section stays null and the error box follows.
  if (section == nullptr) {
    mxml_node_t* parent = conn::by_path(root, g_settings.parent);
    if (parent != nullptr) {
      const char* slash = strrchr(g_settings.section, '/');
      section = mxmlNewElement(parent, slash != nullptr ? slash + 1 : g_settings.section);
    }
  }
  if (section == nullptr) {
    conn::error_box(ui, "СБОЙ ЧТЕНИЯ ФАЙЛА НАСТРОЕК");
    return 0;
  }
  mxml_node_t* e = mxmlNewElement(section, "conn");
  if (e == nullptr) {
    conn::error_box(ui, "СБОЙ ИЗМЕНЕНИЯ ФАЙЛА НАСТРОЕК");
    return 0;
  }
  // Written here because Conn_Save leaves the name out.
  conn::put(e, "name", conn::field(g_record.name, sizeof g_record.name).c_str());
  Conn_Save(ui, e);
  return 1;
}

}  // namespace

// Shows the menu again after every action until the form returns something other than 1. The menu
// form is kept between rounds, so the last item stays selected. Only the record's type is restored
// after editing or adding; its other fields keep what the dialogs left.
int Conn_SetParam(ConnNotifier* ui) {
  if (ui == nullptr) return -1;
  ConnForm menu;
  menu.values["item"] = "1";
  for (;;) {
    int state = ui->Form(conn::form_file("menu_conn.xml").c_str(), &menu);
    if (state != 1) return 0;
    long item = num(menu, "item", 0);
    if (item == 1) {
      mxml_node_t* e = choose_for(ui, Purpose::kEdit);
      // No choice has two meanings here: a cancelled menu, or nothing to choose from. Only the
      // second, in the service program, opens the new profile dialog.
      if (e == nullptr && g_settings.service_editor && no_profile()) {
        uint16_t saved = g_record.type;
        new_profile(ui);
        g_record.type = saved;
        continue;
      }
      const char* type = conn::attr(e, "type");
      if (e == nullptr || type == nullptr) continue;
      uint16_t saved = g_record.type;
      uint16_t t = strcmp(type, "WIFI") == 0 ? CONN_WIFI : strcmp(type, "GPRS") == 0 ? CONN_GPRS
                   : strcmp(type, "ETH1") == 0 ? CONN_ETH1 : CONN_NONE;
      // Has to precede the dialog and the save, because Conn_Save picks the attributes to write by
      // the record's type, not the element's.
      g_record.type = t;
      // Stays 0 for an unknown type, so that such a profile is reported but not saved.
      int r = 0;
      if (t == CONN_WIFI) r = Conn_WifiDialog(ui, e);
      else if (t == CONN_GPRS) r = Conn_GprsDialog(ui, e);
      else if (t == CONN_ETH1) r = Conn_EthDialog(ui, e);
      else conn::error_box(ui, conn::format("НЕИЗВЕСТНЫЙ ТИП СОЕДИНЕНИЯ %s", type).c_str());
      if (r > 0) Conn_Save(ui, e);
      // the service program leaves the record at the edited profile's type
      if (!g_settings.service_editor) g_record.type = saved;
    } else if (item == 2) {
      mxml_node_t* e = choose_for(ui, Purpose::kRename);
      if (e != nullptr && Conn_RenameDialog(ui, e) > 0) conn::save_settings();
    } else if (item == 3) {
      uint16_t saved = g_record.type;
      new_profile(ui);
      g_record.type = saved;
    } else if (item == 4) {
      mxml_node_t* e = choose_for(ui, Purpose::kDelete);
      if (e == nullptr) continue;
      const char* name = conn::attr(e, "name");
      // The question text is built while the element exists; `name` points into it and must not be
      // used after the deletion.
      std::string q = conn::format("УДАЛИТЬ СОЕДИНЕНИЕ %s, ВЫ УВЕРЕНЫ?", name != nullptr ? name : "");
      if (ui->MessageBox("ПОДТВЕРДИТЕ", q.c_str(), 11) == 1) {
        mxmlDelete(e);
        conn::save_settings();
        // With the last profile gone, the service program also clears the record's type, and
        // Conn_IsActive then returns 0.
        if (g_settings.service_editor && no_profile()) g_record.type = CONN_NONE;
      }
    }
  }
}
