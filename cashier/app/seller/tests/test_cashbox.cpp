// The cash box by its keys: cash in and out move the register's drawer (0x34
// read back), the drawer's sum on its dialog, a zero amount refused unless
// enazeroprice, and the records both reports keep of each movement.
#include "seller_kit.h"

namespace {

using namespace sellertest;

class CashBox : public SellerTest {
 protected:
  // КАССИР -> ДЕНЕЖНЫЙ ЯЩИК -> row (1 in, 2 out, 3 sum).
  void Row(int row, const char* text) {
    ChooseIn("КАССИР", 3, "ДЕНЕЖНЫЙ ЯЩИК");
    ChooseIn("ДЕНЕЖНЫЙ ЯЩИК", row, text);
  }
  void Move(int row, const char* text, const std::string& digits, const char* header) {
    ASSERT_NO_FATAL_FAILURE(Row(row, text));
    ASSERT_TRUE(kit.WaitScreen(std::string("header=\"") + header + "\"")) << Report();
    ASSERT_NO_FATAL_FAILURE(Fill("sum", digits));
    ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ДЕНЕЖНЫЙ ЯЩИК\"", 30000)) << Report();
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Box(s).kind.empty(); })) << Report();
    ASSERT_TRUE(kit.Escape());
    ASSERT_TRUE(kit.WaitScreen(kSellerMenu, 30000)) << Report();
  }
};

TEST_F(CashBox, InAndOutMoveTheDrawer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_EQ(Drawer(), "0.00");
  // A zero amount is refused and the dialog asks again.
  ASSERT_NO_FATAL_FAILURE(Row(1, "ВНЕСЕНИЕ"));
  ASSERT_NO_FATAL_FAILURE(Fill("sum", "0", ""));  // a numeric input takes no leading zero
  ASSERT_TRUE(kit.WaitMessageBox("ВВЕДЕННАЯ СУММА НЕ МОЖЕТ БЫТЬ НУЛЕВОЙ\n\nВВЕДИТЕ СУММУ ЕЩЕ РАЗ")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"ВНЕСЕНИЕ\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ДЕНЕЖНЫЙ ЯЩИК\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  EXPECT_EQ(Drawer(), "0.00");
  ASSERT_NO_FATAL_FAILURE(Move(1, "ВНЕСЕНИЕ", "12345", "ВНЕСЕНИЕ"));
  EXPECT_EQ(Drawer(), "123.45");
  ASSERT_NO_FATAL_FAILURE(Move(2, "ВЫПЛАТА", "2345", "ВЫПЛАТА"));
  EXPECT_EQ(Drawer(), "100.00");
  // The drawer's dialog shows what the register answers.
  ASSERT_NO_FATAL_FAILURE(Row(3, "СУММА В ЯЩИКЕ"));
  ASSERT_TRUE(kit.WaitScreen("name=\"sum\" kind=static text=\"100.00\"", 30000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("menu form=0 header=\"ДЕНЕЖНЫЙ ЯЩИК\"")) << Report();
  // The records: XML cash-box records with their amounts, one text block
  // per movement.
  std::string xml = kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
  size_t in = xml.find("<cashbox in=\"123.45\""), out = xml.find("<cashbox out=\"23.45\"");
  EXPECT_NE(in, std::string::npos) << xml;
  EXPECT_NE(out, std::string::npos) << xml;
  EXPECT_LT(in, out) << xml;
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/report.txt"),
            "\n1|openshift||1\n\n2|cashboxin|123.45|1\n\n3|cashboxout|23.45|1\n");
  EXPECT_FALSE(kit.root().exists("/data/tmp/fiscal_flag"));
}

// With enazeroprice a zero amount goes to the register as it is.
TEST_F(CashBox, ZeroAmountSentWithEnazeroprice) {
  Settings("", "enazeroprice=\"1\"");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_NO_FATAL_FAILURE(Row(1, "ВНЕСЕНИЕ"));
  ASSERT_NO_FATAL_FAILURE(Fill("sum", "0", ""));  // a numeric input takes no leading zero
  // No refusal: the register books the zero cash-in and the reports keep it.
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "menu" && it.get("header") == "ДЕНЕЖНЫЙ ЯЩИК" && Box(s).kind.empty()) return true;
    return false;
  }, 30000)) << Report();
  EXPECT_NE(kit.root().read_file("/home/user0/cortalyfn/data/report.xml").find("<cashbox in=\"0.00\""), std::string::npos)
      << kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
  EXPECT_EQ(Drawer(), "0.00");
}

}  // namespace
