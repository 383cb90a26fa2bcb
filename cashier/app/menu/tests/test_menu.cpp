// The menu runner and dispatcher driven through a scripted UI: log-outs at
// first-level returns, logins on demand, entries hidden by showmode, func and
// item only without named menu children, module and "НЕ РЕАЛИЗОВАНА" boxes,
// passwords, images kept inside the resource folder, the key table against
// res/main.xml, and the shift-close replay.
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "atomic_file.h"
#include "menu.h"
#include "password.h"
#include "settings_fixture.h"
#include "users.h"
#include "xmltext.h"
#include "zuext_util.h"

namespace {

// Drives the menu runner with answers queued in advance and compares an ordered log of what the
// user would have seen. Load writes settings with three fixed users and the menu under test; Run
// takes the root and walks it until the port answers cancel at the top level. Texts reach the port
// in CP1251 and are logged in UTF-8, so they can be matched with the literals here. The logged-in
// user and the loaded menu file outlive a single call, so the fixture clears them around each
// test. The last tests compare the key table with the shipped menu and replay the shift-close
// file.
std::string utf8(const std::string& cp1251) {
  char buf[1024];
  zuext_Win1251toUtf8(cp1251.c_str(), buf, sizeof buf);
  return buf;
}

// Each queue is used from the front, and an empty one answers cancel. A script that is too short
// therefore unwinds the menus instead of looping for ever.
class ScriptUi : public MenuUi {
 public:
  std::deque<int> selections;                            // ShowMenu answers (-1 when empty)
  std::deque<std::string> passwords;                     // AskPassword answers (cancel when empty)
  std::deque<std::pair<std::string, std::string>> logins;  // LoginDialog credentials (cancel when empty)
  std::vector<std::string> log;                          // what the user saw, in order
  std::vector<MenuView> menus;

  // The handlers in the key table cast this pointer to their notifier. The menus and keys run in
  // these tests reach no handler, so it is not used.
  void* Handle() override { return this; }
  int AskPassword(const char*, std::string* typed) override {
    // Logged before the answer is chosen, so a cancelled dialog shows in the log too.
    log.push_back("password?");
    if (passwords.empty()) return 0;
    *typed = passwords.front();
    passwords.pop_front();
    return 1;
  }
  unsigned LoginDialog(const char* title) override {
    log.push_back(std::string("login? ") + utf8(title));
    if (logins.empty()) return 0;
    auto c = logins.front();
    logins.pop_front();
    // A real login against the users written by Load, so the rights seen by the runner change as
    // they do in the program.
    return User_Login(c.first.c_str(), c.second.c_str());
  }
  void Box(const char* title, const char* text, int style) override {
    log.push_back("box " + utf8(title) + " " + utf8(text) + " " + std::to_string(style));
  }
  int ShowMenu(const MenuView& m) override {
    menus.push_back(m);
    std::string items;
    for (auto& e : m.entries) items += (items.empty() ? "" : ",") + utf8(e.text);
    // The rights are part of the line because a log-out has no entry of its own; it shows as
    // "rights 0" in the next menu.
    log.push_back("menu " + utf8(m.title) + " [" + items + "] rights " + std::to_string(User_GetRights()));
    if (selections.empty()) return -1;
    int s = selections.front();
    selections.pop_front();
    return s;
  }
  // The status calls are left out of the log, so the expected lists hold dialogs, boxes and menus
  // only.
  void StatusAuth() override {}
  void StatusWait() override {}
  void StatusStatus() override {}
};

class MenuTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // A small delay base keeps the wrong-password cases quick; TearDown puts 1000 back. The
    // failures are reset as well, so that those of one test do not slow the next.
    Pass_SetDelayBase(1);
    Pass_ResetFailures();
    User_Logout();
  }
  void TearDown() override {
    // The menu file is held in a global of the runner, so a test that loaded one would otherwise
    // leave it to the next.
    MainMenu_FreeFile();
    Pass_SetDelayBase(1000);
    SettingsTest::TearDown();
  }
  // The masks are chosen to differ: k has bit 1, r has bit 4 and a has all 16 bits. A node with
  // login="2" thus lets in only a.
  void Load(const std::string& menu) {
    WriteSettings("<cortalyfn><auth>"
                  "<user login=\"k\" pass=\"1\" mask=\"1\" mode=\"K\"/>"
                  "<user login=\"a\" pass=\"2\" mask=\"65535\" mode=\"A\"/>"
                  "<user login=\"r\" pass=\"3\" mask=\"4\" mode=\"R\"/>"
                  "</auth>" + menu + "</cortalyfn>");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  }
  void Run() {
    // The path cannot be opened, so a root that is not null proves that the menu came from the
    // settings.
    mxml_node_t* root = MainMenu_LoadRoot(&ui, "/nonexistent");
    ASSERT_NE(root, nullptr);
    MenuRun(&ui, nullptr, root, 0);
  }
  ScriptUi ui;
};

