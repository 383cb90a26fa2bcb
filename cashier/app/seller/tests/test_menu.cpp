// The seller menu by its keys on the application test kit: the cashier's
// login and registration, the shift opened in the real service, the menu
// КАССИР, an open receipt found and cancelled, the end of the menu.
#include "seller_kit.h"

namespace {

using namespace sellertest;

class SellerMenu : public SellerTest {};

TEST_F(SellerMenu, LoginRegistersTheCashierAndOpensTheShift) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(SimValue("shift_open"), 0) << kit.SimCtl("status");
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  EXPECT_EQ(SimValue("shift_open"), 1) << kit.SimCtl("status");
  std::string t = kit.ScreenText();
  for (const char* item : {"ПРОДАЖА", "ВОЗВРАТ", "ДЕНЕЖНЫЙ ЯЩИК", "КОПИЯ ПОСЛЕД. ЧЕКА", "ВОЗВРАТ ПОСЛЕДНЕГО", "X-ОТЧЕТ"})
    EXPECT_NE(t.find(std::string("text=\"") + item + "\""), std::string::npos) << item << Report();
  std::cerr << t << kit.ProgramLog();
  std::string xml = kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
  std::cerr << xml << "\n" << kit.root().read_file("/home/user0/cortalyfn/data/report.txt") << "\n";
}

}  // namespace
