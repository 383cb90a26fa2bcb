// The settings and information commands in the fiscal core: every frame goes
// through the real host line, frame reader and executor (byte by byte in the
// test's thread); the answers are parsed from the core's host output and the
// settings are checked in the image.
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "docs_settings.h"
#include "docs_totals.h"
#include "kkt/clock.h"
#include "numbers.h"

using namespace core;
using namespace coretest;

namespace {

// Day, month, year and then hours, minutes: the two fields that SendP puts before a command's own.
const std::string kDate = "150125", kTime = "1030";

// Reads a text up to its first NUL, so bytes after that NUL are not compared; tests that care
// about the end of a field check it separately.
std::string CmosText(unsigned off, unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n && CMOS[off + i]; ++i) s += (char)CMOS[off + i];
  return s;
}

class Settings : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // The room's handlers are bound after the base fixture has set up the core, once for each
    // test.
    RegisterSettingsHandlers();
  }
  // The answer of a frame; the print data before it are kept in printed_.
  Answer Send(const std::string& frame) {
    // Drops output left over from earlier steps, so that what is read after Feed belongs to this
    // frame.
    Output();
    Feed(frame);
    std::string out = Output();
    // The last STX marks the answer, because a command such as 0x4E may send print data ahead of
    // it. Without an STX the whole output goes to both printed_ and the parser.
    size_t at = out.rfind(STX);
    printed_ = at == std::string::npos ? out : out.substr(0, at);
    return ParseAnswer(at == std::string::npos ? out : out.substr(at));
  }
  // A shift open in both register copies (a roll-back keeps it).
  void OpenShiftInImage() {
    // The shift date is written to the live registers and to the backup copy kRegShift below them,
    // and then both sums are recomputed. With only the live copy changed, the roll-back of the
    // first refused command would close the shift again.
    CmosSetW(cmos::kShiftStartDate, PackDate(15, 1, 2025));
    CmosSetW(cmos::kShiftStartDate - cmos::kRegShift, PackDate(15, 1, 2025));
    CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
    CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
  }
  std::string printed_;
  // A command of a code with the date-and-time prefix.
  Answer SendP(uint8_t code, std::vector<std::string> fields, char id = '!') {
    fields.insert(fields.begin(), {kDate, kTime});
    return Send(Frame(code, fields, id));
  }
  // The first five fields of an answer are common to all commands; the rest are the command's own
  // data. A short answer gives an empty list instead of reading past the end.
  std::vector<std::string> Data(const Answer& a) {
    return a.fields.size() > 5 ? std::vector<std::string>(a.fields.begin() + 5, a.fields.end())
                               : std::vector<std::string>{};
  }
};

TEST_F(Settings, PasswordOfExactlyFourCharacters) {
  for (std::string bad : {"ABC", ""}) {
    Answer a = SendP(0x40, {bad});
    EXPECT_EQ(a.error(), 2) << bad;
    // Two prefix fields come first, so the password is reported as field 3.
    EXPECT_EQ(a.sub(), 3) << bad;
  }
  // five characters are refused by the field's own length
  EXPECT_EQ(SendP(0x40, {"ABCDE"}).error(), 2);
  EXPECT_EQ(Send(Frame(0x95, {})).error(), 0);  // the old password is still valid
  Answer a = SendP(0x40, {"ZYXW"});
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(CmosText(cmos::kPassword, 4), "ZYXW");
  // The region's checksum must match after the save, otherwise the image would not pass its own
  // check.
  EXPECT_TRUE(CheckCmosRegion(0));
  EXPECT_EQ(Send(Frame(0x95, {}, '"')).error(), 5);  // the old one is refused
  // The frame's last argument replaces the fixture's usual password, which the line above shows to
  // be refused with error 5.
  EXPECT_EQ(Send(Frame(0x95, {}, '#', "ZYXW")).error(), 0);
}

