// Card payments on the receipt screen with the card module simulator on the
// card queue (tools/cardsim): approved and booked, declined (nothing
// booked, the payment dialog again), approved and then given back when the
// drive refuses the close; without a module the refusal box.
#include <sys/msg.h>

#include "receipt_kit.h"

namespace {

using namespace rcpt;

class CardPayment : public ReceiptKit {
 protected:
  void StartCardSim(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--log", kit.root().path("/tmp/cardsim.log")};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = kkt::test::Process::start(kkt::test::bin_path("cardsim"), args, kit.root().path("/tmp/cardsim.out"));
    for (int i = 0; i < 50 && msgget(kit.root().card_key(), 0) < 0; ++i) usleep(100000);
    ASSERT_GE(msgget(kit.root().card_key(), 0), 0);
  }
  // The requests the module took, one line each.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    std::istringstream in(kit.root().read_file("/tmp/cardsim.log"));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("REQ ", 0) == 0) out.push_back(l);
    return out;
  }
  // A sale of one free position of 45.50 up to its payment dialog.
  void SaleToPayment() {
    ASSERT_NO_FATAL_FAILURE(MainEntry(1));
    ASSERT_NO_FATAL_FAILURE(AddFree("", "4550"));
    ASSERT_NO_FATAL_FAILURE(ToPayment("45.50"));
  }
  // Waits for pred, taking the module's slips as the cashier does (OK on
  // "ЗАБЕРИТЕ ДОКУМЕНТ..."): false on time-out; slips_ counts them.
  bool Through(const std::function<bool(const std::vector<ScreenItem>&)>& pred, int ms = 60000) {
    return kkt::test::wait_until([&] {
      auto s = kit.Screen();
      const std::string text = Box(s).get("text");
      const bool slip = text.rfind("ЗАБЕРИТЕ ДОКУМЕНТ КАРТОЧНОГО МОДУЛЯ", 0) == 0;
      if (slip || text.rfind(passBox_, 0) == 0) {
        slips_ += slip;
        passed_ += !slip;
        kit.Enter();
        kit.WaitScreenFor([&](const std::vector<ScreenItem>& n) { return Box(n).get("text") != text; }, 5000);
        return false;
      }
      return pred(s);
    }, ms, 100);
  }
  static std::function<bool(const std::vector<ScreenItem>&)> Has(const std::string& part) {
    return [part](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && ("menu form=0 header=\"" + it.get("header") + "\"").find(part) != std::string::npos)
          return true;
      return false;
    };
  }
  static std::function<bool(const std::vector<ScreenItem>&)> BoxText(const std::string& text) {
    return [text](const std::vector<ScreenItem>& s) { return Box(s).get("text") == text; };
  }
  kkt::test::Process sim_;
  int slips_ = 0;
  std::string passBox_ = "\x01";  // a box also taken with OK (its start)
  int passed_ = 0;
};

const char kKavret[] = "<kavret type=\"2\" currency_id=\"643\"/>\n";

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
