// The service program as a technician meets it: the drive simulator, the
// fiscal service ("kkt 3") and "kkt <mode>" as programs on a private device
// root, on headless DirectFB; keys go in and the screen comes back through
// the toolkit's screen channel (the application test kit).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appkit.h"

namespace {

using kkt::apptest::ScreenItem;

const char kSettings[] = "/home/user0/kkt/kktdata/kktsettings.xml";

class ServiceProgram : public kkt::apptest::AppTest {
 protected:
  void Start(const char* mode) {
    ASSERT_TRUE(kit.StartDrive());
    ASSERT_TRUE(kit.StartService());
    ASSERT_TRUE(kit.StartProgram("kkt", {mode}));
  }
  std::string Report() { return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog(); }
  // The main menu with its "SN: <number>" header: the header.
  std::string WaitMainMenu() {
    std::string header;
    kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header").rfind("SN: ", 0) == 0) {
          // the menu on top, no box over it
          for (const auto& b : s)
            if (b.kind == "msgbox") return false;
          header = it.get("header");
          return true;
        }
      return false;
    }, 60000);
    return header;
  }
  // Escape on the main menu, the leave question answered yes; the program
  // ends with status 0 and has saved its settings (0600).
  void Leave() {
    ASSERT_TRUE(kit.Escape());
    ASSERT_TRUE(kit.WaitMessageBox("ВЫ УВЕРЕНЫ, ЧТО ХОТИТЕ ЗАВЕРШИТЬ")) << Report();
    ASSERT_TRUE(kit.Enter());
    int status = kit.WaitProgramExit(20000);
    ASSERT_TRUE(WIFEXITED(status)) << status << Report();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Report();
    struct stat st{};
    ASSERT_EQ(stat(kit.root().path(kSettings).c_str(), &st), 0) << "no settings saved";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
};

// Mode 0: the drive brought up, the menus under the register's number; the
// leave question answered no keeps the menus, yes ends the program and
// saves the settings.
TEST_F(ServiceProgram, ModeZeroShowsTheNumberAsksBeforeItLeavesAndSaves) {
  ASSERT_NO_FATAL_FAILURE(Start("0"));
  std::string header = WaitMainMenu();
  ASSERT_GT(header.size(), 4u) << Report();
  EXPECT_NE(header, "SN: ") << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitMessageBox("ВЫ УВЕРЕНЫ, ЧТО ХОТИТЕ ЗАВЕРШИТЬ")) << Report();
  ASSERT_TRUE(kit.Escape());  // no
  EXPECT_EQ(WaitMainMenu(), header) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
  ASSERT_NO_FATAL_FAILURE(Leave());
}

// Mode 1: no drive initialisation, the menus at once; their first entry is
// the information screen with the register's number.
TEST_F(ServiceProgram, ModeOneOpensTheMenusOnTheInformationEntry) {
  ASSERT_NO_FATAL_FAILURE(Start("1"));
  std::string header = WaitMainMenu();
  ASSERT_GT(header.size(), 4u) << Report();
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=1 name=\"info\" text=\"1. Информация\" selected=1", 5000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "widget" && it.get("name") == "info") return it.get("value").find(header) != std::string::npos ||
                                                                      it.get("text").find(header) != std::string::npos;
    return false;
  })) << Report();
  ASSERT_TRUE(kit.Escape());
  EXPECT_EQ(WaitMainMenu(), header) << Report();
  ASSERT_NO_FATAL_FAILURE(Leave());
}

