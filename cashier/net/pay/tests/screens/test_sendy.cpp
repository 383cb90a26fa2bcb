// The Sendy client on the real toolkit (headless, the app kit's screen
// channel) against the Sendy peer over TLS, which checks every X-Signature
// over the exact body with the key the activation sent: activation, the
// status page and its print through the real service, and the payment by a
// code from the scanner (the scanner simulator on the device's FIFO).
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "appkit.h"
#include "pay_peer.h"

namespace {

using kkt::apptest::ScreenItem;

const char kUid[] = "1234567890123456";
const char kSecret[] = "87654321";
const char kPriv[] = "/home/user0/cortalyfn/data/sendy_private.pem";
const char kPub[] = "/home/user0/cortalyfn/data/sendy_public.pem";
const char kCode[] = "12345678901234567890123456";

class Sendy : public kkt::apptest::AppTest {
 protected:
  void SetUp() override { kit.root().write_file("/etc/terminal.ctl", "eth0=127.0.0.2\n"); }
  void WriteSettings(bool withUid = true) {
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    s.replace(s.find("<shift>"), 7,
              "<connections><conn name=\"Eth\" type=\"ETH1\" dhcp=\"1\"/></connections>\n  <sendy server=\"" +
                  peer.Url("/api/v1") + "\" " + (withUid ? std::string("uid=\"") + kUid + "\" " : "") +
                  "timeout=\"7\"/>\n  <shift>");
    s.replace(s.find("<ofd mode=\"0\"/>"), 15, "<ofd name=\"Eth\" mode=\"0\"/>");
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  }
  bool StartPeer(std::vector<std::string> args) {
    args.insert(args.end(), {"--uid", kUid, "--secret", kSecret});
    return peer.Start(args);
  }
  // A terminal activated before: a key pair made by the openssl program,
  // the private key in its place (0600), the public one known to the peer.
  bool PreActivate(std::vector<std::string> args) {
    kit.root().write_file(kPriv, "");
    kit.root().write_file("/tmp/sendy_pub_test.pem", "");
    std::string priv = kit.root().path(kPriv), pub = kit.root().path("/tmp/sendy_pub_test.pem");
    if (files_test::Run({"/usr/bin/openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", priv}) != 0 ||
        files_test::Run({"/usr/bin/openssl", "ec", "-in", priv, "-pubout", "-out", pub}) != 0)
      return false;
    chmod(priv.c_str(), 0600);
    args.insert(args.end(), {"--pubkey", pub});
    return StartPeer(args);
  }
  bool Run(const std::vector<std::string>& args) {
    return kit.StartProgramAt(kkt::test::bin_path("pay_sendy"), args, "pay_sendy");
  }
  std::string Result(int timeout_ms = 30000) {
    kit.WaitProgramExit(timeout_ms);
    std::string log = kit.ProgramLog();
    size_t at = log.rfind("result ");
    return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
  }
  bool Done(int timeout_ms = 30000) {
    kit.WaitProgramExit(timeout_ms);
    return kit.ProgramLog().find("done") != std::string::npos;
  }
  bool Answer(const std::string& part) {
    if (!kit.WaitMessageBox(part, 30000)) return false;
    if (!kit.Enter()) return false;
    return kkt::test::wait_until([&] {
      ScreenItem box;
      return !kit.ProgramRunning() || !kit.MessageBox(&box) || box.get("text").find(part) == std::string::npos;
    }, 10000);
  }
  std::string Requests() {
    std::string out;
    for (const auto& l : peer.Requests()) {
      std::string r = l.member("Request");
      out += (out.empty() ? "" : " ") + r.substr(r.rfind('/') + 1);
    }
    return out;
  }
  size_t PrintedJobs() {
    size_t n = 0, last = (size_t)-1;
    for (int i = 0; i < 40 && n != last; ++i) {
      last = n;
      usleep(250000);
      n = 0;
      for (const auto& j : kit.Jobs()) n += !j.rows.empty();
    }
    return n;
  }
  std::string Report() {
    return "\n--- screen\n" + kit.ScreenText() + "--- program\n" + kit.ProgramLog() + "--- peer\n" + peer.Log();
  }
  paytest::Peer peer{"sendysim"};
};

// Activation: the uid checked in the dialog and stored, a P-256 key pair
// (private 0600), "Key" the Base64 SubjectPublicKeyInfo of the public key
// file; every request after it is signed with that key.  A second
// activation finds the terminal active and changes nothing.
TEST_F(Sendy, ActivationMakesAKeyPairTheServiceKnows) {
  ASSERT_TRUE(StartPeer({}));
  WriteSettings(false);
  ASSERT_TRUE(Run({"activate"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"АКТИВАЦИЯ SENDY\"")) << Report();
  ASSERT_TRUE(kit.Type("123"));
  ASSERT_TRUE(kit.WaitScreen("name=\"uid\" kind=input value=\"123\"")) << Report();
  ASSERT_TRUE(kit.Key("#5"));  // the next field
  ASSERT_TRUE(kit.WaitScreen("name=\"secret\" kind=input value=\"\" focus=1")) << Report();
  ASSERT_TRUE(kit.Type(kSecret));
  ASSERT_TRUE(kit.WaitScreen("name=\"secret\" kind=input value=\"********\" focus=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(Answer("НОМЕР ТЕРМИНАЛА ДОЛЖЕН СОДЕРЖАТЬ 16 ЦИФР")) << Report();
  // the dialog again, as the cashier left it
  ASSERT_TRUE(kit.WaitScreen("header=\"АКТИВАЦИЯ SENDY\"")) << Report();
  ASSERT_TRUE(kit.WaitScreen("name=\"uid\" kind=input value=\"123\"")) << Report();
  ASSERT_TRUE(kit.Type("4567890123456"));
  ASSERT_TRUE(kit.WaitScreen(std::string("name=\"uid\" kind=input value=\"") + kUid + "\"")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(Answer("АКТИВАЦИЯ ВЫПОЛНЕНА")) << Report();
  ASSERT_TRUE(Done()) << Report();
  struct stat st{};
  ASSERT_EQ(stat(kit.root().path(kPriv).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(kit.root().path(kPub).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(kit.root().read_file("/home/user0/cortalyfn/data/settings.xml").find(std::string("uid=\"") + kUid + "\""),
            std::string::npos);
  // the settings request failed unsigned (no key yet), then the activation
  EXPECT_EQ(Requests(), "activate") << Report();
  auto rq = peer.Requests();
  ASSERT_EQ(rq.size(), 1u);
  std::string pem = kit.root().read_file(kPub), body;
  size_t a = pem.find('\n') + 1, b = pem.rfind("-----END");
  for (char c : pem.substr(a, b - a))
    if (c != '\n') body += c;
  EXPECT_EQ(rq[0].member("Key"), body);
  EXPECT_EQ(rq[0].member("Secret"), kSecret);
  EXPECT_EQ(rq[0].member("Subject"), kUid);
  EXPECT_EQ(rq[0].header("x-timeout"), "7");
  EXPECT_EQ(rq[0].header("accept-language"), "ru");
  EXPECT_EQ(peer.Notes(), "") << Report();
  // the private key never reaches the peer's log or the screen
  std::string priv = kit.root().read_file(kPriv);
  std::string privBody = priv.substr(priv.find('\n') + 1, 40);
  EXPECT_EQ(peer.Log().find(privBody), std::string::npos);

  // active now: a second activation changes nothing
  std::string keyBefore = kit.root().read_file(kPriv);
  ASSERT_TRUE(Run({"activate"}));
  ASSERT_TRUE(Answer("ТЕРМИНАЛ УЖЕ АКТИВЕН")) << Report();
  ASSERT_TRUE(Done()) << Report();
  EXPECT_EQ(kit.root().read_file(kPriv), keyBefore);
  EXPECT_EQ(Requests(), "activate settings");
  EXPECT_EQ(peer.Notes(), "") << Report();
}

// The status page, its texts from the answer (a '/' in them signed and sent
// unescaped), and its print through the real service: the receipt header
// before the page with parameter bit 0x10, after it without.
TEST_F(Sendy, StatusPagePrintsWithTheHeaderWhereTheParameterSays) {
  ASSERT_TRUE(kit.StartDrive());
  ASSERT_TRUE(kit.StartService());
  ASSERT_TRUE(PreActivate({}));
  WriteSettings();
  for (unsigned flags : {0x10u, 0u}) {
    SCOPED_TRACE(flags);
    size_t before = PrintedJobs();
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    ASSERT_TRUE(Run({"--paramflags", std::to_string(flags), "status"}));
    ASSERT_TRUE(kit.WaitScreen("header=\"СТАТУС SENDY\"")) << Report();
    std::string t = kit.ScreenText();
    for (const char* part : {"Сер.номер: SND-0001\\n", "Статический ID: Да\\n", "Валюта: RUB\\n",
                             "Мин. платёж: не ограничен\\n", "Макс. платёж: 150000\\n", "Последний номер чека: 41\\n",
                             "Возврат средств: Нет\\n", "Адрес ТСП: Москва, ул. Тверская/1\\n", "Телефон ТСП: +7 495 000-00-00\\n"})
      EXPECT_NE(t.find(part), std::string::npos) << part << Report();
    ASSERT_TRUE(kit.Key("0"));
    ASSERT_TRUE(Done()) << Report();
    size_t after = PrintedJobs();
    ASSERT_EQ(after, before + 3) << Report();
    // the title is the one-line job: second after the header, or first
    auto jobs = kit.Jobs();
    std::vector<size_t> rows;
    for (const auto& j : jobs)
      if (!j.rows.empty()) rows.push_back(j.rows.size());
    size_t title = before + (flags & 0x10 ? 1 : 0);
    for (size_t i = before; i < rows.size(); ++i) {
      if (i != title) {
        EXPECT_LT(rows[title], rows[i]) << i;
      }
    }
  }
  EXPECT_EQ(Requests(), "settings settings");
  EXPECT_EQ(peer.Notes(), "") << Report();
  for (const auto& l : peer.Requests()) EXPECT_NE(l.body.find("\"pos/service/settings\""), std::string::npos) << l.body;
}

// The service menu: its two entries, each run from it and back to the menu
// on the entry chosen (the status page closed by Escape, the
// activation of an active terminal refused), until Escape ends it.
TEST_F(Sendy, ServiceMenuRunsStatusAndActivation) {
  ASSERT_TRUE(PreActivate({}));
  WriteSettings();
  std::string keyBefore = kit.root().read_file(kPriv);
  ASSERT_TRUE(Run({"menu"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"СЕРВИС SENDY\"")) << Report();
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=1 name=\"\" text=\"АКТИВАЦИЯ\" selected=1")) << Report();
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=2 name=\"\" text=\"СТАТУС\"")) << Report();
  ASSERT_TRUE(kit.Key("#6")) << Report();
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=2 name=\"\" text=\"СТАТУС\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreen("header=\"СТАТУС SENDY\"")) << Report();
  EXPECT_NE(kit.ScreenText().find("Сер.номер: SND-0001\\n"), std::string::npos) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=2 name=\"\" text=\"СТАТУС\" selected=1")) << Report();
  EXPECT_EQ(kit.ScreenText().find("СТАТУС SENDY"), std::string::npos) << Report();
  ASSERT_TRUE(kit.Key("#5")) << Report();
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=1 name=\"\" text=\"АКТИВАЦИЯ\" selected=1")) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(Answer("ТЕРМИНАЛ УЖЕ АКТИВЕН")) << Report();
  ASSERT_TRUE(kit.WaitScreen("item form=0 n=1 name=\"\" text=\"АКТИВАЦИЯ\" selected=1")) << Report();
  EXPECT_TRUE(kit.ProgramRunning());
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(Done()) << Report();
  EXPECT_EQ(Requests(), "settings settings") << Report();
  EXPECT_EQ(peer.Notes(), "") << Report();
  EXPECT_EQ(kit.root().read_file(kPriv), keyBefore);
}

