// cortalyfn as its user starts it, on the application test kit: the drive
// simulator registered, the fiscal service, headless DirectFB, the screen
// read back through the screen channel.
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "KxCommand.h"
#include "KxInterface.h"
#include "KxService.h"

#include "appkit.h"

namespace {

using kkt::apptest::ScreenItem;

// The main menu of res/main.xml, as the start-up ends on it.
const char kMainMenu[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\" selected=1";

class Startup : public kkt::apptest::AppTest {
 protected:
  void SetUp() override {
    // A fresh terminal's settings.
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml",
                          kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml"));
  }
  // Jobs of the printer stand-in that hold rows, once no new one comes.
  size_t PrintedJobs() {
    size_t n = 0, last = (size_t)-1;
    for (int i = 0; i < 50 && n != last; ++i) {
      last = n;
      usleep(100000);
      n = 0;
      for (const auto& j : kit.Jobs()) n += !j.rows.empty();
    }
    return n;
  }
  std::string Report() { return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog(); }
  // The service program as a script: a run with `mode` writes "mode N" to
  // /tmp/modeN.log, then does `work` (shell commands) and ends well; every
  // other mode is the real kkt.
  void RecordServiceMode(int mode, const std::string& work) {
    const std::string m = std::to_string(mode);
    std::string kkt = kit.root().path("/home/user0/kkt/kkt");
    ASSERT_EQ(unlink(kkt.c_str()), 0);
    kit.root().write_file("/home/user0/kkt/kkt",
                          "#!/bin/sh\n"
                          "if [ \"$1\" = " + m + " ]; then echo \"mode " + m + "\" >> \"$KKT_ROOT/tmp/mode" + m +
                              ".log\"; " + work + "exit 0; fi\n"
                              "exec '" + kkt::test::bin_path("kkt") + "' \"$@\"\n");
    ASSERT_EQ(chmod(kkt.c_str(), 0755), 0);
  }
};

TEST_F(Startup, ReachesTheMainScreenWithItsStatusLine) {
  ASSERT_TRUE(kit.StartAll());
  // The start-up ends on the main menu; the status line shows the
  // register's state, the registration report waiting for the OFD and
  // nobody logged in.
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "status" && it.get("name") == "status" && !it.get("text").empty()) return true;
    return false;
  })) << Report();
  ScreenItem wait, auth, bat, status;
  ASSERT_TRUE(kit.Find("status", "wait", &wait)) << Report();
  EXPECT_EQ(wait.get("text"), "1");
  EXPECT_EQ(kkt::test::status_value(kit.SimCtl("status"), "unsent"), 1) << kit.SimCtl("status");
  ASSERT_TRUE(kit.Find("status", "auth", &auth)) << Report();
  EXPECT_EQ(auth.get("text"), "");
  ASSERT_TRUE(kit.Find("status", "status", &status));
  // The battery indicator: the start value, level 22, in white (no flag of
  // the status word's high byte).
  ASSERT_TRUE(kit.WaitScreen("status name=\"batlevel\" kind=batlevel text=\"22\" textcolor=#FFFFFF")) << Report();
  EXPECT_TRUE(kit.Find("status", "netlevel", nullptr));
  EXPECT_TRUE(kit.ProgramRunning());
  // The picture has the status line's strip.
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(kit.ScreenPicture(&rgb, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos) << kit.EventLog();
  EXPECT_EQ(PrintedJobs(), 2u);
  // Every entry is shown, also those that need a login (asked on entering):
  // the seller's menu first, its own login inside.
  EXPECT_TRUE(kit.WaitScreen("item form=0 n=1 name=\"\" text=\"КАССА\" selected=1")) << Report();
  EXPECT_NE(kit.ScreenText().find("text=\"АДМИНИСТРАТОР\""), std::string::npos) << Report();
  // Into the OFD menu and back.
  for (int i = 1; i < 6; ++i) ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=6 name=\"\" text=\"ОФД\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ОФД\" selected=1 count=2")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  // Every port was bound by the start-up.
  EXPECT_EQ(kit.ProgramLog().find("not bound"), std::string::npos) << kit.ProgramLog();
}

// The message box on top, or an empty item.
ScreenItem Box(const std::vector<ScreenItem>& s) { return kkt::apptest::MessageBoxItem(s); }

