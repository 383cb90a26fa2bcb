// Helpers of the card room's tests: an environment to set, a printing port
// that records, a scaled clock (20 ms of the project clock per real ms) and
// the card-module simulator as a program.  The scale leaves the simulator
// 250 ms of real time for an ACK and 2.25 s for an answer.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "card.h"
#include "fr_testkit.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kkt_test.h"

namespace cardtest {

class TestEnv : public CardFiscalEnv {
 public:
  void Lock() override {
    CardFiscalEnv::Lock();
    ++locks;
    held = true;
  }
  void Unlock() override {
    held = false;
    ++unlocks;
    CardFiscalEnv::Unlock();
  }
  const char* KavretAttr(const char* name) override {
    auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : it->second.c_str();
  }
  int BankNoPickDoc() override { return noPick; }
  void RunListRunner(FrNotifier*) override { ++listRuns; }
  int Menu(FrNotifier*, const char* title, const char* const* items, int count) override {
    menuTitle = title;
    menuItems.assign(items, items + count);
    if (menuAnswers.empty()) return -1;
    int a = menuAnswers.front();
    menuAnswers.erase(menuAnswers.begin());
    return a;
  }
  std::map<std::string, std::string> attrs;
  int noPick = 0, listRuns = 0;
  std::atomic<int> locks{0}, unlocks{0};
  std::atomic<bool> held{false};
  std::string menuTitle;
  std::vector<std::string> menuItems;
  std::vector<int> menuAnswers;
};

// Prints by recording what would go to the printer.
class PrintPort : public frtest::ScriptedPort {
 public:
  int PrintText(const char* path, unsigned) override {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    texts.push_back(s.str());
    struct stat st;
    if (stat(path, &st) == 0) modes.push_back(st.st_mode & 0777);
    return textResult;
  }
  int PrintBitmap(const char* path, unsigned char, unsigned) override {
    bitmaps.push_back(path);
    return 0;
  }
  KX_PRN_ANSWER LastPrinterAnswer() override { return KX_PRN_ANSWER{}; }
  std::vector<std::string> texts, bitmaps;
  std::vector<unsigned> modes;
  int textResult = 0;
};

inline uint64_t g_base = 0;
constexpr uint64_t kScale = 20;
inline uint64_t ScaledNow() { return g_base + (kkt_monotonic_ms() - g_base) * kScale; }
inline void ScaledSleep(uint32_t ms) { kkt_sleep_ms(ms / kScale ? ms / kScale : 1); }

// The room bound as the shell would, on a fresh device root.
struct Bound {
  Bound() : fiscal(&port) {
    mkdir(root.path("/data").c_str(), 0755);
    mkdir(root.path("/data/tmp").c_str(), 0755);
    mkdir(root.path("/data/public").c_str(), 0755);
    Card_ResetState();
    Card_BindEnv(&env);
    g_base = kkt_monotonic_ms();
    kkt_set_clock_source(ScaledNow);
    Card_SetSleep(ScaledSleep);
  }
  ~Bound() {
    sim.stop(2000);
    Card_BindEnv(nullptr);
    Card_SetSleep(nullptr);
    kkt_set_clock_source(nullptr);
    Card_ResetState();
  }
  // Starts the simulator and opens its queue.
  void Start(std::vector<std::string> args, bool init = true) {
    logPath = root.path("/tmp/cardsim.log");
    args.insert(args.begin(), {"--log", logPath});
    sim = kkt::test::Process::start(kkt::test::bin_path("cardsim"), args, root.path("/tmp/cardsim.out"));
    ASSERT_TRUE(kkt::test::wait_until([&] { return Log().find("READY") != std::string::npos; }, 10000));
    if (init) {
      ASSERT_EQ(0, CardQueue_Init(&ui));
    }
  }
  std::string Log() const { return root.exists("/tmp/cardsim.log") ? root.read_file("/tmp/cardsim.log") : ""; }
  int Count(const std::string& what) const {
    std::string l = Log();
    int n = 0;
    for (size_t p = l.find(what); p != std::string::npos; p = l.find(what, p + 1)) ++n;
    return n;
  }
  kkt::test::DeviceRoot root;
  PrintPort port;
  frtest::Bound fiscal;
  TestEnv env;
  frtest::RecordingNotifier ui;
  kkt::test::Process sim;
  std::string logPath;
};

}  // namespace cardtest
