// The receipt wizard as a technician meets it: the drive simulator, the
// fiscal service and "kkt 1" as programs (the application test kit), the
// shift opened by the test through the client; the menus walked with the
// keypad, every page of one item in cash confirmed with its defaults, the
// paper and the drive's document read back.
#include "KxCommand.h"
#include "KxInterface.h"
#include "appkit.h"

namespace {

class ReceiptProgram : public kkt::apptest::AppTest {
 protected:
  std::string Report() { return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog(); }
  // Waits for a page by its header and confirms it.
  void Confirm(const std::string& header) {
    ASSERT_TRUE(kit.WaitScreen(header)) << header << Report();
    ASSERT_TRUE(kit.Enter());
  }
};

TEST_F(ReceiptProgram, OneItemInCashThroughTheMenus) {
  // the seller remembered from an earlier run
  kit.root().write_file("/home/user0/kkt/kktdata/kktsettings.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><settings><FiscalReceipt><Seller>IVANOV</Seller>"
                        "</FiscalReceipt></settings>");
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  KxInterface::msgQueue = -1;
  ASSERT_EQ(KxInterface::Init(), 0);
  {
    KxCommand open;
    ASSERT_GT(open.CmdShiftOpen("IVANOV", "", "", "", ""), 0);
    ASSERT_EQ(KxInterface::IO(open, 30000), 0);
    ASSERT_EQ(open.GetMainError(), 0);
  }
  const long fd = kkt::test::status_value(kit.SimCtl("status"), "fd");
  const size_t jobs = kit.Jobs().size();
  ASSERT_TRUE(kit.StartProgram("kkt", {"1"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"SN: ", 60000)) << Report();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("text=\"4. Чеки\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("text=\"1. Кассовый чек\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  for (const char* page : {"ЧЕК (1): ВИД ЧЕКА", "ЧЕК (2): КАССИР", "ЧЕК (3): РЕКВИЗИТЫ", "ТОВАР (1)",
                           "ТОВАР (2): СПОСОБ РАСЧЕТА", "ТОВАР (3): ПРЕДМЕТ РАСЧЕТА", "ТОВАР (4): АГЕНТ",
                           "ТОВАР (7): РЕКВИЗИТЫ", "СКИДКА/НАДБАВКА"})
    ASSERT_NO_FATAL_FAILURE(Confirm(page));
  ASSERT_TRUE(kit.WaitMessageBox("ДОБАВИТЬ ЕЩЕ ТОВАР?")) << Report();
  ASSERT_TRUE(kit.Escape());  // no: the payment
  ASSERT_TRUE(kit.WaitScreen("name=\"sum\"")) << Report();
  ASSERT_TRUE(kit.WaitScreen("value=\"100\"")) << Report();
  ASSERT_NO_FATAL_FAILURE(Confirm("ОПЛАТА"));
  ASSERT_NO_FATAL_FAILURE(Confirm("ПОКУПАТЕЛЬ"));
  ASSERT_TRUE(kit.WaitMessageBox("ЧЕК УСПЕШНО ЗАВЕРШЕН!", 60000)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("text=\"1. Кассовый чек\" selected=1")) << Report();
  EXPECT_EQ(kkt::test::status_value(kit.SimCtl("status"), "fd"), fd + 1);
  EXPECT_EQ(kkt::test::status_value(kit.SimCtl("status"), "open"), 0);
  EXPECT_TRUE(kkt::test::wait_until([&] { return kit.Jobs().size() > jobs; }, 15000));
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("header=\"SN: ")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitMessageBox("ВЫ УВЕРЕНЫ")) << Report();
  ASSERT_TRUE(kit.Enter());
  kit.WaitProgramExit(20000);
  // the settings written at the wizard's end keep what the pages held
  EXPECT_NE(kit.root().read_file("/home/user0/kkt/kktdata/kktsettings.xml").find("<GoodName>Товар</GoodName>"),
            std::string::npos);
}

}  // namespace