TEST_F(Settings, HeaderAndTailLines) {
  // 0x41: four lines framed by '*', absent lines kept
  ASSERT_EQ(SendP(0x41, {"SHOP", "", "STREET 1", ""}).error(), 0);
  // The header is read back through the query and not from memory, so both the setter and
  // DoGetHeader are covered.
  Answer h = Send(Frame(0x9A, {}));
  ASSERT_EQ(h.error(), 0);
  std::vector<std::string> lines = Data(h);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::string(40, '*'));
  // One asterisk, four letters, 34 blanks and one asterisk make the 40 characters of a line.
  EXPECT_EQ(lines[1], "*SHOP" + std::string(34, ' ') + "*");
  EXPECT_EQ(lines[2].substr(0, 1), "*");  // the default text stays
  EXPECT_NE(lines[2].find("\xA4\xAE 6-\xE2\xA8 \xE1\xE2\xE0\xAE\xAA."), std::string::npos);  // до 6-ти строк.
  EXPECT_EQ(lines[3], "*STREET 1" + std::string(30, ' ') + "*");
  EXPECT_EQ(lines[5], std::string(40, '*'));
  // 0x4E: all six lines as given, 40 characters each at most
  std::string l40(40, 'x');
  ASSERT_EQ(Send(Frame(0x4E, {"A", l40, "", "B", "", ""})).error(), 0);
  lines = Data(Send(Frame(0x9A, {})));
  // Empty fields must come back as empty lines here; nothing of the framed header from 0x41 may
  // remain.
  EXPECT_EQ(lines, (std::vector<std::string>{"A", l40, "", "B", "", ""}));
  // 41 characters are refused by the field check ahead of the handler: PutLine would only cut the
  // line.
  EXPECT_EQ(Send(Frame(0x4E, {"A", l40 + "y", "", "", "", ""})).error(), 2);
  // 0x46: the tail, cleared and rewritten
  ASSERT_EQ(SendP(0x46, {"THANK YOU", "", "", "END"}).error(), 0);
  EXPECT_EQ(Data(Send(Frame(0x9B, {}))), (std::vector<std::string>{"THANK YOU", "", "", "END"}));
  // 0x47 is refused
  Answer r = Send(Frame(0x47, {"a", "b", "c", "d", "e", "f"}));
  // Error 6 with field 0 is the refusal of the command code itself, not of one of its six fields.
  EXPECT_EQ(r.error(), 6);
  EXPECT_EQ(r.sub(), 0);
  EXPECT_TRUE(CheckCmosRegion(0));
}

// The cases run in order on one image, so each refused case expects the role and title left by the
// last accepted one: role 3 and seventeen letters T. Moving a case changes what the later ones
// must expect.
TEST_F(Settings, OperatorRoleAndTitle) {
  struct Case {
    std::string role;
    std::vector<std::string> extra;
    uint8_t error, sub;
    std::string title;  // expected title (CP866)
    uint8_t stored_role;
  } cases[] = {
      {"01", {}, 0, 0, "\x8E\xAF\xA5\xE0\xA0\xE2\xAE\xE0: ", 1},  // Оператор:
      {"02", {""}, 0, 0, "\x8F\xAE\xE0\xE2\xEC\xA5: ", 2},         // Портье:
      {"04", {}, 0, 0, "\x8A\xA0\xE1\xE1\xA8\xE0: ", 4},           // Кассир:
      {"00", {"SENIOR"}, 0, 0, "SENIOR: ", 0},
      {"03", {std::string(17, 'T')}, 0, 0, std::string(17, 'T') + ": ", 3},
      // refused: neither role nor title change
      {"01", {std::string(18, 'T')}, 2, 1, std::string(17, 'T') + ": ", 3},
      {"05", {}, 2, 0, std::string(17, 'T') + ": ", 3},
  };
  for (auto& c : cases) {
    std::vector<std::string> f{c.role};
    f.insert(f.end(), c.extra.begin(), c.extra.end());
    // Role 05 is refused with field 0 although DoChangeSpecific has no check of the role, so that
    // refusal comes from the field's own limits.
    Answer a = Send(Frame(0x48, f));
    EXPECT_EQ(a.error(), c.error) << c.role << " " << c.title;
    EXPECT_EQ(a.sub(), c.sub) << c.role;
    EXPECT_EQ(CMOS[cmos::kOperatorRole], c.stored_role) << c.role;
    EXPECT_EQ(CmosText(cmos::kOperatorTitle, 20), c.title) << c.role;
    // The last byte must stay NUL even for the longest title, where 17 letters and ": " fill bytes
    // 0 to 18.
    EXPECT_EQ(CMOS[cmos::kOperatorTitle + 19], 0);
  }
}

