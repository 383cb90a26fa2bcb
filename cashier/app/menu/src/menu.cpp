// The menu runner, the dispatcher, the menu's root and the shift-close replay.
#include "menu.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "atomic_file.h"
#include "kkt/devroot.h"
#include "password.h"
#include "settings.h"
#include "strutil.h"
#include "users.h"
#include "xmltext.h"
#include "zuext_util.h"

namespace {

// Turns a menu tree into screens and key calls. MainMenu_LoadRoot takes the tree from the settings
// or from a file held in g_file. MenuRun walks it recursively: it checks the password and the
// rights of a node, then either shows the named child menus in a loop or hands the func and items
// to MenuDispatch, which finds the key's row and calls its handler. The views keep bare node
// pointers, so the loaded tree must outlive a run over it. Shift_ReplayClose stands apart and
// works on a file left on disk.
mxml_node_t* g_file = nullptr;  // res/main.xml when the settings have no menu

// Screen texts are CP1251; the system's own texts are written here in UTF-8.
std::string cp(const std::string& utf8) {
  // A Cyrillic letter shrinks from two bytes to one, so the input length plus a terminator is room
  // enough. A count of zero or less gives an empty string.
  std::string out(utf8.size() + 1, '\0');
  int n = zuext_Utf8toWin1251Text(utf8.c_str(), out.data(), out.size());
  out.resize(n > 0 ? (size_t)n : 0);
  return out;
}

void box(MenuUi* ui, const std::string& text) { ui->Box(cp("ОШИБКА").c_str(), cp(text).c_str(), 9); }

// The format must hold exactly one %s. A null argument prints as nothing, and text beyond 1023
// bytes is cut.
std::string fmt(const char* f, const char* arg) {
  char buf[1024];
  snprintf(buf, sizeof buf, f, arg ? arg : "");
  return buf;
}

// The device path of an image named by the menu, "" when it has none or the
// name would leave the resource folder.
std::string image_path(const char* name) {
  if (!name || !*name) return {};
  if (!Path_IsInside(name)) {
    fprintf(stderr, "menu: image \"%s\" refused (outside the resource folder)\n", name);
    return {};
  }
  return kkt::path(MENU_RES_DIR) + name;
}

// Decimal only. A missing attribute and an unreadable one both give 0, which callers take as "no
// login needed" or "type 0".
unsigned attr_uint(mxml_node_t* n, const char* key) {
  const char* v = mxmlElementGetAttr(n, key);
  return v ? (unsigned)strtoul(v, nullptr, 10) : 0;
}

bool is_named(mxml_node_t* n, const char* name) {
  return mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0;
}

}  // namespace

int Menu_CheckPass(const char* stored, const char* typed) {
  if (!stored || !typed) return 0;
  // Only the 14 characters of the prefix are compared here, in any letter case. The typed password
  // itself keeps its case in this branch.
  if (strncasecmp(stored, "pbkdf2-sha256$", 14) == 0) return Pass_MatchStored(stored, typed, nullptr);
  return StrCompareNoCase(stored, typed) == 0 ? 1 : 0;
}

void Module_NotFound(MenuUi* ui, const char* module) {
  box(ui, fmt("НЕ НАЙДЕН МОДУЛЬ:\n%s", module));
}

void MenuDispatch(MenuUi* ui, const char* module, const char* key) {
  if (!ui) return;
  // A module name wins over the key, which is then not even looked up.
  if (module) return Module_NotFound(ui, module);
  const MenuKey* k = Menu_FindKey(key);
  if (!k || !k->handler) {
    box(ui, fmt("ФУНКЦИЯ:\n%s\nНЕ РЕАЛИЗОВАНА", key));
    return;
  }
  // Any non-zero rights will do here; no particular bit is asked for. Keys without a handler were
  // turned away above, so no login is asked for them.
  if (k->needs_login && User_GetRights() == 0 && ui->LoginDialog(cp("АУТЕНТИФИКАЦИЯ").c_str()) == 0) return;
  k->handler(ui->Handle());
}

