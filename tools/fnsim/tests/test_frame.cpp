// Frames, CRC, the frame reader, date helpers, fault rules and the state file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "faults.h"
#include "fnsim_client.h"
#include "frame.h"
#include "state.h"
#include "util.h"

using namespace fnsim;

// Tests the simulator's building blocks by direct calls, without starting a process. Checksums and
// frames are compared with the test client's separate implementation, so a mistake in one of the
// two shows up. The frame reader gets its time from the caller and the fault set counts calls, so
// the order of calls is part of those tests. The state file is written and read back, and then
// damaged copies must be refused.
TEST(Crc, PublishedCheckValue) {
  const char* s = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  EXPECT_EQ(crc16(p, 9), 0x29B1);
  EXPECT_EQ(fnsim_test::crc_ccitt_false(p, 9), 0x29B1);
  // Empty input leaves the initial value; the check runs in pieces too.
  EXPECT_EQ(crc16(p, 0), 0xFFFF);
  // The third argument is the running value: four characters first, then the other five, give the
  // same result as all nine at once.
  EXPECT_EQ(crc16(p + 4, 5, crc16(p, 4)), 0x29B1);
}

TEST(Crc, AgreesWithTheBitwiseClientOnManyInputs) {
  Bytes b;
  for (int i = 0; i < 300; ++i) {
    // 37 is odd, so the first 256 steps produce each byte value once. The check runs after every
    // added byte and so covers all lengths from 1 to 300.
    b.push_back(static_cast<uint8_t>(i * 37 + 11));
    ASSERT_EQ(crc16(b.data(), b.size()), fnsim_test::crc_ccitt_false(b.data(), b.size())) << i;
  }
}

TEST(Frame, StatusRequestLayout) {
  Bytes f = build_frame(0x30, nullptr, 0);
  // The checksum leaves out the start byte and covers the two length bytes and the command code.
  uint16_t c = fnsim_test::crc_ccitt_false(f.data() + 1, 3);
  EXPECT_EQ(f, (Bytes{0x04, 0x01, 0x00, 0x30, static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)}));
  EXPECT_EQ(f, fnsim_test::make_frame(0x30, {}));
  Bytes d(300, 0xAB);
  Bytes g = build_frame(0x07, d);
  // Start byte, length, code and CRC add six bytes to the data. LEN counts code and data, 301 or
  // 0x012D, so the bytes are 2D 01.
  EXPECT_EQ(g.size(), 306u);
  EXPECT_EQ(g[1], (301 & 0xFF));
  EXPECT_EQ(g[2], (301 >> 8));
  EXPECT_EQ(g, fnsim_test::make_frame(0x07, d));
  // Data beyond the largest frame is cut to 1200 bytes in all.
  EXPECT_EQ(build_frame(0x07, Bytes(2000, 1)).size(), kMaxFrame);
}

TEST(FrameReader, SplitsNoiseBadCrcBadLenAndDrops) {
  // A gap of 500 ms ends an unfinished frame. Time is passed in with each call, so nothing here
  // really waits.
  FrameReader r(500);
  Bytes a = fnsim_test::make_frame(0x10, {});
  Bytes b = fnsim_test::make_frame(0x07, {1, 2, 3});
  Bytes in{0xFF, 0x00};
  in.insert(in.end(), a.begin(), a.end());
  // One feed holds two bytes of noise, a whole frame and the first four bytes of the next, as a
  // serial read may deliver them.
  in.insert(in.end(), b.begin(), b.begin() + 4);
  r.feed(in.data(), in.size(), 0);
  auto e = r.next(0);
  EXPECT_EQ(e.event, FrameReader::Event::Frame);
  EXPECT_EQ(e.skipped, 2u);
  EXPECT_EQ(e.code, 0x10);
  EXPECT_TRUE(e.data.empty());
  EXPECT_EQ(r.next(1).event, FrameReader::Event::None);  // half of b so far
  r.feed(b.data() + 4, b.size() - 4, 2);
  e = r.next(2);
  ASSERT_EQ(e.event, FrameReader::Event::Frame);
  EXPECT_EQ(e.data, (Bytes{1, 2, 3}));

  Bytes bad = a;
  bad.back() ^= 1;
  r.feed(bad.data(), bad.size(), 10);
  EXPECT_EQ(r.next(10).event, FrameReader::Event::BadCrc);

  // LEN must be at least 1, since it includes the command code.
  Bytes zero{0x04, 0x00, 0x00};
  r.feed(zero.data(), zero.size(), 20);
  EXPECT_EQ(r.next(20).event, FrameReader::Event::BadLen);
  Bytes huge{0x04, 0xB0, 0x04};  // LEN 1200: more than a frame can hold
  r.feed(huge.data(), huge.size(), 30);
  // 1200 + 5 would exceed the largest frame of 1200 bytes. The refusal comes from the length field
  // alone, without waiting for a body that may never arrive.
  EXPECT_EQ(r.next(30).event, FrameReader::Event::BadLen);

  r.feed(a.data(), 3, 100);
  // The last byte came at 100, so the frame is still awaited at 599 and given up at 100 + 500 =
  // 600.
  EXPECT_EQ(r.next(599).event, FrameReader::Event::None);
  EXPECT_EQ(r.next(600).event, FrameReader::Event::Dropped);
  EXPECT_FALSE(r.partial());
}