// The closing 9 is the style that the runner gives to its error boxes.
const char kNotDone[] = "box ОШИБКА ФУНКЦИЯ:\nKey_NotLanded\nНЕ РЕАЛИЗОВАНА 9";

TEST_F(MenuTest, FirstLevelReturnLogsOut) {
  Load("<menu name=\"Главное\">"
       "<menu name=\"Отчёты\" login=\"1\"><menu name=\"X\" func=\"Key_NotLanded\"/></menu>"
       "<menu name=\"Прочее\" func=\"Key_NotLanded\"/>"
       "</menu>");
  // enter Reports (login), X, back out of Reports, enter Reports again
  ui.selections = {0, 0, -1, 0, -1, -1};
  // Two logins for two visits. The root has no login and passes 0 down, so leaving the reports
  // entry logs out. Inside it the level is 1, which X inherits, so running X keeps the user.
  ui.logins = {{"k", "1"}, {"k", "1"}};
  Run();
  std::vector<std::string> want = {
      "menu Главное [Отчёты,Прочее] rights 0",
      "login? АУТЕНТИФИКАЦИЯ",
      "menu Отчёты [X] rights 1",
      kNotDone,
      "menu Отчёты [X] rights 1",  // still logged in inside the first-level entry
      "menu Главное [Отчёты,Прочее] rights 0",  // left it: logged out
      "login? АУТЕНТИФИКАЦИЯ",
      "menu Отчёты [X] rights 1",
      "menu Главное [Отчёты,Прочее] rights 0",
  };
  EXPECT_EQ(ui.log, want);
  EXPECT_EQ(User_GetRights(), 0u);
}

TEST_F(MenuTest, MainMenuWithLoginKeepsTheUser) {
  Load("<menu name=\"Главное\" login=\"1\">"
       "<menu name=\"Отчёты\" login=\"1\"><menu name=\"X\" func=\"Key_NotLanded\"/></menu>"
       "</menu>");
  ui.selections = {0, 0, -1, 0, -1, -1};
  // One login serves both visits here: the root's level becomes 1 and is passed to the entry,
  // whose own end then does not log out.
  ui.logins = {{"k", "1"}};
  mxml_node_t* root = MainMenu_LoadRoot(&ui, "/nonexistent");
  ASSERT_NE(root, nullptr);
  MenuRun(&ui, nullptr, root, 0);
  std::vector<std::string> want = {
      "login? АУТЕНТИФИКАЦИЯ",           "menu Главное [Отчёты] rights 1", "menu Отчёты [X] rights 1", kNotDone,
      "menu Отчёты [X] rights 1",        "menu Главное [Отчёты] rights 1", "menu Отчёты [X] rights 1",
      "menu Главное [Отчёты] rights 1",
  };
  EXPECT_EQ(ui.log, want);
  EXPECT_EQ(User_GetRights(), 0u);  // the run of the root itself ends with a log-out
}

TEST_F(MenuTest, RefusedAndCancelledLogins) {
  Load("<menu name=\"М\"><menu name=\"Админ\" login=\"2\" func=\"Key_NotLanded\"/></menu>");
  ui.selections = {0, 0, 0, -1};
  // The first login succeeds with rights 1, but 1 & 2 is 0, so the box appears. The second fails
  // on the password and gives 0. For the third the queue is empty.
  ui.logins = {{"k", "1"}, {"k", "wrong"}};  // the third attempt is cancelled
  Run();
  std::vector<std::string> want = {
      "menu М [Админ] rights 0", "login? АУТЕНТИФИКАЦИЯ", "box ОШИБКА НЕДОСТАТОЧНО ПРАВ ДЛЯ ПРОДОЛЖЕНИЯ РАБОТЫ 9",
      // an early return does not log out, and a refused login leaves the
      // user who was logged in
      "menu М [Админ] rights 1",
      "login? АУТЕНТИФИКАЦИЯ", "menu М [Админ] rights 1", "login? АУТЕНТИФИКАЦИЯ", "menu М [Админ] rights 1",
  };
  EXPECT_EQ(ui.log, want);
}