// Accepted cases are read back with 0x4B; refused ones must leave the settings as they were. Type
// 07 is programmed several times, which shows that a new name replaces the old record and an empty
// name clears it.
TEST_F(Settings, PaymentTypes) {
  const std::string mark = "\x82 \x92.\x97. ";  // В Т.Ч.
  struct Case {
    std::vector<std::string> fields;
    uint8_t error, sub;
    std::string name;  // read back by 0x4B when accepted
  } cases[] = {
      {{"07", "CARD", "01", "00", "02", "03", "1.00"}, 0, 0, mark + "CARD:"},
      {{"07", mark + "BONUS:", "00", "00", "00", "07", "1.00"}, 0, 0, mark + "BONUS:"},
      {{"07", "X", "00", "00", "00", "00", "1"}, 0, 0, mark + "X:"},
      {{"08", "ABCDEFGHIJKL", "00", "00", "00", "00", "1.00"}, 0, 0, mark + "ABCDEFGHIJK:"},  // 19: ':' last
      {{"07", "", "00", "00", "00", "00", "1.00"}, 0, 0, ""},  // no name: cleared
      {{"03", "CARD", "00", "00", "00", "00", "1.00"}, 2, 4, ""},
      {{"09", "CARD", "00", "01", "00", "00", "1.00"}, 2, 4, ""},
      {{"09", "CARD", "00", "00", "01", "00", "1.00"}, 2, 5, ""},
      {{"09", "CARD", "00", "00", "00", "00", "1.01"}, 2, 6, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.fields[0] + " " + c.fields[1]);
    // Taken before each frame, because accepted cases change the settings that the next refused
    // case is compared with.
    std::vector<uint8_t> before(CMOS, CMOS + cmos::kSettingsLen);
    Answer a = Send(Frame(0x4A, c.fields));
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
    if (c.error) {
      // Compares the whole settings region, so a stray write outside the payment record would be
      // noticed too.
      EXPECT_EQ(memcmp(before.data(), CMOS, cmos::kSettingsLen), 0);
      continue;
    }
    auto d = Data(Send(Frame(0x4B, {c.fields[0]})));
    // Type, name, four flags, coefficient and tag.
    ASSERT_EQ(d.size(), 8u);
    EXPECT_EQ(d[0], c.fields[0]);
    EXPECT_EQ(d[1], c.name);
    EXPECT_EQ(d[6], "1.00");
    // A cleared type has zero flags and no tag, whatever flags were sent with the empty name, so
    // they are compared only for named types.
    if (!c.name.empty()) {
      EXPECT_EQ(d[2] + d[3] + d[4] + d[5], c.fields[2] + c.fields[3] + c.fields[4] + c.fields[5]);
      // 1081 is 0x0439, and words are answered low byte first.
      EXPECT_EQ(d[7], "3904");  // 1081
    }
  }
  // a fixed type and an empty one answer as stored
  auto cash = Data(Send(Frame(0x4B, {"00"})));
  // Type 00 keeps its stored record, since types 0 to 4 cannot be reprogrammed. Its tag 0704 is
  // 0x0407, which is 1031.
  EXPECT_EQ(cash, (std::vector<std::string>{"00", "\x8D\x80\x8B\x88\x97\x8D\x9B\x8C\x88:", "00", "01", "00", "07",
                                            "1.00", "0704"}));
  // The last of the sixteen types is not programmed in this test: its name is empty, while the
  // coefficient is still answered because it is a constant.
  auto empty = Data(Send(Frame(0x4B, {"0F"})));
  EXPECT_EQ(empty[1], "");
  EXPECT_EQ(empty[6], "1.00");
}

