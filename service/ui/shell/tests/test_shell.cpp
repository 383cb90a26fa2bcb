// The shell without a screen: modes, the letter scheme, the firmware texts,
// menu file names, the key table against the menus in res/, the start-up
// queries and the drive initialisation over a scripted port.
#include <gtest/gtest.h>

#include <dirent.h>
#include <mxml.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "kkt_test.h"
#include "kx_cp1251.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "svc_shell.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

TEST(Shell, ModesOfTheCommandLine) {
  const struct {
    const char* arg;
    int mode;
  } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"abc", 0}, {"", 0}, {"7", 7}, {"2x", 2}};
  // An absent argument and one without leading digits both give mode 0. Digits are read up to the
  // first other character, so "2x" is mode 2, and a number beyond the known modes such as 7 comes
  // back unchanged.
  for (const auto& c : cases) {
    char prog[] = "kkt";
    char* argv[] = {prog, const_cast<char*>(c.arg), nullptr};
    EXPECT_EQ(Svc_ModeOf(c.arg ? 2 : 1, argv), c.mode) << (c.arg ? c.arg : "none");
  }
}

TEST(Shell, LetterSchemeTable) {
  // The index is the digit key, and each string starts with the digit itself, followed by the
  // characters further presses give. A null after key 9 ends the table.
  const char** t = Svc_LetterScheme();
  EXPECT_STREQ(t[0], "0 @-+*/=#\r");
  EXPECT_STREQ(t[1], "1.,QZqz_'\"");
  EXPECT_STREQ(t[2], KX_CP1251("2АБВГабвгABCabc"));
  EXPECT_STREQ(t[9], KX_CP1251("9ЬЭЮЯьэюяWXYwxy"));
  EXPECT_EQ(t[10], nullptr);
  const char** h = Svc_HexScheme();
  EXPECT_STREQ(h[0], "0");
  EXPECT_STREQ(h[6], "6F");
  EXPECT_STREQ(h[7], "7");
}

TEST(Shell, FirmwareFromVersionText) {
  // The last three digits are the build: "1110413" gives 413. A text of only three digits is too
  // short to hold a level as well, so "216" gives 0 for both and not build 216.
  const struct {
    const char* text;
    uint16_t level, build;
  } cases[] = {{"1110413", 3, 413}, {"1110216", 3, 216}, {"1105215", 2, 215}, {"216", 0, 0}, {"", 0, 0}, {"2100300", 2, 300}};
  for (const auto& c : cases) {
    // Both start at 9, a value no case expects, so a parser that returns early on a short or empty
    // text without writing its outputs fails here.
    uint16_t level = 9, build = 9;
    Svc_ParseFirmware(c.text, &level, &build);
    EXPECT_EQ(level, c.level) << c.text;
    EXPECT_EQ(build, c.build) << c.text;
  }
}

TEST(Shell, MenuKeysGoIntoFileNamesOnlyAsPlainNames) {
  // The key becomes part of a file name, so a slash, a dot, a space, an empty key and null must
  // all be refused; otherwise "../etc" could lead out of the menu folder.
  const struct {
    const char* key;
    bool ok;
  } cases[] = {{"tech", true}, {"fn_2", true}, {"../etc", false}, {"a/b", false}, {"", false}, {"a.b", false},
               {"x y", false}, {nullptr, false}};
  for (const auto& c : cases) {
    std::string f;
    EXPECT_EQ(Svc_MenuFileName(c.key, &f), c.ok) << (c.key ? c.key : "null");
    if (c.ok) {
      EXPECT_EQ(f, std::string("kkt_menu_") + c.key + ".xml");
    }
  }
}

