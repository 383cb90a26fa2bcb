// A device root with a scripted terminal, a settings tree in memory and a
// notifier that records what the user would see.
#pragma once

#include <gtest/gtest.h>
#include <mxml.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "conn.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "libpos.h"

namespace linktest {

// Records boxes and answers menus and forms from scripts.
class FakeNotifier : public ConnNotifier {
 public:
  std::vector<std::string> boxes;  // "TITLE|text"
  std::vector<std::string> forms;  // form files in the order shown
  std::deque<int> menu_answers;    // selected items (0-based); -1 cancels
  std::deque<std::function<int(ConnForm*)>> form_answers;
  int wait_user_closes_after = -1;  // ticks before the user closes a wait form (-1 never)
  int wait_ticks = 0;
  int refreshes = 0;

  int MessageBox(const char* title, const char* text, int) override {
    boxes.push_back(std::string(title) + "|" + text);
    return 1;
  }
  int Menu(const char* title, const std::vector<std::string>& items, int* selected) override {
    std::string all = std::string(title) + ":";
    for (auto& i : items) all += " [" + i + "]";
    menus.push_back(all);
    if (menu_answers.empty()) return 2;
    int a = menu_answers.front();
    menu_answers.pop_front();
    if (a < 0) return 2;
    *selected = a;
    return 1;
  }
  std::vector<std::string> menus;
  int Form(const char* file, ConnForm* form) override {
    forms.push_back(file);
    if (form_answers.empty()) return 0;
    auto f = form_answers.front();
    form_answers.pop_front();
    return f(form);
  }
  int WaitForm(const char* file, std::string* msg,
               const std::function<int(uint64_t, std::string*)>& tick) override {
    forms.push_back(std::string(file) + ": " + *msg);
    uint64_t start = kkt_now_ms();
    for (int n = 0;; ++n) {
      if (wait_user_closes_after >= 0 && n >= wait_user_closes_after) return 0;
      kkt_sleep_ms(200);
      ++wait_ticks;
      int r = tick(kkt_now_ms() - start, msg);
      if (r == 1) return 1;
      if (r == -1) return -1;
      if (n > 100000) return 0;
    }
  }
  void Refresh() override { ++refreshes; }
};

// One live FakeClock whose time the sleep hook moves on.
inline kkt::test::FakeClock*& live_clock() {
  static kkt::test::FakeClock* c = nullptr;
  return c;
}
inline void fake_sleep(uint32_t ms) {
  if (live_clock() != nullptr) live_clock()->advance(ms);
}

inline mxml_node_t*& settings_tree() {
  static mxml_node_t* t = nullptr;
  return t;
}
inline int& saves() {
  static int n = 0;
  return n;
}

class LinkTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  kkt::test::FakeClock clock{5000000};

  LinkTest() {
    live_clock() = &clock;
    kkt_set_sleep_hook(&fake_sleep);
    pos_reset_terminal();
    Conn_Reset();
    ConnSettings s;
    s.root = []() { return settings_tree(); };
    s.save = []() {
      ++saves();
      return 0;
    };
    Conn_BindSettings(s);
    saves() = 0;
  }
  ~LinkTest() override {
    Conn_Reset();
    pos_reset_terminal();
    kkt_set_sleep_hook(nullptr);
    live_clock() = nullptr;
    if (settings_tree() != nullptr) mxmlDelete(settings_tree());
    settings_tree() = nullptr;
  }

  // settings.xml's text (the <conn> elements inside cortalyfn/connections)
  void profiles(const std::string& conns, const std::string& extra = "") {
    if (settings_tree() != nullptr) mxmlDelete(settings_tree());
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cortalyfn><connections>" + conns +
                      "</connections>" + extra + "</cortalyfn>";
    settings_tree() = mxmlLoadString(nullptr, doc.c_str(), MXML_OPAQUE_CALLBACK);
    ASSERT_NE(settings_tree(), nullptr);
  }
  std::string saved_text() {
    char* s = mxmlSaveAllocString(settings_tree(), MXML_NO_CALLBACK);
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
  }
  void script(const std::string& text) { root.write_file("/etc/terminal.ctl", text); }
  std::string log() { return root.exists("/var/pos/events.log") ? root.read_file("/var/pos/events.log") : ""; }
  // The calls of the log by name, repeats of one call in a row shown once.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line)) {
      std::string name = line.substr(0, line.find(' '));
      if (name.rfind("netif_", 0) == 0) continue;  // polled by every wait
      if (out.empty() || out.back() != name) out.push_back(name);
    }
    return out;
  }
};

}  // namespace linktest
