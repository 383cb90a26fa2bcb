// The touch pad on real tslib: raw touchkit packets written into a
// pseudo-terminal, read through ts_open/ts_config/ts_read; the time rules on
// the fake clock.  CorrectMotion on its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "kkt_test.h"
#include "touch_screen.h"
#include "zuTouchPad.h"

namespace {

using kkt::test::FakeClock;

class TouchPad : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write_file("/etc/pos.conf", "status_bar_height=20\n");
    zuTouchPad::Init();
    ASSERT_EQ(zuTouchPad::presence, 1);
    // The driver sets the line up on its first read (flushing what waits).
    zuTouchPad::GetState(nullptr, nullptr);
    clock_.advance(1000);
  }
  void TearDown() override { zuTouchPad::Done(); }

  static std::vector<uint8_t> packet(bool down, int rx, int ry) {
    return zu::test::TouchScreen::packet(down, rx, ry);
  }
  // The packets written at once.
  void send(const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> bytes;
    for (const auto& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
    touch_.send(bytes);
  }
  int poll(int& px, int& py) {
    px = py = -1;
    return zuTouchPad::GetState(&px, &py);
  }

  kkt::test::DeviceRoot root_;
  zu::test::TouchScreen touch_{root_.dir()};
  FakeClock clock_;
};

TEST_F(TouchPad, TapGivesPointWhilePressedAndOnceAtRelease) {
  int x, y;
  send({packet(true, 10, 40)});  // the status bar (20) is taken off y
  EXPECT_EQ(poll(x, y), 1);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(zuTouchPad::state, 1);
  clock_.advance(100);
  send({packet(true, 12, 44)});
  EXPECT_EQ(poll(x, y), 1);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 24);
  clock_.advance(399);
  send({packet(false, 0, 0)});
  EXPECT_EQ(poll(x, y), 1);  // the release, with the last pressed point
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 24);
  EXPECT_EQ(zuTouchPad::state, 0);
  EXPECT_EQ(poll(x, y), 0);
  EXPECT_EQ(x, -1);  // nothing written
}

TEST_F(TouchPad, LateReleaseReadsNothing) {
  int x, y;
  send({packet(true, 30, 60)});
  EXPECT_EQ(poll(x, y), 1);
  clock_.advance(400);
  send({packet(false, 0, 0)});
  EXPECT_EQ(poll(x, y), 0);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(zuTouchPad::state, 0);
}

TEST_F(TouchPad, PressAndReleaseInOnePollIsATap) {
  int x, y;
  // Long idle before: the previous reading poll lies far back.
  clock_.advance(5000);
  EXPECT_EQ(poll(x, y), 0);
  clock_.advance(5000);
  send({packet(true, 50, 70), packet(true, 51, 71), packet(false, 0, 0)});
  EXPECT_EQ(poll(x, y), 1);
  EXPECT_EQ(x, 51);
  EXPECT_EQ(y, 51);
  EXPECT_EQ(zuTouchPad::state, 0);
  EXPECT_EQ(poll(x, y), 0);
}

TEST_F(TouchPad, PointsAboveTheUiAreaAndTheOriginAreNoRelease) {
  int x, y;
  send({packet(true, 0, 5)});  // raw y 5 lies in the status bar: y = 0
  EXPECT_EQ(poll(x, y), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  clock_.advance(50);
  send({packet(false, 0, 0)});
  EXPECT_EQ(poll(x, y), 0);  // a release at (0, 0) is not reported
}

TEST_F(TouchPad, IdleResetForgetsThePoint) {
  int x, y;
  send({packet(true, 30, 60)});
  EXPECT_EQ(poll(x, y), 1);
  clock_.advance(400);
  EXPECT_EQ(poll(x, y), 1);  // still held: 400 ms is not yet idle
  clock_.advance(401);
  EXPECT_EQ(poll(x, y), 1);  // answered from the state before the reset
  EXPECT_EQ(zuTouchPad::state, 0);
  EXPECT_EQ(zuTouchPad::last, 0u);
  EXPECT_EQ(poll(x, y), 0);
  // A release after the reset reads nothing.
  send({packet(false, 0, 0)});
  EXPECT_EQ(poll(x, y), 0);
}

TEST_F(TouchPad, SignModeCollectsAtMost64PointsPerPoll) {
  zuTouchPad::SetSignMode(1);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 100; ++i) packets.push_back(packet(true, 100 + i, 120 + i));
  send(packets);
  int x, y;
  EXPECT_EQ(poll(x, y), 1);
  EXPECT_EQ(x, 199);  // the current point is the last sample
  ASSERT_EQ(zuTouchPad::pointsCount, 64);
  for (unsigned short n = 0; n < 64; ++n) {
    unsigned short px = 0, py = 0;
    ASSERT_EQ(zuTouchPad::GetPoint(n, &px, &py), 1);
    EXPECT_EQ(px, 100 + n);
    EXPECT_EQ(py, 100 + n);
  }
  unsigned short px = 7, py = 7;
  EXPECT_EQ(zuTouchPad::GetPoint(64, &px, &py), 0);
  EXPECT_EQ(px, 7);
  EXPECT_EQ(py, 7);
  EXPECT_EQ(poll(x, y), 1);
  EXPECT_EQ(zuTouchPad::pointsCount, 0);
  EXPECT_EQ(zuTouchPad::GetPoint(0, &px, &py), 0);
}

