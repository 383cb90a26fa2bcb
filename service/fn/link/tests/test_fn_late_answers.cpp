// The drive link never takes an answer for a request it did not make: a late
// answer (the simulator's delay fault) is drained before the next request or
// refused by its layout; and a line whose far end went away (the simulator
// restarted) is opened again.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "fn_sim.h"
#include "kkt/clock.h"

namespace {

using fntest::SimFixture;

class FnLate : public SimFixture {
 protected:
  static constexpr unsigned kStatusMs = 700;
  void SetUp() override {
    SimFixture::SetUp();
    FnSetTimeouts(kStatusMs, 900, 250);
  }
};

// Commands with answers of a fixed layout, and their DATA sizes.
struct Kind {
  uint8_t cmd;
  uint16_t data;
};
const Kind kKinds[] = {{0x33, 17}, {0x32, 5}, {0x3D, 8}, {0x10, 5}, {0x42, 2}};

// The status answer comes after the link gave up on it, but within the
// guard time: it is drained, and the next command gets its own answer.
TEST_F(FnLate, ALateAnswerWithinTheGuardTimeIsDrained) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << (int)k.cmd);
    ASSERT_EQ(Ctl("fault delay cmd=0x30 ms=" + std::to_string(kStatusMs + 150)).substr(0, 2), "ok");
    EXPECT_FALSE(FnQueryStatus());
    ClearError();
    ASSERT_TRUE(SendFnCommand(k.cmd)) << (int)Error() << "/" << (int)Sub();
    EXPECT_EQ(FnAnswerDataLen(), k.data);
    EXPECT_EQ(Error(), 0);
    ASSERT_TRUE(FnQueryStatus());
    EXPECT_EQ(std::string((const char*)FMState + 14, 16), "9999078900001234");
  }
}

// The status answer comes much later, while the next command waits for its
// own: it does not fit that command's layout and is refused (error 0x91 with
// its LEN); the command's own answer, behind it, is drained before the next
// request, which gets its own answer again.
TEST_F(FnLate, ALateAnswerOfAnotherLayoutIsRefused) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << (int)k.cmd);
    ASSERT_EQ(Ctl("fault delay cmd=0x30 ms=" + std::to_string(kStatusMs + 800)).substr(0, 2), "ok");
    EXPECT_FALSE(FnQueryStatus());
    ClearError();
    EXPECT_FALSE(SendFnCommand(k.cmd));
    EXPECT_EQ(Error(), 0x91);
    EXPECT_EQ(Sub(), 31);
    ClearError();
    ASSERT_TRUE(SendFnCommand(k.cmd)) << (int)Error() << "/" << (int)Sub();
    EXPECT_EQ(FnAnswerDataLen(), k.data);
    ASSERT_TRUE(FnQueryStatus());
  }
  // and the other way round: a late version answer is no status
  ASSERT_EQ(Ctl("fault delay cmd=0x33 ms=1700").substr(0, 2), "ok");
  EXPECT_FALSE(SendFnCommand(0x33));
  ClearError();
  EXPECT_FALSE(FnQueryStatus());
  EXPECT_EQ(Error(), 0x91);
  EXPECT_EQ(Sub(), 18);
  ClearError();
  ASSERT_TRUE(FnQueryStatus());
  EXPECT_EQ(FMState[1], 31);
}

// The simulator ends (a drive that lost power) and comes back on a new
// line at the same place: the link notices the dead line at once, fails the
// command, and opens the line again for the next one.
TEST_F(FnLate, ALineThatFailedIsOpenedAgain) {
  ASSERT_TRUE(FnQueryStatus());
  int first = FnLinkFd;
  ASSERT_EQ(Ctl("fault powercut cmd=0x33").substr(0, 2), "ok");
  EXPECT_FALSE(SendFnCommand(0x33));
  sim_.wait(5000);
  // while the drive is away every command fails quickly, as no answer
  for (int i = 0; i < 3; ++i) {
    ClearError();
    uint64_t t0 = kkt_now_ms();
    EXPECT_FALSE(FnQueryStatus());
    EXPECT_LT(kkt_now_ms() - t0, (uint64_t)kStatusMs + 500);
    EXPECT_EQ(Error(), kFnNoAnswerError);
  }
  // the drive comes back on a new pseudo-terminal
  std::string link = root_.path("/dev/ttyS3");
  unlink(link.c_str());
  sim_ = kkt::test::Process::start(kkt::test::bin_path("fnsim"),
                                   {"--link", link, "--log", root_.path("/tmp/fnsim.log"), "--time",
                                    "2026-12-21T10:00"},
                                   root_.path("/tmp/fnsim.out"));
  ASSERT_TRUE(kkt::test::wait_until([&] { return Ctl("ping") == "ok"; }, 10000));
  ClearError();
  ASSERT_TRUE(FnQueryStatus()) << (int)Error() << "/" << (int)Sub() << " " << root_.dir();
  EXPECT_EQ(std::string((const char*)FMState + 14, 16), "9999078900001234");
  ASSERT_TRUE(SendFnCommand(0x33));
  EXPECT_EQ(FnAnswerDataLen(), 17);
  (void)first;
}

}  // namespace