TEST_F(Startup, FlagFileOfACutPrintAsksAndIsGoneAfterNo) {
  // A receipt's print was cut: the flag file (code 0, no data) is there.
  kit.root().write_file("/data/tmp/fiscal_flag", std::string(8, '\0'));
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    return Box(s).get("text") == "ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ ЧЕК!\n\nНАПЕЧАТАТЬ?";
  }, 60000)) << Report();
  EXPECT_EQ(Box(kit.Screen()).get("buttons"), "ДА|НЕТ");
  ASSERT_TRUE(kit.Escape());  // no
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  EXPECT_FALSE(kit.root().exists("/data/tmp/fiscal_flag"));
  // Nothing reprinted: the start's own prints only (the service's first
  // document and the resources report of the drive start), as without a flag.
  EXPECT_EQ(PrintedJobs(), 2u);
}

TEST_F(Startup, WithoutTheServiceTheRestartQuestionRestarts) {
  ASSERT_TRUE(kit.StartDrive());
  // No service program on the terminal.
  ASSERT_EQ(unlink(kit.root().path("/home/user0/kkt/kkt").c_str()), 0);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    return Box(s).get("text").find("НET ДОСТУПА К МОДУЛЮ РАБОТЫ С ФН!") != std::string::npos;
  }, 60000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    return Box(s).get("text").find("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА") != std::string::npos;
  })) << Report();
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos);
  ASSERT_TRUE(kit.Enter());  // yes: restart
  int st = kit.WaitProgramExit(20000);
  EXPECT_TRUE(WIFEXITED(st)) << st << Report();
  EXPECT_TRUE(kit.WaitEvent("reboot", 1000)) << kit.EventLog();
}

TEST_F(Startup, MissingUiDescriptionRestartsAtOnceAndSilently) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_EQ(unlink(kit.root().path("/home/user0/cortalyfn/res/cortaly_ui.xml").c_str()), 0);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  int st = kit.WaitProgramExit(30000);
  ASSERT_TRUE(WIFEXITED(st)) << st << Report();
  EXPECT_TRUE(kit.WaitEvent("reboot", 1000)) << kit.EventLog();
  // Nothing was shown.
  EXPECT_EQ(kit.ScreenText(), "");
}

// Settings that cannot be used open the restore from a USB disk: without
// the disk a box, a file without the root cortalyfn is not taken, a usable
// one is copied in place (the same bytes, 0600) and the terminal restarts.
TEST_F(Startup, UnusableSettingsAreRestoredFromAUsbDisk) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", "<?xml version=\"1.0\"?><other/>");
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitScreen("header=\"ВОССТАНОВЛЕНИЕ НАСТРОЕК\"", 30000)) << Report();
  ASSERT_TRUE(kit.WaitScreen("name=\"info1\" kind=multiline text=\"ФАЙЛ НАСТРОЕК НЕ НАЙДЕН ИЛИ ПОВРЕЖДЕН. ВСТАВЬТЕ "
                             "USB-ДИСК С ФАЙЛОМ settings.xmlв папке cortaly\"")) << Report();
  EXPECT_EQ(kit.ScreenText().find("name=\"info2\""), std::string::npos) << Report();
  // No disk.
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ВНЕШНИЙ USB-ДИСК НЕ ПОДКЛЮЧЕН\n\nПОДСОЕДИНИТЕ USB-ДИСК")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Box(s).kind.empty(); })) << Report();
  // A disk whose file is not the terminal's settings: nothing copied.
  kit.root().write_file("/media/usb1/cortaly/settings.xml", "<?xml version=\"1.0\"?><other/>");
  // (A key between two runs of the dialog is not taken: a few tries.)
  for (int i = 0; i < 3; ++i) {
    usleep(300000);
    ASSERT_TRUE(kit.Enter());
  }
  usleep(500000);
  ASSERT_TRUE(kit.WaitScreen("name=\"info1\"")) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/settings.xml"), "<?xml version=\"1.0\"?><other/>");
  // A usable file.
  std::string good = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
  kit.root().write_file("/media/usb1/cortaly/settings.xml", good);
  ASSERT_TRUE(kkt::test::wait_until([&] {
    return kit.Enter() && kit.WaitScreen("name=\"info2\" kind=multiline text=\"ФАЙЛ НАСТРОЕК СКОПИРОВАН.", 1000);
  }, 20000)) << Report();
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos);
  ASSERT_TRUE(kit.Enter());
  int st = kit.WaitProgramExit(20000);
  ASSERT_TRUE(WIFEXITED(st)) << st << Report();
  EXPECT_TRUE(kit.WaitEvent("reboot", 1000)) << kit.EventLog();
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/settings.xml"), good);
  struct stat sb{};
  ASSERT_EQ(stat(kit.root().path("/home/user0/cortalyfn/data/settings.xml").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(Startup, MissingSettingsOpenTheRestore) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_EQ(unlink(kit.root().path("/home/user0/cortalyfn/data/settings.xml").c_str()), 0);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitScreen("header=\"ВОССТАНОВЛЕНИЕ НАСТРОЕК\"", 30000)) << Report();
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos) << kit.EventLog();
}

}  // namespace