// Every menu in res/ names only keys with a row (or the main menu's own),
// every first-level key has its menu file, every row's screen exists.
TEST(Shell, KeyTableMatchesTheMenusInRes) {
  const std::string res = kkt::test::source_path("res");
  // A file that cannot be opened records a failure and yields an empty set. EXPECT is used because
  // the ASSERT macros return void and cannot stand in a lambda that returns a value.
  auto keysOf = [&](const std::string& file) {
    std::set<std::string> keys;
    FILE* f = fopen((res + "/" + file).c_str(), "r");
    EXPECT_NE(f, nullptr) << file;
    if (!f) return keys;
    mxml_node_t* tree = mxmlLoadFile(nullptr, f, MXML_OPAQUE_CALLBACK);
    fclose(f);
    EXPECT_NE(tree, nullptr) << file;
    // Each search goes on from the last node found but stays under the tree's root, so nested ITEM
    // elements are met too.
    for (mxml_node_t* n = mxmlFindElement(tree, tree, "ITEM", nullptr, nullptr, MXML_DESCEND); n;
         n = mxmlFindElement(n, tree, "ITEM", nullptr, nullptr, MXML_DESCEND)) {
      const char* name = mxmlElementGetAttr(n, "name");
      EXPECT_NE(name, nullptr) << file;
      if (name) keys.insert(name);
    }
    // The names belong to the tree; the set holds its own string copies, so the tree can be freed
    // here.
    mxmlDelete(tree);
    return keys;
  };
  std::set<std::string> main = keysOf("kkt_menu_main.xml");
  EXPECT_TRUE(main.count("info") && main.count("term"));
  // Collects the second-level keys so that the table can then be checked the other way round, for
  // rows that no menu names.
  std::set<std::string> seen;
  for (const std::string& k : main) {
    if (Svc_IsMainKey(k.c_str())) continue;
    std::string file;
    ASSERT_TRUE(Svc_MenuFileName(k.c_str(), &file)) << k;
    for (const std::string& sk : keysOf(file)) {
      EXPECT_NE(Svc_FindRow(sk.c_str()), nullptr) << file << ": " << sk;
      seen.insert(sk);
    }
  }
  for (const SvcMenuRow* r = Svc_MenuRows(); r->key; ++r) {
    EXPECT_TRUE(seen.count(r->key)) << "row without a menu entry: " << r->key;
    if (r->screen) {
      FILE* f = fopen((res + "/" + r->screen).c_str(), "r");
      EXPECT_NE(f, nullptr) << r->screen;
      if (f) fclose(f);
    }
  }
  for (const char* screen : {"kkt_ui.xml", "kkt_dlg_terminal.xml", "kkt_dlg_info.xml", "kkt_dlg_pass_input.xml"}) {
    FILE* f = fopen((res + "/" + screen).c_str(), "r");
    EXPECT_NE(f, nullptr) << screen;
    if (f) fclose(f);
  }
  EXPECT_EQ(Svc_Dispatch(nullptr, "no_such_key", "x"), 0);
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    Svc_ResetCache();
    // The ports are bound by address to members of this fixture, so TearDown must unbind them
    // before the fixture is destroyed.
    Svc_BindPorts(&port, &ui);
    Svc_BindReboot(+[] { ++reboots; });
    reboots = 0;
  }
  void TearDown() override {
    Svc_BindPorts(nullptr, nullptr);
    Svc_BindReboot(nullptr);
  }
  svctest::ScriptedPort port;
  svctest::RecordingNotifier ui;
  // Static because the reboot hook is a plain function pointer, made from a lambda without
  // captures. It outlives each test's fixture, hence the reset in SetUp.
  static inline int reboots = 0;
};

