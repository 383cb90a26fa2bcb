// The drive's information commands, the OFD message path, the OFD, network
// and tax-site settings and the receipt TLV command, run by the in-process
// core against the drive simulator: every answer is checked against what the
// simulator was set up with or reports on its control socket.
#include <algorithm>
#include <string>
#include <vector>

#include "fninfo_fixture.h"

using namespace fitest;

namespace {

using Info = FnInfoFixture;

TEST_F(Info, DriveStatusAnswersTheDrivesState) {
  std::string st = Ctl("status");
  Answer a = Cmd(0x29);
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 17u) << a.raw;
  EXPECT_EQ(d[0], "03");  // fiscal mode
  EXPECT_EQ(d[1], "00");  // no document open
  EXPECT_EQ(d[3], "01");  // shift open
  EXPECT_EQ(d[4], "00");
  EXPECT_EQ(d[5].size(), 10u);  // DDMMYYHHMM of the last document
  EXPECT_EQ(d[6], "9999078900001234");
  EXPECT_EQ((long)HexLe(d[7]), StatusValue(st, "fd"));
  EXPECT_EQ(d[8].size(), 6u);
  EXPECT_EQ(d[9].substr(0, 9), "fnsim 1.0");
  EXPECT_EQ(d[10], "00");  // a test drive
  EXPECT_EQ((long)HexLe(d[11]), StatusValue(st, "shift"));
  EXPECT_EQ((long)HexLe(d[12]), StatusValue(st, "receipt"));
  EXPECT_EQ(d[13] + d[14], "0000");
  EXPECT_GT(HexLe(d[15]), 300u);  // days of life left
  EXPECT_NE(d[16], "FFFFFFFF");
  EXPECT_EQ(History(), "3D 30 32 33 10");

  // an older drive without the resource query: the rest still answers
  ASSERT_EQ(Ctl("fault error cmd=0x3D code=1").substr(0, 2), "ok");
  a = Cmd(0x29);
  ASSERT_EQ(a.error(), 0) << a.raw;
  d = Data(a);
  ASSERT_EQ(d.size(), 17u);
  EXPECT_EQ(d[6], "9999078900001234");
  EXPECT_EQ(d[15], "FFFFFFFF");
  EXPECT_EQ(d[16], "FFFFFFFF");

  // a failing status query ends the command with the drive's error, no fields
  ASSERT_EQ(Ctl("fault error cmd=0x32 code=2").substr(0, 2), "ok");
  a = Cmd(0x29);
  EXPECT_NE(a.error(), 0);
  EXPECT_TRUE(Data(a).empty());
}