TEST_F(Settings, OptionWords) {
  // 0x0100 is stored with 0x0200 added; the read-back value is then refused
  ASSERT_EQ(Send(Frame(0x4C, {"0001", "0100", "3412"})).error(), 0);
  // Words travel low byte first: "0001" was sent for 0x0100, and with 0x0200 added 0x0300 reads
  // back as "0003".
  EXPECT_EQ(Data(Send(Frame(0x4D, {}))), (std::vector<std::string>{"0003", "0100", "3412", "0000", "0000"}));
  Answer r = Send(Frame(0x4C, {"0003", "0000", "0000"}));
  EXPECT_EQ(r.error(), 2);
  EXPECT_EQ(r.sub(), 0);
  // The refused frame carried 0000 for this word; the old 0x0001 shows that param1 is checked
  // before param2 is stored.
  EXPECT_EQ(CmosW(cmos::kParam2), 0x0001);  // nothing stored
  // extra words: param4 and param5; one that is not four hex digits is ignored
  ASSERT_EQ(Send(Frame(0x4C, {"0000", "0000", "", "0100", "zz"})).error(), 0);
  EXPECT_EQ(CmosW(cmos::kParam4), 0x0001);
  EXPECT_EQ(CmosW(cmos::kParam5), 0);
  EXPECT_EQ(CMOS[cmos::kPrefixSetting], 1);  // param4 bit 1 sets the date-and-time flag
  // Zero was sent; the handler adds 0x0200 by itself.
  EXPECT_EQ(CmosW(cmos::kParam1), 0x0200);
  // An empty third field counts as present with the value 0, so it overwrites the 0x1234 stored
  // earlier.
  EXPECT_EQ(CmosW(cmos::kParam3), 0);
  ASSERT_EQ(Send(Frame(0x4C, {"0000", "0000", "", "0000", "0500"})).error(), 0);
  EXPECT_EQ(CmosW(cmos::kParam5), 5);
  // 0x44: pulses and param1 (checked the same way, field 2)
  ASSERT_EQ(Send(Frame(0x44, {"0A", "14", "2100"})).error(), 0);
  // The option word comes back exactly as sent: this command does not add 0x0200 as 0x4C does.
  EXPECT_EQ(Data(Send(Frame(0x45, {}))), (std::vector<std::string>{"0A", "14", "2100"}));
  r = Send(Frame(0x44, {"01", "02", "0003"}));
  EXPECT_EQ(r.error(), 2);
  EXPECT_EQ(r.sub(), 2);
  // The frame asked for 01; the old pulse shows that the refused word stopped the command before
  // the pulses were stored.
  EXPECT_EQ(CMOS[cmos::kDrawerPulse1], 0x0A);
  EXPECT_TRUE(CheckCmosRegion(0));
}

TEST_F(Settings, SettingsRefusedWhileAShiftIsOpen) {
  OpenShiftInImage();
  // Taken after the shift has been opened. It covers the settings and the four bytes after them,
  // and one copy serves all cases because none may change anything.
  std::vector<uint8_t> before(CMOS, CMOS + cmos::kSettingsLen + 4);
  const std::vector<std::string> p{kDate, kTime};
  // Puts the date and time before the fields of the codes that take the prefix; the other codes in
  // the table are sent without it.
  auto P = [&](std::vector<std::string> f) {
    f.insert(f.begin(), p.begin(), p.end());
    return f;
  };
  struct Case {
    uint8_t code;
    std::vector<std::string> fields;
  } cases[] = {
      {0x40, P({"ABCD"})},
      {0x41, P({"a", "b", "c", "d"})},
      {0x44, {"01", "02", "0000"}},
      {0x46, P({"a", "b", "c", "d"})},
      {0x48, {"01"}},
      {0x4A, {"07", "CARD", "00", "00", "00", "00", "1.00"}},
      {0x4C, {"0000", "0000", "0000"}},
      {0x4E, {"a", "b", "c", "d", "e", "f"}},
  };
  for (auto& c : cases) {
    Answer a = Send(Frame(c.code, c.fields));
    // The error is one of the leading fields, so a cut answer must stop the test here instead of
    // being read.
    ASSERT_GT(a.fields.size(), 4u) << a.raw;
    // Error 21 comes from CheckShiftClosed, which each of these handlers calls before it stores
    // anything.
    EXPECT_EQ(a.error(), 21) << std::hex << (int)c.code;
    EXPECT_EQ(memcmp(before.data(), CMOS, before.size()), 0) << std::hex << (int)c.code;
  }
}

