// The drive simulator (tools/fnsim) as the drive link's tests use it: the
// program started in a device root, its pty linked at "/dev/ttyS3", its
// control socket spoken to line by line, and the line opened with the
// server's own SerialOpen into FnLinkFd.
#pragma once

#include <gtest/gtest.h>

#include <string.h>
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

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(CMOS, 0, sizeof CMOS);
    FlashState = 0;
    FnLinkResetState();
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
  std::string Ctl(const std::string& line) { return kkt::test::control_line(root_.path("/dev/ttyS3.ctl"), line); }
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
