// The receipt tests' fixture on the application test kit: a register with
// an open shift, settings whose main menu has the sale and return keys, the
// cashier's keys, the drive's documents and the paper read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "appkit.h"
#include "fnsim_client.h"
#include "prn_decode.h"
#include "print_reader.h"

namespace rcpt {

using kkt::apptest::ScreenItem;

inline const char kMainMenu[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\"";
inline const char kReceipts[] = "menu form=0 header=\"ЧЕКИ\"";

// The drive's document: type, time, fiscal sign, TLVs in hex.
using Doc = fnsim_test::DriveDoc;

class ReceiptKit : public kkt::apptest::AppTest {
 protected:
  // Settings: the shipped sample with payment entries (cash, card,
  // confirmed, discount, cancel), one tax, the XML report, and a main menu
  // of the sale and return keys.  settingsAttrs go into shift/settings.
  void WriteSettings(const std::string& settingsAttrs = "", const std::string& extra = "") {
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    size_t a = s.find("<shift>"), b = s.find("</shift>") + 8;
    s.replace(a, b - a,
              "<shift>\n"
              "    <settings maxdiscount=\"50\" goodcalcmethod=\"4\" goodcalcobject=\"1\" " + settingsAttrs + "/>\n"
              "    <totaldialog>\n"
              "      <item fiscalindex=\"0\" typeofpayment=\"1\" name=\"НАЛИЧНЫЕ\"/>\n"
              "      <item fiscalindex=\"1\" typeofpayment=\"2\" name=\"КАРТА\"/>\n"
              "      <item fiscalindex=\"1\" typeofpayment=\"3\" name=\"БЕЗНАЛИЧНЫЕ\"/>\n"
              "      <item fiscalindex=\"254\" typeofpayment=\"0\" name=\"СКИДКА\"/>\n"
              "      <item fiscalindex=\"255\" typeofpayment=\"0\" name=\"АННУЛИРОВАТЬ ЧЕК\"/>\n"
              "    </totaldialog>\n"
              "    <taxdialog><tax index=\"2\" name=\"НДС 20%\" id=\"A\"/></taxdialog>\n"
              "    <ofd mode=\"0\"/>\n"
              "  </shift>\n"
              "  <logxml/>\n"
              "  <menu name=\"ГЛАВНОЕ МЕНЮ\" type=\"0\" showmode=\"0\">\n"
              "    <menu name=\"ЧЕКИ\" login=\"1\">\n"
              "      <menu name=\"ПРОДАЖА\" func=\"Seller_Payment\"/>\n"
              "      <menu name=\"ВОЗВРАТ\" func=\"Seller_Reverse\"/>\n"
              "    </menu>\n"
              "  </menu>\n" + extra);
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  }
  // Drive, service, a shift opened as a client does, then cortalyfn on its
  // main menu.
  void StartRegister(const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(kit.StartDrive());
    ASSERT_TRUE(kit.StartService());
    // The client library keeps its queue for the process: the shift is
    // opened by a child of its own, as another client would.
    pid_t pid = fork();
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
    StartApp(env);
  }
  void StartApp(const std::vector<std::string>& env = {}) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    ASSERT_TRUE(kit.StartProgram("cortalyfn"));
    for (const auto& e : env) unsetenv(e.substr(0, e.find('=')).c_str());
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
    jobsAtStart_ = Settled();
    Login();
  }
  // The cashier logs in on the way from the main menu into the receipts'
  // menu (typed on the keypad's multi-tap: a login mistyped under load is
  // typed again).
  void Login() {
    ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
    ASSERT_TRUE(kit.Enter());
    bool in = false;
    for (int attempt = 0; attempt < 3 && !in; ++attempt) {
      if (attempt > 0 && !kit.WaitScreen("name=\"login\"", 3000) && kit.WaitScreen(kMainMenu, 1000)) kit.Enter();
      ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
      ASSERT_TRUE(kit.TypeOnKeypad("kassir"));
      if (!kit.WaitScreen("name=\"login\" kind=input value=\"kassir\"", 5000)) {
        for (int i = 0; i < 8; ++i) kit.Key("#8");
        continue;
      }
      ASSERT_TRUE(kit.Enter());
      ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
      ASSERT_TRUE(kit.Type("1111"));
      ASSERT_TRUE(kit.Enter());
      in = kit.WaitScreen(kReceipts, 10000);
      if (!in && !Box(kit.Screen()).kind.empty()) kit.Enter();
    }
    ASSERT_TRUE(in) << Report();
  }
  std::string Report() { return "\n--- screen\n" + kit.ScreenText() + "--- log\n" + kit.ProgramLog(); }

  // ---- the screen
  static const ScreenItem* Widget(const std::vector<ScreenItem>& s, const std::string& name) {
    return kkt::apptest::WidgetItem(s, name);
  }
  static ScreenItem Box(const std::vector<ScreenItem>& s) { return kkt::apptest::MessageBoxItem(s); }
  bool WaitWidget(const std::string& name, const std::string& field, const std::string& value, int ms = 20000) {
    return kit.WaitWidget(name, field, value, ms);
  }
  bool WaitHeader(const std::string& header, int ms = 20000) {
    return kit.WaitScreen("header=\"" + header + "\"", ms);
  }
  bool NoBox(int ms = 20000) {
    return kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Box(s).kind.empty(); }, ms);
  }
  // The receipts menu's entry n (from 1).
  void MainEntry(int n) {
    ASSERT_TRUE(kit.WaitScreen(kReceipts)) << Report();
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("item form=0 n=" + std::to_string(n) + " ")) << Report();
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  }
  // The add-position dialog on the screen: quantity (as typed, "" keeps
  // it) and price digits (two implied fraction digits), then OK.
  void AddFree(const std::string& qty, const std::string& priceDigits) {
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      return Box(s).kind.empty() && Widget(s, "price") != nullptr && Widget(s, "dep") != nullptr;
    })) << Report();
    if (!qty.empty()) {
      ASSERT_TRUE(kit.Key("#1"));
      ASSERT_TRUE(WaitWidget("qty", "focus", "1")) << Report();
      ASSERT_TRUE(kit.Type(qty));
    }
    ASSERT_TRUE(kit.Key("#3"));
    ASSERT_TRUE(WaitWidget("price", "focus", "1")) << Report();
    ASSERT_TRUE(kit.Type(priceDigits));
    ASSERT_TRUE(WaitWidget("price", "value", priceDigits)) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  // On the receipt screen: the action of its menu (1 add, 2 storno, 3 payment).
  void ScreenAction(int code, const std::string& total) {
    ASSERT_TRUE(WaitWidget("total", "text", total)) << Report();
    ASSERT_TRUE(kit.WaitScreen("widget form=0 name=\"menu\"")) << Report();
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(kit.Key("#5"));
    for (int i = 1; i < code; ++i) ASSERT_TRUE(kit.Key("#6"));
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  }
  // From the receipt screen to the payment dialog (the contacts passed).
  void ToPayment(const std::string& total) {
    ASSERT_NO_FATAL_FAILURE(ScreenAction(3, total));
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) { return Widget(s, "phone") != nullptr; }))
        << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(WaitWidget("summa", "text", total)) << Report();
  }
  // In the payment dialog: entry n (from 1) of the offered ones.
  void PayEntry(int n) {
    for (int i = 1; i < 8; ++i) ASSERT_TRUE(kit.Key("#5"));
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    usleep(200000);
    ASSERT_TRUE(kit.Enter());
  }

  // ---- the drive and the paper
  unsigned LastFd() { return (unsigned)kkt::test::status_value(kit.SimCtl("status"), "fd"); }
  Doc DriveDoc(unsigned fd) { return fnsim_test::drive_doc(kit.root().path("/dev/ttyS3.state"), fd); }
  // Top-level TLVs and those inside items (1059): tag -> hex values.
  static std::multimap<unsigned, std::string> Tags(const std::string& tlv) { return fnsim_test::doc_tags(tlv); }
  // The values of a little-endian number tag, in order.
  static std::vector<long> Numbers(const std::multimap<unsigned, std::string>& tags, unsigned tag) {
    return fnsim_test::doc_numbers(tags, tag);
  }
  static std::string Text(const std::multimap<unsigned, std::string>& tags, unsigned tag) {
    auto it = tags.find(tag);
    if (it == tags.end()) return "";
    std::string s;
    for (size_t i = 0; i + 1 < it->second.size(); i += 2) s += (char)strtoul(it->second.substr(i, 2).c_str(), nullptr, 16);
    return s;
  }
  // Jobs with rows once the printer has been quiet for half a second.
  size_t Settled() {
    size_t n = 0, last = (size_t)-1;
    for (int i = 0; i < 60 && n != last; ++i) {
      last = n;
      usleep(250000);
      n = layouttest::JobsWithRows(kit.root()).size();
    }
    return n;
  }
  // The rows printed since job `from` (of those with rows).
  prntest::Rows PrintedSince(size_t from) {
    prntest::Rows rows;
    auto jobs = layouttest::JobsWithRows(kit.root());
    for (size_t i = from; i < jobs.size(); ++i) rows.insert(rows.end(), jobs[i].rows.begin(), jobs[i].rows.end());
    return rows;
  }
  // The XML report's last receipt record: its attributes.
  std::map<std::string, std::string> LastReportRecord() {
    std::string x = kit.root().read_file("/home/user0/cortalyfn/data/report.xml");
    std::map<std::string, std::string> out;
    size_t at = x.rfind("<cheque");
    if (at == std::string::npos) return out;
    size_t end = x.find('>', at);
    std::string el = x.substr(at, end - at);
    size_t i = 0;
    while ((i = el.find('=', i)) != std::string::npos) {
      size_t k = el.rfind(' ', i);
      std::string key = el.substr(k + 1, i - k - 1);
      size_t q1 = i + 2, q2 = el.find('"', q1);
      out[key] = el.substr(q1, q2 - q1);
      i = q2;
    }
    return out;
  }
  size_t jobsAtStart_ = 0;
};

inline const char kKavret[] = "<kavret type=\"2\" currency_id=\"643\"/>\n";

// A register with the card module simulator on its card queue.
class CardKit : public ReceiptKit {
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

}  // namespace rcpt