// Mode 2: the console first, behind the service password (a wrong one is
// refused, the default taken); the monitor's output on the screen; 0xF0
// leaves, the drive comes up and the menus follow; the password was stored
// as its hash.
TEST_F(ServiceProgram, ModeTwoOpensTheConsoleBehindThePassword) {
  ASSERT_NO_FATAL_FAILURE(Start("2"));
  ASSERT_TRUE(kit.WaitScreen("name=\"pass\"", 60000)) << Report();
  ASSERT_TRUE(kit.Type("1111"));
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ПАРОЛЬ НЕВЕРНЫЙ")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    bool pass = false, box = false;
    for (const auto& it : s) {
      pass |= it.kind == "widget" && it.get("name") == "pass";
      box |= it.kind == "msgbox";
    }
    return pass && !box;
  })) << Report();
  ASSERT_TRUE(kit.Type("0000"));
  ASSERT_TRUE(kit.Enter());
  // the monitor's prompt and its help (the console sent "?")
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "widget" && it.get("name") == "term") {
        std::string v = it.get("value") + it.get("text");
        return v.find("-->") != std::string::npos && v.find("Help") != std::string::npos;
      }
    return false;
  })) << Report();
  ASSERT_TRUE(kit.Key((unsigned char)0xF0));
  std::string header = WaitMainMenu();
  EXPECT_GT(header.size(), 4u) << Report();
  ASSERT_NO_FATAL_FAILURE(Leave());
  EXPECT_EQ(kit.root().read_file(kSettings).find(">0000<"), std::string::npos);
  EXPECT_NE(kit.root().read_file(kSettings).find("pbkdf2-sha256$"), std::string::npos) << kit.root().read_file(kSettings);
}

// A printing menu entry from the menus: the shift opened through its form,
// the journal of the shift printed while the printer is stuck, its wait form
// cancelled: DLE '6' goes to the service and the runner's box comes, no
// success box; the menus and the service go on.
TEST_F(ServiceProgram, JournalPrintFromTheMenusIsCancelledInItsWaitForm) {
  ASSERT_NO_FATAL_FAILURE(Start("1"));
  ASSERT_GT(WaitMainMenu().size(), 4u) << Report();
  auto onWidget = [&](const char* name) {
    return kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
      bool w = false, box = false;
      for (const auto& it : s) {
        w |= it.kind == "widget" && it.get("name") == name;
        // (a form with a widget `msg` reads as a box too: only a box with a text counts)
        box |= it.kind == "msgbox" && !it.get("text").empty();
      }
      return w && !box;
    });
  };
  // the shift: its menu, its form, a name
  ASSERT_TRUE(kit.Key("8"));
  ASSERT_TRUE(kit.WaitScreen("СМЕНА И ОТЧЕТЫ")) << Report();
  ASSERT_TRUE(kit.Key("1"));
  ASSERT_TRUE(onWidget("comment")) << Report();
  ASSERT_TRUE(kit.Enter());  // no name: refused
  ASSERT_TRUE(kit.WaitMessageBox("НЕ ВВЕДЕНО ИМЯ КАССИРА!")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(onWidget("comment")) << Report();
  ASSERT_TRUE(kit.TypeOnKeypad("12"));
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("СМЕНА И ОТЧЕТЫ", 30000)) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_GT(WaitMainMenu().size(), 4u) << Report();
  // the journal of the shift, the printer stuck
  kit.root().write_file("/dev/printer0.ctl", "stuck=1\n");
  ASSERT_TRUE(kit.Key("9"));
  ASSERT_TRUE(kit.WaitScreen("ЭЛЕКТРОННЫЙ ЖУРНАЛ")) << Report();
  ASSERT_TRUE(kit.Key("1"));
  ASSERT_TRUE(onWidget("num")) << Report();
  ASSERT_TRUE(kit.Type("0"));
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("ПОДОЖДИТЕ")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitMessageBox("Выполнения команды 84 прервано")) << Report();
  kit.root().write_file("/dev/printer0.ctl", "");
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("ЭЛЕКТРОННЫЙ ЖУРНАЛ")) << Report();
  EXPECT_EQ(kit.ScreenText().find("УСПЕШНО"), std::string::npos) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_GT(WaitMainMenu().size(), 4u) << Report();
  ASSERT_NO_FATAL_FAILURE(Leave());
}

}  // namespace
