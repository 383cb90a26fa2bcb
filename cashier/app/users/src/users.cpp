// Users: the list walk over inline and linked entries, login, guests, and
// the entries' names, INNs and password forms.
#include "users.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "field_check.h"
#include "password.h"
#include "settings.h"
#include "strutil.h"
#include "xmltext.h"
#include "zuext_util.h"

// Keeps one logged-in user in g_user and works on the user entries behind it. Searches load a
// Walk, which puts the inline entries of the settings before those of the linked file, so an
// inline entry wins when both match. A change is made on the entry's node and then saved with the
// tree it belongs to, while g_mutex is held from the load to the save. User_SetName and
// User_SetInn need an earlier successful User_Login, as they change the user it left in g_user.
const char* const kUserEmptyLoginText = "ПОЛE \"ЛОГИН\" НЕ МОЖЕТ БЫТЬ ПУСТЫМ!";
const char* const kUserWrongLoginText = "ВВЕДЕН НЕПРАВИЛЬНЫЙ ПАРОЛЬ ИЛИ ЛОГИН!";
const char* const kUserWrongPasswordText = "НЕПРАВИЛЬНЫЙ ПАРОЛЬ";

namespace {

// Recursive because User_Add calls User_Exists while already holding it.
std::recursive_mutex g_mutex;
CurrentUser g_user;
int (*g_shift_source)(UserShiftInfo*) = nullptr;

// The node belongs to the settings tree or, when linked, to the Walk's doc; linked nodes die with
// the Walk.
struct Entry {
  mxml_node_t* node;
  bool linked;
};

// One walk of the list: the inline entries, then those of the linked file
// (loaded for the walk).
struct Walk {
  mxml_node_t* doc = nullptr;   // the linked file, when loaded
  mxml_node_t* auth = nullptr;  // its `auth` element
  std::string path;
  std::vector<Entry> entries;
  // Frees only the linked tree; inline nodes stay in the settings. A Walk must not be copied, or
  // doc would be freed twice.
  ~Walk() {
    if (doc) mxmlDelete(doc);
  }
  int SaveLinked() const { return doc ? Xml_SaveFileAtomic(doc, path.c_str(), 0600) : -1; }
};

std::string linked_path() {
  const char* link = Settings_GetAttr("cortalyfn/auth", "link");
  if (!link) return {};
  if (!Path_IsBaseName(link)) {
    fprintf(stderr, "users: link \"%s\" refused (not a plain file name)\n", link);
    return {};
  }
  return std::string(Settings_DataDir()) + link;
}

void add_children(mxml_node_t* parent, bool linked, std::vector<Entry>* out) {
  for (mxml_node_t* c = parent ? mxmlGetFirstChild(parent) : nullptr; c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT) out->push_back({c, linked});
}

void load_walk(Walk* w) {
  mxml_node_t* auth = Settings_GetNode("cortalyfn/auth");
  add_children(auth, false, &w->entries);
  w->path = linked_path();
  if (w->path.empty()) return;
  // If the file cannot be loaded or has no `auth`, the walk goes on with the inline entries alone.
  w->doc = Xml_LoadFile(w->path.c_str(), nullptr);
  w->auth = w->doc ? mxml_GetByPath(w->doc, "auth") : nullptr;
  add_children(w->auth, true, &w->entries);
}

// The file an entry came from, saved.
int save_entry_file(const Walk& w, const Entry& e) {
  int rc = e.linked ? w.SaveLinked() : Settings_Save();
  if (rc != 0) fprintf(stderr, "users: cannot save the %s (%d)\n", e.linked ? "users file" : "settings", rc);
  return rc;
}

int attr_base10(mxml_node_t* n, const char* key) {
  const char* v = mxmlElementGetAttr(n, key);
  return v ? (int)strtol(v, nullptr, 10) : 0;
}

// The shift number a login stamps: the current shift's when a shift date is
// recorded, else the one after the record's next number (the record itself
// stays as the register reported it).  False when unbound.
bool stamp_number(unsigned* n) {
  UserShiftInfo info = {};
  if (!g_shift_source) {
    fprintf(stderr, "users: no shift source bound\n");
    return false;
  }
  if (g_shift_source(&info) != 0) return false;
  *n = info.date_recorded ? info.next_shift : info.next_shift + 1;
  return true;
}

// With next_shift 12 the stamp is 12 while a shift date is recorded and 13 otherwise. When no
// number can be had, the entry keeps the stamp it has.
void set_stamp(mxml_node_t* entry) {
  unsigned n;
  if (!stamp_number(&n)) return;
  char buf[16];
  snprintf(buf, sizeof buf, "%u", n);
  mxmlElementSetAttr(entry, "shift", buf);
}

// Never null: a missing attribute reads as "", so callers can compare it or take [0], which is
// then the NUL.
const char* attr(mxml_node_t* n, const char* key) {
  const char* v = mxmlElementGetAttr(n, key);
  return v ? v : "";
}

}  // namespace

