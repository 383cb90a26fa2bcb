// Card payments on the receipt screen with the card module simulator on the
// card queue (tools/cardsim): approved and booked, declined (nothing
// booked, the payment dialog again), approved and then given back when the
// drive refuses the close; without a module the refusal box.
#include <sys/msg.h>

#include "receipt_kit.h"

namespace {

using namespace rcpt;

using CardPayment = CardKit;


struct CardCase {
  const char* name;
  std::vector<std::string> sim;  // cardsim's options
  bool closeFails;               // the drive refuses the receipt's make
  bool booked;
  size_t requests;               // operations the module took
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class CardCases : public CardPayment, public ::testing::WithParamInterface<CardCase> {};

TEST_P(CardCases, OnTheModule) {
  const CardCase& c = GetParam();
  WriteSettings("", kKavret);
  ASSERT_NO_FATAL_FAILURE(StartCardSim(c.sim));
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  const unsigned before = LastFd();
  ASSERT_NO_FATAL_FAILURE(SaleToPayment());
  if (c.closeFails) kit.SimCtl("fault error cmd=0x16 code=0x16");
  ASSERT_NO_FATAL_FAILURE(PayEntry(2));  // КАРТА
  if (c.booked) {
    ASSERT_TRUE(Through(Has(kReceipts))) << Report();
    EXPECT_EQ(slips_, 1);
    ASSERT_EQ(LastFd(), before + 1);
    auto tags = Tags(DriveDoc(before + 1).tlv);
    EXPECT_EQ(Numbers(tags, 1081), std::vector<long>{4550});
    EXPECT_EQ(Numbers(tags, 1031), std::vector<long>{0});
    EXPECT_EQ(LastReportRecord()["fd"], std::to_string(before + 1));
  } else if (c.closeFails) {
    // The drive's refusal is shown; the money goes back before the cashier
    // is asked to cancel.
    passBox_ = "Ошибка при выполнении команды 14:";
    ASSERT_TRUE(Through(BoxText("Произошел сбой при закрытии чека\nАннулировать чек?"))) << Report();
    EXPECT_EQ(Requests().size(), c.requests) << kit.root().read_file("/tmp/cardsim.log");
    EXPECT_EQ(slips_, 2);  // the payment's and the reversal's
    EXPECT_EQ(passed_, 1);
    ASSERT_TRUE(kit.Enter());  // yes
    ASSERT_TRUE(kit.WaitScreen(kReceipts, 30000)) << Report();
  } else {
    // Declined: the module's box, then the payment dialog again.
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return !Box(s).kind.empty(); }, 60000))
        << Report();
    ASSERT_TRUE(kkt::test::wait_until([&] {
      if (!Box(kit.Screen()).kind.empty()) kit.Enter();
      return WaitWidget("summa", "text", "45.50", 1000);
    }, 30000)) << Report();
    ASSERT_NO_FATAL_FAILURE(PayEntry(5));  // АННУЛИРОВАТЬ ЧЕК
    ASSERT_TRUE(kit.WaitScreen(kReceipts, 30000)) << Report();
  }
  if (!c.booked) {
    EXPECT_EQ(LastFd(), before);
  }
  EXPECT_EQ(Requests().size(), c.requests) << kit.root().read_file("/tmp/cardsim.log");
  // Nothing is left for the next start.
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/tmp.cheque"));
}

INSTANTIATE_TEST_SUITE_P(Card, CardCases,
                         ::testing::Values(CardCase{"approved", {}, false, true, 1},
                                           CardCase{"declined", {"--decline"}, false, false, 1},
                                           CardCase{"given_back", {}, true, false, 2}),
                         [](const ::testing::TestParamInfo<CardCase>& i) { return std::string(i.param.name); });

// Without a card module (type 0) the card entry is refused with its box and
// the payment dialog comes back; cash then pays.
TEST_F(CardPayment, WithoutAModuleTheCardEntryIsRefused) {
  WriteSettings();
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  const unsigned before = LastFd();
  ASSERT_NO_FATAL_FAILURE(SaleToPayment());
  ASSERT_NO_FATAL_FAILURE(PayEntry(2));
  ASSERT_TRUE(kit.WaitMessageBox("ОПЛАТА КАРТОЙ НЕ ПОДДЕРЖИВАЕТСЯ\n\nНЕ УСТАНОВЛЕН МОДУЛЬ ПОДДЕРЖКИ ПЛАТЕЖНЫХ КАРТ"))
      << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(WaitWidget("summa", "text", "45.50")) << Report();
  EXPECT_EQ(LastFd(), before);
  ASSERT_NO_FATAL_FAILURE(PayEntry(1));
  ASSERT_TRUE(WaitWidget("cash", "value", "4550")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kReceipts, 60000)) << Report();
  EXPECT_EQ(LastFd(), before + 1);
}

}  // namespace