TEST_F(Settings, TaxTable) {
  Answer r = Send(Frame(0x58, {"06", "X", "1", "0.00", "00"}));
  EXPECT_EQ(r.error(), 6);
  EXPECT_EQ(r.sub(), 0);
  // The fields are number, name, rate, amount, flag byte and tag; 5204 is 0x0452, which is 1106.
  EXPECT_EQ(Data(Send(Frame(0x59, {"03"}))),
            (std::vector<std::string>{"03", "\x8D\x84\x91 20/120", "20", "0.00", "00", "5204"}));  // НДС 20/120, 1106
  EXPECT_EQ(Data(Send(Frame(0x59, {"01"})))[2], "0");
  // A tax without a name is no error: it answers an empty name and zeros, unlike a department
  // without a name, which is refused.
  EXPECT_EQ(Data(Send(Frame(0x59, {"07"}))), (std::vector<std::string>{"07", "", "0", "0.00", "00", "0000"}));
}

// The cases cover the limit of the block and the rule that bytes before a bad one stay written.
// The offset and count are hex: C8 is 200 and 39 is 57.
TEST_F(Settings, UserDataBytes) {
  struct Case {
    uint8_t code;
    std::vector<std::string> fields;
    uint8_t error, sub;
  } cases[] = {
      {0x81, {"C8", "39"}, 12, 2},  // 200 + 57 > 256
      {0x82, {"C8", "39"}, 12, 2},
      {0x81, {"FF", "01", "5A"}, 0, 0},
      {0x81, {"00", "03", "01", "02", "X"}, 2, 4},  // the third byte is bad
      {0x81, {"10", "02", "01"}, 2, 3},           // a byte is missing
  };
  for (auto& c : cases) {
    Answer a = Send(Frame(c.code, c.fields));
    EXPECT_EQ(a.error(), c.error) << c.fields[0];
    EXPECT_EQ(a.sub(), c.sub) << c.fields[0];
  }
  // Offset 255 with count 1 ends exactly at 256 and is accepted.
  EXPECT_EQ(CMOS[cmos::kUserData + 255], 0x5A);
  EXPECT_EQ(CMOS[cmos::kUserData + 0], 1);  // written before the bad byte
  EXPECT_EQ(CMOS[cmos::kUserData + 1], 2);
  // The bad third byte itself was not stored.
  EXPECT_EQ(CMOS[cmos::kUserData + 2], 0);
  // Offset 0x10 is 16. The first byte was stored before the missing second one ended the command.
  EXPECT_EQ(CMOS[cmos::kUserData + 16], 1);
  // and kept in the image file
  std::string f = root_.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(f.size(), cmos::kSize);
  EXPECT_EQ((uint8_t)f[cmos::kUserData + 1], 2);
  // 200 + 56 is 256, the largest block that fits at this offset.
  std::vector<std::string> w{"C8", "38"};
  for (int i = 0; i < 56; ++i) w.push_back(Hex2((unsigned)i));
  ASSERT_EQ(Send(Frame(0x81, w)).error(), 0);
  auto d = Data(Send(Frame(0x82, {"C8", "38"})));
  ASSERT_EQ(d.size(), 56u);
  // The values count up from 0, so the last of the 56 is 55, hex 37; a shift by one place would
  // show here.
  EXPECT_EQ(d[55], "37");
  EXPECT_EQ(d[0], "00");
}

