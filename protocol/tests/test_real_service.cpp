// The client against the real fiscal service: Init starts "kkt 3" under the
// device root, which forks the server process; commands, status, version and
// print requests then go through its queue.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "KxInterface.h"
#include "kkt_test.h"

namespace {

using namespace kkt::test;

class RealService : public ::testing::Test {
 protected:
  DeviceRoot root;
  Process drive;  // a blank fiscal drive (the simulator) on the drive's line

  void SetUp() override {
    KxInterface::msgQueue = -1;
    if (access(bin_path("kkt").c_str(), X_OK) != 0) GTEST_SKIP() << "kkt is not built";
    root.install_kkt();
    drive = Process::start(bin_path("fnsim"), {"--link", root.path("/dev/ttyS3")}, root.path("/tmp/fnsim.out"));
    ASSERT_TRUE(wait_until([&] { return root.exists("/dev/ttyS3.ctl"); }, 10000));
  }
  void TearDown() override {
    if (root.exists("/tmp/kkt_server.pid")) {
      pid_t pid = atoi(root.read_file("/tmp/kkt_server.pid").c_str());
      if (pid > 0) stop_pid(pid);
    }
    KxInterface::msgQueue = -1;
  }
};

TEST_F(RealService, InitStartsTheServiceAndCommandsRoundTrip) {
  ASSERT_LT(msgget(root.service_key(), 0), 0);
  ASSERT_EQ(KxInterface::Init(), 0);
  ASSERT_GE(KxInterface::msgQueue, 0);
  ASSERT_TRUE(wait_until([&] { return root.exists("/tmp/kkt_server.pid"); }, 10000));

  // The service's own answers.
  ASSERT_EQ(KxInterface::GetPrnStatus(5000), 0);
  EXPECT_EQ(KxInterface::prnResponse.status, 0);
  ASSERT_EQ(KxInterface::SendVerRequest(), 0);
  unsigned char kind = 0;
  int32_t v[8] = {};
  ASSERT_EQ(KxInterface::RecvResponse(&kind, v, sizeof v, 5000), 16);
  EXPECT_EQ(kind, KX_KIND_VER);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[3], 2008);
  ASSERT_EQ(KxInterface::SendInfoRequest(), 0);
  char date[32] = {};
  ASSERT_EQ(KxInterface::RecvResponse(&kind, date, sizeof date, 5000), 11);
  EXPECT_EQ(kind, KX_KIND_INFO);

  // A command answered by the core (without a fiscal drive it may refuse
  // it: the answer is matched and read all the same).
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  ASSERT_EQ(KxInterface::IO(c, 10000), 0);
  EXPECT_EQ(c.GetCmdCode(), 0x43);
  EXPECT_EQ(c.IsCmdId(), 1);
  EXPECT_GE(c.GetMainError(), 0);
  EXPECT_GE(c.GetSubError(), 0);
  EXPECT_GE(c.GetHardStatus(), 0);
  EXPECT_GE(c.GetDinamicStatus(), 0);
  unsigned char prn[5];
  EXPECT_EQ(c.GetFieldBin(4, prn, sizeof prn), 5);

  // Several commands in a row, each matched by its own packet id.
  for (int i = 0; i < 5; ++i) {
    ASSERT_GT(c.CmdGetParams(), 0);
    ASSERT_EQ(KxInterface::IO(c, 10000), 0) << i;
    EXPECT_EQ(c.GetCmdCode(), 0x4D);
    EXPECT_GE(c.GetMainError(), 0);
  }

  // A frame the core cannot read is answered with its error.
  ASSERT_GT(c.CmdSetPayment(99, "x", 0, 0, 0, 0, "1.00"), 0);  // payment index out of range
  ASSERT_EQ(KxInterface::IO(c, 10000), 0);
  EXPECT_EQ(c.GetCmdCode(), 0x4A);
  EXPECT_EQ(c.GetMainError(), 2);  // field format
}

TEST_F(RealService, TheServerLogsOnTheDiskWithThePasswordMasked) {
  setenv("KKT_MOUNTED", "/media/usb1", 1);  // the root's folder counts as a disk
  int init = KxInterface::Init();
  unsetenv("KKT_MOUNTED");
  ASSERT_EQ(init, 0);
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  ASSERT_EQ(KxInterface::IO(c, 10000), 0);
  ASSERT_TRUE(wait_until([&] { return root.exists("/media/usb1/kxserver.log"); }, 5000));
  std::string log;
  ASSERT_TRUE(wait_until(
      [&] {
        log = root.read_file("/media/usb1/kxserver.log");
        return log.find("<****") != std::string::npos;
      },
      5000))
      << log;
  EXPECT_EQ(log.find(KxCommand::cmdPrefix), std::string::npos);
}

TEST_F(RealService, WithoutADiskTheServerLogsNothing) {
  ASSERT_EQ(KxInterface::Init(), 0);
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  ASSERT_EQ(KxInterface::IO(c, 10000), 0);
  EXPECT_FALSE(root.exists("/media/usb1/kxserver.log"));
}

TEST_F(RealService, PrintRequestsReachThePrinter) {
  ASSERT_EQ(KxInterface::Init(), 0);
  KX_PRN_PARAM p{0, 0, 0, 0, 0};
  EXPECT_EQ(KxInterface::PrintParam(&p, 5000), 0);
  EXPECT_EQ(KxInterface::PrintChequeMode(0, 5000), 0);
  EXPECT_EQ(KxInterface::prnResponse.done, 1);
  std::string text = "KX410 TEST LINE\n\n";
  ASSERT_EQ(KxInterface::Print(text.data(), static_cast<unsigned>(text.size()), 10000), 0);
  EXPECT_TRUE(wait_until([&] { return !printer_jobs(root).empty(); }, 10000));
  // A text file that does not exist fails in the service: printing failed.
  EXPECT_EQ(KxInterface::PrintText(root.path("/tmp/none.txt").c_str(), 5000), -6);
  EXPECT_NE(KxInterface::prnResponse.result, 0);
}

}  // namespace
