// The main menu as a model: the menu tree from the settings
// (`cortalyfn/menu`) or res/main.xml, the runner of one node (passwords,
// rights, logins on demand and log-outs, entries hidden by `showmode`), and
// the function-key dispatcher over the key table.  What the user sees and
// types goes through a MenuUi port: the screens bind the real toolkit, tests
// a scripted one.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include <mxml.h>

#define MENU_RES_DIR "/home/user0/cortalyfn/res/"
#define MENU_CLOSESHIFT_FILE "/home/user0/cortalyfn/data/closeshift"
#define MENU_RECEIPT_RECORD_SIZE 202748u

struct MenuEntryView {
  std::string text;  // CP1251
  std::string icon;  // device path of the entry's image, "" for none
  int icon_flag;     // 1 when the node's type is 0
  mxml_node_t* node;
};

struct MenuView {
  std::string title;         // CP1251 ("NONAME MENU" without a name)
  std::string header_image;  // device path, "" for none
  unsigned style;            // low byte of `type`
  std::vector<MenuEntryView> entries;
};

class MenuUi {
 public:
  virtual ~MenuUi() = default;
  // Every text handed to the port is CP1251, as the screen shows it.
  // The program's UI handle the key handlers get.
  virtual void* Handle() = 0;
  // The password dialog: 1 with the typed text, 0 cancelled.
  virtual int AskPassword(const char* title, std::string* typed) = 0;
  // The login dialog (one attempt): the rights of the user now logged in, 0
  // when cancelled or refused.
  virtual unsigned LoginDialog(const char* title) = 0;
  virtual void Box(const char* title, const char* text, int style) = 0;
  // Shows the menu modally: the index of the selected entry, or -1 (cancel).
  virtual int ShowMenu(const MenuView& menu) = 0;
  // The status line's user, wait and state fields.
  virtual void StatusAuth() = 0;
  virtual void StatusWait() = 0;
  virtual void StatusStatus() = 0;
};

// One row of the key table: a function key and its handler (null: the key's
// function has not landed yet, the user sees "НЕ РЕАЛИЗОВАНА").
struct MenuKey {
  const char* key;
  int (*handler)(void* ui);
  int needs_login;  // runs only for a logged-in user (a login is asked otherwise)
};
// The key table in the order the keys are compared, and its length.
const MenuKey* Menu_KeyTable(size_t* count);
// The row of a key, null when the table has none.
const MenuKey* Menu_FindKey(const char* key);

// Runs one function key: with a module name the module box, else the first
// row of the key; no row or no handler: "ФУНКЦИЯ:\n%s\nНЕ РЕАЛИЗОВАНА".
void MenuDispatch(MenuUi* ui, const char* module, const char* key);
void Module_NotFound(MenuUi* ui, const char* module);

// Runs one node (parent may be null) with the inherited rights mask.
void MenuRun(MenuUi* ui, mxml_node_t* parent, mxml_node_t* node, unsigned inherited);

// A menu password (`pass`): the PBKDF2 text form, or plain compared without
// regard to letter case.  1 match, 0 not.
int Menu_CheckPass(const char* stored, const char* typed);

// The root of the menu: `cortalyfn/menu` of the settings, else the first
// `main` or `menu` at the top of the file at path (kept loaded).  Null on
// failure, after the boxes of the failure (the caller restarts the
// terminal).
mxml_node_t* MainMenu_LoadRoot(MenuUi* ui, const char* path);
// Frees a menu file loaded by MainMenu_LoadRoot (tests).
void MainMenu_FreeFile(void);

// The shift-close replay of the start: the closeshift file handed whole to
// hook when it is exactly one receipt record and the register's shift is
// closed (shift_closed); deleted in every case.  1 when hook ran.
int Shift_ReplayClose(void* ui, int shift_closed, void (*hook)(void* ui, const unsigned char* record, size_t size));