namespace {

// The controller in its technological monitor: the shell's boxes, the
// administrator's login, the service program run with mode 2 while the UI is
// stopped, and a normal start once the technician has left the monitor.
TEST_F(Startup, TechnologicalMonitorRunsTheServiceProgramThenStartsNormally) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  // The service program: mode 2 is recorded; every other mode is the real kkt.
  ASSERT_NO_FATAL_FAILURE(RecordServiceMode(2, "sleep 2; "));
  // The technician's console opened by 0x93.
  KxCommand c;
  ASSERT_GT(c.CmdStartMonitor(), 0);
  ASSERT_EQ(KxInterface::Init(), 0);
  KxInterface::IO(c, 5000);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitMessageBox("ОШИБКА -8 ИНИЦИАЛИЗАЦИИ ФН (DLE 7)!", 60000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ФН В СЕРВИСНОМ МОНИТОРЕ\n\nВЫХОД В РЕЖИМ ОБСЛУЖИВАНИЯ")) << Report();
  ASSERT_TRUE(kit.Enter());
  // The service program is the administrator's (res/settings.sample.xml).
  ASSERT_TRUE(kit.WaitScreen("header=\"СИСТ.АДМИНИСТРАТОР\"")) << Report();
  ASSERT_TRUE(kit.TypeOnKeypad("admin"));
  ASSERT_TRUE(kit.WaitScreen("name=\"login\" kind=input value=\"admin\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
  ASSERT_TRUE(kit.Type("0000"));
  ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"****\" focus=1")) << Report();
  EXPECT_EQ(kit.ScreenText().find("value=\"0000\""), std::string::npos);
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kkt::test::wait_until([&] { return kit.root().exists("/tmp/mode2.log"); }, 20000)) << Report();
  // The technician leaves the monitor ("Q" on the core's line) while the
  // service program runs.
  KX_SERVICE_MSG m;
  m.type = KX_MSG_BYPASS_IN;
  kx_msg_text(&m)[0] = 'Q';
  ASSERT_EQ(msgsnd(KxInterface::Get_msgQueue(), &m, 1, IPC_NOWAIT), 0);
  // The UI back after it, and the start goes on to the main menu.
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  EXPECT_EQ(kit.root().read_file("/tmp/mode2.log"), "mode 2\n");
  EXPECT_TRUE(kit.ProgramRunning());
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos) << kit.EventLog();
}

}  // namespace

