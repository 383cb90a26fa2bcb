// The shift-opening parameters and payment types of the settings written
// into the real fiscal service ("kkt 3" with the drive simulator on its
// line), through the client library, and read back with 0x4D and 0x4B.
#include <signal.h>
#include <sys/msg.h>

#include <string>

#include "KxCommand.h"
#include "KxInterface.h"
#include "command_port.h"
#include "fnsim_client.h"
#include "settings_fixture.h"
#include "shift_settings.h"
#include "xmltext.h"

namespace {

// The client library as the cashier's fiscal layer uses it.
class ServicePort : public CommandPort {
 public:
  int Run(KxCommand& cmd, unsigned timeout_ms, bool) override {
    std::string frame(cmd.GetBuffer(), cmd.GetLength());
    int r = KxInterface::IO(cmd, timeout_ms);
    r = r != 0 ? r : cmd.GetMainError();
    if (r != 0) failures.push_back(std::to_string(r) + " " + frame.substr(6, 2) + " sub " + std::to_string(cmd.GetSubError()));
    return r;
  }
  int PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) override {
    KX_PRN_PARAM p = param;
    return KxInterface::PrintParam(&p, timeout_ms);
  }
  unsigned FirmwareBuild() override { return build; }
  void Notify(const char*, const char* text, int) override { notes.push_back(text); }
  unsigned build = 413;
  std::vector<std::string> notes;
  std::vector<std::string> failures;  // "<result> <code>"
};

class SettingsService : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    root_.install_kkt();
    sim_ = std::make_unique<fnsim_test::Sim>(root_);
    ASSERT_TRUE(sim_->start());
    kkt::test::Process p = kkt::test::Process::start(Path("/home/user0/kkt/kkt"), {"3"}, Path("/tmp/kkt.log"));
    int st = p.wait(30000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_TRUE(kkt::test::wait_until([&] { return msgget(root_.service_key(), 0) >= 0; }, 10000));
    // the core serves commands once its start-up is over
    ASSERT_EQ(KxInterface::Init(), 0);
    int last = -100;
    ASSERT_TRUE(kkt::test::wait_until([&] {
      KxCommand c;
      last = c.CmdGetDateTime() > 0 ? port_.Run(c, 2000, false) : -99;
      return last == 0;
    }, 30000, 100)) << "last result " << last << "; " << root_.read_file("/tmp/kkt.log");
  }
  void TearDown() override {
    for (const char* f : {"/home/user0/kx/server.lock", "/tmp/kkt_server.pid"}) {
      if (!root_.exists(f)) continue;
      pid_t pid = atoi(root_.read_file(f).c_str());
      if (pid > 0) kkt::test::stop_pid(pid);
    }
    int q = msgget(root_.service_key(), 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    sim_->stop();
    SettingsTest::TearDown();
  }
  std::vector<std::string> Read(KxCommand& c) {
    std::vector<std::string> out;
    EXPECT_EQ(port_.Run(c, 5000, false), 0);
    for (int i = 5; i < c.GetFieldCount(); ++i) {
      char buf[128];
      c.GetFieldString((unsigned)i, buf, sizeof buf);
      out.push_back(buf);
    }
    return out;
  }
  std::vector<std::string> Params() {
    KxCommand c;
    c.CmdGetParams();
    return Read(c);
  }
  std::vector<std::string> Payment(unsigned index) {
    KxCommand c;
    c.CmdGetPayment((unsigned char)index);
    return Read(c);
  }
  std::unique_ptr<fnsim_test::Sim> sim_;
  ServicePort port_;
};

TEST_F(SettingsService, ParamsAndPaymentsReachTheRegister) {
  // types 0 to 4 are the register's own; a course other than 1.00 it refuses
  std::vector<std::string> params0 = Params(), pay6 = Payment(6), pay7 = Payment(7);
  ASSERT_GE(params0.size(), 4u);
  WriteSettings(
      "<cortalyfn><shift>"
      "<params param2=\"x0102\" param4=\"x0300\"/>"
      "<payments>"
      "<payment index=\"6\" name=\"ПЕРЕВОД ПО НОМЕРУ ТЕЛЕФОНА\" secondline=\"1\"/>"
      "<payment index=\"7\"/>"
      "</payments></shift></cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  ASSERT_EQ(Settings_SyncFiscalParams(&port_), 0);
  EXPECT_TRUE(port_.notes.empty());
  EXPECT_TRUE(port_.failures.empty()) << ::testing::PrintToString(port_.failures);
  std::vector<std::string> params1 = Params();
  ASSERT_GE(params1.size(), 4u);
  EXPECT_EQ(params1[1], "0201");  // param2 0x0102, low byte first
  EXPECT_EQ(params1[2], params0[2]);
  EXPECT_EQ(params1[3], "0003");  // the fourth word reached the register
  std::vector<std::string> p6 = Payment(6);
  ASSERT_GE(p6.size(), 7u);
  char want[32];
  Xml_TextCp1251("ПЕРЕВОД ПО НОМЕРУ Т", want, sizeof want);  // cut to 19 characters
  EXPECT_NE(p6[1].find(want), std::string::npos) << p6[1];
  EXPECT_EQ(p6[2], "01");
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(p6[i], pay6[i]) << i;  // the other fields kept
  EXPECT_EQ(Payment(7), pay7);  // a payment with only an index sends nothing

  // with an older build the fourth word is left out
  port_.build = 238;
  WriteSettings("<cortalyfn><shift><params param4=\"x0500\"/></shift></cortalyfn>");
  ASSERT_EQ(Settings_Load(), SETTINGS_OK);
  ASSERT_EQ(Settings_SyncFiscalParams(&port_), 0);
  EXPECT_EQ(Params()[3], "0003");
}

}  // namespace