TEST_F(MenuTest, ShowmodeHidesUntilTheRightsAreThere) {
  Load("<menu name=\"М\" showmode=\"1\" login=\"65535\">"
       "<menu name=\"Всем\" func=\"Key_NotLanded\"/>"
       "<menu name=\"Кассиру\" login=\"1\" func=\"Key_NotLanded\"/>"
       "<menu name=\"Ревизору\" login=\"4\" func=\"Key_NotLanded\"/>"
       "<menu func=\"FR_ZReport\"/>"  // no name: ignored
       "</menu>");
  // 4 & 65535 is 4, so the root lets the auditor in; 4 & 1 is 0, so the cashier's entry is hidden.
  ui.logins = {{"r", "3"}};
  mxml_node_t* root = MainMenu_LoadRoot(&ui, "/x");
  // the auditor (rights 4) passes the root's 65535 and sees only what 4 allows
  MenuRun(&ui, nullptr, root, 0);
  // With no selections queued the first answer is cancel, hence exactly one menu.
  ASSERT_EQ(ui.menus.size(), 1u);
  // The entry without a login and the auditor's own are left.
  ASSERT_EQ(ui.menus[0].entries.size(), 2u);
  EXPECT_EQ(utf8(ui.menus[0].entries[1].text), "Ревизору");
  // a sub-node that hides by rights, entered again after a login
  Load("<menu name=\"М\">"
       "<menu name=\"Раздел\" showmode=\"1\"><menu name=\"Всем\" func=\"Key_NotLanded\"/>"
       "<menu name=\"Админу\" login=\"2\"><menu name=\"Служебное\" func=\"Key_NotLanded\"/></menu>"
       "<menu name=\"Вход\" login=\"2\" func=\"Key_NotLanded\"/></menu>"
       "</menu>");
  ScriptUi u2;
  // Opens the section, goes back, then leaves the root.
  u2.selections = {0, -1, -1};
  root = MainMenu_LoadRoot(&u2, "/x");
  MenuRun(&u2, nullptr, root, 0);
  EXPECT_EQ(u2.log[1], "menu Раздел [Всем] rights 0");
  ASSERT_EQ(User_Login("a", "2"), 0xFFFFu);
  ScriptUi u3;
  u3.selections = {-1};
  // Starts from the section itself, so its list is built anew with the administrator's rights. The
  // inherited mask is not zero, so this run does not log out at its end.
  MenuRun(&u3, root, mxmlFindElement(root, root, "menu", "name", "Раздел", MXML_DESCEND), 0xFFFF);
  EXPECT_EQ(u3.log[0], "menu Раздел [Всем,Админу,Вход] rights 65535");
}

TEST_F(MenuTest, FuncAndItemsOnlyWithoutNamedMenuChildren) {
  Load("<menu name=\"М\">"
       "<menu name=\"Оба\" func=\"Key_Other\"><menu name=\"Внутри\" func=\"Key_NotLanded\"/>"
       "<item func=\"Key_Third\"/></menu>"
       "<menu name=\"Шаги\" func=\"Key_Steps\"><item func=\"Key_NotLanded\"/><item/>"
       "<item func=\"Client_Menu\" module=\"sber\"/><item func=\"Nope_Key\"/><menu func=\"x\"/></menu>"
       "</menu>");
  // Opens the first entry and goes back, then runs the second, which shows no menu, and leaves.
  ui.selections = {0, -1, 1, -1};
  Run();
  // In the second entry the func comes first, then the items in their order. The item without func
  // is passed over silently, and the child menu without a name does not turn the entry into a
  // menu. Client_Menu has a row in the key table, yet its module attribute leads to the module
  // box.
  std::vector<std::string> want = {
      "menu М [Оба,Шаги] rights 0",
      "menu Оба [Внутри] rights 0",  // only the menu: neither func nor item ran
      "menu М [Оба,Шаги] rights 0",
      "box ОШИБКА ФУНКЦИЯ:\nKey_Steps\nНЕ РЕАЛИЗОВАНА 9",
      kNotDone,
      "box ОШИБКА НЕ НАЙДЕН МОДУЛЬ:\nsber 9",
      "box ОШИБКА ФУНКЦИЯ:\nNope_Key\nНЕ РЕАЛИЗОВАНА 9",
      "menu М [Оба,Шаги] rights 0",
  };
  EXPECT_EQ(ui.log, want);
}

