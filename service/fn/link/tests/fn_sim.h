// The drive simulator (tools/fnsim) as the drive link's tests use it: the
// program started in a device root, its pty linked at "/dev/ttyS3", its
// control socket spoken to line by line, and the line opened with the
// server's own SerialOpen into FnLinkFd.
#pragma once

#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "fn_link.h"
#include "kkt_test.h"
#include "serial.h"
#include "server_state.h"

using namespace core;
using namespace fn;
using namespace server;

namespace fntest {

// One request on the control socket; the answer line without its newline
// ("" when the socket cannot be reached).
inline std::string Control(const std::string& socket_path, const std::string& line) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return "";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof a.sun_path) {
    close(s);
    return "";
  }
  memcpy(a.sun_path, socket_path.c_str(), socket_path.size() + 1);
  if (connect(s, (sockaddr*)&a, sizeof a) != 0) {
    close(s);
    return "";
  }
  std::string req = line + "\n";
  if (write(s, req.data(), req.size()) != (ssize_t)req.size()) {
    close(s);
    return "";
  }
  std::string out;
  char c;
  while (read(s, &c, 1) == 1 && c != '\n') out += c;
  close(s);
  return out;
}

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(CMOS, 0, sizeof CMOS);
    FlashState = 0;
    NeedCancel = 0;
    FnResetRequest();
    StartSim(extra_args_);
  }
  void TearDown() override {
    CloseLine();
    sim_.stop();
    FnDefaultTimeouts();
  }
  void StartSim(const std::vector<std::string>& extra) {
    std::string link = root_.path("/dev/ttyS3");
    unlink(link.c_str());
    std::vector<std::string> args = {"--link", link, "--log", root_.path("/tmp/fnsim.log"),
                                     "--time", "2026-12-21T10:00"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = kkt::test::Process::start(kkt::test::bin_path("fnsim"), args, root_.path("/tmp/fnsim.out"));
    ASSERT_TRUE(kkt::test::wait_until([&] { return Ctl("ping") == "ok"; }, 10000));
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
  }
  void CloseLine() {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
  }
  std::string Ctl(const std::string& line) { return Control(root_.path("/dev/ttyS3.ctl"), line); }
  // The command codes the simulator has received, oldest first ("30 33").
  std::string History() {
    std::string h = Ctl("history");
    return h.size() > 3 ? h.substr(3) : "";
  }
  uint8_t Error() const { return CMOS[cmos::kCmdError]; }
  uint8_t Sub() const { return CMOS[cmos::kCmdSubError]; }
  void ClearError() { SetCmdError(0, 0); }

  kkt::test::DeviceRoot root_;
  kkt::test::Process sim_;
  std::vector<std::string> extra_args_;
};

}  // namespace fntest
