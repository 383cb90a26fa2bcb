// The settings through the real service process: each setting is sent as a
// frame on the service queue, read back, and read back again after the
// server was killed (a power cut) and started anew.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KxCommand.h"
#include "KxService.h"
#include "core_fixture.h"
#include "service_fixture.h"

using namespace core;
using namespace coretest;
using namespace kkt::test;

namespace {

class SettingsProcess : public proctest::CoreServiceTest {};

TEST_F(SettingsProcess, EverySettingSurvivesAPowerCut) {
  StartServer();
  KxCommand c;
  const char* header[6] = {"MAGAZIN", "ULITSA 1", "", "", "", "SPASIBO"};
  ASSERT_GT(c.CmdSetHeaderExt(header, 6), 0);
  ASSERT_TRUE(Io(c));
  ASSERT_EQ(c.GetMainError(), 0);
  const char* tail[4] = {"TAIL ONE", "", "TAIL THREE", ""};
  ASSERT_GT(c.CmdSetTail(tail, 4), 0);
  ASSERT_TRUE(Io(c));
  ASSERT_EQ(c.GetMainError(), 0);
  ASSERT_GT(c.CmdChangeSpecific(0x10, "STARSHIY"), 0);  // the role in the high half
  ASSERT_TRUE(Io(c));
  ASSERT_EQ(c.GetMainError(), 0);
  ASSERT_GT(c.CmdSetPayment(9, "KARTA", 1, 0, 0, 3, "1.00"), 0);
  ASSERT_TRUE(Io(c));
  ASSERT_EQ(c.GetMainError(), 0);
  // param1 0x0080: the core serves commands after a restart without 0x01
  ASSERT_GT(c.CmdSetParamsEx(5, 0x0085, 0x0101, 0x0000, 0x0008, 0x0003), 0);
  ASSERT_TRUE(Io(c));
  ASSERT_EQ(c.GetMainError(), 0);
  // drawer pulses (param1 as stored, so it stays)
  {
    Answer a = [&] {
      Send(Frame(0x44, {"0C", "22", "8502"}));
      return ParseAnswer(Receive());
    }();
    ASSERT_EQ(a.error(), 0);
  }
  // the password last: the next frames carry the new one
  Send(Frame(0x40, {"150125", "1030", "PASS"}));
  ASSERT_EQ(ParseAnswer(Receive()).error(), 0);
  Send(Frame(0x9F, {"01"}, '"', "PASS"));
  ASSERT_EQ(ParseAnswer(Receive()).error(), 0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      PowerCut();
      StartServer();
    }
    auto Ask = [&](uint8_t code, std::vector<std::string> f = {}) {
      Send(Frame(code, f, (char)('A' + round), "PASS"));
      Answer a = ParseAnswer(Receive());
      EXPECT_EQ(a.error(), 0) << std::hex << (int)code;
      return a.fields.size() > 5 ? std::vector<std::string>(a.fields.begin() + 5, a.fields.end())
                                 : std::vector<std::string>{};
    };
    EXPECT_EQ(Ask(0x9A), (std::vector<std::string>{"MAGAZIN", "ULITSA 1", "", "", "", "SPASIBO"}));
    EXPECT_EQ(Ask(0x9B), (std::vector<std::string>{"TAIL ONE", "", "TAIL THREE", ""}));
    auto pay = Ask(0x4B, {"09"});
    ASSERT_EQ(pay.size(), 8u);
    EXPECT_EQ(pay[1], "\x82 \x92.\x97. KARTA:");
    EXPECT_EQ(pay[2] + pay[5], "0103");
    EXPECT_EQ(Ask(0x4D), (std::vector<std::string>{"8502", "0101", "0000", "0800", "0300"}));
    EXPECT_EQ(Ask(0x45), (std::vector<std::string>{"0C", "22", "8502"}));
    // the title and role, from the image the server wrote
    std::string f = root.read_file("/home/user0/kx/cmos.txt");
    ASSERT_EQ(f.size(), cmos::kSize);
    EXPECT_EQ(f.substr(cmos::kOperatorTitle, 11), std::string("STARSHIY: \0", 11));
    EXPECT_EQ(f[cmos::kOperatorRole], 1);
    // a frame with the default password is refused
    Send(Frame(0x95, {}, 'z'));
    EXPECT_EQ(ParseAnswer(Receive()).error(), 5);
  }
}

TEST_F(SettingsProcess, HostLineSpeedSurvivesAPowerCut) {
  StartServer();
  Send(Frame(0x4C, {"8000", "0000", "0000"}));  // commands served after a restart
  ASSERT_EQ(ParseAnswer(Receive()).error(), 0);
  // 0x94 reaches the core only as raw bytes of the bypass channel
  std::string f94 = Frame(0x94, {"57600", "00", "00", "A", "00", "01"}, '!');
  ASSERT_EQ(proctest::SendText(queue, KX_MSG_BYPASS_IN, -1, f94, IPC_NOWAIT), 0);
  std::string raw = proctest::ReceiveText(queue, KX_MSG_BYPASS_OUT, 10000, 2);
  ASSERT_EQ(ParseAnswer(raw).error(), 0) << raw;
  // the core waits a second before it switches; the next answer says so
  Send(Frame(0x95, {}, '"'));
  Answer v = ParseAnswer(Receive());
  ASSERT_GE(v.fields.size(), 12u);
  EXPECT_EQ(v.fields[6], "57600");
  PowerCut();
  StartServer();
  Send(Frame(0x95, {}, '#'));
  v = ParseAnswer(Receive());
  ASSERT_GE(v.fields.size(), 12u);
  EXPECT_EQ(v.fields[6], "57600");
  EXPECT_EQ(v.fields[10], "00");
  EXPECT_EQ(v.fields[11], "01");
  // the prefix is off: 0x41 now takes its lines without a date and time
  Send(Frame(0x41, {"NEW", "", "", ""}, '$'));
  EXPECT_EQ(ParseAnswer(Receive()).error(), 0);
  Send(Frame(0x9A, {}, '%'));
  EXPECT_EQ(ParseAnswer(Receive()).fields.at(6), "*NEW" + std::string(35, ' ') + "*");
}

}  // namespace