// Each case starts from the speed the one before it left. After 460800 is set, "12345" and "abc"
// are answered without an error and keep it, while their flags are still stored.
TEST_F(Settings, HostLineSpeedAndLowPower) {
  struct Case {
    std::string speed, date_flag, second_flag;
    std::string text;  // answered by 0x95
    uint8_t prefix_count;
  } cases[] = {
      {"9600.000", "00", "01", "9600", 0},
      {"460800", "01", "00", "460800", 2},
      {"12345", "01", "00", "460800", 2},  // not a speed of the table: kept
      {"abc", "00", "00", "460800", 0},
      {"115200", "01", "00", "115200", 2},
  };
  char id = '!';
  for (auto& c : cases) {
    Answer a = Send(Frame(0x94, {c.speed, "00", "00", "A", c.date_flag, c.second_flag}, id++));
    EXPECT_EQ(a.error(), 0) << c.speed;
    // The speed and the two flags are read back through 0x95, as fields 1, 5 and 6 of its data.
    auto v = Data(Send(Frame(0x95, {}, id++)));
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[1], c.text) << c.speed;
    EXPECT_EQ(v[5], c.date_flag);
    EXPECT_EQ(v[6], c.second_flag);
    // The count is 2 when the date flag is set and 0 when it is not.
    EXPECT_EQ(CMOS[cmos::kPrefixCount], c.prefix_count);
    EXPECT_TRUE(CheckCmosRegion(0));
  }
  // 03 has bit 0 set and 02 has not, so the two frames show that the other bits are ignored.
  ASSERT_EQ(Send(Frame(0x9F, {"03"})).error(), 0);
  EXPECT_EQ(is_cmdLowPower.load(), 1);
  ASSERT_EQ(Send(Frame(0x9F, {"02"}, '"')).error(), 0);
  EXPECT_EQ(is_cmdLowPower.load(), 0);
}

TEST_F(Settings, InformationQueries) {
  // Copies eleven bytes, the ten digits and the NUL.
  memcpy(FlashHeader, "0000012345", 11);
  memcpy(FlashHeader + 28, "0001234567012345", 17);
  memcpy(FlashHeader + 49, "7701234567", 11);
  // Sixteen digits without a NUL: the answer must end by the field's length alone.
  memcpy(FMState + 14, "9999078900012345", 16);
  CmosSetW(cmos::kJournalWrite, 1234);
  CMOS[cmos::kBadSegments] = 0;
  EXPECT_EQ(Data(Send(Frame(0x96, {}))), (std::vector<std::string>{"0000012345"}));
  EXPECT_EQ(Data(Send(Frame(0x97, {}))),
            (std::vector<std::string>{"ZOR3674-\x94", "5.0 VIRT 01-05-20", "0000012345", "0001234567012345",
                                      "7701234567", "1110413", "9999078900012345"}));
  // The stored byte 0 less one wraps to FFFF; with 3, below, it becomes 2 and is answered as
  // "0200".
  EXPECT_EQ(Data(Send(Frame(0x49, {}))), (std::vector<std::string>{"32767", "FFFF", "1234"}));
  CMOS[cmos::kBadSegments] = 3;
  EXPECT_EQ(Data(Send(Frame(0x49, {})))[1], "0200");
  auto dt = Data(Send(Frame(0x43, {})));
  ASSERT_EQ(dt.size(), 2u);
  // Only the lengths are checked, six digits for the date and four for the time, because the
  // values follow the clock.
  EXPECT_EQ(dt[0].size(), 6u);
  EXPECT_EQ(dt[1].size(), 4u);
}

