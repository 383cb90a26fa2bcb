// The seller's tests on the application test kit: the terminal with the
// sample settings (the XML and text reports switched on), the seller menu
// reached by its keys.
#pragma once

#include <unistd.h>

#include <string>

#include "KxCommand.h"
#include "KxInterface.h"
#include "appkit.h"

namespace sellertest {

using kkt::apptest::ScreenItem;

const char kMainMenu[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\"";
const char kSellerMenu[] = "menu form=0 header=\"КАССИР\"";

inline ScreenItem Box(const std::vector<ScreenItem>& s) { return kkt::apptest::MessageBoxItem(s); }

// The text report's templates of every operation: one total line of the
// counter, the operation's name and the receipt's total.
inline std::string TextReport() {
  std::string ops;
  for (const char* op : {"sale", "reverse", "cashboxin", "cashboxout", "openshift", "closeshift"})
    ops += std::string("<") + op + "><total><counter/><string>" + op + "</string><summa/><shiftnum/></total></" + op + ">";
  return "<log><delimiter>|</delimiter>" + ops + "</log>";
}

class SellerTest : public kkt::apptest::AppTest {
 protected:
  // extra: elements put into the settings' root; shift: attributes of
  // cortalyfn/shift/settings.
  void Settings(const std::string& extra = "", const std::string& shift = "") {
    std::string s = kit.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
    s.replace(s.find("</cortalyfn>"), 12, "<logxml/>" + TextReport() + extra + "</cortalyfn>");
    // A cashier and an administrator whose logins and passwords are typed
    // with one key per character (no key twice in a row).
    s.replace(s.find("</auth>"), 7,
              "<user login=\"24\" pass=\"1234\" mask=\"1\" mode=\"K\" name=\"Иванов Иван\" inn=\"\"/>"
              "<user login=\"97\" pass=\"9876\" mask=\"65535\" mode=\"A\" name=\"Админ\"/></auth>");
    if (!shift.empty()) {
      size_t at = s.find("<settings ");
      s.insert(at + 10, shift + " ");
    }
    kit.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  }
  void SetUp() override { Settings(); }

  std::string Report() {
    std::string log = kit.ProgramLog();
    if (log.size() > 6000) log = log.substr(log.size() - 6000);
    return std::string("\n--- running ") + (kit.ProgramRunning() ? "yes" : "no") + "\n--- screen\n" + kit.ScreenText() +
           "--- log\n" + log;
  }

  // The client library on this test's service (for the checks of the
  // register's state).
  void Client() {
    KxInterface::msgQueue = -1;
    ASSERT_EQ(KxInterface::Init(), 0);
  }
  // A command run straight on the service: its answer in c.
  void Run(KxCommand& c) { ASSERT_EQ(KxInterface::IO(c, 10000), 0); }
  // The cash in the drawer as the register answers 0x34 (its last field).
  std::string Drawer() {
    KxCommand c;
    EXPECT_GT(c.CmdGetMoney(), 0);
    EXPECT_EQ(KxInterface::IO(c, 10000), 0);
    char v[64] = "";
    c.GetFieldValue(static_cast<unsigned>(c.GetFieldCount() - 1), v, sizeof v);
    return v;
  }
  int SimValue(const std::string& key) { return kkt::test::status_value(kit.SimCtl("status"), key); }

  // Started up to the main menu.
  void Start() {
    ASSERT_TRUE(kit.StartAll());
    ASSERT_TRUE(kit.WaitScreen(kMainMenu, 60000)) << Report();
    Client();
  }
  // The main menu's entry n chosen from its top.
  void Choose(int n, const std::string& text) {
    ASSERT_TRUE(kit.WaitScreen(kMainMenu)) << Report();
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreen("n=" + std::to_string(n) + " name=\"\" text=\"" + text + "\" selected=1")) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  // The entry n of the menu on top (its header) chosen from its top.
  void ChooseIn(const std::string& header, int n, const std::string& text) {
    ASSERT_TRUE(kit.WaitScreen("header=\"" + header + "\"")) << Report();
    for (int i = 1; i < n; ++i) ASSERT_TRUE(kit.Key("#6"));
    ASSERT_TRUE(kit.WaitScreenFor([&](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "item" && it.get("n") == std::to_string(n) && it.get("text") == text && it.has("selected"))
          return true;
      return false;
    })) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  // The login dialog filled and sent.
  void Login(const std::string& login, const std::string& pass) {
    ASSERT_TRUE(kit.WaitScreen("name=\"login\"")) << Report();
    ASSERT_TRUE(kit.TypeOnKeypad(login));
    ASSERT_TRUE(kit.WaitScreen("name=\"login\" kind=input value=\"" + login + "\"")) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) << Report();
    ASSERT_TRUE(kit.Type(pass));
    // (the input shows one hide symbol a character)
    ASSERT_TRUE(kit.WaitScreenFor([&](const std::vector<ScreenItem>& sc) {
      for (const auto& it : sc)
        if (it.kind == "widget" && it.get("name") == "pass") return it.get("value").size() == pass.size();
      return false;
    })) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  // Main menu -> КАССА, the cashier's login and registration (as it
  // stands), the shift opened when it is closed: on the menu КАССИР.
  void EnterSeller(const std::string& login = "24") {
    Choose(1, "КАССА");
    ASSERT_NO_FATAL_FAILURE(Login(login, login == "kassir" ? "1111" : "1234"));
    ASSERT_TRUE(kit.WaitScreen("name=\"operator\"")) << Report();
    ASSERT_TRUE(kit.Enter());
    ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header") == "КАССИР" && Box(s).kind.empty()) return true;
      return false;
    }, 30000)) << Report();
  }
  // A dialog's input typed and sent.
  // (shown: the value the input then shows, when it is not the digits.)
  void Fill(const std::string& input, const std::string& digits, const char* shown = nullptr) {
    ASSERT_TRUE(kit.WaitScreen("name=\"" + input + "\" kind=input")) << Report();
    ASSERT_TRUE(kit.Type(digits));
    if (!shown) shown = digits.c_str();
    ASSERT_TRUE(kit.WaitScreen("name=\"" + input + "\" kind=input value=\"" + shown + "\"")) << Report();
    ASSERT_TRUE(kit.Enter());
  }
  // Jobs of the printer stand-in that hold rows, once no new one comes.
  size_t PrintedJobs() {
    size_t n = 0, last = (size_t)-1;
    for (int i = 0; i < 50 && n != last; ++i) {
      last = n;
      usleep(100000);
      n = 0;
      for (const auto& j : kit.Jobs()) n += !j.rows.empty();
    }
    return n;
  }
};

}  // namespace sellertest