namespace {

// The sample settings with three link profiles; shift_attrs go into the
// shift's settings element, ofd_attrs into its ofd element.
std::string WithLinks(const std::string& sample, const std::string& shift_attrs, const std::string& ofd_attrs) {
  std::string s = sample;
  s.replace(s.find("<settings "), 10, "<settings " + shift_attrs + " ");
  s.replace(s.find("<ofd mode=\"0\"/>"), 15, "<ofd mode=\"0\" " + ofd_attrs + "/>");
  s.replace(s.find("</cortalyfn>"), 12,
            "<connections><conn name=\"Eth\" type=\"ETH1\"/>"
            "<conn name=\"One\" type=\"GPRS\" apn=\"one\" number=\"*99#\" timeout=\"5\"/>"
            "<conn name=\"Two\" type=\"GPRS\" apn=\"two\" number=\"*99#\" timeout=\"5\"/>"
            "</connections></cortalyfn>");
  return s;
}

class StartupLinks : public Startup {
 protected:
  void Run(const std::string& shift_attrs, const std::string& ofd_attrs) {
    std::string sample = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", WithLinks(sample, shift_attrs, ofd_attrs));
    kit.root().write_file("/etc/terminal.ctl", "power_on=0\nppp_open=0\nppp0=127.0.0.3\n");
    ASSERT_TRUE(kit.StartAll());
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  }
  // The APNs of the chat scripts the start-up's attach wrote, in order, and
  // whether each bring-up was followed by the modem's power-down.
  std::string Attached() {
    std::string log = kit.EventLog(), out;
    for (size_t at = log.find("ppp_open"); at != std::string::npos; at = log.find("ppp_open", at + 1)) {
      size_t eol = log.find('\n', at);
      std::string line = log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
      for (const char* apn : {"one", "two"})
        if (line.find(std::string("\\\"") + apn + "\\\"") != std::string::npos) out += apn;
      if (log.find("wnet_power_down", at) != std::string::npos) out += "-down";
      out += ";";
    }
    return out;
  }
};

// Start-up's first GPRS attach, as the event log shows it: the profile the
// OFD settings name (letter case aside), else the first GPRS profile, up once
// and down again; nothing when initgprs is 0.
TEST_F(StartupLinks, FirstGprsAttachIsTheOfdProfile) {
  Run("", "name=\"tWO\"");
  EXPECT_EQ(Attached(), "two-down;") << kit.EventLog();
}

TEST_F(StartupLinks, FirstGprsAttachWithoutAnOfdProfileIsTheFirstGprs) {
  Run("initgprs=\"1\"", "");
  EXPECT_EQ(Attached(), "one-down;") << kit.EventLog();
}

TEST_F(StartupLinks, NoAttachWithInitGprsZero) {
  Run("initgprs=\"0\"", "name=\"Two\"");
  EXPECT_EQ(Attached(), "") << kit.EventLog();
  // The link editor is the menu key's, on the link room's own forms.
  for (int i = 1; i < 7; ++i) ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=7 name=\"\" text=\"СВЯЗЬ\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"СВЯЗЬ\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"СОЕДИНЕНИЯ\"")) << Report();
  EXPECT_EQ(kit.ScreenText().find("НЕ РЕАЛИЗОВАНА"), std::string::npos) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("header=\"СВЯЗЬ\"")) << Report();
}

}  // namespace

namespace {

class Screens : public Startup {
 protected:
  // The main menu's entry n (as the screen numbers them) chosen from the top.
  void Choose(int n, const std::string& text) {
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("n=" + std::to_string(n) + " name=\"\" text=\"" + text + "\" selected=1")) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  ScreenItem Info() {
    ScreenItem it;
    kit.Find("multiline", "info", &it);
    return it;
  }
};

// The information screen: the real service's and drive's facts and the
// terminal's pos.conf; the key '0' prints it (the title and the text in one
// new job), then it is left for the main menu.
TEST_F(Screens, InformationScreenShowsAndPrints) {
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  size_t before = PrintedJobs();
  Choose(9, "ИНФОРМАЦИЯ");
  ASSERT_TRUE(kit.WaitScreen("header=\"ИНФОРМАЦИЯ\"")) << Report();
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.get("name") == "info" && it.get("text").find("POS-ТЕРМИНАЛ") != std::string::npos) return true;
    return false;
  })) << Report();
  std::string t = kit.ScreenText();
  for (const char* part : {"ПРОГ: cortalyfn", "ВЕР.ПРОГ: 2.5.6", "СБР.СЕРВ: ", "ВЕР.СЕРВ: 2.5.2.2008", "SN: ",
                           "РЕГИСТРАЦИЯ: ФФД ", "ФН: ", "ПОСТОЯННЫЙ СТАТУС: ", "ФН ЗАРЕГИСТРИРОВАН",
                           "POS-ТЕРМИНАЛ: KKT-SIM", "SN: 0000000001", "КАРТЫ НЕ ПОДДЕРЖИВАЮТСЯ"})
    EXPECT_NE(t.find(part), std::string::npos) << part << Report();
  ASSERT_TRUE(kit.Key("0"));
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 30000)) << Report();
  // The receipt header, the title and the text.
  EXPECT_EQ(PrintedJobs(), before + 3) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

