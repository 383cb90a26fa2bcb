// cortalyfn as its user starts it, on the application test kit: the drive
// simulator registered, the fiscal service, headless DirectFB, the screen
// read back through the screen channel.
#include <sys/wait.h>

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
