// The administrator's cleaning by its key: refused while a shift is open;
// with the shift closed, "no" deletes nothing and "yes" deletes the reports
// and the goods and departments lists.
#include "seller_kit.h"

namespace {

using namespace sellertest;

class Clean : public SellerTest {
 protected:
  // АДМИНИСТРАТОР (its login) -> ОЧИСТКА ДАННЫХ.
  void Key() {
    Choose(11, "АДМИНИСТРАТОР");
    ASSERT_NO_FATAL_FAILURE(Login("97", "9876"));
    ChooseIn("АДМИНИСТРАТОР", 3, "ОЧИСТКА ДАННЫХ");
  }
  void Back() {
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header") == "АДМИНИСТРАТОР" && Box(s).kind.empty()) return true;
      return false;
    }, 30000)) << Report();
    ASSERT_TRUE(kit.Escape());
    ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
  }
  bool Has(const char* name) { return kit.root().exists(std::string("/home/user0/cortalyfn/data/") + name); }
};

TEST_F(Clean, RefusedInAShiftAskedAfterIt) {
  const char* files[] = {"goodlist.xml", "deplist.xml", "report.xml", "report.txt"};
  kit.root().write_file("/home/user0/cortalyfn/data/goodlist.xml",
                        kit.root().read_file("/home/user0/cortalyfn/res/goodlist.sample.xml"));
  kit.root().write_file("/home/user0/cortalyfn/data/deplist.xml",
                        kit.root().read_file("/home/user0/cortalyfn/res/deplist.sample.xml"));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());  // the shift opened, both reports begun
  ASSERT_TRUE(kit.Escape());
  for (const char* f : files) ASSERT_TRUE(Has(f)) << f;
  ASSERT_NO_FATAL_FAILURE(Key());
  ASSERT_TRUE(kit.WaitMessageBox("ОЧИСТКА ККМ НЕ РАЗРЕШЕНА ПРИ ОТКРЫТОЙ СМЕНЕ!\nЗАКРОЙТЕ СМЕНУ")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_NO_FATAL_FAILURE(Back());
  for (const char* f : files) EXPECT_TRUE(Has(f)) << f;
  // The shift closed: the question; no keeps everything, yes deletes.
  KxCommand close;
  ASSERT_GT(close.CmdShiftClose("IVANOV", "", "", "", 1), 0);
  ASSERT_NO_FATAL_FAILURE(Run(close));
  ASSERT_EQ(close.GetMainError(), 0);
  const char* ask = "ФАЙЛ ОТЧЕТА И СПИСОК ТОВАРОВ/ОТДЕЛОВ БУДУТ УДАЛЕНЫ С ККМ!\n\nОЧИСТИТЬ ККМ?";
  ASSERT_NO_FATAL_FAILURE(Key());
  ASSERT_TRUE(kit.WaitMessageBox(ask)) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_NO_FATAL_FAILURE(Back());
  for (const char* f : files) EXPECT_TRUE(Has(f)) << f;
  ASSERT_NO_FATAL_FAILURE(Key());
  ASSERT_TRUE(kit.WaitMessageBox(ask)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitMessageBox("ККМ УСПЕШНО ОЧИЩЕН!")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_NO_FATAL_FAILURE(Back());
  for (const char* f : files) EXPECT_FALSE(Has(f)) << f;
  EXPECT_TRUE(Has("settings.xml"));
}

}  // namespace