void Users_BindShiftSource(int (*source)(UserShiftInfo* info)) { g_shift_source = source; }
int Users_ShiftSourceBound(void) { return g_shift_source ? 1 : 0; }

const char* Users_LinkedPath(void) {
  // Holds the text for the caller; the pointer is good until the next call on the same thread.
  static thread_local std::string p;
  p = linked_path();
  return p.c_str();
}

int User_CheckCredentials(mxml_node_t* entry, const char* login, const char* password) {
  return Pass_CheckEntry(entry, login, password, nullptr);
}

unsigned User_Login(const char* login, const char* password) {
  if (!login || !password) return 0;
  // The wait comes before the lock, so a delayed login does not hold up other work that needs
  // g_mutex.
  Pass_Wait();
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Walk w;
  load_walk(&w);
  // Points into w.entries, so that list must not change once an entry is found.
  const Entry* found = nullptr;
  int rewrite = 0;
  for (const Entry& e : w.entries) {
    if (!mxmlElementGetAttr(e.node, "mask")) continue;
    if (Pass_CheckEntry(e.node, login, password, &rewrite)) {
      found = &e;
      break;
    }
  }
  // Noted once per attempt, not per entry; otherwise a good login far down the list would count
  // the entries before it as failures.
  Pass_NoteResult(found ? 1 : 0);
  if (!found) return 0;
  mxml_node_t* n = found->node;
  memset(&g_user, 0, sizeof g_user);
  g_user.mode = attr(n, "mode")[0];
  g_user.rights = (uint16_t)zuext_StrToUint(mxmlElementGetAttr(n, "mask"));
  Xml_GetAttrCp1251(n, "name", g_user.name, sizeof g_user.name);
  snprintf(g_user.inn, sizeof g_user.inn, "%.15s", attr(n, "inn"));
  SafeStrncpy(g_user.login, login, sizeof g_user.login);
  if (attr_base10(n, "guest") > 0) g_user.flags |= USER_FLAG_GUEST;
  if (attr_base10(n, "group") > 0) g_user.flags |= USER_FLAG_GROUP;
  if (attr_base10(n, "notinputname") > 0) g_user.flags |= USER_FLAG_NOTINPUTNAME;
  // Done here because the typed password is at hand during a login. A failure is reported and the
  // login still stands; the save below writes the new form together with the stamp.
  if (rewrite && Pass_WriteEntry(n, password) != 0) fprintf(stderr, "users: password form not rewritten\n");
  set_stamp(n);
  save_entry_file(w, *found);
  return g_user.rights;
}

// Zero rights and an empty login are what User_SetName and User_SetInn take as nobody logged in.
void User_Logout(void) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  memset(&g_user, 0, sizeof g_user);
}

unsigned User_GetRights(void) { return g_user.rights; }
char User_GetMode(void) { return g_user.mode; }
const char* User_GetLogin(void) { return g_user.login; }
const char* User_GetNameRaw(void) { return g_user.name; }
const char* User_GetName(void) { return g_user.name[0] ? g_user.name : g_user.login; }
const char* User_GetInn(void) { return g_user.inn; }
unsigned User_GetFlags(void) { return g_user.flags; }
const CurrentUser* User_Current(void) { return &g_user; }

