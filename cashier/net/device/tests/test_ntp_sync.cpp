// Network time at start-up with a scripted fiscal port: the modes, the
// confirmation form, the hours offset, the servers in order, and the answers
// that must not set the controller's clock.
#include <stdlib.h>
#include <string.h>

#include "dev_fixture.h"

using namespace devtest;

namespace {

std::string DateOf(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char b[8];
  snprintf(b, sizeof b, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return b;
}
std::string TimeOf(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char b[8];
  snprintf(b, sizeof b, "%02d%02d", tm.tm_hour, tm.tm_min);
  return b;
}
std::string Record(time_t t, int sec) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char b[40];
  snprintf(b, sizeof b, "set_time %04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, sec);
  return b;
}

class NtpSync : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    root.activate();
    ctrl = time(nullptr);
    SetController(ctrl);
    port.replies[0x42] = frtest::ScriptedPort::Reply{};
    ports.ui = &ui;
    ports.fr = &fr;
  }
  void TearDown() override {
    if (tree != nullptr) mxmlDelete(tree);
  }
  void SetController(time_t t) {
    frtest::ScriptedPort::Reply clock;
    clock.data = {DateOf(t), TimeOf(t)};
    port.replies[0x43] = clock;
  }
  mxml_node_t* Ntp(const std::string& attrs, const std::vector<std::string>& servers) {
    std::string xml = "<ntp " + attrs + ">";
    for (auto& s : servers) xml += "<server>" + s + "</server>";
    xml += "</ntp>";
    if (tree != nullptr) mxmlDelete(tree);
    tree = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
    return tree;
  }
  int Count(int code) {
    int n = 0;
    for (int c : port.codes) n += c == code;
    return n;
  }
  std::string Events() { return root.exists("/var/pos/events.log") ? root.read_file("/var/pos/events.log") : ""; }

  kkt::test::DeviceRoot root;
  frtest::ScriptedPort port;
  frtest::Bound bound{&port};
  frtest::RecordingNotifier fr;
  RecordingNotifier ui;
  DevPorts ports;
  mxml_node_t* tree = nullptr;
  time_t ctrl = 0;
};

}  // namespace

TEST_F(NtpSync, HoursOffsetAddsToTheServersUtc) {
  // A whole hour a day ahead: what the server says, moved by utc.
  const time_t server = (ctrl / 3600 + 24) * 3600 + 17 * 60;
  struct Row {
    const char* utc;
    int hours;
  } rows[] = {{"utc=\"+3\"", 3}, {"utc=\"3\"", 3}, {"utc=\"-3\"", -3}, {"", 0}};
  for (auto& r : rows) {
    unlink(root.path("/var/pos/events.log").c_str());
    SntpPeer peer(root.dir(), "time=" + std::to_string(server));
    ui.boxes.clear();
    ASSERT_EQ(Ntp_SyncTime(&ports, Ntp(std::string("mode=\"2\" ") + r.utc, {peer.server()})), 0) << r.utc;
    EXPECT_NE(Events().find(Record(server + r.hours * 3600, 1)), std::string::npos) << r.utc << "\n" << Events();
    auto shown = ui.Final();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "УСПЕШНО");
    EXPECT_EQ(shown[0].text.find("ПОЛУЧЕНО ВРЕМЯ ОТ NTP СЕРВЕРА\n\n"), 0u);
    EXPECT_EQ(ui.boxes[0].flags, 4);
    EXPECT_NE(ui.boxes[0].text.find(peer.server()), std::string::npos);
  }
}

TEST_F(NtpSync, ServersInOrderUntilOneAnswersWell) {
  SntpPeer kod(root.dir(), "kod"), good(root.dir(), "good"), spare(root.dir(), "good");
  ASSERT_EQ(Ntp_SyncTime(&ports, Ntp("mode=\"2\"", {kod.server(), good.server(), spare.server()})), 0);
  EXPECT_EQ(kod.requests(), 1);
  EXPECT_EQ(good.requests(), 1);
  EXPECT_EQ(spare.requests(), 0);
  EXPECT_EQ(Count(0x42), 1);
}

// A good time the controller refuses (0x42 answered with an error) is not
// reported as got: no success box, no terminal clock set from it, -1.
TEST_F(NtpSync, ATimeTheControllerRefusesIsNoSuccess) {
  SntpPeer good(root.dir(), "good");
  frtest::ScriptedPort::Reply refused;
  refused.main = 0x10;
  port.replies[0x42] = refused;
  EXPECT_EQ(Ntp_SyncTime(&ports, Ntp("mode=\"2\"", {good.server()})), -1);
  EXPECT_EQ(Count(0x42), 1);
  EXPECT_EQ(Events().find("set_time"), std::string::npos) << Events();
  for (auto& b : ui.Final()) EXPECT_NE(b.title, "УСПЕШНО") << b.text;
}

