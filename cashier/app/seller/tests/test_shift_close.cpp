// The X and Z reports by the main menu's keys: the X report printed, the Z
// report closing the shift in the register with its records (the XML close
// record, the text block), guests purged; cortalyfn killed (SIGKILL) while
// the Z prints: the close recorded once at the next start, and only when the
// register closed the shift.
#include <sys/stat.h>

#include "seller_kit.h"

namespace {

using namespace sellertest;

class ShiftClose : public SellerTest {
 protected:
  void SetUp() override {
    Settings();
    // A guest of an earlier shift: removed by the close.
    std::string s = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
    s.replace(s.find("</auth>"), 7, "<user login=\"44\" pass=\"4\" mask=\"1\" mode=\"G\" guest=\"1\" shift=\"99\"/></auth>");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  }
  // Main menu -> ОТЧЕТЫ (the cashier's login) -> row.
  void Reports(int row, const char* text) {
    Choose(5, "ОТЧЕТЫ");
    ASSERT_NO_FATAL_FAILURE(Login("24", "1234"));
    ChooseIn("ОТЧЕТЫ", row, text);
  }
  // The shift opened by the seller menu, then back on the main menu.
  void OpenShift() {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(EnterSeller());
    ASSERT_TRUE(kit.Escape());
    ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  }
  int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  std::string Xml() { return kit.root().read_file("/home/user0/cortalyfn/data/report.xml"); }
  bool Idle() {
    return kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header") == "ОТЧЕТЫ" && Box(s).kind.empty()) return true;
      return false;
    }, 60000);
  }
};

TEST_F(ShiftClose, XReportPrintsAndZClosesTheShiftWithItsRecords) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  size_t jobs = PrintedJobs();
  ASSERT_NO_FATAL_FAILURE(Reports(1, "X-ОТЧЕТ"));
  ASSERT_TRUE(Idle()) << Report();
  EXPECT_TRUE(kkt::test::wait_until([&] { return PrintedJobs() == jobs + 1; }, 30000)) << Report();
  EXPECT_EQ(SimValue("shift_open"), 1);
  // Z: the register closes the shift; the records follow.
  ChooseIn("ОТЧЕТЫ", 2, "Z-ОТЧЕТ");
  ASSERT_TRUE(kkt::test::wait_until([&] { return SimValue("shift_open") == 0; }, 30000)) << kit.SimCtl("status");
  // The OFD transfer after the close finds no link profile here: its box.
  ASSERT_TRUE(kit.WaitMessageBox("НЕ НАЙДЕН РАЗДЕЛ 'connections'", 60000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(Idle()) << Report();
  std::string xml = Xml();
  EXPECT_EQ(Count(xml, "<shift close_dt=\""), 1) << xml;
  EXPECT_NE(xml.find("shift=\"1\" /></report>"), std::string::npos) << xml;
  std::string txt = kit.root().read_file("/home/user0/cortalyfn/data/report.txt");
  EXPECT_NE(txt.find("|closeshift||1\n"), std::string::npos) << txt;
  EXPECT_FALSE(kit.root().exists("/data/tmp/fiscal_flag"));
  // The guest of another shift is gone, the cashiers stay.
  std::string s = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  EXPECT_EQ(s.find("login=\"44\""), std::string::npos);
  EXPECT_NE(s.find("login=\"24\""), std::string::npos);
}

// Killed while the Z prints.  The drive's answer to the close comes late,
// the close executed or refused: at the next start the close is
// recorded once when the register closed the shift, and not at all when it
// did not; the flag and its copy are gone either way.
class ZKilled : public ShiftClose {
 protected:
  void KillWhileZPrints(const std::vector<std::string>& faults, int closed) {
    ASSERT_NO_FATAL_FAILURE(OpenShift());
    for (const std::string& f : faults) ASSERT_EQ(kit.SimCtl(f).rfind("ok", 0), 0u) << f;
    ASSERT_NO_FATAL_FAILURE(Reports(2, "Z-ОТЧЕТ"));
    // The flag with the record is written before the command goes.
    ASSERT_TRUE(kkt::test::wait_until([&] {
      struct stat st{};
      return stat(kit.root().path("/data/tmp/fiscal_flag").c_str(), &st) == 0 && st.st_size == 8 + 202748;
    }, 20000)) << Report();
    ASSERT_TRUE(kit.WaitScreen("ОТЧЕТА ЗАКРЫТИЯ СМЕНЫ", 10000)) << Report();
    usleep(500000);
    kit.program().kill_hard();
    kit.WaitProgramExit(10000);
    ASSERT_TRUE(kkt::test::wait_until([&] { return SimValue("shift_open") == (closed ? 0 : 1); }, 20000))
        << kit.SimCtl("status");
    EXPECT_EQ(Count(Xml(), "<shift close_dt="), 0) << Xml();
    // The next start: the unprinted document's question (no), the main menu.
    ASSERT_TRUE(kit.StartProgram("cortalyfn"));
    ASSERT_TRUE(kit.WaitMessageBox("ОБНАРУЖЕН НЕРАСПЕЧАТАННЫЙ ЧЕК!\n\nНАПЕЧАТАТЬ?", 60000)) << Report();
    ASSERT_TRUE(kit.Escape());
    // (The register's own complaints about the cut command are closed.)
    std::string seen;
    ASSERT_TRUE(kkt::test::wait_until([&] {
      std::vector<ScreenItem> sc = kit.Screen();
      ScreenItem b = Box(sc);
      if (!b.kind.empty()) {
        if (seen.find(b.get("text")) == std::string::npos) seen += b.get("text") + "\n";
        kit.Enter();
        usleep(300000);
        return false;
      }
      return kit.ScreenText().find(kMainMenu) != std::string::npos;
    }, 60000)) << Report();
    ASSERT_TRUE(kkt::test::wait_until([&] { return !kit.root().exists("/home/user0/cortalyfn/data/closeshift"); }, 10000));
    EXPECT_FALSE(kit.root().exists("/data/tmp/fiscal_flag"));
    EXPECT_EQ(Count(Xml(), "<shift close_dt="), closed) << Xml();
    std::string txt = kit.root().read_file("/home/user0/cortalyfn/data/report.txt");
    EXPECT_EQ(Count(txt, "|closeshift|"), closed) << txt;
    // A second start records nothing more.
    kit.StopProgram();
    ASSERT_TRUE(kit.StartProgram("cortalyfn"));
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
    EXPECT_EQ(Count(Xml(), "<shift close_dt="), closed) << Xml();
  }
};

TEST_F(ZKilled, TheRegisterClosedTheShift) { KillWhileZPrints({"fault delay cmd=0x14 ms=4000"}, 1); }
TEST_F(ZKilled, TheRegisterDidNotCloseIt) {
  KillWhileZPrints({"fault delay cmd=0x14 ms=4000", "fault error cmd=0x14 code=2"}, 0);
}

}  // namespace
