// The goods lists by keys, as the sale's position entry shows them: levels
// (Backspace up, held back to the root), key 20's code search, a scanned
// barcode through the scanner peer (tools/scannersim on the root's
// /dev/hidraw0), a payment-document QR, and a goodlist.xml replaced while
// the seller menu is open.
#include <sys/stat.h>
#include <utime.h>

#include "seller_kit.h"

namespace {

using namespace sellertest;

class Goods : public SellerTest {
 protected:
  void SetUp() override {
    Settings();
    kit.root().write_file("/home/user0/cortalyfn/data/goodlist.xml",
                          kit.root().read_file("/home/user0/cortalyfn/res/goodlist.sample.xml"));
  }
  // The scanner peer with its device name, before the program starts.
  void Scanner() {
    peer_ = kkt::test::Process::start(kkt::test::bin_path("scannersim"), {kit.root().dir()},
                                      kit.root().path("/tmp/scannersim.log"));
    ASSERT_TRUE(kkt::test::wait_until([&] { return kit.root().exists("/dev/hidraw0.name"); }, 5000));
  }
  // One code typed by the peer (it waits for the reader).
  void Scan(const std::string& code) {
    scan_ = kkt::test::Process::start(kkt::test::bin_path("scannersim"), {"--gap", "2", kit.root().dir(), code},
                                      kit.root().path("/tmp/scan.log"));
  }
  bool Level(const std::string& title) {
    return kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header") == title && Box(s).kind.empty()) return true;
      return false;
    }, 30000);
  }
  // The receipt screen's first action: a position added.
  void Add() {
    ASSERT_TRUE(kit.WaitScreen("widget form=0 name=\"menu\" kind=menubox")) << Report();
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(kit.Key("#5"));
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  }
  kkt::test::Process peer_, scan_;
};

TEST_F(Goods, LevelsSearchAndTheReplacedList) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ChooseIn("КАССИР", 1, "ПРОДАЖА");
  ASSERT_TRUE(Level("ТОВАРЫ")) << Report();
  ChooseIn("ТОВАРЫ", 1, "НАПИТКИ");
  ASSERT_TRUE(Level("НАПИТКИ")) << Report();
  EXPECT_NE(kit.ScreenText().find("text=\"Сок яблочный 1 л\""), std::string::npos) << Report();
  ASSERT_TRUE(kit.Key("#8"));  // Backspace: one level up
  ASSERT_TRUE(Level("ТОВАРЫ")) << Report();
  ChooseIn("ТОВАРЫ", 2, "ХЛЕБ");
  ASSERT_TRUE(Level("ХЛЕБ")) << Report();
  ASSERT_TRUE(kit.Key("#14"));  // Backspace held: the root
  ASSERT_TRUE(Level("ТОВАРЫ")) << Report();
  // Key 20: the code search, narrowed by the typed code.
  ASSERT_TRUE(kit.Key("#20"));
  ASSERT_TRUE(kit.WaitScreen("header=\"ПОИСК ПО КОДУ\"")) << Report();
  ASSERT_TRUE(kit.WaitScreen("text=\"4001 Кофе в зёрнах 250 г\"")) << Report();
  ASSERT_TRUE(kit.Type("20"));
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    int n = 0;
    bool other = false;
    for (const auto& it : s) {
      if (it.kind != "item") continue;
      if (it.get("text").rfind("200", 0) == 0) n++;
      else other = true;
    }
    return n == 2 && !other;
  })) << Report();
  ASSERT_TRUE(kit.Key("#6"));
  ASSERT_TRUE(kit.WaitScreen("text=\"2001 Батон нарезной\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("name=\"name\" kind=multiline text=\"Батон нарезной\"")) << Report();
  EXPECT_NE(kit.ScreenText().find("name=\"price\" kind=input value=\"5250\""), std::string::npos) << Report();
  ASSERT_TRUE(kit.Escape());
  // The list replaced on disk while the menu is open: the next goods menu
  // says so and shows the new one.
  kit.root().write_file("/home/user0/cortalyfn/data/goodlist.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><goodlist name=\"НОВЫЕ\">"
                        "<item name=\"Чай\" price=\"80.00\" code=\"5001\" tax=\"1\"/></goodlist>");
  struct stat st{};
  ASSERT_EQ(stat(kit.root().path("/home/user0/cortalyfn/data/goodlist.xml").c_str(), &st), 0);
  struct utimbuf later{st.st_atime + 5, st.st_mtime + 5};
  ASSERT_EQ(utime(kit.root().path("/home/user0/cortalyfn/data/goodlist.xml").c_str(), &later), 0);
  ASSERT_NO_FATAL_FAILURE(Add());
  ASSERT_TRUE(kit.WaitMessageBox("СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(Level("НОВЫЕ")) << Report();
  EXPECT_NE(kit.ScreenText().find("text=\"Чай\""), std::string::npos) << Report();
}

// A scanned code ends the level menu: a barcode finds its goods, a payment
// document's QR text (no qrbill.xml here) becomes a one-item entry.
TEST_F(Goods, ScannedBarcodeAndPaymentQr) {
  ASSERT_NO_FATAL_FAILURE(Scanner());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ChooseIn("КАССИР", 1, "ПРОДАЖА");
  ASSERT_TRUE(Level("ТОВАРЫ")) << Report();
  ASSERT_NO_FATAL_FAILURE(Scan("4600000000008"));
  ASSERT_TRUE(kit.WaitScreen("name=\"name\" kind=multiline text=\"Вода питьевая 0,5 л\"")) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_NO_FATAL_FAILURE(Add());
  ASSERT_TRUE(Level("ТОВАРЫ")) << Report();
  ASSERT_NO_FATAL_FAILURE(Scan("ST00012|PersAcc=123|Sum=12345|Purpose=Y"));
  ASSERT_TRUE(kit.WaitScreen("name=\"name\" kind=multiline text=\"Платёж по лицевому счёту 123\"")) << Report();
  // The fixed price of the payment: shown, not typed.
  EXPECT_NE(kit.ScreenText().find("name=\"s_price\" kind=static text=\"123.45\""), std::string::npos) << Report();
}

}  // namespace
