/*
 * Exercises the platform's C calls for paths, keys, time, printing, system settings and the serial
 * line, and checks what they return and leave behind. Apart from the clock and serial line tests,
 * each test first makes a DeviceRoot, which must exist before any device is opened. Device files,
 * settings and control files are written under that root, the calls are made, and the resulting
 * jobs, counter or event log are read back from it. The serial line test uses a pseudo-terminal
 * instead.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kkt_test.h"
#include "libpos.h"

using kkt::test::DeviceRoot;

TEST(DeviceRootTest, PathsAndKeysFollowTheEnvironment) {
  DeviceRoot root;
  EXPECT_EQ(kkt::path("/dev/ttyS3"), root.dir() + "/dev/ttyS3");
  char buf[512];
  ASSERT_NE(kkt_path("/tmp/cheque.tmp", buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), root.dir() + "/tmp/cheque.tmp");
  // Four bytes can't hold the path: the call returns null and leaves an empty string, not a
  // cut-off path.
  EXPECT_EQ(kkt_path("/tmp/cheque.tmp", buf, 4), nullptr);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(kkt_service_key(), root.service_key());
  EXPECT_EQ(kkt_card_key(), root.card_key());
  EXPECT_NE(root.service_key(), root.card_key());

  // An empty root leaves paths unchanged, while an unparsable or missing key falls back to the
  // built-in number.
  setenv("KKT_ROOT", "", 1);
  setenv("KKT_SERVICE_KEY", "junk", 1);
  unsetenv("KKT_CARD_KEY");
  EXPECT_EQ(kkt::path("/dev/ttyS3"), "/dev/ttyS3");
  EXPECT_EQ(kkt_service_key(), 111);
  EXPECT_EQ(kkt_card_key(), 7721);
  // The variables were changed by hand above, so the root is activated again before the test ends.
  root.activate();
}

TEST(ClockTest, MonotonicAndReplaceable) {
  uint64_t a = kkt_now_ms();
  kkt_sleep_ms(20);
  uint64_t b = kkt_now_ms();
  // Asks for 19 of the 20 ms slept, one millisecond of slack for rounding.
  EXPECT_GE(b - a, 19u);
  {
    kkt::test::FakeClock fake(5);
    EXPECT_EQ(kkt_now_ms(), 5u);
    // 5 + 4294967295 = 4294967300 no longer fits 32 bits, so a truncated counter would show up
    // here.
    fake.advance(0xFFFFFFFFull);  // past any 32-bit wrap
    EXPECT_EQ(kkt_now_ms(), 5u + 0xFFFFFFFFull);
    EXPECT_FALSE(kkt::expired(kkt_now_ms() + 1));
  }
  // The fake clock is gone at the end of its block, so real time must be back and not behind the
  // earlier reading.
  EXPECT_GE(kkt_now_ms(), b);
}

TEST(PrinterTest, JobRowsAndPicture) {
  DeviceRoot root;
  int fd = printer_open("/dev/printer0", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  int st = -1;
  ASSERT_EQ(printer_get_status(fd, &st), 0);
  EXPECT_EQ(st, 0);
  // A row is 48 bytes of 8 dots, 384 in all, with the high bit leftmost: 0x80 in byte 0 is dot 0,
  // and 0x01 in byte 47 is dot 383.
  uint8_t rows[3][48] = {};
  rows[0][0] = 0x80;   // leftmost dot
  rows[1][47] = 0x01;  // rightmost dot
  memset(rows[2], 0xFF, 48);
  ASSERT_EQ(printer_write(fd, rows, sizeof rows), static_cast<int>(sizeof rows));
  ASSERT_EQ(printer_close(fd), 0);

  auto jobs = kkt::test::printer_jobs(root);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].rows.size(), 3u);
  EXPECT_TRUE(jobs[0].dot(0, 0));
  EXPECT_FALSE(jobs[0].dot(1, 0));
  EXPECT_TRUE(jobs[0].dot(383, 1));
  EXPECT_TRUE(jobs[0].dot(200, 2));

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, jobs[0].png_path.c_str()));
  // Set after the header is read, since that call fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it. Gray takes one byte a pixel.
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(img.width, 384u);
  EXPECT_EQ(img.height, 3u);
  EXPECT_EQ(px[0], 0);      // black
  EXPECT_EQ(px[1], 255);    // white
  // Row 1, column 383: the rightmost dot of the second row.
  EXPECT_EQ(px[384 + 383], 0);
}

// Job numbers come from a counter file: a new job costs a few opens however
// many jobs the folder holds, and numbers stay unique when the counter is
// lost (a folder of an older build: found once by trying from the first),
// behind or torn (a crash), and with jobs made meanwhile by another process.
// The stand-in keeps nothing else between jobs, so each job is as after a
// restart.
TEST(PrinterTest, JobNumbersStayUniqueAndCheap) {
  DeviceRoot root;
  std::set<std::string> names;
  auto job = [&] {
    int fd = printer_open("/dev/printer0", O_WRONLY);
    EXPECT_GE(fd, 0);
    uint8_t row[48] = {0x80};
    EXPECT_EQ(printer_write(fd, row, sizeof row), 48);
    EXPECT_EQ(printer_close(fd), 0);
  };
  for (int i = 0; i < 300; ++i) job();
  auto jobs = kkt::test::printer_jobs(root);
  ASSERT_EQ(jobs.size(), 300u);
  EXPECT_EQ(root.read_file("/var/printer/next-job"), "301\n");
  // The cases run in this order on one folder and take numbers 301, 302 and 303; only then is 0304
  // the next free number, so the file placed there forces the last job to 305.
  const struct {
    const char* what;
    std::function<void()> before;
  } cases[] = {
      {"the counter lost", [&] { unlink(root.path("/var/printer/next-job").c_str()); }},
      {"the counter behind", [&] { root.write_file("/var/printer/next-job", "7\n"); }},
      {"the counter torn", [&] { root.write_file("/var/printer/next-job", "3x"); }},
      {"a job made by another process", [&] { root.write_file("/var/printer/job-0304.rows", ""); }},
  };
  size_t before = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    // Counted after the preparation, because the last case adds a job file itself.
    before = kkt::test::printer_jobs(root).size();
    job();
    EXPECT_EQ(kkt::test::printer_jobs(root).size(), before + 1);
  }
  for (const auto& j : kkt::test::printer_jobs(root)) EXPECT_TRUE(names.insert(j.rows_path).second);
  // 300 first jobs, four made in the cases and the one placed by hand.
  EXPECT_EQ(names.size(), 305u);
  // The counter right again: the next number, and nothing after it tried.
  EXPECT_EQ(root.read_file("/var/printer/next-job"), "306\n");
  job();
  EXPECT_TRUE(root.exists("/var/printer/job-0306.rows"));
  EXPECT_EQ(root.read_file("/var/printer/next-job"), "307\n");
}

TEST(PrinterTest, ControlFileDrivesStatusAndShortWrites) {
  DeviceRoot root;
  root.write_file("/dev/printer0.ctl", "status=0x04\nmax_write=50\nzero_writes=2\n");
  int fd = printer_open("/dev/printer0", O_WRONLY);
  ASSERT_GE(fd, 0);
  int st = 0;
  printer_get_status(fd, &st);
  EXPECT_EQ(st, 0x04);
  uint8_t data[96] = {};
  // The two zero writes come first; then max_write cuts the 96 bytes to 50.
  EXPECT_EQ(printer_write(fd, data, 96), 0);
  EXPECT_EQ(printer_write(fd, data, 96), 0);
  EXPECT_EQ(printer_write(fd, data, 96), 50);
  // Rewritten while the printer is open: the next write must already obey it.
  root.write_file("/dev/printer0.ctl", "stuck=1\n");
  EXPECT_EQ(printer_write(fd, data, 96), 0);
  printer_close(fd);
  EXPECT_EQ(printer_write(fd, data, 96), -1);
  EXPECT_EQ(printer_get_status(fd, &st), -1);
}

TEST(PrinterTest, NoDeviceNoPrinter) {
  DeviceRoot root;
  unlink(root.path("/dev/printer0").c_str());
  EXPECT_EQ(printer_open("/dev/printer0", O_WRONLY), -1);
}

TEST(SystemTest, SettingsAndRecords) {
  DeviceRoot root;
  char sn[200];
  EXPECT_STREQ(sys_get_sn(sn, sizeof sn), "0000000001");
  root.write_file("/etc/pos.conf", "serial=1234567890123\nmachine=T1\nstatus_bar_height=20\n");
  EXPECT_STREQ(sys_get_sn(sn, sizeof sn), "1234567890123");
  char small[4];
  // Four bytes hold three characters and the terminator.
  EXPECT_STREQ(sys_get_sn(small, sizeof small), "123");
  char model[POS_HWCONFIG_LEN], extra[POS_HWCONFIG_LEN];
  EXPECT_EQ(sys_get_hardware_config("machine", model, extra), 0);
  EXPECT_STREQ(model, "T1");
  EXPECT_EQ(sys_get_status_bar_height(), 20);
  beep(4, 200);
  struct tm t{};
  // struct tm counts years from 1900 and months from 0, so 126 and 11 are December 2026.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 21;
  sys_set_time(&t);
  std::string log = root.read_file("/var/pos/events.log");
  EXPECT_NE(log.find("beep 4 200"), std::string::npos);
  EXPECT_NE(log.find("set_time 2026-12-21"), std::string::npos);
}

TEST(SystemTest, TtyPropertyConfigSetsTheLine) {
  kkt::test::Pty pty;
  int fd = open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(tty_property_config(fd, 57600, 8, 'n', 1, 'n'), 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  // Canonical mode off shows that the line was made raw, not just given a speed.
  EXPECT_EQ(t.c_lflag & ICANON, 0u);
  EXPECT_EQ(tty_property_config(fd, 12345, 8, 'n', 1, 'n'), -1);
  close(fd);
}

TEST(SystemTest, RebootEndsTheProcess) {
  DeviceRoot root;
  // The call runs in a child process, so the test survives it. The event must have reached the
  // file, as nothing in the child's memory comes back.
  EXPECT_EXIT(sys_reboot(), ::testing::ExitedWithCode(0), "");
  EXPECT_NE(root.read_file("/var/pos/events.log").find("reboot"), std::string::npos);
}