// The administrator logged in by the menu's login reaches the service program
// (mode 1) without a second login; the entries under the login stay until a
// first-level return logs out.
TEST_F(Screens, AdministratorRunsTheServiceProgramWithoutASecondLogin) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_NO_FATAL_FAILURE(RecordServiceMode(1, ""));
  // The shipped main menu as the settings' own menu, its entries that need a
  // login shown (showmode 0), so that the login comes on demand.
  std::string main = kit.root().read_file("/home/user0/cortalyfn/res/main.xml");
  size_t open = main.find("<main "), body = main.find('>', open) + 1, close = main.find("</main>");
  ASSERT_NE(close, std::string::npos);
  std::string settings = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  settings.replace(settings.find("</cortalyfn>"), 12,
                   "<menu name=\"ГЛАВНОЕ МЕНЮ\" type=\"0\" showmode=\"0\">" + main.substr(body, close - body) +
                       "</menu></cortalyfn>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", settings);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  std::string menu = kit.ScreenText();
  size_t at = menu.find("text=\"АДМИНИСТРАТОР\"");
  ASSERT_NE(at, std::string::npos) << Report();
  size_t n = menu.rfind(" n=", at);
  int item = atoi(menu.c_str() + n + 3);
  Choose(item, "АДМИНИСТРАТОР");
  ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
  ASSERT_TRUE(kit.TypeOnKeypad("admin"));
  ASSERT_TRUE(kit.WaitScreen("name=\"login\" kind=input value=\"admin\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
  ASSERT_TRUE(kit.Type("0000"));
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"АДМИНИСТРАТОР\"")) << Report();
  ASSERT_TRUE(kit.WaitScreen("text=\"СЕРВИСНАЯ ПРОГРАММА\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kkt::test::wait_until([&] { return kit.root().exists("/tmp/mode1.log"); }, 20000)) << Report();
  // Back in the administrator's menu, no login asked on the way.
  ASSERT_TRUE(kit.WaitScreen("header=\"АДМИНИСТРАТОР\"")) << Report();
  EXPECT_EQ(kit.root().read_file("/tmp/mode1.log"), "mode 1\n");
  // The journal's erase asks first; no leaves the menu as it was.
  ASSERT_TRUE(kit.ProgramRunning()) << Report();
  // (Keys sent while the UI was stopped are not taken.)
  ASSERT_TRUE(kkt::test::wait_until([&] {
    return kit.Key("#6") && kit.WaitScreen("text=\"ОЧИСТКА ЖУРНАЛА\" selected=1", 1000);
  }, 30000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ВСЕРАВНО СТЕРЕТЬ ЖУРНАЛ?")) << Report();
  ASSERT_TRUE(kit.Escape());  // no: nothing erased
  ASSERT_TRUE(kit.WaitScreen("header=\"АДМИНИСТРАТОР\"")) << Report();
  // The deletion of data files (no shift open): settings.xml in any case is
  // never offered; a file goes after the question's yes.
  kit.root().write_file("/home/user0/cortalyfn/data/a.txt", "a");
  kit.root().write_file("/home/user0/cortalyfn/data/b.txt", "b");
  kit.root().write_file("/home/user0/cortalyfn/data/SETTINGS.XML", "s");
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Box(s).kind.empty(); })) << Report();
  ASSERT_TRUE(kkt::test::wait_until([&] {
    return kit.Key("#6") && kit.WaitScreen("text=\"УДАЛЕНИЕ ФАЙЛОВ\" selected=1", 500);
  }, 10000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"УДАЛЕНИЕ ФАЙЛА\"")) << Report();
  {
    std::string t = kit.ScreenText();
    EXPECT_NE(t.find("text=\"a.txt\" selected=1"), std::string::npos) << Report();
    EXPECT_NE(t.find("text=\"b.txt\""), std::string::npos) << Report();
    EXPECT_EQ(t.find("settings.xml"), std::string::npos) << Report();
    EXPECT_EQ(t.find("SETTINGS.XML"), std::string::npos) << Report();
  }
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ВЫ УВЕРЕНЫ? ФАЙЛ a.txt БУДЕТ УДАЛЁН БЕЗВОЗВРАТНО!")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    bool a = false, b = false;
    for (const auto& it : s) {
      a = a || it.get("text") == "a.txt";
      b = b || it.get("text") == "b.txt";
    }
    return !a && b;
  })) << Report();
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/a.txt"));
  EXPECT_TRUE(kit.root().exists("/home/user0/cortalyfn/data/settings.xml"));
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Box(s).kind.empty(); })) << Report();
  ASSERT_TRUE(kkt::test::wait_until([&] {
    return kit.Escape() && kit.WaitScreen("header=\"АДМИНИСТРАТОР\"", 500);
  }, 10000)) << Report();
  EXPECT_TRUE(kit.root().exists("/home/user0/cortalyfn/data/b.txt"));
  // The first-level return logs the administrator out: the status line's
  // letter goes and the administrator's menu asks a login again.
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  ASSERT_TRUE(kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.get("name") == "auth") return it.get("text").empty();
    return false;
  })) << Report();
  Choose(item, "АДМИНИСТРАТОР");
  ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

}  // namespace