TEST_F(Settings, MoneyRegistersAndCounters) {
  FlashHeader[21] = 2;  // FFD 1.05
  // The formula gives each register its own value, type * 1000 + operation * 10 + 1 in hundredths,
  // so a wrong index shows as a wrong amount.
  for (unsigned t = 0; t < 16; ++t)
    for (unsigned k = 0; k < 8; ++k) CmosSetMoney(PaymentReg(t, k), (int64_t)(t * 1000 + k * 10 + 1));
  CmosSetMoney(cmos::kCashInTotal, 50000);
  CmosSetMoney(cmos::kCashOutTotal, 1000);
  CmosSetMoney(cmos::kCashInDrawer, 49000);
  for (unsigned k = 0; k < 8; ++k) CmosSetMoney(cmos::kGrandTotals + 8 * k, (int64_t)(k + 1) * 100);
  CmosSetMoney(DepAmountReg(1, 0), 2550);
  CmosSetMoney(DepQuantityReg(1, 0), 25000);
  CmosSetMoney(TaxReg(3, 0), 425);
  CmosSetMoney(TaxReg(6, 0), 7);  // tax 6 has no name: not answered
  CmosSetW(cmos::kLastDocNumber, 0x1234);
  CmosSetW(KindCountReg(0), 7);
  CmosSetW(17116, 3);

  auto m = Data(SendP(0x34, {}));
  // Five types with four amounts, four sums and three cash values, 27 fields in all.
  ASSERT_EQ(m.size(), 5u * 4 + 4 + 3);
  EXPECT_EQ(m[0], "0.01");
  // 4 * 1000 + 3 * 10 + 1 is 4031, answered as 40.31.
  EXPECT_EQ(m[4 * 4 + 3], "40.31");  // type 4, operation 3
  // sums of the 16 types: operation 1 = sum t (t * 1000 + 11)
  EXPECT_EQ(m[21], "1201.76");
  EXPECT_EQ(std::vector<std::string>(m.end() - 3, m.end()), (std::vector<std::string>{"500.00", "10.00", "490.00"}));
  FlashHeader[21] = 1;
  // With the version byte at 1 only three types are listed, which makes 19 fields.
  EXPECT_EQ(Data(SendP(0x34, {}, '"')).size(), 3u * 4 + 4 + 3);
  FlashHeader[21] = 2;
  EXPECT_EQ(Data(Send(Frame(0x36, {"07"}))), (std::vector<std::string>{"70.01", "70.11", "70.21", "70.31"}));
  EXPECT_EQ(Data(Send(Frame(0x35, {}))), (std::vector<std::string>{"3412", "0700", "0000"}));

  auto r = Data(Send(Frame(0x37, {})));
  // four sums, types 4 and 6 of payment types 0 and 1, cash, grand totals without 5 and 7
  ASSERT_EQ(r.size(), 4u + 2 + 3 + 6);
  EXPECT_EQ(r[4], "10.82");  // 0.41 + 10.41
  EXPECT_EQ(r[5], "11.22");  // type 6: 0.61 + 10.61
  // The totals were set to 1.00 up to 8.00; 6.00 and 8.00 are missing because operations 5 and 7
  // are left out.
  EXPECT_EQ(std::vector<std::string>(r.end() - 6, r.end()),
            (std::vector<std::string>{"1.00", "2.00", "3.00", "4.00", "5.00", "7.00"}));
  FlashHeader[21] = 3;
  // At version 3 nothing is left out: four sums, four operations, three cash values and eight
  // totals.
  EXPECT_EQ(Data(Send(Frame(0x37, {}, '"'))).size(), 4u + 4 + 3 + 8);

  auto d = Data(Send(Frame(0x38, {"01", "00"})));
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d[0], "25.50");
  // 25000 in four decimals, with the trailing zeros dropped.
  EXPECT_EQ(d[1], "2.5");
  // Department 5 has no name in this image, so the query is refused instead of answering zeros.
  EXPECT_EQ(Send(Frame(0x38, {"05", "00"})).error(), 47);

  auto c = Data(Send(Frame(0x3D, {})));
  ASSERT_EQ(c.size(), 16u);
  // The counter set through KindCountReg(0) is answered second, and the one at 17116 last.
  EXPECT_EQ(c[1], "0700");
  EXPECT_EQ(c[15], "0300");

  auto t = Data(Send(Frame(0x8E, {"00000000", ""})));
  ASSERT_EQ(t.size(), 4u * 6);  // six programmed taxes, operations 0..3
  // Tax 3 of operation 0: the taxes of one operation stand next to each other, so its index is the
  // field number as long as the taxes before it have names.
  EXPECT_EQ(t[3], "4.25");
  Answer bad = Send(Frame(0x8E, {"01000000", ""}));
  // The field is sent low byte first, so this is the value 1, which the query refuses.
  EXPECT_EQ(bad.error(), 17);

  // money and counters are refused while a document is open
  DocState = 2;
  Answer open = SendP(0x34, {}, '#');
  EXPECT_EQ(open.error(), 13);
  EXPECT_EQ(Send(Frame(0x35, {}, '$')).error(), 13);
}

