// A touch screen for the tests on real tslib: a touchkit controller on a
// pseudo-terminal.  For its lifetime the object points TSLIB_CONFFILE at a
// configuration with the raw touchkit module (written into the given folder)
// and TSLIB_TSDEVICE at the terminal's slave side.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "kkt_test.h"

namespace zu::test {

class TouchScreen {
 public:
  explicit TouchScreen(const std::string& dir) : conf_(dir + "/ts.conf") {
    std::ofstream(conf_) << "module_raw touchkit\n";
    setenv("TSLIB_CONFFILE", conf_.c_str(), 1);
    setenv("TSLIB_TSDEVICE", pty_.slave_name().c_str(), 1);
  }
  TouchScreen(const TouchScreen&) = delete;
  TouchScreen& operator=(const TouchScreen&) = delete;
  ~TouchScreen() {
    unsetenv("TSLIB_TSDEVICE");
    unsetenv("TSLIB_CONFFILE");
    if (fd_ >= 0) ::close(fd_);
  }

  // Raw touchkit packet: sync byte (bit 0 = touching), then x and y as two
  // 7-bit halves each (11 bits).
  static std::vector<uint8_t> packet(bool down, int rx, int ry) {
    return {static_cast<uint8_t>(0x80 | (down ? 1 : 0)), static_cast<uint8_t>((rx >> 7) & 0x0F),
            static_cast<uint8_t>(rx & 0x7F), static_cast<uint8_t>((ry >> 7) & 0x0F),
            static_cast<uint8_t>(ry & 0x7F)};
  }
  // Writes the bytes.  The tty layer hands them on asynchronously: this waits
  // until they wait on the slave side, so the next poll sees them all.
  void send(const std::vector<uint8_t>& bytes) {
    const int before = pending();
    ASSERT_TRUE(pty_.write(bytes.data(), bytes.size()));
    ASSERT_TRUE(kkt::test::wait_until([&] { return pending() >= before + (int)bytes.size(); }, 5000));
  }
  // Bytes waiting on the slave side.
  int pending() {
    if (fd_ < 0) fd_ = ::open(pty_.slave_name().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
  }

 private:
  std::string conf_;
  kkt::test::Pty pty_;
  int fd_ = -1;
};

}  // namespace zu::test