// The card module's start: with cortalyfn/kavret type 2 the start opens the
// module's queue (tools/cardsim on the root's card key) and goes on to the
// main menu with every port bound.
TEST_F(Startup, CardModuleOnTheQueueStartsAndTheMainMenuFollows) {
  std::string settings = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  settings.replace(settings.find("</cortalyfn>"), 12, "<kavret type=\"2\" currency_id=\"643\"/></cortalyfn>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", settings);
  kkt::test::Process sim = kkt::test::Process::start(
      kkt::test::bin_path("cardsim"), {"--log", kit.root().path("/tmp/cardsim.log")}, kit.root().path("/tmp/cardsim.out"));
  // The simulator's queue is up before the register starts.
  for (int i = 0; i < 50 && msgget(kit.root().card_key(), 0) < 0; ++i) usleep(100000);
  ASSERT_GE(msgget(kit.root().card_key(), 0), 0);
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  EXPECT_EQ(kit.ProgramLog().find("card:"), std::string::npos) << kit.ProgramLog();
  EXPECT_EQ(kit.ProgramLog().find("not bound"), std::string::npos) << kit.ProgramLog();
}

// The card module's menu (ОПЛАТА КАРТОЙ И ОНЛАЙН, the eighth entry, behind
// the cashier's login): without a module its totals say the module is
// absent; with the simulator on the card queue the totals go to the module
// (operation 59) and the service menu is the module's six items.
class CardMenu : public Screens {
 protected:
  // A cashier whose login and password have no key twice in a row.
  void SetUp() override {
    Screens::SetUp();
    std::string s = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
    s.replace(s.find("</auth>"), 7, "<user login=\"27\" pass=\"1357\" mask=\"1\" mode=\"K\" name=\"Иванов\" inn=\"\"/></auth>");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  }
  void OpenCardMenu() {
    Choose(8, "ОПЛАТА КАРТОЙ И ОНЛАЙН");
    ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
    ASSERT_TRUE(kit.TypeOnKeypad("27"));
    ASSERT_TRUE(kit.WaitScreen("name=\"login\" kind=input value=\"27\"")) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
    ASSERT_TRUE(kit.Type("1357"));
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ОПЛАТА КАРТОЙ И ОНЛАЙН\" selected=1")) << Report();
  }
  void ChooseTotals() {
    ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("text=\"ИТОГИ ТЕРМИНАЛА\" selected=1")) << Report();
    ASSERT_TRUE(kit.Enter());
  }
};

TEST_F(CardMenu, WithoutAModuleTheTotalsSayItIsAbsent) {
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  ASSERT_NO_FATAL_FAILURE(OpenCardMenu());
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    if (row == 2) {
      ASSERT_NO_FATAL_FAILURE(ChooseTotals());
    } else {
      ASSERT_TRUE(kit.Enter());
    }
    ASSERT_TRUE(kit.WaitMessageBox("МОДУЛЬ РАБОТЫ С КАРТАМИ ОТСУТСТВУЕТ")) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& sc) {
      for (const auto& it : sc)
        if (it.kind == "menu" && it.get("header") == "ОПЛАТА КАРТОЙ И ОНЛАЙН" && Box(sc).kind.empty()) return true;
      return false;
    })) << Report();
  }
  EXPECT_EQ(kit.ScreenText().find("НЕ РЕАЛИЗОВАНА"), std::string::npos) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