namespace {

// Stores value (CP1251) as attribute key on the current user's entry.
int set_on_entry(const char* key, const char* value) {
  Walk w;
  load_walk(&w);
  for (const Entry& e : w.entries) {
    if (strcmp(attr(e.node, "login"), g_user.login) != 0) continue;
    // The entry must also share a right with the current user, in case a login occurs twice: masks
    // 1 and 2 have no common bit, so such an entry is passed over.
    if ((zuext_StrToUint(mxmlElementGetAttr(e.node, "mask")) & g_user.rights) == 0) continue;
    Xml_SetAttrCp1251(e.node, key, value);
    return save_entry_file(w, e);
  }
  return 0;  // no entry: the current user keeps it alone
}

}  // namespace

int User_SetName(const char* name) {
  if (!name || strlen(name) > 255 || Field_Check(name, FIELD_CASHIER) != 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!g_user.rights || !g_user.login[0]) return -1;
  SafeStrncpy(g_user.name, name, sizeof g_user.name);
  set_on_entry("name", name);
  return 0;
}

int User_SetInn(const char* inn) {
  if (!inn || strlen(inn) > 15 || Field_Check(inn, FIELD_CASHIER) != 0) return -1;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (!g_user.rights || !g_user.login[0]) return -1;
  SafeStrncpy(g_user.inn, inn, sizeof g_user.inn);
  set_on_entry("inn", inn);
  return 0;
}

// Goes over the settings only, so guests in the linked file stay. With `all` set the shift source
// does not matter.
int User_PurgeGuests(int all) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  mxml_node_t* auth = Settings_GetNode("cortalyfn/auth");
  if (!auth) return 0;
  UserShiftInfo info = {};
  bool have_info = g_shift_source && g_shift_source(&info) == 0;
  if (!all && !have_info) {
    fprintf(stderr, "users: no shift source bound, guests kept\n");
    return 0;
  }
  // Collected first and deleted afterwards: deleting inside the loop would leave
  // mxmlGetNextSibling a freed node.
  std::vector<mxml_node_t*> doomed;
  for (mxml_node_t* c = mxmlGetFirstChild(auth); c; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT || attr_base10(c, "guest") <= 0) continue;
    bool drop = all != 0;
    if (!all) {
      const char* shift = mxmlElementGetAttr(c, "shift");
      // With a recorded date and next_shift 12, a stamp of 11 is dropped, 12 stays, and so does a
      // guest without a stamp.
      drop = !info.date_recorded || (shift && strtoul(shift, nullptr, 10) != info.next_shift);
    }
    if (drop) doomed.push_back(c);
  }
  for (mxml_node_t* c : doomed) mxmlDelete(c);
  if (doomed.empty()) return 0;
  if (Settings_Save() != 0) fprintf(stderr, "users: cannot save the settings\n");
  return 1;
}

int User_Exists(const char* login) {
  if (!login) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Walk w;
  load_walk(&w);
  for (const Entry& e : w.entries)
    if (strcmp(attr(e.node, "login"), login) == 0) return 1;
  return 0;
}

namespace {

// Builds the entry in the parent's tree without saving; that is left to User_Add. Null means that
// the password could not be stored and the half-made entry has been removed again.
mxml_node_t* new_entry(mxml_node_t* parent, const char* element, unsigned mask, char mode, const char* login,
                       const char* password, const char* name, const char* inn, unsigned flags, bool linked) {
  mxml_node_t* e = mxmlNewElement(parent, element);
  char buf[16];
  snprintf(buf, sizeof buf, "%u", mask & 0xFFFF);
  mxmlElementSetAttr(e, "mask", buf);
  snprintf(buf, sizeof buf, "%c", mode);
  mxmlElementSetAttr(e, "mode", buf);
  mxmlElementSetAttr(e, "login", login);
  if (Pass_WriteEntry(e, password) != 0) {
    mxmlDelete(e);
    return nullptr;
  }
  mxmlElementSetAttr(e, "inn", inn ? inn : "");
  // An inline entry gets a `name` even if it is empty; a linked one only when there is a name.
  if (!linked || (name && *name)) Xml_SetAttrCp1251(e, "name", name ? name : "");
  if (flags & USER_FLAG_GUEST) mxmlElementSetAttr(e, "guest", "1");
  if (flags & USER_FLAG_GROUP) mxmlElementSetAttr(e, "group", "1");
  if (flags & USER_FLAG_NOTINPUTNAME) mxmlElementSetAttr(e, "notinputname", "1");
  set_stamp(e);
  return e;
}

}  // namespace

