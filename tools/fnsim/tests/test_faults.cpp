// Fault injection through the control socket and from the command line, and
// the drive's answers to broken requests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include "fnsim_client.h"
#include "kkt/clock.h"

using namespace fnsim_test;

namespace {

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = std::make_unique<Sim>(root, std::vector<std::string>{"--time", "2026-12-21T10:00:00", "--gap-ms", "300"});
    ASSERT_TRUE(sim->start());
    line = std::make_unique<Line>(sim->link);
    ASSERT_TRUE(line->is_open());
  }
  std::string arm(const std::string& rule) { return sim->ctl("fault " + rule); }

  kkt::test::DeviceRoot root;
  std::unique_ptr<Sim> sim;
  std::unique_ptr<Line> line;
};

TEST_F(Faults, NoAnswerDropsTheRequest) {
  ASSERT_EQ(arm("noanswer cmd=0x30").substr(0, 2), "ok");
  Reply r = line->request(0x30, {}, 500);
  EXPECT_TRUE(r.raw.empty());
  EXPECT_TRUE(line->request(0x30).ok());  // count 1: the next one is answered
  EXPECT_NE(sim->log_text().find("no answer"), std::string::npos);
}

TEST_F(Faults, LostAnswerOfAnExecutedCommand) {
  ASSERT_EQ(register_drive(*line), 1u);
  ASSERT_TRUE(line->request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_EQ(arm("noanswer cmd=0x12 exec=1").substr(0, 2), "ok");
  EXPECT_TRUE(line->request(0x12, {}, 500).raw.empty());
  // The shift was opened all the same: the register learns it from the status.
  Reply st = line->request(0x30);
  EXPECT_EQ(st.data[1], 0x00);
  EXPECT_EQ(st.data[3], 1);
  EXPECT_EQ(get32(st.data, 26), 2u);
}

TEST_F(Faults, HalfFrameBadCrcAndWrongLength) {
  ASSERT_EQ(arm("half cmd=0x30"), "ok 1");
  Reply r = line->request(0x30, {}, 500);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.raw.size(), 18u);

  ASSERT_EQ(arm("badcrc cmd=0x30"), "ok 2");
  r = line->request(0x30);
  EXPECT_TRUE(r.complete);
  EXPECT_FALSE(r.crc_ok);

  // A consistent frame of LEN 30 for the status, and one byte too long.
  ASSERT_EQ(arm("badlen cmd=0x30"), "ok 3");
  r = line->request(0x30);
  EXPECT_TRUE(r.complete && r.crc_ok);
  EXPECT_EQ(r.len, 30);
  ASSERT_EQ(arm("badlen cmd=0x30 delta=1"), "ok 4");
  r = line->request(0x30);
  EXPECT_TRUE(r.complete && r.crc_ok);
  EXPECT_EQ(r.len, 32);
  EXPECT_EQ(line->request(0x30).len, 31);
}