TEST(Util, DateTimes) {
  auto t = parse_iso("2026-12-21T10:05:00");
  ASSERT_TRUE(t);
  Bytes b;
  put_dt5(b, *t);
  EXPECT_EQ(b, (Bytes{26, 12, 21, 10, 5}));
  // The five bytes have no seconds; the round trip is exact because the time chosen has none.
  EXPECT_EQ(dt5_to_unix(b.data()), *t);
  EXPECT_EQ(parse_iso("2000-01-01"), 946684800);
  EXPECT_EQ(format_iso(946684800), "2000-01-01T00:00:00");
  // Month 13, 29 February in a common year, hour 24 and day 0.
  for (auto bad : {Bytes{26, 13, 1, 0, 0}, Bytes{26, 2, 29, 0, 0}, Bytes{26, 1, 1, 24, 0}, Bytes{26, 1, 0, 0, 0}})
    EXPECT_FALSE(dt5_to_unix(bad.data()));
  Bytes leap{24, 2, 29, 23, 59};
  EXPECT_TRUE(dt5_to_unix(leap.data()));
  EXPECT_FALSE(parse_iso("2026-12-21X10:00"));
  EXPECT_FALSE(parse_iso("yesterday"));
}

TEST(Faults, RulesParseOrAreRefused) {
  // Refused are an error rule without a code or with code 0, which would mean success, a code on
  // another kind of rule, a command above one byte, and nth=0, as calls are counted from 1.
  struct Case {
    const char* rule;
    bool ok;
  } cases[] = {
      {"noanswer", true},          {"half cmd=0x30", true},       {"badcrc cmd=48 nth=2", true},
      {"badlen delta=-1", true},   {"badlen delta=3 count=always", true},
      {"error cmd=0x16 code=0x16 nth=3", true}, {"delay ms=200", true}, {"flag cmd=any", true},
      {"powercut cmd=0x16 when=before", true},  {"error cmd=0x16", false}, {"explode", false},
      {"half nth=0", false},       {"delay ms=x", false},         {"powercut when=later", false},
      {"error code=0", false},     {"noanswer exec=1", true},     {"noanswer exec=2", false},
      {"half cmd=300", false},       {"half code=1", false},
  };
  for (auto& c : cases) {
    Fault f;
    std::string err;
    EXPECT_EQ(parse_fault(c.rule, f, err), c.ok) << c.rule << ": " << err;
  }
}

TEST(Faults, NthAndCountSelectTheCalls) {
  FaultSet s;
  Fault f;
  std::string err;
  ASSERT_TRUE(parse_fault("error cmd=0x16 code=9 nth=2 count=2", f, err));
  s.add(f);
  ASSERT_TRUE(parse_fault("delay ms=5 count=always", f, err));
  s.add(f);
  std::vector<size_t> fired;
  for (int i = 0; i < 5; ++i) {
    // This result is ignored on purpose: the call shows that other commands do not advance the
    // count for 0x16.
    s.match(0x30);
    fired.push_back(s.match(0x16).size());
  }
  // The error fires on the 2nd and 3rd 0x16; the delay on every request.
  EXPECT_EQ(fired, (std::vector<size_t>{1, 2, 2, 1, 1}));
}

TEST(State, RoundTripAndRefusals) {
  kkt::test::DeviceRoot root;
  std::string path = root.path("/state");
  DriveState s;
  s.number = "1234567890123456";
  s.phase = kPhaseFiscal;
  s.last_fd = 1;
  s.shift_open = true;
  s.shift_number = 7;
  s.open.kind = kOpenReceipt;
  s.open.tlv = {1, 2, 3, 4};
  Doc d;
  d.fd = 1;
  d.type = kDocReg;
  // The top bit is set, so reading the value back as a signed number would be noticed.
  d.fp = 0xDEADBEEF;
  d.ticket = true;
  // The last of the 18 bytes, so a sign saved too short would fail.
  d.ticket_sign[17] = 9;
  d.tlv = {5, 6};
  s.docs.push_back(d);
  Registration r;
  r.fd = 1;
  r.totals.assign(48, 'x');
  s.regs.push_back(r);
  std::string err;
  ASSERT_EQ(save_state(path, s, err), 0) << err;
  // No temporary file may be left next to the state after a successful save.
  EXPECT_FALSE(root.exists("/state.tmp"));
  DriveState l;
  ASSERT_EQ(load_state(path, l, err), 1) << err;
  EXPECT_EQ(l.number, s.number);
  EXPECT_EQ(l.open.tlv, s.open.tlv);
  EXPECT_EQ(l.docs.at(0).fp, 0xDEADBEEFu);
  EXPECT_EQ(l.docs.at(0).ticket_sign[17], 9);
  EXPECT_EQ(l.regs.at(0).totals, r.totals);
  EXPECT_EQ(l.shift_number, 7u);

  // A missing file gives 0 and is no error, unlike the -1 for a file that cannot be used.
  EXPECT_EQ(load_state(root.path("/none"), l, err), 0);
  // A torn or foreign file is refused, never taken for a blank drive.
  std::string text = root.read_file("/state");
  root.write_file("/torn", text.substr(0, text.size() - 5));
  EXPECT_EQ(load_state(root.path("/torn"), l, err), -1);
  root.write_file("/foreign", "hello\n");
  EXPECT_EQ(load_state(root.path("/foreign"), l, err), -1);
  EXPECT_EQ(l.number, s.number);  // untouched by the failed loads
}
