// What the seller menu does beside its items: the drive's warning boxes at
// the shift's opening, and in OFD mode 2 the link up and the OFD thread
// sending the waiting document to the OFD peer while the menu is shown (the
// link down again when it is left).
#include "ofd_testkit.h"
#include "seller_kit.h"

namespace {

using namespace sellertest;

class SellerLinks : public SellerTest {
 protected:
  // Boxes closed until the main menu shows.
  void ToMainMenu() {
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (!Box(kit.Screen()).kind.empty()) {
        kit.Enter();
        usleep(300000);
        return false;
      }
      return kit.ScreenText().find(kMainMenu) != std::string::npos;
    }, 60000)) << Report();
  }
};

TEST_F(SellerLinks, TheDrivesWarningAtTheShiftsOpening) {
  // A drive with less than three days of life left.
  ASSERT_TRUE(kit.StartDrive(true, {"--warnings", "1"}));
  ASSERT_TRUE(kit.StartService());
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_NO_FATAL_FAILURE(ToMainMenu());
  Choose(1, "КАССА");
  ASSERT_NO_FATAL_FAILURE(Login("24", "1234"));
  ASSERT_TRUE(kit.WaitScreen("name=\"operator\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ОСТАЛОСЬ ТРИ ДНЯ ДО ОКОНЧАНИЯ СРОКА ДЕЙСТВИЯ ФН!", 30000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kSellerMenu, 30000)) << Report();
  EXPECT_EQ(SimValue("shift_open"), 1) << kit.SimCtl("status");
}

TEST_F(SellerLinks, OfdModeTwoSendsWhileTheMenuIsShown) {
  // One Ethernet profile for the OFD, mode 2; the stand-in's Ethernet up.
  Settings("<connections><conn name=\"Офис\" type=\"ETH1\" dhcp=\"1\"/></connections>");
  std::string s = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  s.replace(s.find("<ofd mode=\"0\"/>"), 15, "<ofd name=\"Офис\" mode=\"2\" period=\"1\"/>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  kit.root().write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
  ofdtest::Peer peer{kit.root()};
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_TRUE(peer.start());
  Client();
  KxCommand c;
  ASSERT_GT(c.CmdOFDSetParam("127.0.0.1", static_cast<unsigned short>(peer.port), 1, 5, 5), 0);
  ASSERT_NO_FATAL_FAILURE(Run(c));
  ASSERT_EQ(c.GetMainError(), 0);
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_NO_FATAL_FAILURE(ToMainMenu());
  ASSERT_GE(SimValue("unsent"), 1) << kit.SimCtl("status");
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  // The thread sends what waits (the registration report and the shift's
  // opening) without a dialog.
  EXPECT_TRUE(kkt::test::wait_until([&] { return SimValue("unsent") == 0; }, 30000))
      << kit.SimCtl("status") << "\n--- peer\n" << peer.log() << Report();
  EXPECT_TRUE(kit.WaitScreen(kSellerMenu)) << Report();
  // Leaving the menu stops the thread and takes the link down.
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 30000)) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
}

}  // namespace
