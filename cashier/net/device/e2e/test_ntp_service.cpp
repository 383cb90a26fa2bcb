// Network time against the real service ("kkt 3" with the drive simulator)
// and chronyd: the controller takes the set command (0x42) and its clock
// (0x43, the host's clock under the stand-in platform) agrees with chrony's,
// and the terminal's set_time record holds the time with the hours offset; a
// kiss-of-death of the SNTP peer sets neither.
#include <gtest/gtest.h>

#include "dev_fixture.h"
#include "fiscal_e2e.h"

using namespace fre2e;

namespace {

class NtpThroughService : public FiscalLayer {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    FiscalLayer::SetUp();
  }
  // The controller's clock as unix seconds (minutes resolution).
  time_t Controller() {
    KxCommand c;
    EXPECT_GT(c.CmdGetDateTime(), 0);
    EXPECT_EQ(Do(c), 0);
    char d[16] = {}, t[16] = {};
    c.GetFieldValue(5, d, sizeof d);
    c.GetFieldValue(6, t, sizeof t);
    struct tm tm = {};
    auto num = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    tm.tm_mday = num(d);
    tm.tm_mon = num(d + 2) - 1;
    tm.tm_year = 100 + num(d + 4);
    tm.tm_hour = num(t);
    tm.tm_min = num(t + 2);
    return timegm(&tm);
  }
  mxml_node_t* Ntp(const std::string& xml) {
    if (tree_ != nullptr) mxmlDelete(tree_);
    tree_ = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
    return tree_;
  }
  void TearDown() override {
    if (tree_ != nullptr) mxmlDelete(tree_);
    FiscalLayer::TearDown();
  }
  mxml_node_t* tree_ = nullptr;
};

}  // namespace

TEST_F(NtpThroughService, ChronysTimeReachesTheControllerAndTheTerminal) {
  if (!devtest::Chrony::Installed()) GTEST_SKIP() << "chronyd is not installed (scripts/setup)";
  devtest::Chrony chrony(root.dir());
  ASSERT_TRUE(chrony.Ready());
  while (time(nullptr) % 60 > 45) kkt_sleep_ms(500);  // one minute throughout
  const time_t before = Controller();
  frtest::RecordingNotifier fr;
  devtest::RecordingNotifier ui;
  DevPorts ports;
  ports.ui = &ui;
  ports.fr = &fr;
  ASSERT_EQ(Ntp_SyncTime(&ports, Ntp("<ntp mode=\"2\" utc=\"+3\"><server>" + chrony.server() + "</server></ntp>")), 0);
  const time_t now = time(nullptr);
  EXPECT_EQ(port.Count(0x42), 1);
  const time_t after = Controller();
  EXPECT_LE(llabs(static_cast<long long>(after - now)), 120) << before << " " << after;
  EXPECT_TRUE(fr.Shown().empty()) << fr.Shown()[0].text;
  ASSERT_EQ(ui.Final().size(), 1u);
  EXPECT_EQ(ui.Final()[0].title, "УСПЕШНО");
  struct tm want;
  const time_t set = now + 3 * 3600;
  gmtime_r(&set, &want);
  char rec[40];
  snprintf(rec, sizeof rec, "set_time %04d-%02d-%02d %02d:%02d:01", want.tm_year + 1900, want.tm_mon + 1, want.tm_mday,
           want.tm_hour, want.tm_min);
  EXPECT_NE(root.read_file("/var/pos/events.log").find(rec), std::string::npos) << root.read_file("/var/pos/events.log");
}

TEST_F(NtpThroughService, AKissOfDeathSetsNoClock) {
  devtest::SntpPeer peer(root.dir(), "kod");
  while (time(nullptr) % 60 > 45) kkt_sleep_ms(500);
  const time_t before = Controller();
  frtest::RecordingNotifier fr;
  devtest::RecordingNotifier ui;
  DevPorts ports;
  ports.ui = &ui;
  ports.fr = &fr;
  EXPECT_EQ(Ntp_SyncTime(&ports, Ntp("<ntp mode=\"2\"><server>" + peer.server() + "</server></ntp>")), -1);
  EXPECT_EQ(peer.requests(), 1);
  EXPECT_EQ(port.Count(0x42), 0);
  EXPECT_EQ(Controller(), before);
  EXPECT_EQ(SetTimeEvents(), 0);  // the terminal and the controller agree: nothing to align
  ASSERT_EQ(ui.Final().size(), 1u);
  EXPECT_EQ(ui.Final()[0].text, "НЕ УДАЛОСЬ ПОЛУЧИТЬ ВРЕМЯ ОТ NTP СЕРВЕРА");
}