TEST_F(Faults, ChosenErrorOnTheKthCall) {
  ASSERT_EQ(register_drive(*line), 1u);
  ASSERT_EQ(arm("error cmd=0x15 code=0x16 nth=2").substr(0, 2), "ok");
  ASSERT_TRUE(line->request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_TRUE(line->request(0x12).ok());
  ASSERT_TRUE(line->request(0x15, dt5(26, 12, 21, 10, 2)).ok());
  ASSERT_TRUE(line->request(0x06).ok());
  Reply r = line->request(0x15, dt5(26, 12, 21, 10, 2));
  EXPECT_EQ(r.result(), 0x16);
  EXPECT_TRUE(r.data.empty());
  EXPECT_EQ(line->request(0x30).data[1], 0x00);  // not executed: no receipt opened
  EXPECT_TRUE(line->request(0x15, dt5(26, 12, 21, 10, 2)).ok());
  // Error 1 to 0x3D, as an older drive answers it; count=always.
  ASSERT_EQ(arm("error cmd=0x3D code=1 count=always").substr(0, 2), "ok");
  EXPECT_EQ(line->request(0x3D).result(), 1);
  EXPECT_EQ(line->request(0x3D).result(), 1);
  EXPECT_EQ(sim->ctl("clear"), "ok");
  EXPECT_TRUE(line->request(0x3D).ok());
}

TEST_F(Faults, DelayHoldsTheAnswer) {
  ASSERT_EQ(arm("delay cmd=0x30 ms=400").substr(0, 2), "ok");
  uint64_t t0 = kkt_monotonic_ms();
  Reply r = line->request(0x30, {}, 10000);
  EXPECT_TRUE(r.ok());
  EXPECT_GE(kkt_monotonic_ms() - t0, 400u);
  // Nothing arrives before the delay is over.
  ASSERT_EQ(arm("delay cmd=0x30 ms=1500").substr(0, 2), "ok");
  ASSERT_TRUE(line->write_raw(make_frame(0x30, {})));
  EXPECT_TRUE(line->read_raw(36, 300).empty());
  EXPECT_TRUE(line->read_reply(10000).ok());
}

TEST_F(Faults, WarningsAndTheFlagBit) {
  ASSERT_EQ(sim->ctl("warnings 0x04"), "ok");
  Reply r = line->request(0x30);
  EXPECT_TRUE(r.warn());
  EXPECT_EQ(r.result(), 0);
  EXPECT_EQ(r.data[4], 0x04);
  EXPECT_TRUE(line->request(0x10).warn());  // every answer carries the flag
  ASSERT_EQ(sim->ctl("warnings 0"), "ok");
  EXPECT_FALSE(line->request(0x30).warn());
  // The flag alone, with no warning bit in the status.
  ASSERT_EQ(arm("flag cmd=0x30").substr(0, 2), "ok");
  r = line->request(0x30);
  EXPECT_TRUE(r.warn());
  EXPECT_EQ(r.data[4], 0x00);
}

TEST_F(Faults, BrokenRequestsAndNoise) {
  Bytes f = make_frame(0x30, {});
  f.back() ^= 0xFF;
  Reply r = line->request(0x30, {}, 3000);  // a good one first to be sure the line works
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(line->write_raw(f));
  r = line->read_reply(3000);
  EXPECT_TRUE(r.complete && r.crc_ok);
  EXPECT_EQ(r.result(), 0x01);
  // Noise before a frame is skipped.
  Bytes n{0x00, 0xFF, 0x13};
  Bytes g = make_frame(0x30, {});
  n.insert(n.end(), g.begin(), g.end());
  ASSERT_TRUE(line->write_raw(n));
  EXPECT_TRUE(line->read_reply(3000).ok());
  // Half a request is dropped after the gap; the next request is served.
  ASSERT_TRUE(line->write_raw(Bytes(g.begin(), g.begin() + 3)));
  EXPECT_TRUE(line->read_raw(10, 600).empty());
  EXPECT_TRUE(line->request(0x30).ok());
  EXPECT_NE(sim->log_text().find("unfinished frame dropped"), std::string::npos);
}

TEST_F(Faults, ControlRefusesBadLines) {
  EXPECT_EQ(arm("explode").substr(0, 5), "error");
  EXPECT_EQ(sim->ctl("warp 9").substr(0, 5), "error");
  EXPECT_EQ(sim->ctl("clock set tomorrow").substr(0, 5), "error");
  EXPECT_EQ(sim->ctl("clock set 2027-01-02T03:04:05"), "ok 2027-01-02T03:04:05");
  EXPECT_EQ(sim->ctl("faults"), "ok none");
  EXPECT_EQ(sim->ctl("status").substr(0, 13), "ok phase=0x01");
}

TEST(FaultsAtStart, ArmedFromTheCommandLine) {
  kkt::test::DeviceRoot root;
  Sim sim(root, {"--fault", "error cmd=0x30 code=3", "--warnings", "2"});
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply r = line.request(0x30);
  EXPECT_EQ(r.result(), 3);
  EXPECT_TRUE(r.warn());
  EXPECT_TRUE(line.request(0x30).ok());
  // A bad rule stops the start with a message.
  kkt::test::DeviceRoot other;
  Sim bad(other, {"--fault", "explode"});
  EXPECT_FALSE(bad.start());
}

}  // namespace

namespace {

TEST_F(Faults, StrayBytesBeforeTheAnswer) {
  ASSERT_EQ(arm("noise cmd=0x30 bytes=5").substr(0, 2), "ok");
  ASSERT_TRUE(line->write_raw(make_frame(0x30, {})));
  Bytes got = line->read_raw(100, 500);
  ASSERT_EQ(got.size(), 41u);
  EXPECT_EQ(std::count(got.begin(), got.begin() + 5, 0x04), 0);
  EXPECT_EQ(got[5], 0x04);
  EXPECT_EQ(got[6], 31);
}

TEST_F(Faults, LenFieldAloneCanLie) {
  // LEN says 2000 while the true 36 bytes go out: a reader must not trust it.
  ASSERT_EQ(arm("badlen cmd=0x30 len=2000").substr(0, 2), "ok");
  ASSERT_TRUE(line->write_raw(make_frame(0x30, {})));
  Bytes got = line->read_raw(100, 500);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[1] | (got[2] << 8), 2000);
  EXPECT_TRUE(line->request(0x30).ok());
}

}  // namespace