TEST_F(NtpSync, BadAnswersSetNoClockAndTheTerminalFollowsTheController) {
  // The controller an hour ahead of the terminal: the fallback aligns the
  // terminal to it (seconds 2), the controller's clock stays.
  SetController(ctrl + 3600);
  const time_t build = ctrl;  // this test is built today
  std::vector<std::string> scripts = {"kod", "alarm", "stratum16", "zero", "origin", "short", "mode3",
                                      // before the build date, 16 years on, 13 months past the controller
                                      "time=" + std::to_string(build - 40 * 86400),
                                      "time=" + std::to_string(build + 16LL * 366 * 86400),
                                      "time=" + std::to_string(ctrl + 3600 + 400LL * 86400)};
  std::vector<std::unique_ptr<SntpPeer>> peers;
  std::vector<std::string> servers;
  for (auto& s : scripts) {
    peers.push_back(std::make_unique<SntpPeer>(root.dir(), s));
    servers.push_back(peers.back()->server());
  }
  EXPECT_EQ(Ntp_SyncTime(&ports, Ntp("mode=\"2\"", servers)), -1);
  for (size_t i = 0; i < peers.size(); ++i) EXPECT_EQ(peers[i]->requests(), 1) << scripts[i];
  EXPECT_EQ(Count(0x42), 0);  // the controller's clock was not set
  auto shown = ui.Final();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "НЕ УДАЛОСЬ ПОЛУЧИТЬ ВРЕМЯ ОТ NTP СЕРВЕРА");
  EXPECT_EQ(shown[0].flags, 9);
  EXPECT_NE(Events().find(Record(ctrl + 3600, 2)), std::string::npos) << Events();
  ASSERT_FALSE(fr.Shown().empty());
  EXPECT_NE(fr.Shown()[0].text.find("ВРЕМЯ ТЕРМИНАЛА СИНХРОНИЗИРОВАНО"), std::string::npos);
}

TEST_F(NtpSync, ModesAndTheConfirmationForm) {
  SntpPeer peer(root.dir(), "good");
  struct Row {
    const char* attrs;
    time_t ctrlOff;  // controller minus terminal (s)
    int formState;   // the confirmation form's state
    int result;
    int forms;
    int requests;  // added by this row
  } rows[] = {
      {"mode=\"0\"", 0, 1, 0, 1, 1},
      {"mode=\"0\"", 0, 0, -1, 1, 0},   // not confirmed
      {"mode=\"1\"", 180, 1, -1, 0, 0},  // within 4 minutes: nothing, not even the form
      {"mode=\"3\"", 180, 1, -1, 0, 0},
      {"mode=\"3\"", 600, 1, 0, 0, 1},
      {"mode=\"1\"", 600, 1, 0, 1, 1},
      {"mode=\"2\"", 0, 0, 0, 0, 1},  // no form
      {"mode=\"4\"", 600, 1, -1, 0, 0},
      {"", 600, 1, -1, 0, 0},
  };
  int seen = 0;
  for (auto& r : rows) {
    SetController(ctrl + r.ctrlOff);
    ui.forms.clear();
    ui.state = r.formState;
    EXPECT_EQ(Ntp_SyncTime(&ports, Ntp(r.attrs, {peer.server()})), r.result) << r.attrs << " " << r.ctrlOff;
    EXPECT_EQ(static_cast<int>(ui.forms.size()), r.forms) << r.attrs;
    if (!ui.forms.empty()) {
      EXPECT_EQ(ui.forms[0], "common_dlg_ntp_time.xml");
    }
    seen += r.requests;
    EXPECT_EQ(peer.requests(), seen) << r.attrs << " " << r.ctrlOff;
  }
  // No element, no server.
  EXPECT_EQ(Ntp_SyncTime(&ports, nullptr), -1);
  EXPECT_EQ(Ntp_SyncTime(&ports, Ntp("mode=\"2\"", {})), -1);
}

TEST(NtpParse, UtcTexts) {
  struct Row {
    const char* text;
    int hours;
    bool ok;
  } rows[] = {{"+3", 3, true}, {"3", 3, true},   {"-3", -3, true}, {"0", 0, true},   {"+12", 12, true},
              {"", 0, false},  {"+", 0, false},  {"3h", 0, false}, {"99", 0, false}, {nullptr, 0, false}};
  for (auto& r : rows) {
    bool ok = true;
    EXPECT_EQ(Ntp_ParseUtc(r.text, &ok), r.hours) << (r.text ? r.text : "null");
    EXPECT_EQ(ok, r.ok) << (r.text ? r.text : "null");
  }
}
