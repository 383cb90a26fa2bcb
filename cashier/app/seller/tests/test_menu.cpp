// The seller menu by its keys on the application test kit: the cashier's
// login and registration, the shift opened in the real service with its
// records, the menu КАССИР, an open receipt found and cancelled, a shift the
// register closed ending the menu.
#include "seller_kit.h"

namespace {

using namespace sellertest;

class SellerMenu : public SellerTest {};

TEST_F(SellerMenu, LoginRegistersTheCashierAndOpensTheShift) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(SimValue("shift_open"), 0) << kit.SimCtl("status");
  ASSERT_NO_FATAL_FAILURE(EnterSeller("kassir"));
  EXPECT_EQ(SimValue("shift_open"), 1) << kit.SimCtl("status");
  // The built-in items, then those of res/seller.xml's extmenu.
  std::string t = kit.ScreenText();
  int n = 0;
  for (const char* item : {"ПРОДАЖА", "ВОЗВРАТ", "ДЕНЕЖНЫЙ ЯЩИК", "КОПИЯ ПОСЛЕД. ЧЕКА", "ВОЗВРАТ ПОСЛЕДНЕГО",
                           "ВОЗВРАТ ПО НОМЕРУ", "X-ОТЧЕТ"})
    EXPECT_NE(t.find("n=" + std::to_string(++n) + " name=\"\" text=\"" + item + "\""), std::string::npos)
        << item << Report();
  // The cashier's letter in the status line.
  EXPECT_NE(t.find("status name=\"auth\" kind=text text=\"K\""), std::string::npos) << Report();
  // The opening's records: the XML report's shift, the text report's block.
  std::string xml = kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
  EXPECT_NE(xml.find("<shift open_dt=\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("shift=\"1\" />"), std::string::npos) << xml;
  EXPECT_EQ(kit.root().read_file("/home/user0/cortalyfn/data/report.txt"), "\n1|openshift||1\n");
  // Leaving the menu logs the cashier out; the shift stays open.
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  ASSERT_TRUE(kit.WaitScreen("status name=\"auth\" kind=text text=\"\"")) << Report();
  EXPECT_EQ(SimValue("shift_open"), 1);
  // Back in: no second opening (the report holds one shift record).
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  xml = kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
  EXPECT_EQ(xml.find("<shift open_dt"), xml.rfind("<shift open_dt")) << xml;
}

// Refusals of the start: a user without the seller's right, and the name
// checks of the registration (the sample cashier's name is one word, its INN
// empty); a cancelled registration opens no shift.
TEST_F(SellerMenu, RightsAndRegistrationChecksRefuse) {
  Settings("", "validatename=\"1\"");
  std::string s = kit.root().read_file("/home/user0/cortalyfn/data/settings.xml");
  s.replace(s.find("</auth>"), 7, "<user login=\"33\" pass=\"3\" mask=\"4\" mode=\"R\"/></auth>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose(1, "КАССА");
  ASSERT_TRUE(kit.WaitScreen("header=\"РЕГИСТРАЦИЯ КАССИРА\"")) << Report();
  ASSERT_NO_FATAL_FAILURE(Login("33", "3"));
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  EXPECT_EQ(kit.ScreenText().find("name=\"operator\""), std::string::npos) << Report();
  // The cashier: the one-word name is refused, the dialog comes back.
  Choose(1, "КАССА");
  ASSERT_NO_FATAL_FAILURE(Login("kassir", "1111"));
  ASSERT_TRUE(kit.WaitScreen("name=\"operator\" kind=input value=\"Кассир\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ПОЛE \"ИМЯ КАССИРА\" ЗАПОЛНЕНО НЕКОРРЕКТНО!")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& sc) { return Box(sc).kind.empty(); })) << Report();
  ASSERT_TRUE(kit.WaitScreen("name=\"operator\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  EXPECT_EQ(SimValue("shift_open"), 0) << kit.SimCtl("status");
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/report.xml"));
}

// A receipt left open in the register is found at the next pass of the menu
// and cancelled on demand; a shift the register closed behind the menu's
// back ends it.
TEST_F(SellerMenu, OpenReceiptCancelledAndAClosedShiftEndsTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  KxCommand open;
  ASSERT_GT(open.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_NO_FATAL_FAILURE(Run(open));
  ASSERT_EQ(open.GetMainError(), 0);
  Choose(1, "КАССА");
  ASSERT_NO_FATAL_FAILURE(Login("kassir", "1111"));
  ASSERT_TRUE(kit.WaitScreen("name=\"operator\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ЕСТЬ ОТКРЫТЫЙ ЧЕК\nАННУЛИРОВАТЬ?", 30000)) << Report();
  ASSERT_TRUE(kit.Enter());  // yes
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "menu" && it.get("header") == "КАССИР" && Box(s).kind.empty()) return true;
    return false;
  }, 30000)) << Report();
  KxCommand probe;
  ASSERT_GT(probe.CmdGetCurCounters(), 0);
  ASSERT_NO_FATAL_FAILURE(Run(probe));
  EXPECT_EQ(probe.GetMainError(), 0) << "a receipt still open";
  // The register closes the shift while the menu is shown.
  KxCommand close;
  ASSERT_GT(close.CmdShiftClose("IVANOV", "", "", "", 1), 0);
  ASSERT_NO_FATAL_FAILURE(Run(close));
  ASSERT_EQ(close.GetMainError(), 0);
  // The next pass (after the cash box menu, left at once) says so and ends.
  ChooseIn("КАССИР", 3, "ДЕНЕЖНЫЙ ЯЩИК");
  ASSERT_TRUE(kit.WaitScreen("header=\"ДЕНЕЖНЫЙ ЯЩИК\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitMessageBox("СМЕНА АВТОМАТИЧЕСКИ ЗАКРЫТА ИЛИ СМЕНУ ОТКРЫТЬ НЕ УДАЛОСЬ")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
}

// ПЕРЕЗАГРУЗКА asks first: no stays on the main menu, yes restarts.
TEST_F(SellerMenu, RebootAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose(12, "ПЕРЕЗАГРУЗКА");
  ASSERT_TRUE(kit.WaitMessageBox("Вы уверены, что терминал нужно перезагрузить?")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Box(s).kind.empty(); })) << Report();
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos);
  Choose(12, "ПЕРЕЗАГРУЗКА");
  ASSERT_TRUE(kit.WaitMessageBox("Вы уверены, что терминал нужно перезагрузить?")) << Report();
  ASSERT_TRUE(kit.Enter());
  EXPECT_TRUE(kit.WaitEvent("reboot", 20000)) << kit.EventLog();
}

}  // namespace
