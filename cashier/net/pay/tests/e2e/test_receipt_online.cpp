// A receipt paid online through the cashier, end to end: the drive
// simulator, the real service, cortalyfn on the app kit by keys, and the
// SberQR peer over TLS.  The QR code on the screen is read back by zbar and
// must be the order's form URL; PAID ends the dialog, the receipt closes in
// the drive with the amount as an electronic payment, the pending file and
// tmp.cheque are gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zbar.h>

#include <functional>
#include <map>
#include <sstream>

#include "KxCommand.h"
#include "KxInterface.h"
#include "appkit.h"
#include "fnsim_client.h"
#include "pay_peer.h"

namespace {

using kkt::apptest::ScreenItem;

const char kMainMenu[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\"";
const char kReceipts[] = "menu form=0 header=\"ЧЕКИ\"";
const char kPending[] = "/home/user0/cortalyfn/data/sberqr_order_id";
const char kId[] = "terminal-7";
const char kSec[] = "s3cr3t";

std::string decode(const std::vector<uint8_t>& rgb, int w, int h) {
  std::vector<uint8_t> grey((size_t)w * h);
  for (size_t i = 0; i < grey.size(); ++i)
    grey[i] = (uint8_t)((rgb[3 * i] * 30 + rgb[3 * i + 1] * 59 + rgb[3 * i + 2] * 11) / 100);
  zbar::zbar_image_scanner_t* sc = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(sc, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(sc, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_t* img = zbar::zbar_image_create();
  zbar::zbar_image_set_format(img, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(img, (unsigned)w, (unsigned)h);
  zbar::zbar_image_set_data(img, grey.data(), grey.size(), nullptr);
  std::string out;
  if (zbar::zbar_scan_image(sc, img) > 0) out = zbar::zbar_symbol_get_data(zbar::zbar_image_first_symbol(img));
  zbar::zbar_image_destroy(img);
  zbar::zbar_image_scanner_destroy(sc);
  return out;
}

// The little-endian number tags of a document's TLVs (top level and items).
std::vector<long> Numbers(const std::string& tlv, unsigned want) {
  return fnsim_test::doc_numbers(fnsim_test::doc_tags(tlv), want);
}

class OnlineReceipt : public kkt::apptest::AppTest {
 protected:
  void WriteSettings() {
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    size_t a = s.find("<shift>"), b = s.find("</shift>") + 8;
    s.replace(a, b - a,
              "<connections><conn name=\"Eth\" type=\"ETH1\" dhcp=\"1\"/></connections>\n"
              "  <sberqr url=\"" + peer.Url() + "\" id=\"" + kId + "\" sec=\"" + kSec + "\" period=\"1\"/>\n"
              "  <shift>\n"
              "    <settings maxdiscount=\"50\" goodcalcmethod=\"4\" goodcalcobject=\"1\"/>\n"
              "    <totaldialog>\n"
              "      <item fiscalindex=\"0\" typeofpayment=\"1\" name=\"НАЛИЧНЫЕ\"/>\n"
              "      <item fiscalindex=\"1\" typeofpayment=\"4\" name=\"ПлатиQR\"/>\n"
              "      <item fiscalindex=\"255\" typeofpayment=\"0\" name=\"АННУЛИРОВАТЬ ЧЕК\"/>\n"
              "    </totaldialog>\n"
              "    <taxdialog><tax index=\"2\" name=\"НДС 20%\" id=\"A\"/></taxdialog>\n"
              "    <ofd name=\"Eth\" mode=\"0\"/>\n"
              "  </shift>\n"
              "  <menu name=\"ГЛАВНОЕ МЕНЮ\" type=\"0\" showmode=\"0\">\n"
              "    <menu name=\"ЧЕКИ\" login=\"1\">\n"
              "      <menu name=\"ПРОДАЖА\" func=\"Seller_Payment\"/>\n"
              "    </menu>\n"
              "  </menu>\n");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
    kit.root().write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
  }
  void StartRegister() {
    ASSERT_TRUE(kit.StartDrive());
    ASSERT_TRUE(kit.StartService());
    pid_t pid = fork();  // the shift opened by a client of its own
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      KxCommand c;
      if (KxInterface::Init() != 0 || c.CmdShiftOpen("\xC8\xC2\xC0\xCD\xCE\xC2", "", "", "", "") <= 0 ||
          KxInterface::IO(c, 30000) != 0 || c.GetMainError() != 0)
        _exit(1);
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the shift was not opened";
    ASSERT_TRUE(kit.StartProgram("cortalyfn"));
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
    ASSERT_TRUE(kit.TypeOnKeypad("kassir"));
    ASSERT_TRUE(kit.WaitScreen("name=\"login\" kind=input value=\"kassir\"")) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
    ASSERT_TRUE(kit.Type("1111"));
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen(kReceipts)) << Report();
  }
  static ScreenItem Box(const std::vector<ScreenItem>& s) { return kkt::apptest::MessageBoxItem(s); }
  static const ScreenItem* Widget(const std::vector<ScreenItem>& s, const std::string& name) {
    return kkt::apptest::WidgetItem(s, name);
  }
  bool WaitWidget(const std::string& name, const std::string& field, const std::string& value, int ms = 20000) {
    return kit.WaitWidget(name, field, value, ms);
  }
  unsigned LastFd() { return (unsigned)kkt::test::status_value(kit.SimCtl("status"), "fd"); }
  std::string Report() {
    return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog() + "--- peer\n" + peer.Log();
  }
  // ЧЕКИ -> ПРОДАЖА, one free position of 123.45, paid by the entry ПлатиQR:
  // until the QR dialog is up.
  void SaleToTheQrDialog() {
  // ЧЕКИ -> ПРОДАЖА: one free position of 123.45
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=1 ")) << Report();
  usleep(200000);
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    return Box(s).kind.empty() && Widget(s, "price") != nullptr && Widget(s, "dep") != nullptr;
  })) << Report();
  ASSERT_TRUE(kit.Key("#3"));
  ASSERT_TRUE(WaitWidget("price", "focus", "1")) << Report();
  ASSERT_TRUE(kit.Type("12345"));
  ASSERT_TRUE(WaitWidget("price", "value", "12345")) << Report();
  ASSERT_TRUE(kit.Enter());
  // the receipt screen's payment action, past the buyer's contacts
  ASSERT_TRUE(WaitWidget("total", "text", "123.45")) << Report();
  ASSERT_TRUE(kit.WaitScreen("widget form=0 name=\"menu\"")) << Report();
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(kit.Key("#5"));
  for (int i = 1; i < 3; ++i) ASSERT_TRUE(kit.Key("#6"));
  usleep(200000);
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Widget(s, "phone") != nullptr; }))
      << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(WaitWidget("summa", "text", "123.45")) << Report();
  // the second entry: ПлатиQR
  for (int i = 1; i < 8; ++i) ASSERT_TRUE(kit.Key("#5"));
  ASSERT_TRUE(kit.Key("#6"));
  usleep(200000);
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"ОПЛАТА ПлатиQR\"", 30000)) << Report();
  }
  paytest::Peer peer{"sberqrsim"};
};

