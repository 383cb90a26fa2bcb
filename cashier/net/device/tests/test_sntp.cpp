// The SNTP exchange: what an answer must be to count, against the project's
// peer with fault scripts and against chronyd.
#include <string.h>

#include "dev_fixture.h"

using namespace devtest;

namespace {

void Put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (56 - 8 * i));
}

}  // namespace

TEST(SntpCheck, OnlyAWellFormedEchoingServerAnswerCounts) {
  unsigned char req[48];
  uint64_t cookie = 0;
  Sntp_BuildRequest(req, &cookie);
  EXPECT_EQ(req[0], 0x1B);
  EXPECT_NE(cookie, 0u);
  uint64_t again = 0;
  unsigned char req2[48];
  Sntp_BuildRequest(req2, &again);
  EXPECT_NE(cookie, again);  // random, not a counter from 0

  // 2026-12-27 12:00:00 UTC = 1798372800 unix.
  const int64_t when = 1798372800;
  const uint64_t ntp = (static_cast<uint64_t>(when + 2208988800LL) << 32) | 0x1234;
  auto good = [&](unsigned char* a) {
    memset(a, 0, 52);
    a[0] = 0x24;  // LI 0, v4, server
    a[1] = 2;
    Put64(a + 24, cookie);
    Put64(a + 40, ntp);
  };
  struct Row {
    const char* what;
    std::function<void(unsigned char*)> spoil;
    size_t len;
    bool counts;
  } rows[] = {
      {"good", [](unsigned char*) {}, 48, true},
      {"47 bytes", [](unsigned char*) {}, 47, false},
      {"52 bytes", [](unsigned char*) {}, 52, false},
      {"mode 3", [](unsigned char* a) { a[0] = 0x23; }, 48, false},
      {"mode 5", [](unsigned char* a) { a[0] = 0x25; }, 48, false},
      {"LI 3", [](unsigned char* a) { a[0] = 0xE4; }, 48, false},
      {"LI 1 counts", [](unsigned char* a) { a[0] = 0x64; }, 48, true},
      {"stratum 0 (kiss-of-death)", [](unsigned char* a) { a[1] = 0; }, 48, false},
      {"stratum 15", [](unsigned char* a) { a[1] = 15; }, 48, true},
      {"stratum 16", [](unsigned char* a) { a[1] = 16; }, 48, false},
      {"transmit 0", [](unsigned char* a) { memset(a + 40, 0, 8); }, 48, false},
      {"originate low word off", [](unsigned char* a) { a[31] ^= 1; }, 48, false},
      {"originate high word off", [](unsigned char* a) { a[24] ^= 0x80; }, 48, false},
      {"originate 0", [](unsigned char* a) { memset(a + 24, 0, 8); }, 48, false},
  };
  for (auto& r : rows) {
    unsigned char a[52];
    good(a);
    r.spoil(a);
    int64_t t = 0;
    EXPECT_EQ(Sntp_Check(a, r.len, cookie, &t) == 0, r.counts) << r.what;
    if (r.counts) {
      EXPECT_EQ(t, when) << r.what;
    }
  }
  // Era 1: 2040-01-01 (the NTP seconds wrapped in 2036).
  unsigned char a[52];
  good(a);
  const int64_t later = 2208988800LL;  // 2039-12-31 23:20 or so: past 2036
  Put64(a + 40, static_cast<uint64_t>((later + 2208988800LL) & 0xFFFFFFFFLL) << 32);
  int64_t t = 0;
  ASSERT_EQ(Sntp_Check(a, 48, cookie, &t), 0);
  EXPECT_EQ(t, later);
}

TEST(SntpQuery, FaultScriptsOfThePeer) {
  kkt::test::DeviceRoot root;
  struct Row {
    const char* script;
    int result;
  } rows[] = {
      {"good", 0},      {"short", -2},     {"long", -2}, {"mode3", -2},  {"kod", -2},
      {"alarm", -2},    {"stratum16", -2}, {"zero", -2}, {"origin", -2}, {"silent", -1},
  };
  for (auto& r : rows) {
    SntpPeer peer(root.dir(), r.script);
    ASSERT_NE(peer.port(), 0) << r.script;
    int64_t t = 0;
    const time_t before = time(nullptr);
    EXPECT_EQ(Sntp_Query(peer.server().c_str(), 300, &t), r.result) << r.script;
    if (r.result == 0) {
      EXPECT_GE(t, before - 1);
      EXPECT_LE(t, time(nullptr) + 1);
    }
    EXPECT_EQ(peer.requests(), 1) << r.script;
  }
  // Nobody on the port: refused, no answer.
  int64_t t = 0;
  EXPECT_EQ(Sntp_Query(("127.0.0.1:" + std::to_string(FreeUdpPort())).c_str(), 300, &t), -1);
  // Server texts that name no server.
  for (const char* bad : {"", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:12x", "no.such.host.invalid"})
    EXPECT_EQ(Sntp_Query(bad, 200, &t), -1) << bad;
}

TEST(SntpQuery, AgainstChrony) {
  if (!Chrony::Installed()) GTEST_SKIP() << "chronyd is not installed (scripts/setup)";
  kkt::test::DeviceRoot root;
  Chrony chrony(root.dir());
  ASSERT_TRUE(chrony.Ready()) << ReadAll(root.dir() + "/chronyd.log");
  int64_t t = 0;
  ASSERT_EQ(Sntp_Query(chrony.server().c_str(), 2000, &t), 0);
  EXPECT_LE(llabs(t - static_cast<int64_t>(time(nullptr))), 2);
}