TEST_F(MenuTest, PasswordsPlainAndHashed) {
  PassHash h;
  ASSERT_EQ(Pass_Make("Secret", &h), 0);
  char hashed[160];
  ASSERT_GT(Pass_Format(&h, hashed, sizeof hashed), 0);
  // The same password check serves both entries; the form of the stored text decides how it
  // compares.
  Load(std::string("<menu name=\"М\">") + "<menu name=\"Простой\" pass=\"abc\" func=\"Key_NotLanded\"/>" +
       "<menu name=\"Хеш\" pass=\"" + hashed + "\" func=\"Key_NotLanded\"/></menu>");
  // Three visits to the plain entry and two to the hashed one, in the order 0, 0, 1, 1, 0. Four
  // passwords are queued, so the last visit finds none and returns without a box.
  ui.selections = {0, 0, 1, 1, 0, -1};
  ui.passwords = {"ABC", "abd", "Secret", "secret"};  // the fifth dialog is cancelled
  Run();
  std::vector<std::string> want = {
      "menu М [Простой,Хеш] rights 0", "password?", kNotDone,                      // letter case ignored
      "menu М [Простой,Хеш] rights 0", "password?", "box ОШИБКА НЕПРАВИЛЬНЫЙ ПАРОЛЬ 9",
      "menu М [Простой,Хеш] rights 0", "password?", kNotDone,                      // the hashed form
      "menu М [Простой,Хеш] rights 0", "password?", "box ОШИБКА НЕПРАВИЛЬНЫЙ ПАРОЛЬ 9",  // case counts there
      "menu М [Простой,Хеш] rights 0", "password?",
      "menu М [Простой,Хеш] rights 0",
  };
  EXPECT_EQ(ui.log, want);
}

TEST_F(MenuTest, ImagesStayInTheResourceFolder) {
  // showmode has bit 2 set, without which the header image would not be looked at and the empty
  // result would prove nothing. Its path climbs out of the folder, and that of entry B is
  // absolute.
  Load("<menu name=\"М\" showmode=\"2\" image=\"../../data/x.png\" type=\"0\">"
       "<menu name=\"A\" image=\"icons/a.png\" func=\"Key_NotLanded\"/>"
       "<menu name=\"B\" image=\"/etc/b.png\" func=\"Key_NotLanded\"/></menu>");
  Run();
  ASSERT_EQ(ui.menus.size(), 1u);
  EXPECT_EQ(ui.menus[0].header_image, "");
  EXPECT_EQ(ui.menus[0].entries[0].icon, Path("/home/user0/cortalyfn/res/icons/a.png"));
  // The flag follows the type of the menu being shown, here 0, not an attribute of the entry.
  EXPECT_EQ(ui.menus[0].entries[0].icon_flag, 1);
  EXPECT_EQ(ui.menus[0].entries[1].icon, "");
}

TEST_F(MenuTest, MenuFileProblems) {
  // No menu in the settings, so each call below falls through to the file.
  Load("");
  root_.write_file("/tmp/bad.xml", "<main><menu>");
  root_.write_file("/tmp/nomenu.xml", "<?xml version=\"1.0\"?>\n<screens/>\n");
  root_.write_file("/tmp/good.xml", "<?xml version=\"1.0\"?>\n<main name=\"Файл\"/>\n");
  EXPECT_EQ(MainMenu_LoadRoot(&ui, Path("/tmp/none.xml").c_str()), nullptr);
  EXPECT_EQ(MainMenu_LoadRoot(&ui, Path("/tmp/bad.xml").c_str()), nullptr);
  EXPECT_EQ(MainMenu_LoadRoot(&ui, Path("/tmp/nomenu.xml").c_str()), nullptr);
  // A file that cannot be loaded gives two boxes, the reason and then the missing section; one
  // that loads without a menu gives only the second. That makes 2 + 2 + 1, so the files start at
  // entries 0, 2 and 4.
  ASSERT_EQ(ui.log.size(), 5u);
  EXPECT_EQ(ui.log[0], "box ОШИБКА ФАЙЛ:\n" + Path("/tmp/none.xml") + "\nНЕ НАЙДЕН 9");
  EXPECT_EQ(ui.log[2], "box ОШИБКА ФАЙЛ:\n" + Path("/tmp/bad.xml") + "\nНЕ КОРРЕКТЕН 9");
  EXPECT_EQ(ui.log[4], "box ОШИБКА В ФАЙЛЕ НЕ НАЙДЕН РАЗДЕЛ menu:\n" + Path("/tmp/nomenu.xml") + " 9");
  // The top element is itself named main, so it is the root even without children.
  mxml_node_t* root = MainMenu_LoadRoot(&ui, Path("/tmp/good.xml").c_str());
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(root, "name"), "Файл");
}

