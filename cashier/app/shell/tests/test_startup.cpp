// cortalyfn as its user starts it, on the application test kit: the drive
// simulator registered, the fiscal service, headless DirectFB, the screen
// read back through the screen channel.
#include <sys/wait.h>
#include <unistd.h>

#include "appkit.h"

namespace {

using kkt::apptest::ScreenItem;

class Startup : public kkt::apptest::AppTest {
 protected:
  void SetUp() override {
    // A fresh terminal's settings.
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml",
                          kit.root().read_file("/home/user0/cortalyfn/res/cortaly_settings.xml"));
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
};

TEST_F(Startup, ReachesTheMainScreenWithItsStatusLine) {
  ASSERT_TRUE(kit.StartAll());
  // The start-up ends on the main screen; the status line shows the
  // register's state, the registration report waiting for the OFD and
  // nobody logged in.
  ASSERT_TRUE(kit.WaitScreen("form layer=0 kind=form name=\"main\"", 60000)) << Report();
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
  // The battery indicator: the start value, level 22.
  ASSERT_TRUE(kit.WaitScreen("status name=\"batlevel\" kind=batlevel text=\"22\" textcolor=")) << Report();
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
  // Every port was bound by the start-up.
  EXPECT_EQ(kit.ProgramLog().find("not bound"), std::string::npos) << kit.ProgramLog();
}

// The message box on top, or an empty item.
ScreenItem Box(const std::vector<ScreenItem>& s) {
  for (const auto& it : s)
    if (it.kind == "msgbox") return it;
  return {};
}

TEST_F(Startup, FlagFileOfACutPrintAsksAndIsGoneAfterNo) {
  // A receipt's print was cut: the flag file (code 0, no data) is there.
  kit.root().write_file("/data/tmp/fiscal_flag", std::string(8, '\0'));
  ASSERT_TRUE(kit.StartAll());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    return Box(s).get("text") == "ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ ЧЕК!\n\nНАПЕЧАТАТЬ?";
  }, 60000)) << Report();
  EXPECT_EQ(Box(kit.Screen()).get("buttons"), "ДА|НЕТ");
  ASSERT_TRUE(kit.Escape());  // no
  ASSERT_TRUE(kit.WaitScreen("form layer=0 kind=form name=\"main\"", 60000)) << Report();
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

TEST_F(Startup, MissingSettingsRestart) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_EQ(unlink(kit.root().path("/home/user0/cortalyfn/data/settings.xml").c_str()), 0);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  int st = kit.WaitProgramExit(30000);
  ASSERT_TRUE(WIFEXITED(st)) << st << Report();
  EXPECT_TRUE(kit.WaitEvent("reboot", 1000)) << kit.EventLog();
}

}  // namespace