TEST_F(Settings, OfdHostStaysInItsField) {
  // A copy of everything from the TCP/IP block to the end of the tax-site text, compared at the
  // end to show that no host name ran into it.
  std::vector<uint8_t> tail(CMOS + cmos::kTcpIp, CMOS + cmos::kTaxSite + cmos::kTaxSiteLen);
  std::string host63(63, 'h');
  ASSERT_EQ(Send(Frame(0x66, {"1A00", "3C00", "0A00", "1400", host63})).error(), 0);
  EXPECT_EQ(CmosW(cmos::kOfdPort), 0x001A);
  EXPECT_EQ(CmosW(cmos::kOfdWord4), 0x0014);
  EXPECT_EQ(CmosText(cmos::kOfdHost, 64), host63);
  // 63 characters fill the field up to its closing NUL.
  EXPECT_EQ(CMOS[cmos::kOfdHost + 63], 0);
  // longer: the field error, nothing stored
  Answer a = Send(Frame(0x66, {"1B00", "3C00", "0A00", "1400", std::string(100, 'x')}, '"'));
  EXPECT_EQ(a.error(), 2);
  // The refused frame carried 1B00; the old port shows that the host length is checked before the
  // words are stored.
  EXPECT_EQ(CmosW(cmos::kOfdPort), 0x001A);
  EXPECT_EQ(CmosText(cmos::kOfdHost, 64), host63);
  EXPECT_EQ(Send(Frame(0x66, {"1B00", "3C00", "0A00", "1400", "ofd.example"}, '#')).error(), 0);
  // The short name after the 63-character one shows that the field is cleared first; otherwise the
  // letters h would follow it.
  EXPECT_EQ(CmosText(cmos::kOfdHost, 64), "ofd.example");
  EXPECT_EQ(std::vector<uint8_t>(CMOS + cmos::kTcpIp, CMOS + cmos::kTaxSite + cmos::kTaxSiteLen), tail);
  EXPECT_TRUE(CheckCmosRegion(0));
}

TEST_F(Settings, MonitorReturnsTheCoreToCommands) {
  Output();
  // the technician's "Q" comes on the line while the monitor runs
  std::thread console([] {
    // The command runs in this test's own thread and Feed does not return while the monitor is
    // active, so the key must come from a second thread. The wait gives the monitor time to start
    // before the key arrives.
    kkt_sleep_ms(200);
    HostReceiveByte('Q');
  });
  Feed(Frame(0x93, {}));
  console.join();
  std::string out = Output();
  // The cut takes the ETX and the four bytes after it, so text the monitor wrote after the answer
  // stays out of the parsed frame and its sum.
  Answer a = ParseAnswer(out.substr(0, out.find(ETX) + 5));
  ASSERT_TRUE(a.sum_ok) << out;
  EXPECT_EQ(a.error(), 0);
  EXPECT_EQ(a.code(), 0x93);
  // The handler sets this bit before the monitor runs; it must be clear again once the monitor has
  // been left.
  EXPECT_EQ(CurMonState & 0x08, 0);
  // Two ordinary commands in a row show that the command state was reset and frames are accepted
  // again.
  EXPECT_EQ(Send(Frame(0x95, {}, '"')).error(), 0);
  EXPECT_EQ(Send(Frame(0x9A, {}, '#')).error(), 0);
}

}  // namespace
