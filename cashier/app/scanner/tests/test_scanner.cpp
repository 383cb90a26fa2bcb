// The reader against a FIFO standing at the device root's /dev/hidraw0, fed
// with 8-byte keyboard reports as the scanner sends them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kkt/clock.h"
#include "kkt_test.h"
#include "scanner.h"

namespace {

std::atomic<int> g_beeps{0};
void count_beep() { g_beeps++; }

struct Rep { unsigned char mod, key; };

class ScannerTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  int wfd = -1;
  void SetUp() override {
    root.activate();
    root.write_file("/dev/hidraw0.name", "USB 2D BarCode Scanner\n");
    ASSERT_EQ(0, mkfifo(root.path("/dev/hidraw0").c_str(), 0600));
    Scanner_SetBeepHook(count_beep);
    g_beeps = 0;
  }
  void TearDown() override {
    Scanner_Stop(0);
    if (wfd >= 0) close(wfd);
  }
  void start() {
    ASSERT_EQ(1, Scanner_Detect());
    Scanner_Start();
    wfd = open(root.path("/dev/hidraw0").c_str(), O_WRONLY);  // waits for the reader
    ASSERT_GE(wfd, 0);
    Scanner_Clear();
    Scanner_Enable();
  }
  void send(std::vector<Rep> reps) {
    for (auto r : reps) {
      unsigned char b[8] = {r.mod, 0, r.key, 0, 0, 0, 0, 0};
      ASSERT_EQ(8, write(wfd, b, 8));
      usleep(2000);
    }
  }
  bool wait_ready(unsigned ms) {
    uint64_t end = kkt_now_ms() + ms;
    while (kkt_now_ms() < end) {
      if (Scanner_GetState() == 1) return true;
      usleep(5000);
    }
    return false;
  }
};

TEST_F(ScannerTest, CodesFromReports) {
  struct Case { const char* what; std::vector<Rep> reps; std::string code; };
  const Rep rel{0, 0};
  std::vector<Case> cases = {
      {"Ab1", {{2, 0x04}, rel, {0, 0x05}, rel, {0, 0x1E}, rel, rel}, "Ab1"},
      {"F12 is the group separator", {{0, 0x1E}, rel, {0, 0x45}, rel, {0, 0x1F}, rel, rel}, std::string("1\x1d" "2")},
      {"right shift and control add nothing", {{0x20, 0x04}, rel, {1, 0x05}, rel, {0, 0x06}, rel, rel}, "c"},
      {"Enter adds nothing", {{0, 0x27}, rel, {0, 0x28}, rel, rel}, "0"},
  };
  start();
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    int beeps = g_beeps;
    send(c.reps);
    ASSERT_TRUE(wait_ready(2000));
    EXPECT_EQ(c.code, Scanner_GetBuffer());
    EXPECT_EQ(static_cast<int>(c.code.size()), Scanner_GetLength());
    EXPECT_EQ(beeps + 1, g_beeps.load());
    Scanner_Clear();
    EXPECT_EQ(0, Scanner_GetState());
    Scanner_Enable();
  }
}

TEST_F(ScannerTest, PartialCodeDroppedAfterHalfSecond) {
  start();
  send({{0, 0x04}, {0, 0}});  // no second empty report
  usleep(800 * 1000);
  EXPECT_NE(1, Scanner_GetState());
  send({{0, 0x05}, {0, 0}, {0, 0}});
  ASSERT_TRUE(wait_ready(2000));
  EXPECT_STREQ("b", Scanner_GetBuffer());
}

TEST_F(ScannerTest, DisabledReaderTakesNothingAndStopIsPrompt) {
  start();
  Scanner_Disable();
  send({{0, 0x04}, {0, 0}, {0, 0}});
  usleep(200 * 1000);
  EXPECT_EQ(0, Scanner_GetState());
  uint64_t t0 = kkt_now_ms();
  EXPECT_EQ(7, Scanner_Stop(7));
  EXPECT_LT(kkt_now_ms() - t0, 500u);
  EXPECT_EQ(-1, Scanner_GetState());
  EXPECT_EQ(0, Scanner_IsRunning());
  EXPECT_EQ(5, Scanner_Stop(5));  // no reader: argument back, state alone
  EXPECT_EQ(-1, Scanner_GetState());
}

TEST(ScannerDetect, NameDecides) {
  kkt::test::DeviceRoot root;
  root.activate();
  EXPECT_EQ(0, Scanner_Detect());  // no device
  EXPECT_EQ(-1, Scanner_GetMode());
  root.write_file("/dev/hidraw0", "");
  root.write_file("/dev/hidraw0.name", "Some Keyboard\n");
  EXPECT_EQ(0, Scanner_Detect());
  EXPECT_STREQ("", Scanner_GetDeviceName());
  root.write_file("/dev/hidraw0.name", "USB 2D BarCode Scanner\n");
  EXPECT_EQ(1, Scanner_Detect());
  EXPECT_STREQ("USB 2D BarCode Scanner", Scanner_GetDeviceName());
}

TEST(ScannerKeys, Table) {
  struct { unsigned char mod, key; int c; } t[] = {
      {0, 0x04, 'a'}, {0, 0x1D, 'z'}, {0, 0x26, '9'}, {0, 0x27, '0'}, {0, 0x29, 27}, {0, 0x2A, 8},
      {0, 0x32, 0xB9}, {0, 0x38, '/'}, {0, 0x3A, 17}, {0, 0x43, 26}, {0, 0x44, 28}, {0, 0x45, 29},
      {0, 0x52, 1}, {0, 0x28, 0}, {0, 0x39, 0}, {2, 0x04, 'A'}, {2, 0x27, ')'}, {2, 0x2D, '_'},
      {2, 0x35, '~'}, {2, 0x38, '?'}, {2, 0x28, 0}, {0x20, 0x04, 0}, {3, 0x04, 0}};
  for (auto& e : t) EXPECT_EQ(e.c, Scanner_KeyChar(e.mod, e.key)) << int(e.mod) << " " << int(e.key);
}

}  // namespace

// The scanner peer in tools/ as a program: a GS1 code typed with "<GS>".
TEST(ScannerPeer, CodeThroughTheProgram) {
  kkt::test::DeviceRoot root;
  root.activate();
  Scanner_SetBeepHook(count_beep);
  auto peer = kkt::test::Process::start(SCANNERSIM_PATH, {"--gap", "3", root.dir(), "01046<GS>21Ab"});
  ASSERT_TRUE(kkt::test::wait_until([&] { return root.exists("/dev/hidraw0.name"); }, 5000, 10));
  ASSERT_EQ(1, Scanner_Detect());
  Scanner_Start();
  Scanner_Clear();
  Scanner_Enable();
  ASSERT_TRUE(kkt::test::wait_until([] { return Scanner_GetState() == 1; }, 5000, 5));
  EXPECT_EQ(std::string("01046\x1d" "21Ab"), Scanner_GetBuffer());
  EXPECT_EQ(0, peer.wait(5000));
  Scanner_Stop(0);
}