TEST_F(TouchPad, FlushDrainsTheDevice) {
  zuTouchPad::SetSignMode(1);
  send({packet(true, 30, 60)});
  zuTouchPad::Flush();
  EXPECT_EQ(zuTouchPad::state, 0);
  EXPECT_EQ(zuTouchPad::signMode, 0);
  EXPECT_EQ(zuTouchPad::pointsCount, 0);
  int x, y;
  EXPECT_EQ(poll(x, y), 0);
}

TEST(TouchPadDevice, MissingDeviceLeavesNoTouchScreen) {
  kkt::test::DeviceRoot root;
  setenv("TSLIB_TSDEVICE", (root.dir() + "/no-such-device").c_str(), 1);
  zuTouchPad::Init();
  EXPECT_EQ(zuTouchPad::presence, 0);
  int x = -1, y = -1;
  EXPECT_EQ(zuTouchPad::GetState(&x, &y), 0);
  EXPECT_EQ(x, -1);
  zuTouchPad::Done();
  EXPECT_EQ(zuTouchPad::dev, nullptr);
}

// Runs CorrectMotion with a fixed direction and gives the offsets after
// each call, up to the call that answers 0 or n calls.
std::vector<int> motion(short dir, short limit, unsigned short pos, short step, int n,
                        unsigned short count = 0) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    if (zuTouchPad::CorrectMotion(dir, limit, pos, step, count) == 0) {
      out.push_back(-1);
      break;
    }
    out.push_back(pos);
  }
  return out;
}

TEST(CorrectMotion, Sequences) {
  const struct {
    const char* name;
    short dir, limit;
    unsigned short pos;
    short step;
    int calls;
    std::vector<int> want;  // -1: the call answered 0
  } cases[] = {
      {"drag forward", 1, 100, 0, 0, 10, {1, 2, 3, 5, 7, 9, 13, 17, 21, 25}},
      {"coast from 41 at 4", 0, 100, 41, 4, 9, {43, 45, 47, 48, 49, 50, 50, -1}},
      {"drag into the end", 1, 100, 90, 4, 6, {94, 96, 98, 100, 100, 100}},
      {"drag back from 20", -1, 100, 20, 0, 12, {19, 18, 17, 15, 13, 11, 7, 5, 3, 1, 0, 0}},
      {"limit 0", 1, 0, 5, 2, 1, {-1}},
      {"negative limit", 1, -3, 5, 2, 1, {-1}},
      {"nothing moves", 0, 100, 7, 0, 1, {-1}},
  };
  for (const auto& c : cases) EXPECT_EQ(motion(c.dir, c.limit, c.pos, c.step, c.calls), c.want) << c.name;
}

TEST(CorrectMotion, StepAndCountFollowTheRules) {
  unsigned short pos = 41, count = 0;
  short step = 4;
  // Against the motion, 4 drops to 2 at once.
  EXPECT_EQ(zuTouchPad::CorrectMotion(-1, 100, pos, step, count), 2);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(pos, 43);
  // Backwards at -4 with no drag halves at once, too.
  pos = 50;
  step = -4;
  count = 0;
  EXPECT_EQ(zuTouchPad::CorrectMotion(0, 100, pos, step, count), 2);
  EXPECT_EQ(step, -2);
  EXPECT_EQ(pos, 48);
  // Limit and pos left unchanged when nothing can move.
  pos = 9;
  step = 2;
  count = 1;
  EXPECT_EQ(zuTouchPad::CorrectMotion(1, 0, pos, step, count), 0);
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(count, 1);
}

TEST(CorrectMotion, LongListsScrollToTheirEndAndBack) {
  // 32-bit offsets: a list far longer than 32767 pixels.
  for (int32_t limit : {70000, 400000}) {
    int32_t pos = 0;
    short step = 0;
    unsigned short count = 0;
    int calls = 0;
    while (pos < limit && calls < 1000000) {
      ASSERT_EQ(zuTouchPad::CorrectMotion(1, limit, pos, step, count), 2);
      ASSERT_GE(pos, 0);
      ASSERT_GE(step, 0);
      ++calls;
    }
    EXPECT_EQ(pos, limit);
    while (pos > 0 && calls < 2000000) {
      ASSERT_EQ(zuTouchPad::CorrectMotion(-1, limit, pos, step, count), 2);
      ASSERT_LE(pos, limit);
      ASSERT_LE(step, 0);
      ++calls;
    }
    EXPECT_EQ(pos, 0);
  }
}

}  // namespace
