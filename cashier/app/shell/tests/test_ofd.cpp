// The OFD exchange through the main menu on the application test kit: the
// drive simulator with the registration report waiting, the real service,
// the OFD peer on a free loopback port and the stand-in terminal's Ethernet
// link; the dialog and its boxes read back from the screen.
#include <string>

#include "KxCommand.h"
#include "KxInterface.h"

#include "appkit.h"
#include "ofd_testkit.h"

namespace {

using kkt::apptest::ScreenItem;

const char kMainMenu[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\" selected=1";
const char kOfdMenu[] = "menu form=0 header=\"ОФД\" selected=1 count=2";

// The fresh terminal's settings with one Ethernet profile for the OFD.
std::string Settings(const std::string& sample, const char* mode = "0") {
  std::string s = sample;
  const std::string conn = "<connections><conn name=\"Офис\" type=\"ETH1\" dhcp=\"1\"/></connections>\n  <shift>";
  size_t at = s.find("<shift>");
  if (at != std::string::npos) s.replace(at, 7, conn);
  at = s.find("<ofd mode=\"0\"/>");
  if (at != std::string::npos) s.replace(at, 15, std::string("<ofd name=\"Офис\" mode=\"") + mode + "\"/>");
  return s;
}

ScreenItem Box(const std::vector<ScreenItem>& s) { return kkt::apptest::MessageBoxItem(s); }

class OfdMenu : public kkt::apptest::AppTest {
 protected:
  void SetUp() override {
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml",
                          Settings(kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml")));
    // The stand-in terminal as scripts/run starts it: Ethernet up on 127.0.0.2.
    kit.root().write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
  }
  // Drive, service, the peer and the register's OFD parameters pointed at
  // it, then the program on its main menu.
  void StartWithPeer(std::vector<std::string> peerArgs = {}) {
    ASSERT_TRUE(kit.StartDrive());
    ASSERT_TRUE(kit.StartService());
    ASSERT_TRUE(peer.start(peerArgs));
    KxInterface::msgQueue = -1;  // this test's service, not an earlier one's
    ASSERT_EQ(KxInterface::Init(), 0);
    KxCommand c;
    ASSERT_GT(c.CmdOFDSetParam("127.0.0.1", static_cast<unsigned short>(peer.port), 60, 5, 5), 0);
    ASSERT_EQ(KxInterface::IO(c, 10000), 0);
    ASSERT_EQ(c.GetMainError(), 0);
    ASSERT_TRUE(kit.StartProgram("cortalyfn"));
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  }
  // Main menu -> ОФД (the sixth entry) -> the row (1 automatic, 2 manual).
  void ChooseTransfer(int row) {
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("item form=0 n=6 name=\"\" text=\"ОФД\" selected=1")) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen(kOfdMenu)) << Report();
    if (row == 2) {
      ASSERT_TRUE(kit.Key("#6"));  // down
      ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ОФД\" selected=2")) << Report();
    }
    ASSERT_TRUE(kit.Enter());
  }
  int Unsent() { return kkt::test::status_value(kit.SimCtl("status"), "unsent"); }
  std::string Report() {
    return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog() + "--- peer\n" + peer.log();
  }
  ofdtest::Peer peer{kit.root()};
};

TEST_F(OfdMenu, ManualTransferSendsTheWaitingDocument) {
  StartWithPeer();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Unsent(), 1) << kit.SimCtl("status");
  ChooseTransfer(2);
  // The settings' one profile comes up without a menu.
  // The exchange ends with its log in the box that closes by itself.
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    ScreenItem b = Box(s);
    return b.get("title") == "ОБМЕН ЗАВЕРШЕН" || b.get("text").find("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ") != std::string::npos;
  }, 60000)) << Report();
  std::string text = Box(kit.Screen()).get("text");
  EXPECT_NE(text.find("НАЧАТА ОТПРАВКА ДОКУМЕНТА 1"), std::string::npos) << Report();
  EXPECT_NE(text.find("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ"), std::string::npos) << Report();
  EXPECT_EQ(Unsent(), 0) << kit.SimCtl("status");
  // The box closes by itself, back on the OFD menu; the program goes on.
  ASSERT_TRUE(kit.WaitScreen(kOfdMenu, 10000)) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
  EXPECT_EQ(kit.ProgramLog().find("not bound"), std::string::npos) << kit.ProgramLog();
  // Nothing waits now: the automatic transfer (the first row) says so.
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("НЕТ ДОКУМЕНТОВ ОЖИДАЮЩИХ ОТПРАВКУ НА ОФД")) << Report();
}