TEST_F(OnlineReceipt, PaidThroughTheQrDialogAndClosed) {
  ASSERT_TRUE(peer.Start({"--id", kId, "--sec", kSec, "--status", "CREATED,CREATED,CREATED,CREATED,PAID"}));
  WriteSettings();
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  unsigned fdBefore = LastFd();
  ASSERT_NO_FATAL_FAILURE(SaleToTheQrDialog());
  std::string order, url;
  for (const auto& l : peer.Requests())
    if (l.path.find("/creation") != std::string::npos) {
      json_object* a = json_tokener_parse(l.answer.c_str());
      json_object *st = nullptr, *v = nullptr;
      if (a && json_object_object_get_ex(a, "status", &st)) {
        if (json_object_object_get_ex(st, "order_id", &v)) order = json_object_get_string(v);
        if (json_object_object_get_ex(st, "order_form_url", &v)) url = json_object_get_string(v);
      }
      if (a) json_object_put(a);
    }
  ASSERT_FALSE(url.empty()) << Report();
  std::string got;
  kkt::test::wait_until([&] {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!kit.ScreenPicture(&rgb, &w, &h)) return false;
    got = decode(rgb, w, h);
    return !got.empty();
  }, 10000);
  EXPECT_EQ(got, url);

  // PAID: the receipt closes in the drive
  ASSERT_TRUE(kkt::test::wait_until([&] { return LastFd() == fdBefore + 1; }, 60000)) << Report();
  std::string tlv = fnsim_test::drive_doc(kit.root().path("/dev/ttyS3.state"), fdBefore + 1).tlv;
  EXPECT_EQ(Numbers(tlv, 1081), std::vector<long>{12345}) << tlv;  // the electronic payment
  EXPECT_EQ(Numbers(tlv, 1031), std::vector<long>{0}) << tlv;      // no cash
  EXPECT_TRUE(kkt::test::wait_until([&] { return !kit.root().exists(kPending); }, 10000));
  // the receipt's end: back in the receipts' menu, nothing left for the next start
  EXPECT_TRUE(kit.WaitScreen(kReceipts, 30000)) << Report();
  EXPECT_FALSE(kit.root().exists("/home/user0/cortalyfn/data/tmp.cheque"));
  EXPECT_EQ(peer.OrderState(order), "PAID");
  EXPECT_EQ(peer.Notes(), "") << Report();
  auto rq = peer.Requests();
  ASSERT_GE(rq.size(), 2u);
  EXPECT_EQ(rq[1].member("order_sum"), "12345");
  EXPECT_EQ(rq[1].member("rq_uid").size(), 32u);
  EXPECT_EQ(peer.Paths(), "token creation token status status status status status");
  // what one payment costs on the wire
  RecordProperty("tls_connections", peer.Connections());
  RecordProperty("requests", (int)rq.size());
  printf("online payment: %d TLS connection(s), %zu requests\n", peer.Connections(), rq.size());
}

