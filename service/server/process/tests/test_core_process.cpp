// The fiscal core in the real service process: frames sent through the real
// service queue (built and parsed with KxCommand), real-time requests, frames
// refused by the reader, the answers of the handlers that exist, and the
// image surviving SIGKILL of the server in the middle of committing commands.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "KxCommand.h"
#include "KxInterface.h"
#include "KxService.h"
#include "core_fixture.h"
#include "service_fixture.h"

using namespace core;

using namespace coretest;
using namespace kkt::test;

namespace {

class CoreProcess : public proctest::CoreServiceTest {
 protected:
  void SetUp() override {
    CoreServiceTest::SetUp();
    if (HasFatalFailure()) return;
    seeded_ = root.read_file("/home/user0/kx/cmos.txt");
  }
  std::string seeded_;
};

TEST_F(CoreProcess, RealTimeRequestsAndNak) {
  StartServer();
  // the core answers the readiness poll before its drive check; once a
  // command is answered the check is over
  ASSERT_TRUE(Io(Frame(0x95, {}, '$'), 30000).sum_ok);
  EXPECT_EQ(Rt('0'), "\x7E");
  const char status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Rt((char)('0' + n)), std::string(1, status[n - 1])) << n;
  EXPECT_EQ(Rt('9'), "\x12");
  Answer a = Io(Frame(0x95, {}, '%'));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  Send(std::string(1, NAK));
  EXPECT_EQ(Receive(), a.raw);
}

TEST_F(CoreProcess, FramesRefusedByTheReader) {
  StartServer();
  std::string good = Frame(0x38, {"01", "02"}, '&');
  std::string bad_sum = good;
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string frame;
    uint8_t error, sub;
  };
  std::vector<Case> cases = {
      {"password", Frame(0x38, {"01", "02"}, '&', "ABCD"), 5, 0},
      {"header length", std::string(1, STX) + "QJXW&3" + FS + ETX + "0000" + std::string(8, ' '), 1, 0xF7},
      {"packet id below 0x20", Frame(0x38, {"01", "02"}, '\x05'), 1, 0xF5},
      {"code", Frame(0x00, {}, '&'), 6, 3},
      {"field", Frame(0x38, {"01", ""}, '&'), 2, 1},
      {"length", Frame(0x41, {"150124", "1200", std::string(39, 'x'), "", "", ""}, '&'), 2, 2},
      {"sum", bad_sum, 4, 2},
  };
  if (uint8_t unbound = UnboundCode(kOrdinary)) cases.push_back({"code without handler", Frame(unbound, {}, '&'), 6, 1});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Io(c.frame);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
    EXPECT_EQ(a.fields.size(), 5u);
  }
}

TEST_F(CoreProcess, KxCommandParsesTheCoreAnswers) {
  StartServer();
  KxCommand cmd;
  ASSERT_GT(cmd.MakeHeader(0x95), 0);
  ASSERT_GT(cmd.MakeTail(), 0);
  ASSERT_TRUE(Io(cmd));
  EXPECT_EQ(cmd.GetCmdCode(), 0x95);
  EXPECT_EQ(cmd.IsCmdId(), 1);
  EXPECT_EQ(cmd.GetMainError(), 0);
  EXPECT_EQ(cmd.GetDinamicStatus() & 0x0100, 0x0100);  // work started (param1 0x80)
  char text[64];
  ASSERT_GT(cmd.GetFieldValue(5, text, sizeof text), 0);
  EXPECT_STREQ(text, "5.0 VIRT 01-05-20");
  unsigned char prn[5];
  EXPECT_EQ(cmd.GetFieldBin(4, prn, sizeof prn), 5);
  EXPECT_EQ(prn[0], 0x16);
  EXPECT_EQ(prn[4], 0x1A);

  if (uint8_t unbound = UnboundCode(kService)) {  // a service code without a handler
    ASSERT_GT(cmd.MakeHeader(unbound), 0);
    ASSERT_GT(cmd.MakeTail(), 0);
    ASSERT_TRUE(Io(cmd));
    EXPECT_EQ(cmd.GetCmdCode(), unbound);
    EXPECT_EQ(cmd.GetMainError(), 6);
    EXPECT_EQ(cmd.GetSubError(), 2);
  }

  ASSERT_GT(cmd.MakeHeader(0x83), 0);
  ASSERT_GT(cmd.MakeTail(), 0);
  ASSERT_TRUE(Io(cmd));
  EXPECT_EQ(cmd.GetMainError(), 0);
  EXPECT_EQ(cmd.GetFieldHexB(5), 0);  // no fatal flags from the last run
  char date[16];
  cmd.GetFieldValue(10, date, sizeof date);
  EXPECT_STREQ(date, "000000");
}