TEST_F(CardMenu, WithTheModuleTheTotalsAndTheServiceMenuAreItsOwn) {
  std::string settings = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  settings.replace(settings.find("</cortalyfn>"), 12, "<kavret type=\"2\" currency_id=\"643\"/></cortalyfn>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", settings);
  const std::string log = kit.root().path("/tmp/cardsim.log");
  kkt::test::Process sim =
      kkt::test::Process::start(kkt::test::bin_path("cardsim"), {"--log", log}, kit.root().path("/tmp/cardsim.out"));
  for (int i = 0; i < 50 && msgget(kit.root().card_key(), 0) < 0; ++i) usleep(100000);
  ASSERT_GE(msgget(kit.root().card_key(), 0), 0);
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  ASSERT_NO_FATAL_FAILURE(OpenCardMenu());
  // The totals: operation 59 reaches the module, its slip is printed with
  // the take-document box, then back on the menu.
  const size_t jobs = PrintedJobs();
  ASSERT_NO_FATAL_FAILURE(ChooseTotals());
  ASSERT_TRUE(kkt::test::wait_until([&] { return kit.root().read_file("/tmp/cardsim.log").find("REQ 25=59") != std::string::npos; },
                                    20000, 100))
      << kit.root().read_file("/tmp/cardsim.log") << Report();
  ASSERT_TRUE(kit.WaitMessageBox("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ!", 30000)) << Report();
  EXPECT_GT(PrintedJobs(), jobs);
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kkt::test::wait_until([&] {
    std::vector<ScreenItem> sc = kit.Screen();
    if (Box(sc).get("text") == "ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ!") kit.Enter();  // a further copy
    for (const auto& it : sc)
      if (it.kind == "menu" && it.get("header") == "ОПЛАТА КАРТОЙ И ОНЛАЙН" && Box(sc).kind.empty()) return true;
    return false;
  }, 30000, 500)) << Report();
  EXPECT_EQ(kit.ScreenText().find("МОДУЛЬ РАБОТЫ С КАРТАМИ ОТСУТСТВУЕТ"), std::string::npos) << Report();
  // The service menu: the module's own menu of six items, left with Escape.
  // (Keys sent while the exchange holds the UI stopped are not taken.)
  ASSERT_TRUE(kkt::test::wait_until([&] {
    return kit.Key("#5") && kit.WaitScreen("text=\"СЛУЖЕБНОЕ МЕНЮ ТЕРМИНАЛА\" selected=1", 1000);
  }, 30000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"KAVRET\"", 20000)) << Report();
  EXPECT_TRUE(kit.WaitScreen("count=6")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ОПЛАТА КАРТОЙ И ОНЛАЙН\"", 20000)) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

// The USB disk through the main menu (СВЯЗЬ, the seventh entry; its fifth
// row ВЫГРУЗКА НА USB): the settings' upload list copied to the stick with
// the report box; without the stick the not-connected box.
TEST_F(Screens, UsbUploadThroughTheMainMenu) {
  std::string settings = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  settings.replace(settings.find("</cortalyfn>"), 12, "<extdisk><upload>goodlist.xml</upload></extdisk></cortalyfn>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", settings);
  kit.root().write_file("/home/user0/cortalyfn/data/goodlist.xml", "<goods/>\n");
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  Choose(7, "СВЯЗЬ");
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\" selected=1")) << Report();
  for (bool stick : {true, false}) {
    SCOPED_TRACE(stick ? "stick" : "no stick");
    // (the menu comes back on its first row)
    for (int i = 0; i < 8 && !kit.WaitScreen("text=\"ВЫГРУЗКА НА USB\" selected=1", 300); ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("text=\"ВЫГРУЗКА НА USB\" selected=1")) << Report();
    if (!stick) {
      ASSERT_EQ(system(("rm -rf '" + kit.root().path("/media/usb1") + "'").c_str()), 0);
    }
    ASSERT_TRUE(kit.Enter());
    if (stick) {
      ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& sc) {
        return Box(sc).get("title") == "ВЫГРУЗКА НА UDISK";
      })) << Report();
      std::string text = Box(kit.Screen()).get("text");
      EXPECT_NE(text.find("goodlist.xml"), std::string::npos) << text;
      EXPECT_NE(text.find("ВЫГРУЖЕНО 1 ФАЙЛОВ"), std::string::npos) << text;
      std::string found;
      for (const char* at : {"/media/usb1/goodlist.xml", "/media/usb1/cortaly/goodlist.xml"})
        if (kit.root().exists(at)) found = kit.root().read_file(at);
      EXPECT_EQ(found, "<goods/>\n");
    } else {
      ASSERT_TRUE(kit.WaitMessageBox("ВНЕШНИЙ USB-ДИСК НЕ ПОДКЛЮЧЕН")) << Report();
    }
    ASSERT_TRUE(kkt::test::wait_until([&] {
      std::vector<ScreenItem> sc = kit.Screen();
      if (!Box(sc).kind.empty()) kit.Enter();
      for (const auto& it : sc)
        if (it.kind == "menu" && it.get("header") == "СВЯЗЬ" && Box(sc).kind.empty()) return true;
      return false;
    }, 20000, 500)) << Report();
  }
  EXPECT_TRUE(kit.ProgramRunning());
}