int User_Add(const char* element, unsigned mask, char mode, const char* login, const char* password,
             const char* name, const char* inn, int place, unsigned flags) {
  // The cast keeps CP1251 letters, negative where char is signed, from being refused along with
  // the control characters. The mask is tested by its low 16 bits, so 0x10000 is refused like 0.
  if (!Settings_GetRoot() || !element || !*element || (unsigned char)mode < 32 || (mask & 0xFFFF) == 0 ||
      !login || !*login || !password)
    return -1;
  if ((name && Field_Check(name, FIELD_CASHIER) != 0) || (inn && (strlen(inn) > 15 || Field_Check(inn, FIELD_CASHIER) != 0)))
    return -1;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  if (User_Exists(login)) return -1;
  mxml_node_t* auth = Settings_GetNode("cortalyfn/auth");
  if (!auth) return -1;
  std::string path = linked_path();
  if ((place == 0 || place == 1) && !path.empty()) {
    mxml_node_t* doc = Xml_LoadFile(path.c_str(), nullptr);
    mxml_node_t* lauth = doc ? mxml_GetByPath(doc, "auth") : nullptr;
    if (!doc) {
      doc = mxmlNewXML("1.0");
    }
    if (!lauth) lauth = mxmlNewElement(doc, "auth");
    int rc = -1;
    if (new_entry(lauth, element, mask, mode, login, password, name, inn, flags, true))
      rc = Xml_SaveFileAtomic(doc, path.c_str(), 0600);
    mxmlDelete(doc);
    // Place 0 falls through to the settings when the linked file could not be written; place 1
    // gives up.
    if (rc == 0) return 0;
    if (place == 1) return -1;
  } else if (place == 1) {
    return -1;
  }
  if (place != 0 && place != 2) return -1;
  if (!new_entry(auth, element, mask, mode, login, password, name, inn, flags, false)) return -1;
  return Settings_Save() == 0 ? 0 : -1;
}

int User_HasEntry(const char* element) {
  if (!element) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Walk w;
  load_walk(&w);
  for (const Entry& e : w.entries)
    if (strcmp(mxmlGetElement(e.node), element) == 0) return 1;
  return 0;
}

char User_GetModeByMask(unsigned mask) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Walk w;
  load_walk(&w);
  for (const Entry& e : w.entries) {
    const char* m = mxmlElementGetAttr(e.node, "mask");
    // The whole mask has to be equal, not just overlap, and the first match in walk order decides.
    if (m && zuext_StrToUint(m) == mask) return attr(e.node, "mode")[0];
  }
  return 0;
}

int User_DeleteEntries(const char* element) {
  if (!element) return -1;
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Walk w;
  load_walk(&w);
  bool inl = false, lnk = false;
  for (const Entry& e : w.entries) {
    if (strcmp(mxmlGetElement(e.node), element) != 0) continue;
    (e.linked ? lnk : inl) = true;
    // The loop runs over the collected entries, not over sibling links, so a node can be deleted
    // here. Only a tree that lost an entry is saved below.
    mxmlDelete(e.node);
  }
  int rc = 0;
  if (inl && Settings_Save() != 0) rc = -1;
  if (lnk && w.SaveLinked() != 0) rc = -1;
  return rc;
}

UserLoginStep User_LoginFormStep(const char* login, const char* password, int focus_on_password) {
  bool hl = StrIsSet(login), hp = StrIsSet(password);
  if (hl && hp) return USER_LOGIN_TRY;
  // With the focus on the password an empty one counts as entered and is tried; otherwise the
  // focus goes there first.
  if (hl) return focus_on_password ? USER_LOGIN_TRY : USER_LOGIN_FOCUS_PASS;
  if (hp && focus_on_password) return USER_LOGIN_FOCUS_LOGIN;
  return USER_LOGIN_EMPTY_LOGIN;
}
