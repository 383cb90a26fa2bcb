// The QR-payment client on the real toolkit (headless, on the app kit's
// screen channel) against the SberQR peer over TLS: the program pay_sberqr
// runs one payment, refund or start-up check with the device root's
// settings and the stand-in terminal's Ethernet link; keys go in, the boxes
// and the QR code come back from the screen, the requests from the peer's log.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zbar.h>

#include <signal.h>

#include <map>

#include "appkit.h"
#include "libpos.h"
#include "pay_peer.h"

namespace {

using kkt::apptest::ScreenItem;

const char kPending[] = "/home/user0/cortalyfn/data/sberqr_order_id";
const char kId[] = "terminal-7";
const char kSec[] = "s3cr3t:with/colon";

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

class SberQr : public kkt::apptest::AppTest {
 protected:
  void SetUp() override {
    // The stand-in terminal as scripts/run starts it: Ethernet up on 127.0.0.2.
    kit.root().write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n");
  }
  // The sample settings with an Ethernet profile for the OFD and the
  // service's element (url of the peer unless attrs give one).
  void WriteSettings(const std::string& attrs, bool withUrl = true) {
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    s.replace(s.find("<shift>"), 7,
              "<connections><conn name=\"Eth\" type=\"ETH1\" dhcp=\"1\"/></connections>\n  <sberqr " +
                  (withUrl ? "url=\"" + peer.Url("/ru/prod") + "\" " : std::string()) + "id=\"" + kId + "\" sec=\"" +
                  kSec + "\" " + attrs + "/>\n  <shift>");
    s.replace(s.find("<ofd mode=\"0\"/>"), 15, "<ofd name=\"Eth\" mode=\"0\"/>");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  }
  bool StartPeer(std::vector<std::string> args) {
    args.insert(args.end(), {"--id", kId, "--sec", kSec});
    return peer.Start(args);
  }
  bool Run(const std::vector<std::string>& args) {
    return kit.StartProgramAt(kkt::test::bin_path("pay_sberqr"), args, "pay_sberqr");
  }
  // The program's "result" line ("" while it runs).
  std::string Result(int timeout_ms = 30000) {
    kit.WaitProgramExit(timeout_ms);
    std::string log = kit.ProgramLog();
    size_t at = log.rfind("result ");
    return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
  }
  // Waits for a box whose text holds part and answers it (Enter yes/OK,
  // Escape no); then waits until that box is gone or the program ended.
  bool Answer(const std::string& part, bool yes = true) {
    if (!kit.WaitMessageBox(part, 30000)) return false;
    if (!(yes ? kit.Enter() : kit.Escape())) return false;
    return kkt::test::wait_until([&] {
      ScreenItem box;
      return !kit.ProgramRunning() || !kit.MessageBox(&box) || box.get("text").find(part) == std::string::npos;
    }, 10000);
  }
  bool QrShown() {
    return kit.WaitScreenFor([](const std::vector<ScreenItem>& items) {
      bool qr = false;
      for (const auto& it : items) {
        if (it.kind == "msgbox") return false;
        if (it.kind == "form" && it.get("header") == "ОПЛАТА ПлатиQR") qr = true;
      }
      return qr;
    }, 30000);
  }
  std::string Decoded() {
    std::string got;
    kkt::test::wait_until([&] {
      std::vector<uint8_t> rgb;
      int w = 0, h = 0;
      if (!kit.ScreenPicture(&rgb, &w, &h)) return false;
      got = decode(rgb, w, h);
      return !got.empty();
    }, 10000);
    return got;
  }
  std::string OrderId() {
    for (const auto& l : peer.Requests())
      if (l.path.find("/creation") != std::string::npos) {
        json_object* a = json_tokener_parse(l.answer.c_str());
        json_object *st = nullptr, *id = nullptr;
        std::string out;
        if (a && json_object_object_get_ex(a, "status", &st) && json_object_object_get_ex(st, "order_id", &id))
          out = json_object_get_string(id);
        if (a) json_object_put(a);
        return out;
      }
    return {};
  }
  std::string Report() {
    return "\n--- screen\n" + kit.ScreenText() + "--- program\n" + kit.ProgramLog() + "--- peer\n" + peer.Log();
  }
  paytest::Peer peer{"sberqrsim"};
};

// A paid order, with everything the service checks: the token request
// (Basic of id:sec, the scope URL on the scope host, rquid), the creation
// (kopecks, member_id, order_number, id_qr, currency 810, rq_uid equal to
// x-Introspect-RqUID, the Bearer token of the creation scope) and the polls.
// The QR code on the screen decodes to the order's form URL; PAID ends the
// dialog and the pending file is gone.
TEST_F(SberQr, PaidOrderEndsTheDialog) {
  ASSERT_TRUE(StartPeer({"--status", "CREATED,CREATED,PAID"}));
  WriteSettings("idqr=\"QR-TERMINAL-0001\" period=\"1\"");
  ASSERT_TRUE(Run({"pay", "123.4"}));
  ASSERT_TRUE(QrShown()) << Report();
  // the order is on disk before the code is shown, private
  std::string pending = kit.root().read_file(kPending);
  struct stat st{};
  ASSERT_EQ(stat(kit.root().path(kPending).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(pending.size(), 37u);
  std::string order = OrderId();
  ASSERT_FALSE(order.empty()) << Report();
  EXPECT_EQ(std::string(pending.c_str()), order);
  EXPECT_EQ(Decoded(), "https://qr.nspk.test/AS1000" + order) << kit.ScreenText();
  EXPECT_EQ(Result(), "result 0 order " + order + " amount 123.4") << Report();
  EXPECT_FALSE(kit.root().exists(kPending));
  EXPECT_EQ(peer.Notes(), "");
  EXPECT_EQ(peer.Paths(), "token creation token status status status") << Report();
  auto rq = peer.Requests();
  ASSERT_EQ(rq.size(), 6u);
  EXPECT_EQ(rq[0].body, "grant_type=client_credentials&scope=https://127.0.0.1/order.create");
  EXPECT_EQ(rq[0].header("authorization"), "Basic dGVybWluYWwtNzpzM2NyM3Q6d2l0aC9jb2xvbg==");
  EXPECT_EQ(rq[1].path, "/ru/prod/order/v1/creation");
  EXPECT_EQ(rq[1].member("order_sum"), "12340");  // 123.4 is 12340 kopecks
  EXPECT_EQ(rq[1].member("currency"), "810");
  EXPECT_EQ(rq[1].member("member_id"), "0000000001");
  EXPECT_EQ(rq[1].member("order_number"), "54321-01114");
  EXPECT_EQ(rq[1].member("id_qr"), "QR-TERMINAL-0001");
  EXPECT_EQ(rq[1].member("rq_uid"), rq[1].header("x-introspect-rquid"));
  EXPECT_EQ(rq[1].member("rq_tm").back(), 'Z');
  EXPECT_EQ(rq[2].body, "grant_type=client_credentials&scope=https://127.0.0.1/order.status");
  EXPECT_EQ(OrderId(), rq[3].member("order_id"));
  EXPECT_EQ(peer.OrderState(order), "PAID");
  // the polls keep the period (1 s): more than a second apart, not much more
  for (size_t i = 4; i < rq.size(); ++i) {
    EXPECT_GT(rq[i].ms - rq[i - 1].ms, 1000) << i;
    EXPECT_LT(rq[i].ms - rq[i - 1].ms, 2500) << i;
  }
  // one TLS connection for the whole payment
  EXPECT_EQ(peer.Connections(), 1) << Report();
}

// Orders that fail while polled, and the service's ways of saying success.
// The failed ones are settled (revoked) and the file goes once that worked.
TEST_F(SberQr, PollOutcomes) {
  struct Case {
    std::vector<std::string> peerArgs;
    std::string box;       // a box answered with Enter on the way ("" none)
    std::string result;    // result's first word after "result "
    std::string paths;     // the requests in order
    std::string endState;  // the order's state in the peer
    int connections;
    bool declined = false;  // the box answered no
  } cases[] = {
      {{"--status", "CREATED,REVOKED"}, "ОПЛАТА ПлатиQR НЕ ПРИНЯТА", "-1",
       "token creation token status status token status", "REVOKED", 1},
      {{"--status", "REVERSED"}, "ОПЛАТА ПлатиQR НЕ ПРИНЯТА", "-1",
       "token creation token status token status token revocation", "REVOKED", 1},
      // a status that cannot be read: with the cashier's consent a new
      // client, a silent token, the dialog again
      {{"--status", "500,PAID"}, "ПОВТОРИТЬ ПОПЫТКУ", "0", "token creation token status token status", "PAID", 2},
      // a dropped connection: the transport's one resend is dropped too
      {{"--status", "drop,drop,PAID"}, "ПОВТОРИТЬ ПОПЫТКУ", "0", "token creation token status status token status",
       "PAID", 3},
      // an unknown state, or members of another type, count as a status not read
      {{"--status", "BOGUS"}, "ПОВТОРИТЬ ПОПЫТКУ", "-1", "token creation token status token status token revocation",
       "REVOKED", 2, true},
      {{"--status", "BADTYPE"}, "ПОВТОРИТЬ ПОПЫТКУ", "-1", "token creation token status token status token revocation",
       "REVOKED", 2, true},
      // declined: the order is settled (revoked) on a new connection
      {{"--status", "500"}, "ПОВТОРИТЬ ПОПЫТКУ", "-1", "token creation token status token status token revocation",
       "REVOKED", 2, true},
      {{"--status", "PAID", "--ok-code", "0.0"}, "", "0", "token creation token status", "PAID", 1},
      {{"--status", "PAID", "--ok-code", "absent"}, "", "0", "token creation token status", "PAID", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peerArgs[1] + (c.peerArgs.size() > 2 ? " " + c.peerArgs[3] : ""));
    ASSERT_TRUE(StartPeer(c.peerArgs));
    WriteSettings("period=\"1\"");
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(Run({"pay", "0.50"}));
    ASSERT_TRUE(QrShown()) << Report();
    if (!c.box.empty()) {
      EXPECT_TRUE(Answer(c.box, !c.declined)) << Report();
    }
    std::string r = Result();
    EXPECT_EQ(r.substr(0, 7 + c.result.size()), "result " + c.result) << Report();
    EXPECT_EQ(peer.Paths(), c.paths) << Report();
    EXPECT_EQ(peer.Notes(), "");
    std::string order = OrderId();
    EXPECT_EQ(peer.OrderState(order), c.endState);
    EXPECT_EQ(peer.Connections(), c.connections) << Report();
    EXPECT_FALSE(kit.root().exists(kPending));
    for (const auto& l : peer.Requests()) {
      if (l.path.find("creation") != std::string::npos) {
        EXPECT_EQ(l.member("order_sum"), "50");
      }
    }
    peer.Stop();
  }
}

// The cashier closes the dialog and confirms: a paid order is refunded with
// its last operation's data and then revoked; a created one revoked.  Saying
// no shows the dialog again.
TEST_F(SberQr, CashierCancelsTheOrder) {
  struct Case {
    std::string initial;
    bool firstNo;
    std::string paths, endState;
  } cases[] = {
      {"PAID", false, "token creation token token status token cancel token revocation", "REVOKED"},
      {"CREATED", true, "token creation token token status token revocation", "REVOKED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial);
    ASSERT_TRUE(StartPeer({"--initial", c.initial}));
    WriteSettings("period=\"10\"");  // no poll before the cashier's keys
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(Run({"pay", "77.00"}));
    ASSERT_TRUE(QrShown()) << Report();
    ASSERT_TRUE(kit.Escape());
    if (c.firstNo) {
      ASSERT_TRUE(Answer("ПОДТВЕРДИТЕ ОТМЕНУ ОПЛАТЫ ЧЕРЕЗ ПлатиQR?", false)) << Report();
      ASSERT_TRUE(QrShown()) << Report();
      ASSERT_TRUE(kit.Escape());
    }
    ASSERT_TRUE(Answer("ПОДТВЕРДИТЕ ОТМЕНУ ОПЛАТЫ ЧЕРЕЗ ПлатиQR?")) << Report();
    EXPECT_EQ(Result().substr(0, 9), "result -1") << Report();
    EXPECT_EQ(peer.Paths(), c.paths) << Report();
    EXPECT_EQ(peer.Notes(), "");
    EXPECT_EQ(peer.OrderState(OrderId()), c.endState);
    EXPECT_FALSE(kit.root().exists(kPending));
    for (const auto& l : peer.Requests()) {
      if (l.path.find("cancel") != std::string::npos) {
        EXPECT_EQ(l.member("cancel_operation_sum"), "7700");
        EXPECT_EQ(l.member("operation_id"), "OP-" + OrderId());
        EXPECT_EQ(l.member("auth_code"), "A1B2C3");
      }
    }
    peer.Stop();
  }
}

// A QR dialog that cannot be loaded is no cancel by the cashier: its box,
// no question about a cancel, and the order the buyer never saw is revoked.
TEST_F(SberQr, MissingQrDialogRevokesTheOrder) {
  ASSERT_EQ(unlink(kit.root().path("/home/user0/cortalyfn/res/sberqr_dlg_qr.xml").c_str()), 0);
  ASSERT_TRUE(StartPeer({"--initial", "CREATED"}));
  WriteSettings("period=\"10\"");
  ASSERT_TRUE(Run({"pay", "77.00"}));
  ASSERT_TRUE(Answer("НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ")) << Report();
  EXPECT_EQ(Result().substr(0, 9), "result -1") << Report();
  EXPECT_EQ(kit.ScreenText().find("ПОДТВЕРДИТЕ ОТМЕНУ"), std::string::npos) << Report();
  std::string paths = peer.Paths();
  EXPECT_EQ(paths.substr(0, 14), "token creation") << paths;
  EXPECT_EQ(paths.substr(paths.size() - 10), "revocation") << paths;
  EXPECT_EQ(paths.find("cancel"), std::string::npos) << paths;
  EXPECT_EQ(peer.OrderState(OrderId()), "REVOKED");
  EXPECT_FALSE(kit.root().exists(kPending));
}

// Refusals before a QR code: a refused creation shows its code and text; a
// return receipt and a plain http URL send nothing.
TEST_F(SberQr, RefusalsBeforeTheCode) {
  struct Case {
    std::vector<std::string> peerArgs;
    std::vector<std::string> run;
    std::string url;  // "" the peer's https URL
    std::string box, paths;
  } cases[] = {
      {{"--create-error", "400123:ORDER LIMIT"}, {"pay", "10.00"}, "",
       "ПлатиQR\n\nОШИБКА СОЗДАНИЯ ОПЛАТЫ\n400123\nORDER LIMIT", "token creation"},
      {{}, {"pay", "10.00", "return"}, "", "ПлатиQR\n\nОПЕРАЦИЯ НЕ ПОДДЕРЖИВАЕТСЯ", ""},
      {{}, {"pay", "10.00"}, "http://127.0.0.1:1/", "ПлатиQR\n\nАДРЕС СЕРВИСА ДОЛЖЕН БЫТЬ HTTPS", ""},
      {{"--token-fail"}, {"pay", "10.00"}, "", "ПлатиQR\n\nОШИБКА ПОЛУЧЕНИЯ ТОКЕНА", "token"},
      {{}, {"pay", "-5.00"}, "", "ПлатиQR\n\nНЕВЕРНАЯ СУММА ОПЛАТЫ", ""},
      {{}, {"pay", "0.00"}, "", "ПлатиQR\n\nНЕВЕРНАЯ СУММА ОПЛАТЫ", ""},
      {{}, {"refund", "10.00", ""}, "", "", ""},  // a reversal without an order: nothing sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    ASSERT_TRUE(StartPeer(c.peerArgs));
    if (c.url.empty()) WriteSettings("");
    else WriteSettings("url=\"" + c.url + "\"", false);
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(Run(c.run));
    if (!c.box.empty()) {
      EXPECT_TRUE(Answer(c.box)) << Report();
    }
    EXPECT_EQ(Result().substr(0, 9), "result -1") << Report();
    EXPECT_EQ(peer.Paths(), c.paths);
    EXPECT_EQ(peer.Connections(), c.paths.empty() ? 0 : 1);
    EXPECT_FALSE(kit.root().exists(kPending));
    peer.Stop();
  }
}


// The requests after the first n, as Paths() gives them.
std::string PathsAfter(const paytest::Peer& peer, size_t n) {
  std::string all = peer.Paths(), out;
  size_t at = 0;
  for (size_t i = 0; i < n && at != std::string::npos; ++i) {
    at = all.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : all.substr(at);
}

// Power loss with the code on the screen (the program killed): the order
// stays in the pending file; the next start settles it in the service, and
// only then is the file deleted.  A payment that finds the kept order
// settles it before it creates its own.
TEST_F(SberQr, OrderOfAKilledRunIsSettledFirst) {
  struct Case {
    std::string initial, status;
    std::vector<std::string> next;  // the next run
    std::string result, paths;      // of the next run
  } cases[] = {
      {"CREATED", "", {"check"}, "result 0", "token status token revocation"},
      {"PAID", "", {"check"}, "result 0", "token status token cancel token revocation"},
      {"CREATED", "CREATED,PAID", {"pay", "5.00"}, "result 0 order ",
       "token status token revocation token creation token status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial + " " + c.next[0]);
    std::vector<std::string> args = {"--initial", c.initial};
    if (!c.status.empty()) args.insert(args.end(), {"--status", c.status});
    ASSERT_TRUE(StartPeer(args));
    WriteSettings("period=\"10\"");  // no poll before the kill
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(Run({"pay", "42.00"}));
    ASSERT_TRUE(QrShown()) << Report();
    std::string order = OrderId();
    ASSERT_EQ(::kill(kit.program().pid(), SIGKILL), 0);
    kit.WaitProgramExit(10000);
    ASSERT_EQ(std::string(kit.root().read_file(kPending).c_str()), order);
    size_t before = peer.Requests().size();
    WriteSettings("period=\"1\"");
    ASSERT_TRUE(Run(c.next));
    std::string r = Result();
    EXPECT_EQ(r.substr(0, c.result.size()), c.result) << Report();
    EXPECT_EQ(PathsAfter(peer, before), c.paths) << Report();
    EXPECT_EQ(peer.OrderState(order), "REVOKED");
    EXPECT_EQ(peer.Notes(), "");
    EXPECT_FALSE(kit.root().exists(kPending));
    peer.Stop();
  }
}

// With the service unreachable the kept order stays for the next start (the
// cashier declines the retry); a record without an identifier, or settings
// without url, send nothing and leave the file.
TEST_F(SberQr, KeptOrderStaysWhenItCannotBeSettled) {
  struct Case {
    std::string record;
    bool withUrl;
    bool boxes;
  } cases[] = {
      {"6b000000-0000-4000-8000-000000000077", true, true},
      {"", true, false},
      {"6b000000-0000-4000-8000-000000000077", false, false},
  };
  int closed = files_test::FreePort();  // nobody listens there
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record + (c.withUrl ? "" : " no url"));
    std::string bytes = c.record;
    bytes.resize(37, '\0');
    kit.root().write_file(kPending, bytes);
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    s.replace(s.find("<shift>"), 7,
              std::string("<connections><conn name=\"Eth\" type=\"ETH1\" dhcp=\"1\"/></connections>\n  <sberqr ") +
                  (c.withUrl ? "url=\"https://127.0.0.1:" + std::to_string(closed) + "\" " : "") + "id=\"" + kId +
                  "\" sec=\"" + kSec + "\"/>\n  <shift>");
    s.replace(s.find("<ofd mode=\"0\"/>"), 15, "<ofd name=\"Eth\" mode=\"0\"/>");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(Run({"check"}));
    int retries = 0, errors = 0;
    kkt::test::wait_until([&] {
      if (!kit.ProgramRunning()) return true;
      ScreenItem box;
      std::string text = kit.ScreenText();
      if (kit.MessageBox(&box) && box.get("text").find("ПОВТОРИТЬ ПОПЫТКУ") != std::string::npos) {
        ++retries;
        kit.Escape();
        kkt::test::wait_until([&] { return !kit.ProgramRunning() || kit.ScreenText() != text; }, 5000);
      } else if (text.find("header=\"ОШИБКА СЕТИ\"") != std::string::npos) {
        ++errors;
        kit.Enter();
        kkt::test::wait_until([&] { return !kit.ProgramRunning() || kit.ScreenText() != text; }, 5000);
      }
      return false;
    }, 60000, 100);
    EXPECT_EQ(Result(), "result 0") << Report();
    EXPECT_EQ(retries, c.boxes ? 1 : 0);
    EXPECT_EQ(errors > 0, c.boxes) << errors;
    EXPECT_EQ(kit.root().read_file(kPending), bytes);
  }
}

// No link up at the start (a GPRS profile in the stand-in): the check brings
// it up, settles the order and takes the link down again.
TEST_F(SberQr, CheckBringsTheLinkUp) {
  ASSERT_TRUE(StartPeer({}));
  WriteSettings("period=\"10\"");
  ASSERT_TRUE(Run({"pay", "1.00"}));
  ASSERT_TRUE(QrShown()) << Report();
  std::string order = OrderId();
  ASSERT_EQ(::kill(kit.program().pid(), SIGKILL), 0);
  kit.WaitProgramExit(10000);
  std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
  s.replace(s.find("<shift>"), 7,
            "<connections><conn name=\"Mob\" type=\"GPRS\" apn=\"internet\" number=\"*99#\" timeout=\"5\"/></connections>\n"
            "  <sberqr url=\"" + peer.Url() + "\" id=\"" + kId + "\" sec=\"" + kSec + "\"/>\n  <shift>");
  s.replace(s.find("<ofd mode=\"0\"/>"), 15, "<ofd name=\"Mob\" mode=\"0\"/>");
  kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  kit.root().write_file("/etc/terminal.ctl", "power_on=0\nppp_open=0\nppp0=127.0.0.3\n");
  unlink(kit.root().path("/var/pos/events.log").c_str());
  ASSERT_TRUE(Run({"check"}));
  EXPECT_EQ(Result(), "result 0") << Report();
  EXPECT_EQ(peer.OrderState(order), "REVOKED") << Report();
  EXPECT_FALSE(kit.root().exists(kPending));
  std::string events = kit.EventLog();
  size_t up = events.find("ppp_open");
  ASSERT_NE(up, std::string::npos) << events;
  EXPECT_NE(events.find("ppp_close", up), std::string::npos) << events;
}

}  // namespace