TEST_F(Info, ExchangeStatusUnsentCountAndLastErrors) {
  std::string st = Ctl("status");
  long unsent = StatusValue(st, "unsent");
  ASSERT_EQ(unsent, 2);  // the registration and the shift opening
  Answer a = Cmd(0x39);
  ASSERT_EQ(a.error(), 0);
  ASSERT_EQ(Data(a).size(), 1u);
  EXPECT_EQ((long)HexLe(Data(a)[0]), unsent);

  a = Cmd(0x2B);
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(HexLe(d[0]) & 0x02, 0x02u);  // messages wait
  EXPECT_EQ(d[1], "00");
  EXPECT_EQ((long)HexLe(d[2]), unsent);
  EXPECT_EQ(HexLe(d[3]), 1u);  // the registration is the first to send
  EXPECT_EQ(d[4].size(), 6u);

  // a refused drive command shows in the drive's list of last errors: a
  // second shift opening
  CMOS[cmos::kCmdCode] = 0x02;
  EXPECT_FALSE(FnBeginOpenShift());
  a = Cmd(0x2A);
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_EQ(Data(a).size(), 1u);
  auto bytes = Unhex(Data(a)[0]);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_GE(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0x11);
  EXPECT_EQ(bytes[2], 0x02);

  // the correction command of the old format is not supported
  a = Cmd(0x3C, {"00", "", "01", "00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "00", "", "00000000", "", "00"});
  EXPECT_EQ(a.error(), 6);
  EXPECT_EQ(a.sub(), 0);
}

// The OFD message of the first unsent document goes to the client in blocks,
// the OFD's ticket goes back to the drive, and the drive keeps it: the
// document counts as confirmed and its ticket can be read and printed.
TEST_F(Info, OfdMessageAndTicketRoundTrip) {
  // without the transport up the drive has no message to give
  Answer a = Cmd(0x5A);
  EXPECT_NE(a.error(), 0);
  ASSERT_EQ(Cmd(0x5F, {"01"}).error(), 0);
  a = Cmd(0x5A);
  ASSERT_EQ(a.error(), 0) << a.raw;
  unsigned length = HexLe(Data(a).at(0));
  ASSERT_GT(length, 8u);
  // a block of length 0 is an empty field
  a = Cmd(0x5B, {"0000", "0000"});
  ASSERT_EQ(a.error(), 0);
  ASSERT_EQ(Data(a), std::vector<std::string>{""});
  std::vector<uint8_t> msg;
  const unsigned block = 50;
  for (unsigned off = 0; off < length; off += block) {
    char f0[16], f1[16];
    snprintf(f0, sizeof f0, "%02X%02X", off & 0xFF, off >> 8);
    snprintf(f1, sizeof f1, "%02X%02X", block & 0xFF, block >> 8);
    a = Cmd(0x5B, {f0, f1});
    ASSERT_EQ(a.error(), 0) << off;
    auto b = Unhex(Data(a).at(0));
    // the last block is as long as the drive gave it, not as asked
    EXPECT_EQ(b.size(), std::min(block, length - off));
    msg.insert(msg.end(), b.begin(), b.end());
  }
  ASSERT_EQ(msg.size(), length);
  ASSERT_EQ(Cmd(0x5D).error(), 0);
  // the message is the drive's container (32-byte header: its length, check
  // code, type 0xA5, document type) around the registration (document type 1)
  // with its FD 1040 = 1
  ASSERT_GT(msg.size(), 36u);
  EXPECT_EQ((unsigned)(msg[0] | (msg[1] << 8)), length);
  EXPECT_EQ(msg[4], 0xA5);
  EXPECT_EQ(msg[5], 1);
  EXPECT_EQ(msg[32] | (msg[33] << 8), 1);
  EXPECT_EQ((unsigned)(msg[34] | (msg[35] << 8)) + 36, length);
  bool fd1 = false;
  for (size_t i = 36; i + 8 <= msg.size();) {
    unsigned tag = msg[i] | (msg[i + 1] << 8), len = msg[i + 2] | (msg[i + 3] << 8);
    if (tag == 1040 && len == 4 && msg[i + 4] == 1 && msg[i + 5] == 0) fd1 = true;
    i += 4 + len;
  }
  EXPECT_TRUE(fd1);

  // the OFD's ticket: STLV 7 with 1040 = 1 and the operator's sign 1078
  std::vector<uint8_t> sign;
  for (int i = 0; i < 18; ++i) sign.push_back((uint8_t)(0xA0 + i));
  std::vector<uint8_t> inner = {0x10, 0x04, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x36, 0x04, 18, 0x00};
  inner.insert(inner.end(), sign.begin(), sign.end());
  std::vector<uint8_t> ticket = {0x07, 0x00, (uint8_t)inner.size(), 0x00};
  ticket.insert(ticket.end(), inner.begin(), inner.end());
  a = Send(Frame(0x5E, {Hex(ticket)}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a), (std::vector<std::string>{"00", ""}));
  EXPECT_EQ(Last(0x26), ticket);
  EXPECT_EQ(StatusValue(Ctl("status"), "unsent"), 1);
  EXPECT_EQ(HexLe(Data(Cmd(0x39)).at(0)), 1u);

  // the ticket is kept: read back with its sign, and printed on demand
  a = Cmd(0x3A, {"01000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].size(), 10u);
  EXPECT_EQ(HexLe(d[1]), 1u);
  EXPECT_EQ(d[2], Hex(sign));
  EXPECT_TRUE(printed_.empty());
  a = Cmd(0x3A, {"01000000", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_NE(printed_.find(Hex(sign)), std::string::npos);
  EXPECT_NE(printed_.find("9999078900001234"), std::string::npos);
  // the second document has no ticket yet
  a = Cmd(0x3A, {"02000000", "00"});
  EXPECT_EQ(a.error(), 0x78);
  EXPECT_EQ(a.sub(), 0);
  // the archive shows the registration confirmed
  a = Cmd(0x8B, {"01000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(0), "01");
  EXPECT_EQ(Data(a).at(1), "01");

  // a ticket that is not hex never reaches the drive
  Ctl("history clear");
  a = Send(Frame(0x5E, {"07ZZ"}));
  EXPECT_NE(a.error(), 0);
  EXPECT_EQ(History().find("26"), std::string::npos);
  // a cancelled read leaves the drive ready for the next
  ASSERT_EQ(Cmd(0x5A).error(), 0);
  EXPECT_EQ(Cmd(0x5C).error(), 0);
  EXPECT_EQ(Cmd(0x5A).error(), 0);
}

TEST_F(Info, OfdNetworkAndSiteSettingsAreKept) {
  ASSERT_EQ(Cmd(0x66, {"1E61", "3C00", "0A00", "1400", "ofd.example.ru"}).error(), 0);
  Answer a = Cmd(0x67);
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(Data(a), (std::vector<std::string>{"1E61", "3C00", "0A00", "1400", "ofd.example.ru"}));

  // the five words come back in the order of their places
  a = Cmd(0x6B, {"01", "00", "11111111", "22222222", "33333333", "44444444", "55555555", "a1b2c3d4e5f6"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  a = Cmd(0x6C);
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(Data(a), (std::vector<std::string>{"01", "00", "11111111", "55555555", "44444444", "22222222",
                                               "33333333", "A1B2C3D4E5F6"}));
  // a hardware address that is not six hex pairs changes nothing
  for (const char* bad : {"A1B2C3D4E5FG", "A1B2C3D4E5F", "A1B2C3D4E5F6A"}) {
    SCOPED_TRACE(bad);
    a = Cmd(0x6B, {"00", "01", "00000000", "00000000", "00000000", "00000000", "00000000", bad});
    EXPECT_EQ(a.error(), 2);
    if (strlen(bad) == 12) {
      EXPECT_EQ(a.sub(), 7);
    }
    EXPECT_EQ(Data(Cmd(0x6C)).at(0), "01");
  }

  // the site text: up to 100 characters, the OFD host and the network block untouched
  std::string site(100, 's');
  ASSERT_EQ(Cmd(0x6D, {site}).error(), 0);
  EXPECT_EQ(Data(Cmd(0x6E)), std::vector<std::string>{site});
  ASSERT_EQ(Cmd(0x6D, {"www.nalog.gov.ru"}).error(), 0);
  EXPECT_EQ(Data(Cmd(0x6E)), std::vector<std::string>{"www.nalog.gov.ru"});
  EXPECT_NE(Cmd(0x6D, {std::string(101, 's')}).error(), 0);
  EXPECT_EQ(Data(Cmd(0x6E)), std::vector<std::string>{"www.nalog.gov.ru"});
  EXPECT_EQ(Data(Cmd(0x67)).at(4), "ofd.example.ru");
  EXPECT_EQ(Data(Cmd(0x6C)).at(7), "A1B2C3D4E5F6");
  // kept in the image file
  std::string f = root_.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(f.size(), cmos::kSize);
  EXPECT_EQ(f.substr(cmos::kTaxSite, 17), std::string("www.nalog.gov.ru\0", 17));

  EXPECT_EQ(Cmd(0x65, {"01"}).error(), 0);
}

// 0x6A: the tags a receipt accepts, each checked against its list and length.
TEST_F(Info, ReceiptTagsAreCheckedKeptOrSent) {
  Answer a = Cmd(0x6A, {"F103", "ADDR"});  // 1009, no document open
  EXPECT_EQ(a.error(), 13);
  ASSERT_EQ(Send(Frame(0x10, {"00", "IVANOV", "", "", "01", "00", ""})).error(), 0);
  Ctl("history clear");

  // kept for the receipt's close, nothing sent now; the text ends at '|'
  ASSERT_EQ(Cmd(0x6A, {"F103", "LENINA 1|X"}).error(), 0);
  EXPECT_STREQ(t1009, "LENINA 1");
  ASSERT_EQ(Cmd(0x6A, {"A304", "KASSA 2<1"}).error(), 0);  // 1187
  EXPECT_STREQ(t1187, "KASSA 2");
  EXPECT_EQ(History(), "");

  struct Case {
    const char* tag;
    std::string value;
    uint8_t error, sub;
    std::vector<uint8_t> sent;  // DATA of 0x07 (empty: nothing sent)
  } cases[] = {
      {"2104", "2", 0, 0, {0x21, 0x04, 0x01, 0x00, 0x02}},                  // 1057 one character
      {"2104", "12", 0, 0, {0x21, 0x04, 0x01, 0x00, 0x12}},                 // 1057 two characters
      {"2104", "8", 0x61, 0x65, {}},                                        // agent kind not registered
      {"D204", "X", 0x61, 0, {}},                                           // 1234 not in the list
      {"F003", std::string(65, 'm'), 0x61, 0, {}},                          // 1008 too long
      {"F003", "a@b.ru", 0, 0, {0xF0, 0x03, 0x06, 0x00, 'a', '@', 'b', '.', 'r', 'u'}},
      {"3C04", "COLOR|RED", 0, 0, {0x3C, 0x04, 0x10, 0x00, 0x3D, 0x04, 0x05, 0x00, 'C', 'O', 'L', 'O', 'R',
                                   0x3E, 0x04, 0x03, 0x00, 'R', 'E', 'D'}},  // 1084 name|value
      {"3C04", "NOBAR", 0x65, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + std::string(" ") + c.value);
    Ctl("history clear");
    a = Cmd(0x6A, {c.tag, c.value});
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
    if (c.sent.empty()) {
      EXPECT_EQ(History().find("07"), std::string::npos);
    } else {
      EXPECT_EQ(Last(0x07), c.sent);
    }
  }
  EXPECT_EQ(CMOS[cmos::kDocAgentType], 0x12);

  // 1057 while the current item is an agent item
  AgentItemType = 1;
  a = Cmd(0x6A, {"2104", "2"});
  EXPECT_EQ(a.error(), 0x69);
  EXPECT_EQ(a.sub(), 3);
  AgentItemType = 0;
  // autonomous registration: the e-mail and site tags are refused
  FlashHeader[kRegModes] |= 0x02;
  a = Cmd(0x6A, {"F003", "a@b.ru"});
  EXPECT_EQ(a.error(), 0x61);
  EXPECT_EQ(a.sub(), 0);
  FlashHeader[kRegModes] &= (uint8_t)~0x02;
}

}  // namespace