TEST_F(MenuTest, LoginAskedForKeysThatNeedAUser) {
  Load("");
  // A key without a row: the box, and no login asked for it
  MenuDispatch(&ui, nullptr, "NoSuchKey");
  EXPECT_EQ(ui.log.back(), "box ОШИБКА ФУНКЦИЯ:\nNoSuchKey\nНЕ РЕАЛИЗОВАНА 9");
  size_t n = 0;
  const MenuKey* keys = Menu_KeyTable(&n);
  std::set<std::string> guarded;
  for (size_t i = 0; i < n; ++i)
    if (keys[i].needs_login) guarded.insert(keys[i].key);
  // Compared as a whole set, so a key that gains or loses the login flag fails here. Only the
  // flags are read; none of these handlers is run.
  EXPECT_EQ(guarded, (std::set<std::string>{"EJ_Clear", "Seller_Clean", "Seller_DeleteFiles"}));
}

// Every function key of the shipped main menu has a row, and every row is
// reached from it; the journal erase, cleaning and file deletion sit under
// an administrator's login.
TEST(MenuKeys, ShippedMainMenuAndKeyTable) {
  // Read from the source tree, not from the fixture's folder, so the menu checked is the one in
  // the repository.
  std::string path = std::string(KKT_SOURCE_DIR) + "/res/main.xml";
  mxml_node_t* doc = Xml_LoadFile(path.c_str(), nullptr);
  ASSERT_NE(doc, nullptr) << path;
  std::set<std::string> used;
  // Visits the whole document at every depth, so the func of an item counts as well as that of a
  // menu.
  for (mxml_node_t* n = mxmlWalkNext(doc, doc, MXML_DESCEND); n; n = mxmlWalkNext(n, doc, MXML_DESCEND)) {
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    const char* f = mxmlElementGetAttr(n, "func");
    if (!f) continue;
    used.insert(f);
    EXPECT_NE(Menu_FindKey(f), nullptr) << "no row for " << f;
    const MenuKey* k = Menu_FindKey(f);
    if (k && k->needs_login) {
      bool admin = false;
      // Climbs from the node itself to the top; a login of 65535 on any level of that path is
      // enough.
      for (mxml_node_t* p = n; p && p != doc; p = mxmlGetParent(p)) {
        const char* l = mxmlElementGetAttr(p, "login");
        if (l && strtoul(l, nullptr, 10) == 0xFFFF) admin = true;
      }
      EXPECT_TRUE(admin) << f << " outside an administrator login";
    }
  }
  size_t count = 0;
  const MenuKey* keys = Menu_KeyTable(&count);
  // The opposite direction: a row that no menu entry names is reported too.
  for (size_t i = 0; i < count; ++i) EXPECT_TRUE(used.count(keys[i].key)) << keys[i].key << " not reached";
  mxmlDelete(doc);
}

TEST_F(MenuTest, ShiftCloseReplayTable) {
  // The exact size with the shift closed is the only case that runs the hook. The others are an
  // open shift, a record one byte short and an empty file.
  struct {
    size_t size;
    int closed;
    int ran;
  } cases[] = {{MENU_RECEIPT_RECORD_SIZE, 1, 1}, {MENU_RECEIPT_RECORD_SIZE, 0, 0},
               {MENU_RECEIPT_RECORD_SIZE - 1, 1, 0}, {0, 1, 0}};
  for (auto& c : cases) {
    root_.write_file(MENU_CLOSESHIFT_FILE, std::string(c.size, 'R'));
    // Static because the hook is a plain function pointer: a lambda converts to one only without
    // captures, and a static can be used without being captured. It is set to 0 for each case.
    static int calls;
    calls = 0;
    EXPECT_EQ(Shift_ReplayClose(nullptr, c.closed,
                                [](void*, const unsigned char* rec, size_t size) {
                                  if (size == MENU_RECEIPT_RECORD_SIZE && rec[0] == 'R') ++calls;
                                }),
              c.ran);
    EXPECT_EQ(calls, c.ran);
    // The file is gone even when the hook was not called.
    EXPECT_FALSE(root_.exists(MENU_CLOSESHIFT_FILE)) << c.size;
  }
  // The last case of the loop removed the file, so the open fails and the null hook is never
  // reached.
  EXPECT_EQ(Shift_ReplayClose(nullptr, 1, nullptr), 0);  // no file
}

}  // namespace