// A zero inherited mask means that no level above asked for a login, so the run ends by logging
// the user out. A root without login passes 0 down, and coming back from each entry logs out; a
// root with login="1" passes a non-zero mask, and the user stays until the root itself ends. The
// early returns skip the log-out.
void MenuRun(MenuUi* ui, mxml_node_t* parent, mxml_node_t* node, unsigned inherited) {
  (void)parent;
  if (!ui) return;
  if (node) {
    const char* pass = mxmlElementGetAttr(node, "pass");
    if (pass) {
      std::string typed;
      if (!ui->AskPassword(cp("ТРЕБУЕТСЯ ПАРОЛЬ").c_str(), &typed)) return;
      Pass_Wait();
      int ok = Menu_CheckPass(pass, typed.c_str());
      // Both outcomes are reported, after the check, so that the wait before a later check can
      // take them into account.
      Pass_NoteResult(ok);
      if (!ok) {
        box(ui, "НЕПРАВИЛЬНЫЙ ПАРОЛЬ");
        return;
      }
    }
    unsigned level = attr_uint(node, "login") & 0xFFFF;
    // One common bit is enough: rights 4 pass a login of 65535, but not one of 2.
    if (level && (User_GetRights() & level) == 0) {
      unsigned rights = ui->LoginDialog(cp("АУТЕНТИФИКАЦИЯ").c_str());
      if (rights < 1) return;
      if ((rights & level) == 0) {
        box(ui, "НЕДОСТАТОЧНО ПРАВ ДЛЯ ПРОДОЛЖЕНИЯ РАБОТЫ");
        return;
      }
      // After a fresh login the children inherit all rights of the user, otherwise the node's own
      // mask. Either is non-zero, which keeps them from logging out.
      level = rights;
      ui->StatusAuth();
    }
    unsigned type = attr_uint(node, "type");
    unsigned showmode = attr_uint(node, "showmode") & 0xFFFF;
    bool made = false;
    MenuView view;
    // The first named child menu makes this node a menu. That holds even when showmode hides every
    // entry: an empty menu is shown and func does not run.
    for (mxml_node_t* c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c)) {
      if (!is_named(c, "menu") || !mxmlElementGetAttr(c, "name")) continue;
      if (!made) {
        made = true;
        char title[256];
        if (Xml_GetAttrCp1251(node, "name", title, sizeof title) < 0 || !title[0])
          snprintf(title, sizeof title, "NONAME MENU");
        view.title = title;
        if (showmode & 2) view.header_image = image_path(mxmlElementGetAttr(node, "image"));
        view.style = type & 0xFF;
      }
      unsigned mask = attr_uint(c, "login") & 0xFFFF;
      // Decided once, while the list is built. A login made inside the loop below reveals nothing
      // until the node is entered again.
      if (mask && (showmode & 1) && (User_GetRights() & mask) == 0) continue;
      MenuEntryView e;
      char text[256];
      Xml_GetAttrCp1251(c, "name", text, sizeof text);
      e.text = text;
      e.icon = image_path(mxmlElementGetAttr(c, "image"));
      e.icon_flag = type == 0 ? 1 : 0;
      e.node = c;
      view.entries.push_back(e);
    }
    if (made) {
      for (;;) {
        int sel = ui->ShowMenu(view);
        if (sel < 0) break;
        // An index past the list is ignored and the menu is shown again.
        if ((size_t)sel < view.entries.size())
          MenuRun(ui, node, view.entries[(size_t)sel].node, level ? level : inherited);
      }
    } else {
      const char* func = mxmlElementGetAttr(node, "func");
      if (func) {
        MenuDispatch(ui, mxmlElementGetAttr(node, "module"), func);
        ui->StatusWait();
        ui->StatusStatus();
      }
      for (mxml_node_t* c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c)) {
        if (!is_named(c, "item") || !mxmlElementGetAttr(c, "func")) continue;
        MenuDispatch(ui, mxmlElementGetAttr(c, "module"), mxmlElementGetAttr(c, "func"));
        ui->StatusWait();
      }
    }
  }
  if (inherited == 0) {
    User_Logout();
    ui->StatusAuth();
  }
}

mxml_node_t* MainMenu_LoadRoot(MenuUi* ui, const char* path) {
  mxml_node_t* root = Settings_GetNode("cortalyfn/menu");
  if (root) return root;
  // Nodes returned from an earlier file become invalid here.
  MainMenu_FreeFile();
  int err = 0;
  g_file = Xml_LoadFile(path, &err);
  if (!g_file) {
    if (ui) {
      box(ui, fmt(err == -EBADMSG ? "ФАЙЛ:\n%s\nНЕ КОРРЕКТЕН" : "ФАЙЛ:\n%s\nНЕ НАЙДЕН", path));
      box(ui, fmt("В ФАЙЛЕ НЕ НАЙДЕН РАЗДЕЛ menu:\n%s", path));
    }
    return nullptr;
  }
  // the document's top node: the file's root element
  for (mxml_node_t* top = mxmlGetFirstChild(g_file); top; top = mxmlGetNextSibling(top)) {
    // Skips what is not an element. Only the first element is tried, by its own name and then by
    // its direct children; deeper menus are not found.
    if (mxmlGetType(top) != MXML_ELEMENT) continue;
    if (is_named(top, "main") || is_named(top, "menu")) return top;
    for (mxml_node_t* c = mxmlGetFirstChild(top); c; c = mxmlGetNextSibling(c))
      if (is_named(c, "main") || is_named(c, "menu")) return c;
    break;
  }
  if (ui) box(ui, fmt("В ФАЙЛЕ НЕ НАЙДЕН РАЗДЕЛ menu:\n%s", path));
  MainMenu_FreeFile();
  return nullptr;
}

void MainMenu_FreeFile(void) {
  if (g_file) mxmlDelete(g_file);
  g_file = nullptr;
}

int Shift_ReplayClose(void* ui, int shift_closed, void (*hook)(void* ui, const unsigned char* record, size_t size)) {
  std::string path = kkt::path(MENU_CLOSESHIFT_FILE);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ran = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size == (off_t)MENU_RECEIPT_RECORD_SIZE && shift_closed && hook) {
    std::vector<unsigned char> rec(MENU_RECEIPT_RECORD_SIZE);
    size_t got = 0;
    // A read may return less than asked. An error or an early end leaves got short, and the hook
    // is not called with a partial record.
    while (got < rec.size()) {
      ssize_t n = read(fd, rec.data() + got, rec.size() - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    if (got == rec.size()) {
      hook(ui, rec.data(), rec.size());
      ran = 1;
    }
  }
  close(fd);
  // Removed only after the hook has returned, so an interruption inside it leaves the file for the
  // next start.
  unlink(path.c_str());
  return ran;
}