TEST_F(CoreProcess, ImageSurvivesKillsDuringCommits) {
  // Every answered command commits: the whole image is written each time.
  // The server is killed at random moments of such a stream; after each
  // restart the image must load as it was written, never be rebuilt.
  std::mt19937 rng(777);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    StartServer();
    for (int i = 0; i < 3; ++i) {
      Answer a = Io(Frame(0x95, {}, (char)('!' + i)));
      ASSERT_TRUE(a.sum_ok);
    }
    // a stream of commands, not waiting for the answers
    for (int i = 0; i < 40; ++i) Send(Frame(i % 2 ? 0x95 : 0x83, {}, (char)('A' + i)));
    usleep(1000 * (rng() % 30));
    PowerCut();
    std::string f = root.read_file("/home/user0/kx/cmos.txt");
    ASSERT_EQ(f.size(), cmos::kSize);
    memcpy(CMOS, f.data(), cmos::kSize);
    EXPECT_EQ(CmosDW(cmos::kMarker), cmos::kMarkerValue);
    EXPECT_TRUE(CheckCmosRegion(0));
    EXPECT_TRUE(CheckCmosRegion(1) || CheckCmosRegion(2));
    // the settings and registers are those written by the test, never a reset
    EXPECT_EQ(memcmp(f.data(), seeded_.data(), cmos::kSettingsLen), 0);
    // (the start-up slip takes the clock into the document date and time)
    constexpr unsigned kDocDateTime = 29230, kEnd = cmos::kLive + cmos::kRegLen;
    EXPECT_EQ(memcmp(f.data() + cmos::kLive, seeded_.data() + cmos::kLive, kDocDateTime - cmos::kLive), 0);
    EXPECT_EQ(memcmp(f.data() + kDocDateTime + 4, seeded_.data() + kDocDateTime + 4, kEnd - kDocDateTime - 4), 0);
  }
  StartServer();
  Answer a = Io(Frame(0x83, {}));
  EXPECT_EQ(a.error(), 0);
}

TEST_F(CoreProcess, TheClientLibraryTalksToTheCore) {
  KxInterface::msgQueue = -1;
  ASSERT_EQ(KxInterface::Init(), 0);  // starts "kkt 3", which forks the server
  ASSERT_TRUE(wait_until([&] { return PidFromFile() > 0; }, 10000));
  server = PidFromFile();
  // the DLE handshake: not in service mode, command state ready
  EXPECT_EQ(KxInterface::Activate(3, 5000), 1);
  KxCommand c;
  ASSERT_GT(c.MakeHeader(0x95), 0);
  ASSERT_GT(c.MakeTail(), 0);
  ASSERT_EQ(KxInterface::IO(c, 10000), 0);
  EXPECT_EQ(c.GetCmdCode(), 0x95);
  EXPECT_EQ(c.GetMainError(), 0);
  char version[32];
  c.GetFieldValue(5, version, sizeof version);
  EXPECT_STREQ(version, "5.0 VIRT 01-05-20");
  ASSERT_GT(c.CmdSetPayment(99, "x", 0, 0, 0, 0, "1.00"), 0);  // payment index out of range
  ASSERT_EQ(KxInterface::IO(c, 10000), 0);
  EXPECT_EQ(c.GetMainError(), 2);
  EXPECT_EQ(c.GetSubError(), 0);
  if (uint8_t unbound = UnboundCode(kService)) {  // a service code without a handler
    ASSERT_GT(c.MakeHeader(unbound), 0);
    ASSERT_GT(c.MakeTail(), 0);
    ASSERT_EQ(KxInterface::IO(c, 10000), 0);
    EXPECT_EQ(c.GetMainError(), 6);
    EXPECT_EQ(c.GetSubError(), 2);
  }
  KxInterface::msgQueue = -1;
}

}  // namespace
