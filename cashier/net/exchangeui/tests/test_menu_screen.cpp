// The file exchange through the main menu on the application test kit: the
// drive simulator, the real service, cortalyfn with the stand-in terminal's
// Wi-Fi link, and vsftpd started by the test; the chooser and the boxes
// read back from the screen.
#include <string>

#include "appkit.h"
#include "ftp_kit.h"

namespace {

using kkt::apptest::ScreenItem;

const char kMainMenu[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\" selected=1";

class ClientMenuScreen : public kkt::apptest::AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(srv.Start()) << srv.Log();
    files_test::WriteFile(srv.root() + "/price.csv", "1;хлеб;45.00\n");
    files_test::WriteFile(srv.root() + "/upload.txt", "");
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    const std::string extra =
        "<connections><conn name=\"Склад\" type=\"WIFI\" apn=\"Office\" pass=\"wifi-key-123\" sec=\"3\" "
        "timeout=\"5\"/></connections>\n"
        "  <client>\n"
        "    <load name=\"ЗАГРУЗКА ЦЕН\" url=\"" + srv.Url("/") + "\"><file>price.csv</file></load>\n"
        "    <load name=\"ТОЛЬКО GPRS\" conntype=\"GPRS\" url=\"" + srv.Url("/") + "\"><file>price.csv</file></load>\n"
        "    <upload name=\"ВЫГРУЗКА ОТЧЕТА\" url=\"" + srv.Url("/") + "\"><file prefix=\"serial\" delimiter=\"_\">"
        "report.xml</file></upload>\n"
        "  </client>\n"
        "  <extdisk><load>usb.csv</load></extdisk>\n  <shift>";
    size_t at = s.find("<shift>");
    ASSERT_NE(at, std::string::npos);
    s.replace(at, 7, extra);
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
    kit.root().write_file("/home/user0/cortalyfn/data/report.xml", "<report/>");
    // the stand-in terminal's Wi-Fi: an access point "Office", wlan0 on 127.0.0.4
    kit.root().write_file("/etc/terminal.ctl",
                          "wifi_power=0\nwlan0=127.0.0.4\nwifi_scan=Office:3\nwifi_join=1\nwifi_status=0,1\n");
    kit.root().write_file("/media/usb1/usb.csv", "2;молоко;80.00\n");
    ASSERT_TRUE(kit.StartAll());
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  }
  // Main menu -> СВЯЗЬ -> its row (3 ОБМЕН ФАЙЛАМИ, 4 ЗАГРУЗКА С USB).
  void OpenRow(int row) {
    ASSERT_TRUE(kit.WaitScreen("text=\"СВЯЗЬ\"")) << Report();
    // down the main menu to its entry, wherever the menu file puts it
    bool on = false;
    for (int i = 0; i < 20 && !on; ++i) {
      on = kit.WaitScreen("text=\"СВЯЗЬ\" selected=1", 1000);
      if (!on) {
        ASSERT_TRUE(kit.Key("#6"));
      }
    }
    ASSERT_TRUE(on) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\"")) << Report();
    for (int i = 1; i < row; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\" selected=" + std::to_string(row))) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  void OpenChooser() {
    OpenRow(3);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(kit.WaitScreen("header=\"ОБМЕН ФАЙЛАМИ\"", 30000)) << Report();
  }
  std::string Report() {
    return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog() + "--- ftp\n" + srv.Log();
  }
  files_test::Vsftpd srv;
};

TEST_F(ClientMenuScreen, TheChosenDownloadAndUploadRunOverTheLink) {
  OpenChooser();
  if (HasFatalFailure()) return;
  // a Wi-Fi link: the GPRS-only operation is not offered
  EXPECT_NE(kit.ScreenText().find("ЗАГРУЗКА ЦЕН"), std::string::npos) << Report();
  EXPECT_NE(kit.ScreenText().find("ВЫГРУЗКА ОТЧЕТА"), std::string::npos) << Report();
  EXPECT_EQ(kit.ScreenText().find("ТОЛЬКО GPRS"), std::string::npos) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ", 60000)) << Report();
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/price.csv"), "1;хлеб;45.00\n");
  EXPECT_NE(srv.Log().find("Client \"127.0.0.4\""), std::string::npos) << "over the link's address" << srv.Log();
  ASSERT_TRUE(kit.Enter());
  // no link was up: the one brought up for the job went down after it
  ASSERT_TRUE(kit.WaitEvent("wifi_power_control 0", 20000)) << kit.EventLog();
  const std::string events = kit.EventLog();
  ASSERT_NE(events.find("wifi_disconnect"), std::string::npos) << events;
  EXPECT_LT(events.find("wifi_power_control 1"), events.find("wifi_disconnect")) << events;
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\"")) << Report();
  // the upload, second in the chooser
  ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"СВЯЗЬ\" selected=3")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"ОБМЕН ФАЙЛАМИ\"", 30000)) << Report();
  ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("header=\"ОБМЕН ФАЙЛАМИ\" selected=2")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ФАЙЛЫ УСПЕШНО ВЫГРУЖЕНЫ", 60000)) << Report();
  bool found = false;
  for (const std::string& f : files_test::ListDir(srv.root()))
    if (f.size() > 11 && f.substr(f.size() - 11) == "_report.xml") found = files_test::ReadFile(srv.root() + "/" + f) == "<report/>";
  EXPECT_TRUE(found) << Report();
  ASSERT_TRUE(kit.Enter());
  EXPECT_TRUE(kit.ProgramRunning());
  EXPECT_EQ(kit.ProgramLog().find("not bound"), std::string::npos) << kit.ProgramLog();
}

// The USB rows of the same menu run the device room's copies.
TEST_F(ClientMenuScreen, LoadFromTheUsbDiskRow) {
  OpenRow(4);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(kit.WaitMessageBox("usb.csv", 30000)) << Report();
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/usb.csv"), "2;молоко;80.00\n");
  EXPECT_EQ(kit.ProgramLog().find("НЕ РЕАЛИЗОВАНА"), std::string::npos);
}

}  // namespace