// Payment by a scanned code, as a table of the service's answers.
TEST_F(Sendy, PaymentByAScannedCode) {
  struct Case {
    std::string code;
    std::vector<std::string> peerArgs;
    std::string box;       // answered with Enter ("" none)
    std::string result;    // "0" or "-1"
    std::string requests;  // the requests' last words in order
    int sleeps;            // 10 s waits
  } cases[] = {
      {kCode, {"--invoice", "404"}, "", "0", "get offline", 0},
      {kCode, {"--invoice", "Paid"}, "", "0", "get", 0},
      {kCode, {"--invoice", "Canceled"}, "ОПЛАТА НЕ УДАЛАСЬ", "-1", "get", 0},
      {kCode, {"--invoice", "Nothing"}, "ОПЛАТА НЕ УДАЛАСЬ", "-1", "get", 0},
      {kCode, {"--invoice", "405,Paid"}, "", "0", "get settings get", 0},
      {kCode, {"--invoice", "Processing,Paid"}, "", "0", "get get", 1},
      {kCode, {"--invoice", "503"}, "НЕ УДАЛОСЬ ВЫПОЛНИТЬ ЗАПРОС", "-1", "get get get get", 4},
      {kCode, {"--invoice", "404", "--offline", "777,ok"}, "", "0", "get offline get offline", 0},
      {kCode, {"--invoice", "650"}, "ОШИБКА 650\nОШИБКА ЧЕКА", "-1", "get", 0},
      {kCode, {"--invoice", "402"}, "ОШИБКА 402\n", "-1", "get", 0},
      {"1234567890123456789012345", {}, "НЕПРАВИЛЬНЫЙ ФОРМАТ КОДА", "-1", "", 0},
      {"123456789012345678901234567", {}, "НЕПРАВИЛЬНЫЙ ФОРМАТ КОДА", "-1", "", 0},
      {"1234567890123456789012345A", {}, "НЕПРАВИЛЬНЫЙ ФОРМАТ КОДА", "-1", "", 0},
  };
  std::string fifo = kit.root().path("/dev/hidraw0");
  mkdir(kit.root().path("/dev").c_str(), 0755);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  kit.root().write_file("/dev/hidraw0.name", "USB 2D BarCode Scanner\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + " " + (c.peerArgs.empty() ? "" : c.peerArgs[1]));
    unlink(kit.root().path(kPriv).c_str());
    ASSERT_TRUE(PreActivate(c.peerArgs));
    WriteSettings();
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    size_t logBefore = kit.ProgramLog().size();
    ASSERT_TRUE(Run({"--fake-sleep", "pay", "123.45"}));
    ASSERT_TRUE(kit.WaitScreen("header=\"ОПЛАТА SENDY\"")) << Report();
    ASSERT_EQ(files_test::Run({kkt::test::bin_path("scannersim"), kit.root().dir(), c.code}), 0);
    if (!c.box.empty()) {
      EXPECT_TRUE(Answer(c.box)) << Report();
    }
    std::string r = Result();
    EXPECT_EQ(r.substr(0, 7 + c.result.size() + 1), "result " + c.result + " ") << Report();
    if (c.result == "0") {
      EXPECT_NE(r.find("ref SENDY_" + c.code + "_"), std::string::npos) << r;
      EXPECT_NE(r.find("amount 123.45"), std::string::npos) << r;
    }
    EXPECT_EQ(Requests(), c.requests) << Report();
    EXPECT_EQ(peer.Notes(), "") << Report();
    std::string log = kit.ProgramLog().substr(logBefore);
    int sleeps = 0;
    for (size_t at = log.find("sleep 10000"); at != std::string::npos; at = log.find("sleep 10000", at + 1)) ++sleeps;
    EXPECT_EQ(sleeps, c.sleeps);
    for (const auto& l : peer.Requests()) {
      if (l.member("Request") == "pos/payment/offline") {
        EXPECT_EQ(l.member("Amount"), "12345");
        EXPECT_EQ(l.member("Token"), c.code);
      }
    }
    peer.Stop();
  }
}

}  // namespace