TEST_F(OfdMenu, EscapeBreaksOffAnExchangeWhoseServerIsGone) {
  StartWithPeer();
  if (HasFatalFailure()) return;
  peer.stop();  // nobody listens on the OFD's port any more
  ChooseTransfer(2);
  // The dialog retries the document and logs each failure until Escape.
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "widget" && it.get("name") == "info" && it.get("text").find("ОШИБКА: ") != std::string::npos)
        return true;
    return false;
  }, 30000)) << Report();
  EXPECT_TRUE(kit.WaitScreen("header=\"ОБМЕН С ОФД\"")) << Report();
  EXPECT_NE(kit.ScreenText().find("НАЧАТА ОТПРАВКА ДОКУМЕНТА 1"), std::string::npos) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    return Box(s).get("title") == "ОБМЕН ПРЕРВАН";
  })) << Report();
  EXPECT_NE(Box(kit.Screen()).get("text").find("ОШИБКА: "), std::string::npos) << Report();
  EXPECT_EQ(Unsent(), 1) << kit.SimCtl("status");
  // The box stays until closed; then the OFD menu, and the program goes on.
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kOfdMenu)) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

// Automatic mode (mode 2) on the seller screen: once the cashier is in, the
// link comes up and the worker sends what waits (the registration report,
// the shift opened on the way) without a dialog; leaving the seller menu
// stops it, and the program goes on.
TEST_F(OfdMenu, AutomaticModeOnTheSellerScreenSendsAtOnceAndStopsOnLeaving) {
  std::string s = Settings(kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml"), "2");
  s.replace(s.find("</auth>"), 7, "<user login=\"27\" pass=\"1357\" mask=\"1\" mode=\"K\" name=\"Иванов\" inn=\"\"/></auth>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  StartWithPeer();
  if (HasFatalFailure()) return;
  ASSERT_EQ(Unsent(), 1) << kit.SimCtl("status");
  // Main menu -> КАССА (the first entry), the cashier's login.
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
  // (distinct digits: no key pressed twice in a row, so no letter step)
  ASSERT_TRUE(kit.TypeOnKeypad("27"));
  ASSERT_TRUE(kit.WaitScreen("name=\"login\" kind=input value=\"27\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
  ASSERT_TRUE(kit.Type("1357"));
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("name=\"operator\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& sc) {
    for (const auto& it : sc)
      if (it.kind == "menu" && it.get("header") == "КАССИР" && Box(sc).kind.empty()) return true;
    return false;
  }, 30000)) << Report();
  // Both documents reach the peer and their tickets the drive, no dialog.
  ASSERT_TRUE(kkt::test::wait_until([&] { return Unsent() == 0; }, 30000, 100)) << kit.SimCtl("status") << Report();
  EXPECT_EQ(kit.ScreenText().find("ОБМЕН С ОФД"), std::string::npos) << Report();
  std::string log = peer.log();
  EXPECT_NE(log.find("fd=1"), std::string::npos) << log;
  EXPECT_NE(log.find("fd=2"), std::string::npos) << log;
  // Out of the seller menu: the worker stopped, back on the main menu.
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& sc) {
    for (const auto& it : sc)
      if (it.kind == "menu" && it.get("header") == "ГЛАВНОЕ МЕНЮ" && Box(sc).kind.empty()) return true;
    return false;
  }, 30000)) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
  EXPECT_EQ(kit.ProgramLog().find("not bound"), std::string::npos) << kit.ProgramLog();
}

}  // namespace
