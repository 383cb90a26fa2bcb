// Software timers and the core thread running beside a feeding thread.
#include <pthread.h>
#include <time.h>

#include "core_fixture.h"
#include "kkt/clock.h"

using namespace core;

using namespace coretest;

namespace {

TEST(Timers, SlotsDeadlinesAndLimits) {
  kkt::test::FakeClock clock(1000);
  for (unsigned n = 0; n < kTimerCount; ++n) TimerClear(n);
  EXPECT_TRUE(TimerExpired(3));  // a stopped slot is expired
  TimerStart(3, 500);
  EXPECT_FALSE(TimerExpired(3));
  clock.advance(499);
  EXPECT_FALSE(TimerExpired(3));
  clock.advance(1);
  EXPECT_TRUE(TimerExpired(3));
  uint64_t before = TimerCounters[3];
  TimerStart(3, 0);  // nothing
  EXPECT_EQ(TimerCounters[3], before);
  TimerStart(7, 100);  // no such slot: nothing, and no write past the table
  TimerClear(9);
  EXPECT_TRUE(TimerExpired(7));
  TimerStart(2, 10000);
  TimerClear(2);
  EXPECT_TRUE(TimerExpired(2));
  // a deadline past the end of the clock stops the slot
  clock.set(UINT64_MAX - 10);
  TimerStart(4, 100);
  EXPECT_EQ(TimerCounters[4], 0u);
  EXPECT_TRUE(TimerExpired(4));
}

class CoreThreadTest : public CoreFixture {
 protected:
  void StartThread() {
    ASSERT_TRUE(CmosStartup());
    ASSERT_EQ(pthread_create(&thread_, nullptr, CoreThreadMain, nullptr), 0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      CoreThreadStop();
      pthread_join(thread_, nullptr);
    }
    CoreFixture::TearDown();
  }
  // Output collected until it holds an answer frame (or the deadline).
  Answer WaitAnswer() {
    std::string got;
    kkt::test::wait_until(
        [&] {
          got += Output();
          size_t stx = got.find(STX);
          if (stx == std::string::npos) return false;
          size_t etx = got.find(ETX, stx);
          return etx != std::string::npos && got.size() >= etx + 5;
        },
        10000);
    size_t stx = got.find(STX);
    return ParseAnswer(stx == std::string::npos ? got : got.substr(stx, got.find(ETX, stx) + 5 - stx));
  }
  void SendBytes(const std::string& s) {
    for (unsigned char b : s) HostReceiveByte(b);
  }
  pthread_t thread_{};
  bool started_ = false;
};

TEST_F(CoreThreadTest, AnnouncesItselfAndAnswersFrames) {
  Remove(0x3B);  // before the thread runs: the handler tables are the core thread's
  StartThread();
  std::string out;
  ASSERT_TRUE(kkt::test::wait_until([&] { out += Output(); return out.find("KX410 Start...\r\n") != std::string::npos; }, 10000));
  // the start-up values follow the announcement
  EXPECT_TRUE(kkt::test::wait_until([] { return CurCmdState.load() == 0x7E; }, 10000));
  EXPECT_EQ(CurMonState.load(), 0x12);
  EXPECT_EQ(PrinterStatus[4].load(), 0x1A);
  kkt::test::wait_until([&] { out = Output(); return out.empty(); }, 200, 50);
  for (int i = 0; i < 20; ++i) {
    SendBytes(Frame(0x95, {}, (char)('!' + i)));
    Answer a = WaitAnswer();
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.code(), 0x95);
    EXPECT_EQ(a.id(), (char)('!' + i));
  }
  SendBytes(Frame(0x3B, {}));  // without a handler: refused as unknown
  Answer a = WaitAnswer();
  EXPECT_EQ(a.error(), 6);
}

TEST_F(CoreThreadTest, IdleLoopSleeps) {
  StartThread();
  std::string out;
  ASSERT_TRUE(kkt::test::wait_until([&] { out += Output(); return out.find("Start") != std::string::npos; }, 10000));
  clockid_t cid;
  ASSERT_EQ(pthread_getcpuclockid(thread_, &cid), 0);
  timespec a, b;
  clock_gettime(cid, &a);
  uint64_t t0 = kkt_monotonic_ms();
  kkt_sleep_ms(400);
  clock_gettime(cid, &b);
  uint64_t wall = kkt_monotonic_ms() - t0;
  double cpu_ms = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
  // A spinning loop would use the whole interval; a sleeping one a sliver.
  EXPECT_LT(cpu_ms, wall * 0.25) << cpu_ms << " ms of CPU in " << wall << " ms";
}

// The idle thread sleeps long, but never past the time-out of a frame that
// stopped arriving, and watches the cover while the default baud rate holds.
TEST_F(CoreThreadTest, IdleWaitFollowsTheRunningTimer) {
  kkt::test::FakeClock clock(5000);
  EXPECT_EQ(CoreIdleWaitMs(), kCoreIdleWaitMs);
  Feed("\x02" "QJ");  // a frame begun: its 2 s time-out runs
  ASSERT_NE(ReadCommand, WaitCommand);
  EXPECT_EQ(CoreIdleWaitMs(), kCoreIdleWaitMs);
  clock.advance(1500);
  EXPECT_EQ(CoreIdleWaitMs(), 500u);
  clock.advance(600);
  EXPECT_EQ(CoreIdleWaitMs(), 0u);  // due: the next pass abandons the frame
  Run();
  EXPECT_EQ(ReadCommand, WaitCommand);
  EXPECT_EQ(CoreIdleWaitMs(), kCoreIdleWaitMs);
  SetStateWord(kStDefaultBaud);
  EXPECT_EQ(CoreIdleWaitMs(), kCoverPollMs);
  ClearStateWord(kStDefaultBaud);
}

TEST_F(CoreThreadTest, ResetCommandStateClearsTheCommandInWork) {
  CMOS[cmos::kCmdCode] = 0x35;
  CMOS[cmos::kMonitorMode] = 1;
  AnswerLen = 40;
  CData[3].present = 1;
  LenBufPrinter = 5;
  ReadCommand = ReadFrameTail;
  ResetCommandState();
  EXPECT_EQ(CMOS[cmos::kCmdCode], 0);
  EXPECT_EQ(CMOS[cmos::kMonitorMode], 0);
  EXPECT_EQ(AnswerLen, 0);
  EXPECT_EQ(CData[3].present, 0);
  EXPECT_EQ(LenBufPrinter, 0);
  EXPECT_EQ(ReadCommand, WaitCommand);
  EXPECT_EQ(_OP_SALE[2], 2);
}

}  // namespace