// Power loss with the code on the screen: cortalyfn killed; the order stays
// in the pending file, and the next start settles it in the service (a
// created order revoked) before the main menu; no receipt was booked.
TEST_F(OnlineReceipt, KilledWithTheCodeUpIsSettledAtTheNextStart) {
  ASSERT_TRUE(peer.Start({"--id", kId, "--sec", kSec}));
  WriteSettings();
  ASSERT_NO_FATAL_FAILURE(StartRegister());
  unsigned fdBefore = LastFd();
  ASSERT_NO_FATAL_FAILURE(SaleToTheQrDialog());
  std::string pending = kit.root().read_file(kPending);
  ASSERT_EQ(pending.size(), 37u);
  std::string order = pending.c_str();
  ASSERT_EQ(::kill(kit.program().pid(), SIGKILL), 0);
  kit.WaitProgramExit(10000);
  EXPECT_EQ(peer.OrderState(order), "CREATED");
  ASSERT_TRUE(kit.StartProgram("cortalyfn"));
  ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
  EXPECT_EQ(peer.OrderState(order), "REVOKED") << Report();
  EXPECT_FALSE(kit.root().exists(kPending));
  EXPECT_EQ(LastFd(), fdBefore);
  EXPECT_EQ(peer.Notes(), "") << Report();
  std::string paths = peer.Paths();
  EXPECT_EQ(paths.substr(paths.size() - std::string("token status token revocation").size()),
            "token status token revocation") << paths;
}

}  // namespace
