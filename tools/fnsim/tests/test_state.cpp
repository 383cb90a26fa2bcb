// State across restarts and power cuts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "fnsim_client.h"

using namespace fnsim_test;

namespace {

const std::vector<std::string> kArgs{"--time", "2026-12-21T10:00:00"};

Bytes make_receipt_data(const Bytes& when, uint8_t type, uint32_t total) {
  Bytes m = when;
  m.push_back(type);
  put32(m, total);
  m.push_back(0);
  return m;
}

void open_shift_and_receipt(Line& line) {
  ASSERT_EQ(register_drive(line), 1u);
  ASSERT_TRUE(line.request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_TRUE(line.request(0x12).ok());
  ASSERT_TRUE(line.request(0x15, dt5(26, 12, 21, 10, 2)).ok());
  ASSERT_TRUE(line.request(0x07, tlv(1059, tlv_text(1030, "BREAD"))).ok());
}

TEST(State, KeptAcrossARestart) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  uint32_t fp = 0;
  Bytes status;
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700));
    ASSERT_TRUE(r.ok());
    fp = get32(r.data, 6);
    ASSERT_TRUE(line.request(0x15, dt5(26, 12, 21, 10, 4)).ok());  // left open
    ASSERT_TRUE(line.request(0x07, tlv_text(1008, "a@b.c")).ok());
    status = line.request(0x30).data;
  }
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  EXPECT_FALSE(root.exists("/dev/ttyS3"));  // the link goes with the process
  EXPECT_FALSE(root.exists("/dev/ttyS3.state.tmp"));

  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  EXPECT_EQ(st.data, status);
  EXPECT_EQ(st.data[1], 0x04);  // the open receipt survived
  EXPECT_EQ(line.request(0x10).data, (Bytes{1, 1, 0, 1, 0}));
  Reply f = line.request(0x40, {3, 0, 0, 0});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(get32(f.data, 11), fp);
  EXPECT_EQ(line.request(0x42).data, (Bytes{3, 0}));
  EXPECT_EQ(line.request(0x43, {1}).data.size(), 48u);
  // The open receipt can be finished after the restart.
  Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 5), 2, 50));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(get32(r.data, 2), 4u);
  EXPECT_EQ(get16(r.data, 0), 2u);
}

TEST(State, PowerCutAfterTheMakeCommand) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_EQ(sim.ctl("fault powercut cmd=0x16").substr(0, 2), "ok");
    Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700), 1000);
    EXPECT_TRUE(r.raw.empty());
    int st = sim.wait_exit(5000);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 75);
  }
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  // The receipt was made before the power went: no open document, FD 3.
  EXPECT_EQ(st.data[1], 0x00);
  EXPECT_EQ(get32(st.data, 26), 3u);
  EXPECT_EQ(line.request(0x40, {3, 0, 0, 0}).data.at(0), 3);
  EXPECT_EQ(line.request(0x10).data, (Bytes{1, 1, 0, 1, 0}));
}

TEST(State, PowerCutBeforeTheMakeCommand) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_EQ(sim.ctl("fault powercut cmd=0x16 when=before").substr(0, 2), "ok");
    EXPECT_TRUE(line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700), 1000).raw.empty());
    EXPECT_EQ(WEXITSTATUS(sim.wait_exit(5000)), 75);
  }
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  EXPECT_EQ(st.data[1], 0x04);  // still open with its data
  EXPECT_EQ(st.data[2], 1);
  EXPECT_EQ(get32(st.data, 26), 2u);
  ASSERT_TRUE(line.request(0x06).ok());
  EXPECT_EQ(line.request(0x30).data[1], 0x00);
}

TEST(State, ABrokenStateFileIsNeverReplaced) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  root.write_file("/dev/ttyS3.state", "fnsim-state 1\nphase 3\nlast_fd 9\n");
  EXPECT_FALSE(sim.start());
  EXPECT_EQ(root.read_file("/dev/ttyS3.state"), "fnsim-state 1\nphase 3\nlast_fd 9\n");
  EXPECT_NE(root.read_file("/tmp/fnsim.log.out").find("incomplete"), std::string::npos);
}

TEST(State, ANewDriveTakesTheGivenNumber) {
  kkt::test::DeviceRoot root;
  Sim sim(root, {"--number", "0000000000000042", "--registrations", "2"});
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  EXPECT_EQ(std::string(st.data.begin() + 10, st.data.begin() + 26), "0000000000000042");
  EXPECT_EQ(line.request(0x32).data.at(3), 2);
  ASSERT_EQ(register_drive(line), 1u);
  // The options of a new drive do not change a stored one.
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  sim.set_args({"--number", "1111111111111111"});
  ASSERT_TRUE(sim.start());
  Line again(sim.link);
  st = again.request(0x30);
  EXPECT_EQ(std::string(st.data.begin() + 10, st.data.begin() + 26), "0000000000000042");
  EXPECT_EQ(st.data[0], 0x03);
}

}  // namespace
