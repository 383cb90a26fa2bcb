// The console's screen filter as a table of received bytes and what the
// screen shows, the 8,191st character, and the console's keys over a
// scripted port (lines sent on the bypass channel, local echo, CP866).
#include <gtest/gtest.h>

#include <string>

#include "kx_cp1251.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "svc_terminal.h"
#include "svc_termfilter.h"

namespace {

TEST(TermFilter, CasesTable) {
  const std::string ESC = "\x1B";
  const struct {
    std::string in, shown;
  } cases[] = {
      {"ab" + ESC + "[1Dc", "ac"},
      {"ab\r\n" + ESC + "[1D", "ab\r\n"},     // a line end is not deleted
      {"ab\r" + ESC + "[1D", "ab\r"},
      {ESC + "[2J", "J"},                      // dropped after three bytes
      {"x" + ESC + "[K", "x"},
      {"x" + ESC + "[1", "x"},                 // still open
      {"x" + ESC + "[1Ay", "xy"},              // ESC [ 1 with another letter: nothing
      {"\x08", ""},                            // backspace on an empty screen
      {"abc\x08\x08" "d", "ad"},
      {ESC + "[1D", ""},                       // cursor-left on an empty screen
      {"a" + ESC + ESC + "[1D", "a1D"},        // ESC inside a sequence is its byte: dropped at "["
      {"tab\there", "tab\there"},
  };
  for (const auto& c : cases) {
    SvcTermFilter f;
    f.Feed(c.in.data(), c.in.size());
    EXPECT_EQ(std::string(f.Text()), c.shown) << c.in;
    // byte by byte gives the same
    SvcTermFilter g;
    for (char ch : c.in) g.Feed(ch);
    EXPECT_EQ(std::string(g.Text()), c.shown) << c.in;
  }
}

TEST(TermFilter, The8191stCharacterPushesOutTheFirst) {
  for (bool bulk : {false, true}) {
    SvcTermFilter f;
    std::string s;
    for (int i = 0; i < 8190; ++i) s += (char)('a' + i % 26);
    if (bulk) {
      f.Feed(s.data(), s.size());
    } else {
      for (char ch : s) f.Feed(ch);
    }
    EXPECT_EQ(f.Size(), 8190u);
    EXPECT_EQ(f.Text()[0], 'a');
    f.Feed('#');  // the 8,191st
    EXPECT_EQ(f.Size(), 8190u);
    std::string t = f.Text();
    EXPECT_EQ(t.front(), 'b');
    EXPECT_EQ(t.back(), '#');
    EXPECT_EQ(t, s.substr(1) + "#");
    // a run longer than the screen leaves its end
    std::string big(20000, 'z');
    big += "END";
    f.Feed(big.data(), big.size());
    t = f.Text();
    EXPECT_EQ(t.size(), 8190u);
    EXPECT_EQ(t.substr(t.size() - 4), "zEND");
    // a backspace after a wrap deletes the newest
    f.Feed('\x08');
    EXPECT_EQ(std::string(f.Text()).substr(8185), "zzEN");
  }
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    Svc_BindPorts(&port, &ui);
    Svc_ConsoleState() = SvcConsole{};
  }
  void TearDown() override { Svc_BindPorts(nullptr, nullptr); }
  svctest::ScriptedPort port;
  svctest::RecordingNotifier ui;
};

TEST_F(Console, OpenKeysAndClose) {
  Svc_TermOpen();
  ASSERT_EQ(port.bypassIn.size(), 2u);
  EXPECT_EQ(port.bypassIn[0], "");
  EXPECT_EQ(port.bypassIn[1], "?");
  EXPECT_EQ(port.CountSent(0x93), 1);
  EXPECT_EQ(Svc_ConsoleState().running, 1);
  // monitor output in CP866 ("ПРИВЕТ" 8F 90 88 82 85 92)
  port.bypassOut.push_back("\x8F\x90\x88\x82\x85\x92\r\n");
  EXPECT_EQ(Svc_TermStep(0, ""), 1);
  EXPECT_EQ(std::string(Svc_ConsoleState().screen.Text()), std::string(KX_CP1251("ПРИВЕТ")) + "\r\n");
  EXPECT_EQ(Svc_TermStep(0, ""), 0);  // nothing new
  const struct {
    unsigned char key;
    const char* input;
    const char* sent;
  } keys[] = {
      {0x0D, "V 1", "V 1"}, {0xF4, "D", "D"}, {0xF1, "", "HC"}, {0xF2, "", "?"}, {'5', "", nullptr},
  };
  for (const auto& k : keys) {
    size_t before = port.bypassIn.size();
    Svc_TermStep(k.key, k.input);
    if (k.sent == nullptr) {
      EXPECT_EQ(port.bypassIn.size(), before);
      continue;
    }
    ASSERT_EQ(port.bypassIn.size(), before + 1);
    EXPECT_EQ(port.bypassIn.back(), k.sent);
  }
  // a Cyrillic line goes out in CP866
  Svc_TermStep(0x0D, KX_CP1251("Д"));
  EXPECT_EQ(port.bypassIn.back(), "\x84");
  EXPECT_EQ(Svc_ConsoleState().running, 1);
  Svc_TermStep(0xF0, "");
  EXPECT_EQ(port.bypassIn.back(), "q");
  EXPECT_EQ(Svc_ConsoleState().running, 0);
  Svc_TermClose();
  EXPECT_EQ(port.codes.back(), 0x01);
}

}  // namespace