// The USSD request through the main menu (СВЯЗЬ, its second row): the code
// typed with the digit keys is shown as "*code#", Enter sends it through the
// stand-in's modem and the decoded answer is shown; the modem is off after.
TEST_F(Screens, UssdRequestThroughTheMainMenu) {
  kit.root().write_file("/etc/terminal.ctl", "power_on=0\nussd *100#=04110430043B0430043D0441003A0020003500300072\n");
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  Choose(7, "СВЯЗЬ");
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\" selected=1")) << Report();
  ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("text=\"USSD-ЗАПРОС\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"USSD ЗАПРОС\"")) << Report();
  ASSERT_TRUE(kit.Type("100"));
  ASSERT_TRUE(kit.WaitScreen("name=\"ussd\" kind=static text=\"*100#\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("Баланс: 50r", 30000)) << Report();
  std::string log = kit.root().read_file("/var/pos/events.log");
  EXPECT_NE(log.find("wnet_ussd_cmd 1 \"*100#\""), std::string::npos) << log;
  EXPECT_GT(log.rfind("wnet_power_down"), log.rfind("wnet_ussd_cmd")) << log;
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\"")) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

// Network time at the start against tools/sntpsim named in the settings
// (mode bit 1: no confirmation form).  A good answer sets the controller's
// clock and says so; a refused one says it failed and the terminal follows
// the controller; mode 3 with the controller's clock right asks nothing;
// mode 0 asks with its confirmation form first.
TEST(StartupTime, NetworkTimeAtTheStart) {
  struct Case {
    const char* script;
    const char* mode;
    const char* box;  // "" none
    int requests;
    bool confirm;     // the confirmation form first (mode bit 1 clear), taken with Enter
  };
  const Case cases[] = {
      {"good", "2", "ПОЛУЧЕНО ВРЕМЯ ОТ NTP СЕРВЕРА", 1, false},
      {"kod", "2", "НЕ УДАЛОСЬ ПОЛУЧИТЬ ВРЕМЯ ОТ NTP СЕРВЕРА", 1, false},
      {"good", "3", "", 0, false},
      {"good", "0", "ПОЛУЧЕНО ВРЕМЯ ОТ NTP СЕРВЕРА", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " mode " + c.mode);
    kkt::apptest::AppKit k;
    std::string portFile = k.root().path("/tmp/sntpsim.port"), log = k.root().path("/tmp/sntpsim.log");
    kkt::test::Process sim = kkt::test::Process::start(
        kkt::test::bin_path("sntpsim"), {"--port-file", portFile, "--script", c.script, "--log", log});
    std::string port;
    for (int i = 0; i < 200 && port.empty(); ++i) {
      if (k.root().exists("/tmp/sntpsim.port")) port = k.root().read_file("/tmp/sntpsim.port");
      if (port.empty()) usleep(10000);
    }
    while (!port.empty() && (port.back() == '\n' || port.back() == ' ')) port.pop_back();
    ASSERT_FALSE(port.empty());
    // The link profiles of the start's GPRS attach, the modem's stand-in up.
    std::string settings = WithLinks(k.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml"), "", "name=\"One\"");
    settings.replace(settings.find("</cortalyfn>"), 12,
                     std::string("<ntp mode=\"") + c.mode + "\" utc=\"+0\"><server>127.0.0.1:" + port +
                         "</server></ntp></cortalyfn>");
    k.root().write_file("/home/user0/cortalyfn/data/settings.xml", settings);
    k.root().write_file("/etc/terminal.ctl", "power_on=0\nppp_open=0\nppp0=127.0.0.3\n");
    ASSERT_TRUE(k.StartAll());
    if (c.confirm) {
      ASSERT_TRUE(k.WaitScreen("header=\"ВРЕМЯ NTP\"", 60000)) << k.ScreenText() << k.ProgramLog();
      ASSERT_TRUE(k.Enter());
    }
    if (*c.box != 0) {
      const std::string want = c.box;
      ASSERT_TRUE(k.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
        return Box(s).get("text").find(want) != std::string::npos;
      }, 30000)) << k.ScreenText() << k.ProgramLog();
      ASSERT_TRUE(k.Enter());
    }
    ASSERT_TRUE(k.WaitScreen(kMainMenu, 60000)) << k.ScreenText() << k.ProgramLog();
    std::string l = k.root().exists("/tmp/sntpsim.log") ? k.root().read_file("/tmp/sntpsim.log") : "";
    int n = 0;
    for (size_t at = 0; (at = l.find("request", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, c.requests) << l;
  }
}