TEST_F(Startup, QueriesFillTheCacheAndWarnOnOldBuilds) {
  const struct {
    const char* version;
    uint16_t level, build;
    bool warning;
  } cases[] = {{"1110413", 3, 413, false}, {"1110216", 3, 216, false}, {"1105215", 2, 215, true}, {"216", 0, 0, true}};
  for (const auto& c : cases) {
    // Assigning in place keeps the bound addresses valid while clearing scripted answers and sent
    // codes. The cache is not reset between cases, so "216" must actively bring level 2 and build
    // 215 down to 0.
    port = svctest::ScriptedPort{};
    ui = svctest::RecordingNotifier{};
    // The parameter word travels low byte first: "1200" is the bytes 12 00 and is read as 0x0012.
    port.On(0x4D, svctest::Ok({"1200"}, 0x08));
    port.On(0x97, svctest::Ok({"KKT", "", "0000000000000123", "", "", c.version}, 0x88));
    port.On(0x29, svctest::Ok({"3", "", "", "", "", "", "9999078900001234"}, 0x88));
    port.On(0x88, svctest::Ok({"03"}));
    Svc_StartupQuery(&ui);
    EXPECT_EQ(port.codes.front(), 0x01);
    EXPECT_EQ(Svc_ParamWord(), 0x0012);
    EXPECT_EQ(Svc_FirmwareFfd(), c.level) << c.version;
    EXPECT_EQ(Svc_FirmwareBuild(), c.build) << c.version;
    EXPECT_STREQ(Svc_SerialNo(), "0000000000000123");
    EXPECT_STREQ(Svc_FnNumber(), "9999078900001234");
    EXPECT_EQ(Svc_FfdVersion(), 3);
    EXPECT_EQ(Svc_HardStatus(), 0x88);
    // Build 216 itself passes without a warning; 215 and the unreadable version, shown as build 0,
    // must each warn exactly once.
    char warn[128];
    snprintf(warn, sizeof warn, KX_CP1251("ВЕРСИЯ ПРОШИВКИ ФИСКАЛЬНОГО МОДУЛЯ: %u.\nОБНОВИТЕ ДО ВЕРСИИ 216"), c.build);
    EXPECT_EQ(ui.Count(warn), c.warning ? 1 : 0) << c.version;
  }
}

TEST_F(Startup, MonitorGivesMinus8ThenRebootOrConsole) {
  // -8: the box and the question; yes reboots; then the drive comes up
  port.activations = {-8, 0};
  // Two starts fail, first with -8 and then with 0. Each asks the console question and each yes
  // reboots, which makes two questions and two reboots, while the service-mode box appears for -8
  // alone.
  port.activate = 1;
  ui.answers = {1, 1};
  Svc_InitFiscalDrive(&ui, 2);
  EXPECT_EQ(ui.Count(KX_CP1251("Ошибка -8 инициализации ФН\n\nКОНТРОЛЛЕР ФН В СЕРВИСНОМ РЕЖИМЕ")), 1);
  EXPECT_EQ(ui.Count(KX_CP1251("ВЫХОД В РЕЖИМ ТЕРМИНАЛА")), 2);
  EXPECT_EQ(reboots, 2);
  EXPECT_EQ(port.CountSent(0x01), 1);  // the start-up queries once it came up
  // no queue: the no-access box, then the choice
  port = svctest::ScriptedPort{};
  ui = svctest::RecordingNotifier{};
  port.queue = false;
  ui.answers = {1};
  reboots = 0;
  // This hook also brings the queue back, as a restarted service would; with the counting hook
  // alone the next try would again find no queue. It reaches the port through Svc_Fiscal because a
  // lambda without captures cannot see the fixture.
  Svc_BindReboot(+[] {
    ++reboots;
    Svc_Fiscal()->Flush();
    static_cast<svctest::ScriptedPort*>(Svc_Fiscal())->queue = true;
  });
  Svc_InitFiscalDrive(&ui, 2);
  EXPECT_EQ(ui.Count(KX_CP1251("Нет доступа к серверной части обслуживающей ФН")), 1);
  EXPECT_EQ(reboots, 1);
}

// The cashier's choice (1): a failed start asks "ВЫХОД В СЕРВИС
// ОБСЛУЖИВАНИЯ"; yes reboots, and the drive comes up after it.
TEST_F(Startup, ChoiceOneAsksForTheServiceMenus) {
  port.activations = {0, 1};
  ui.answers = {1};
  // The second argument selects the question asked after a failed start: 1 offers the service
  // menus, 2 the console.
  Svc_InitFiscalDrive(&ui, 1);
  EXPECT_EQ(ui.Count(KX_CP1251("ВЫХОД В СЕРВИС ОБСЛУЖИВАНИЯ")), 1);
  EXPECT_EQ(ui.Count(KX_CP1251("ВЫХОД В РЕЖИМ ТЕРМИНАЛА")), 0);
  EXPECT_EQ(reboots, 1);
}

}  // namespace
