// A card payment taken and recorded, and cortalyfn killed (SIGKILL) at each
// step from then to the close's answer, the drive having booked the
// receipt or not.  At the next start a booked receipt's payment is never
// given back, an unbooked one exactly once, nothing is left in tmp.cheque,
// and the next receipt closes.
#include "receipt_kit.h"

namespace {

using namespace rcpt;

struct Stop {
  const char* step;   // where the program stops (KKT_TEST_KILL_AT), "" killed by the test
  bool booked;        // the drive holds the receipt
};

void PrintTo(const Stop& s, std::ostream* os) { *os << (s.step[0] ? s.step : "in_the_close"); }

class Killed : public CardKit, public ::testing::WithParamInterface<Stop> {};

TEST_P(Killed, AtAStepOfThePayment) {
  const Stop& stop = GetParam();
  WriteSettings("", kKavret);
  ASSERT_NO_FATAL_FAILURE(StartCardSim({}));
  std::string kill = std::string("KKT_TEST_KILL_AT=") + stop.step;
  ASSERT_NO_FATAL_FAILURE(StartRegister(stop.step[0] ? std::vector<std::string>{kill} : std::vector<std::string>{}));
  const unsigned before = LastFd();
  ASSERT_NO_FATAL_FAILURE(SaleToPayment());
  // Killed by the test while the drive makes the receipt: it books it, its
  // answer comes too late.
  if (!stop.step[0]) kit.SimCtl("fault delay cmd=0x16 ms=4000");
  ASSERT_NO_FATAL_FAILURE(PayEntry(2));  // КАРТА
  if (!stop.step[0]) {
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (Box(kit.Screen()).get("text").rfind("ЗАБЕРИТЕ", 0) == 0) kit.Enter();
      return kit.SimCtl("history").find(" 16") != std::string::npos;
    }, 60000)) << Report();
    kit.program().kill_hard();
  } else {
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (Box(kit.Screen()).get("text").rfind("ЗАБЕРИТЕ", 0) == 0) kit.Enter();
      return !kit.ProgramRunning();
    }, 60000)) << Report();
    EXPECT_NE(kit.ProgramLog().find(std::string("stopped at ") + stop.step), std::string::npos) << kit.ProgramLog();
  }
  ASSERT_EQ(Requests().size(), 1u);
  // The drive has finished what it was given.
  ASSERT_TRUE(kkt::test::wait_until([&] { return LastFd() == before + (stop.booked ? 1 : 0); }, 10000))
      << kit.SimCtl("status");

  // The next start settles the payment before the main menu.
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kkt::test::wait_until([&] {
    std::string text = Box(kit.Screen()).get("text");
    if (text.rfind("ЗАБЕРИТЕ", 0) == 0) kit.Enter();
    if (text.find("НЕРАСПЕЧАТАННЫЙ") != std::string::npos) kit.Escape();
    return kit.WaitScreen(kMainMenu, 200);
  }, 90000)) << Report();
  EXPECT_EQ(Requests().size(), stop.booked ? 1u : 2u) << kit.root().read_file("/tmp/cardsim.log");
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/tmp.cheque"));
  EXPECT_EQ(LastFd(), before + (stop.booked ? 1 : 0));

  // The next receipt: cash, closed and booked.
  ASSERT_NO_FATAL_FAILURE(Login());
  ASSERT_NO_FATAL_FAILURE(SaleToPayment());
  ASSERT_NO_FATAL_FAILURE(PayEntry(1));
  ASSERT_TRUE(WaitWidget("cash", "value", "4550")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kReceipts, 60000)) << Report();
  EXPECT_EQ(LastFd(), before + (stop.booked ? 2 : 1));
  // Once settled, never again: a third start gives nothing back.
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  EXPECT_EQ(Requests().size(), stop.booked ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Payment, Killed,
                         ::testing::Values(Stop{"paid", false}, Stop{"open", false}, Stop{"positions", false},
                                           Stop{"total", false}, Stop{"tender", false}, Stop{"saved", false},
                                           Stop{"close", false}, Stop{"", true}, Stop{"closed", true}),
                         [](const ::testing::TestParamInfo<Stop>& i) {
                           return std::string(i.param.step[0] ? i.param.step : "in_the_close");
                         });

}  // namespace
