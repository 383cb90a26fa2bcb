// Registration (0x04) and certification (0x92) in process against the drive
// simulator: the registration-number check on tables of good and bad
// numbers, a registration that registers the drive, fills the record, sets
// the fiscalisation mark and prints its report, the refusals that leave the
// drive as it was, a re-registration, the FFD 1.1 registration with its list
// of changes, and a new drive.
#include <string.h>

#include <functional>
#include <set>

#include "KxCommand.h"
#include "cmos.h"
#include "core_fixture.h"
#include "core_state.h"
#include "docs_fiscal.h"
#include "fiscal_fixture.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "journal.h"
#include "journal_mem_storage.h"
#include "layout_fixture.h"
#include "layout_stream.h"
#include "serial.h"
#include "storage.h"

using namespace core;
using namespace fn;
using namespace fiscaltest;

namespace {

// The registration number a registration expects, computed here apart from
// the core: the 42-character check string, its CRC bit by bit.
std::string Expected(const std::string& order, const std::string& inn, const std::string& serial) {
  std::string s = std::string(10 - order.size(), '0') + order + std::string(12 - inn.size(), '0') + inn +
                  std::string(20 - serial.size(), '0') + serial;
  uint16_t crc = fnsim_test::crc_ccitt_false((const uint8_t*)s.data(), s.size());
  char d[8];
  snprintf(d, sizeof d, "%06u", crc);
  return s.substr(0, 10) + d;
}

std::string Field(unsigned off, unsigned len) {
  return std::string((const char*)FlashHeader + off, strnlen((const char*)FlashHeader + off, len + 1));
}

TEST(RegistrationNumber, GoodAndBadNumbers) {
  memset(FlashHeader, 0, sizeof FlashHeader);
  memset(FlashHeader + fiscal::kRegNumber, 'x', 12);  // none stored
  const std::string good = Expected("0000000001", "7701234567", "0000000001");
  ASSERT_EQ(good.size(), 16u);
  EXPECT_EQ(ExpectedRegistrationNumber("0000000001", "7701234567", "0000000001"), good);
  EXPECT_EQ(ExpectedRegistrationNumber("1", "7701234567", "0000000001 "), good);  // blanks end the serial
  struct Case {
    const char* what;
    std::string rn;
    uint8_t error, sub;
  } cases[] = {
      {"16 digits", good, 0, 0},
      {"padded to 20", "0000" + good, 0, 0},
      {"without leading zeros", good.substr(9), 0, 0},
      {"check digit", good.substr(0, 15) + (good[15] == '9' ? "0" : std::to_string(good[15] - '0' + 1)), 0x64, 0},
      {"order number", "1" + good.substr(1), 0x64, 0},
      {"not digits", good.substr(0, 15) + "A", 0x66, 1},
      {"blank inside", good.substr(0, 8) + " " + good.substr(9), 0x66, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t sub = 0xEE;
    EXPECT_EQ(CheckRegistrationNumber(c.rn, "0000000001", "7701234567", "0000000001", &sub), c.error);
    if (c.error) {
      EXPECT_EQ(sub, c.sub);
    }
  }
  // another INN or terminal gives other check digits
  uint8_t sub = 0xEE;
  EXPECT_EQ(CheckRegistrationNumber(good, "0000000001", "7701234568", "0000000001", &sub), 0x64);
  EXPECT_EQ(CheckRegistrationNumber(good, "0000000001", "7701234567", "0000000002", &sub), 0x64);
  // a stored number: the field must begin with it
  memcpy(FlashHeader + fiscal::kRegNumber, good.c_str(), 17);
  EXPECT_EQ(CheckRegistrationNumber(good, "0000000001", "7701234567", "0000000001", &sub), 0);
  const std::string other = Expected("0000000002", "7701234567", "0000000001");
  EXPECT_EQ(CheckRegistrationNumber(other, "0000000002", "7701234567", "0000000001", &sub), 0x66);
  EXPECT_EQ(sub, 0);
}

class Registration : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // an empty journal held in memory
    mem_.assign((size_t)32767 * 256, 0xFF);
    jmem::g_mem = &mem_;
    JournalSetStorage(&jmem::kMem);
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    ASSERT_TRUE(JournalInit(true));
    IsWrite = 0;
    Pages = 1;
    sim_ = std::make_unique<fnsim_test::Sim>(root_, std::vector<std::string>{"--time", NowIso()});
    ASSERT_TRUE(sim_->start());
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
    FnResetRequest();
    ASSERT_TRUE(FnSyncState(0, 0));
    ASSERT_EQ(FlashState, 0xFC);
    BuildMessageTable();
    rn_ = Expected("0000000001", "7701234567", "0000000001");
  }
  void TearDown() override {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim_->stop();
    JournalSetStorage(nullptr);
    jmem::g_mem = nullptr;
    CoreFixture::TearDown();
  }
  long SimStatus(const std::string& key) {
    std::string s = sim_->ctl("status");
    size_t at = s.find(" " + key + "=");
    return at == std::string::npos ? -1 : strtol(s.c_str() + at + key.size() + 2, nullptr, 0);
  }
  struct Fields {
    std::string user = "OOO ROMASHKA", inn = "7701234567", rn, automat, cashier = "IVANOV", cashier_inn = "",
                address = "MOSCOW, LENINA 1", ofd_inn = "7704358518", order = "0000000001", ofd_name = "OFD",
                email = "shop@example.com", site = "www.nalog.ru", place = "SHOP 1";
    uint8_t taxation = 1, reason = 0, agents = 0;
    uint16_t modes = 0;
    bool with_reasons = false;  // the client's FFD 1.1 builder: the reasons of a change
    uint32_t reasons = 0;
  };
  coretest::Answer Register(const Fields& f, char id = '!') {
    KxCommand cmd;
    const std::string rn = f.rn.empty() ? rn_ : f.rn;
    if (f.with_reasons)
      EXPECT_GT(cmd.CmdRegistration_1_1(f.user.c_str(), f.inn.c_str(), f.taxation, rn.c_str(), f.modes,
                                        f.automat.c_str(), f.cashier.c_str(), f.cashier_inn.c_str(),
                                        f.address.c_str(), f.ofd_inn.c_str(), f.order.c_str(), f.reason, 0, f.agents,
                                        f.ofd_name.c_str(), f.email.c_str(), f.site.c_str(), f.place.c_str(),
                                        f.reasons),
                0);
    else
      EXPECT_GT(cmd.CmdRegistration_1_05(f.user.c_str(), f.inn.c_str(), f.taxation, rn.c_str(), f.modes,
                                         f.automat.c_str(), f.cashier.c_str(), f.cashier_inn.c_str(),
                                         f.address.c_str(), f.ofd_inn.c_str(), f.order.c_str(), f.reason, 0,
                                         f.agents, f.ofd_name.c_str(), f.email.c_str(), f.site.c_str(),
                                         f.place.c_str()),
                0);
    std::string frame(cmd.GetBuffer(), cmd.GetLength());
    frame[5] = id;
    // the packet id changed: the sum again
    size_t etx = frame.rfind('\x03');
    uint16_t sum = 0;
    for (size_t i = 0; i <= etx; ++i) sum = (uint16_t)(sum + (unsigned char)frame[i]);
    frame = frame.substr(0, etx + 1) + coretest::Hex2(sum & 0xFF) + coretest::Hex2(sum >> 8);
    return Cmd(frame);
  }
  // A frame's answer; what it printed goes to printed_.
  coretest::Answer Cmd(const std::string& frame) {
    Output();
    Feed(frame);
    std::string out = Output();
    size_t stx = out.rfind('\x02');
    printed_ = out.substr(0, stx == std::string::npos ? out.size() : stx);
    return coretest::ParseAnswer(stx == std::string::npos ? std::string() : out.substr(stx));
  }
  // The DATA of the last request of a drive command, as the simulator got it.
  Bytes Last(uint8_t cmd) {
    char c[16];
    snprintf(c, sizeof c, "last 0x%02X", cmd);
    std::string r = sim_->ctl(c);
    Bytes b;
    if (r.substr(0, 2) != "ok") return b;
    for (size_t i = 3; i + 1 < r.size(); i += 2) b.push_back((uint8_t)strtoul(r.substr(i, 2).c_str(), nullptr, 16));
    return b;
  }
  std::set<uint16_t> LastTags(uint8_t cmd) {
    std::vector<fnsim_test::TlvItem> items;
    EXPECT_TRUE(fnsim_test::parse_tlvs(Last(cmd), items));
    std::set<uint16_t> tags;
    for (auto& t : items) tags.insert(t.tag);
    return tags;
  }
  // The drive blank again (the simulator's test erase), the core started on
  // it: a new drive in a register that may have been fiscalised before.
  void EraseDrive() {
    SerialClose(FnLinkFd);
    {
      Line line(sim_->link);
      ASSERT_TRUE(line.request(0x60, {0x16}).ok());
    }
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
    FnResetRequest();
    ASSERT_TRUE(FnSyncState(0, 0));
  }
  std::string printed_;
  std::string rn_;
  std::unique_ptr<fnsim_test::Sim> sim_;
  std::vector<uint8_t> mem_;
};

TEST_F(Registration, TheDriveRegistersAndTheRecordFollows) {
  coretest::Answer a = Register({});
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
  EXPECT_EQ(SimStatus("phase"), 0x03);
  EXPECT_EQ(SimStatus("regs"), 1);
  EXPECT_EQ(FlashState & 0x07, 0);  // fiscalised
  EXPECT_EQ(Field(fiscal::kRegNumber, 20), rn_);
  EXPECT_EQ(Field(fiscal::kInn, 12), "7701234567");
  EXPECT_EQ(Field(fiscal::kUser, 256), "OOO ROMASHKA");
  EXPECT_EQ(Field(fiscal::kEmail, 64), "shop@example.com");
  EXPECT_EQ(FlashHeader[fiscal::kFfd], 2);
  EXPECT_EQ(FlashHeader[fiscal::kRegCount], 1);
  EXPECT_EQ(FiscalNum, 1);
  EXPECT_EQ((uint8_t)root_.read_file("/home/user0/kx/fn.txt")[fiscal::kMarkByte], 'F');
  // the drive number is the core's now: the next start's check passes
  EXPECT_TRUE(FnCheckNumber());
  // the registration report was printed: the drive's registration number on it
  EXPECT_NE(printed_.find(rn_), std::string::npos);
  // a start of the core afterwards loads the same record from the drive
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(FlashState, 0xF8);
  EXPECT_EQ(Field(fiscal::kRegNumber, 20), rn_);
  EXPECT_EQ(Field(fiscal::kAddress, 256), "MOSCOW, LENINA 1");
  EXPECT_TRUE(FnStartupCheck());
}

TEST_F(Registration, RefusalsLeaveTheDriveUnregistered) {
  struct Case {
    const char* what;
    Fields f;
    uint8_t error, sub;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, uint8_t e, uint8_t s, auto change) {
    Fields f;
    change(f);
    cases.push_back({what, f, e, s});
  };
  add("check digits", 0x64, 0, [](Fields& f) { f.order = "0000000002"; });
  add("offline and the first mode bit", 0x02, 4, [](Fields& f) { f.modes = 0x0003; });
  add("automatic without the automat number", 0x02, 5, [](Fields& f) { f.modes = 0x0004; });
  add("no cashier (the field may not be empty)", 0x02, 9, [](Fields& f) { f.cashier = ""; });
  add("online without the e-mail (the field may not be empty)", 0x02, 17, [](Fields& f) { f.email = ""; });
  add("an e-mail longer than its field", 0x02, 17, [](Fields& f) { f.email = std::string(65, 'e'); });
  add("modes bit 15", 0x79, 6, [](Fields& f) { f.modes = 0x8000; });
  char id = '!';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    coretest::Answer a = Register(c.f, id++);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.sub(), c.sub);
    EXPECT_EQ(SimStatus("phase"), 0x01);
    EXPECT_EQ(SimStatus("open"), 0);
    EXPECT_EQ(FlashState, 0xFC);
    EXPECT_EQ((uint8_t)root_.read_file("/home/user0/kx/fn.txt")[fiscal::kMarkByte], 0xFF);
  }
  // and the good one afterwards registers
  EXPECT_EQ(Register({}, id).error(), 0);
  EXPECT_EQ(SimStatus("phase"), 0x03);
}

TEST_F(Registration, AReRegistrationKeepsTheNumber) {
  ASSERT_EQ(Register({}).error(), 0);
  Fields f;
  f.reason = 2;  // a change of parameters
  f.address = "MOSCOW, TVERSKAYA 2";
  f.rn = Expected("0000000002", "7701234567", "0000000001");
  f.order = "0000000002";
  coretest::Answer a = Register(f, '"');
  EXPECT_EQ(a.error(), 0x66);  // not the stored number
  EXPECT_EQ(a.sub(), 0);
  f.rn = rn_;
  f.order = "0000000001";
  a = Register(f, '#');
  ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
  EXPECT_EQ(SimStatus("regs"), 2);
  EXPECT_EQ(Last(0x02), Bytes{2});  // a change of parameters
  Bytes make = Last(0x03);
  ASSERT_EQ(make.size(), 40u);
  EXPECT_EQ(make[39], 2);  // the reason code of a fiscalised register
  EXPECT_EQ(FiscalNum, 2);
  EXPECT_EQ(FlashHeader[fiscal::kRegCount], 2);
  EXPECT_EQ(Field(fiscal::kAddress, 256), "MOSCOW, TVERSKAYA 2");
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(Field(fiscal::kAddress, 256), "MOSCOW, TVERSKAYA 2");
}

TEST_F(Registration, TheFiscalModeIsClosedOnceEveryDocumentIsConfirmed) {
  ASSERT_EQ(Register({}).error(), 0);
  KxCommand cmd;
  ASSERT_GT(cmd.CmdFNClose("IVANOV", ""), 0);
  const std::string close(cmd.GetBuffer(), cmd.GetLength());
  // the registration report still waits for the OFD: refused, nothing printed
  coretest::Answer a = Cmd(close);
  ASSERT_TRUE(a.sum_ok) << a.raw;
  EXPECT_EQ(a.error(), 0x67);
  EXPECT_EQ(a.sub(), 0);
  EXPECT_EQ(printed_.find(rn_), std::string::npos);
  EXPECT_EQ(SimStatus("phase"), 0x03);
  // the OFD confirms it (through the simulator's own client)
  SerialClose(FnLinkFd);
  {
    Line line(sim_->link);
    ASSERT_TRUE(ConfirmAllDocuments(line));
  }
  FnLinkFd = SerialOpen();
  ASSERT_GE(FnLinkFd, 0);
  a = Cmd(close);
  ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
  EXPECT_EQ(SimStatus("phase"), 0x07);  // fiscal mode closed
  EXPECT_EQ(FlashState & 0x04, 0x04);   // the core counts as not registered
  EXPECT_EQ(SimStatus("open"), 0);
  EXPECT_NE(printed_.find(rn_), std::string::npos);  // the closing report, with the registration number
  // the closed drive then warns of its archive: the core stays not registered
  ASSERT_EQ(sim_->ctl("warnings 4").substr(0, 2), "ok");
  a = Cmd(coretest::Frame(0x29, {}));
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(FlashState & 0x04, 0x04);
}

TEST_F(Registration, CertificationNeverChangesTheRecord) {
  std::vector<uint8_t> before(FlashHeader, FlashHeader + sizeof FlashHeader);
  coretest::Answer a = Cmd(coretest::Frame(0x92, {"123"}));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  EXPECT_EQ(a.error(), 0x1C);
  EXPECT_EQ(a.sub(), 7);
  EXPECT_EQ(FlashError, 7);
  EXPECT_EQ(std::vector<uint8_t>(FlashHeader, FlashHeader + sizeof FlashHeader), before);
  FlashState |= 0x01;
  a = Cmd(coretest::Frame(0x92, {"123"}, '"'));
  EXPECT_EQ(a.error(), 0x32);
  EXPECT_EQ(a.sub(), 4);
}

std::string Text(const Bytes& b, size_t at, size_t n) {
  return at + n <= b.size() ? std::string(b.begin() + (long)at, b.begin() + (long)(at + n)) : std::string();
}

// FFD 1.1: the registration goes to the drive as 0xA2/0xA3 with the
// extended modes and the OFD INN in the drive data, not as tags.
TEST_F(Registration, FfdOneOneCarriesTheModesInTheDriveData) {
  Fields f;
  f.modes = 0x4000 | 0x0200;  // FFD 1.1, gambling
  f.with_reasons = true;
  coretest::Answer a = Register(f);
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
  std::string history = sim_->ctl("history");
  EXPECT_NE(history.find("A2"), std::string::npos) << history;
  EXPECT_EQ(Last(0x02).size(), 0u);
  EXPECT_EQ(Last(0xA2).size(), 0u);  // a first registration: no reason byte
  Bytes d = Last(0xA3);
  ASSERT_EQ(d.size(), 52u);  // no reasons in a first registration
  EXPECT_EQ(Text(d, 5, 12), "7701234567  ");
  EXPECT_EQ(Text(d, 17, 20), rn_ + "    ");
  EXPECT_EQ(d[37], 1);     // taxation
  EXPECT_EQ(d[38], 0x00);  // modes, low byte
  EXPECT_EQ(d[39], 0x02);  // extended modes
  EXPECT_EQ(Text(d, 40, 12), "7704358518  ");
  std::set<uint16_t> tags = LastTags(0x07);
  for (uint16_t t : {1046, 1117, 1060, 1189, 1188, 1187}) EXPECT_EQ(tags.count(t), 1u) << t;
  for (uint16_t t : {1017, 1209, 1207, 1193, 1126, 1221}) EXPECT_EQ(tags.count(t), 0u) << t;
  EXPECT_EQ(FlashHeader[fiscal::kFfd], 3);
  EXPECT_EQ(FlashHeader[fiscal::kModesExt], 0x02);
  EXPECT_EQ(SimStatus("phase"), 0x03);
  // the next start reads the same from the drive
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(FlashHeader[fiscal::kFfd], 3);
  EXPECT_EQ(FlashHeader[fiscal::kModesExt], 0x02);
  EXPECT_EQ(Field(fiscal::kOfdInn, 12), "7704358518");
  EXPECT_TRUE(FnStartupCheck());
}

// An FFD 1.1 re-registration names what it changes; the register checks the
// names against its record (bits 0, 6 and 31 are not compared), refuses a
// wrong list with the bits that differ, and hands the list to the drive.
TEST_F(Registration, FfdOneOneReRegistrationNamesItsChanges) {
  Fields base;
  base.modes = 0x4000 | 0x0200;
  base.with_reasons = true;
  ASSERT_EQ(Register(base).error(), 0);
  struct Case {
    const char* what;
    std::function<void(Fields&)> change;
    bool restart;  // the core started again before it
    uint8_t error, sub;
    uint32_t differ;  // the bits answered with 0x69/20
  };
  const Case cases[] = {
      {"nothing changed", [](Fields& f) { f.reasons = 0; }, false, 0, 0, 0},
      {"nothing changed after a restart", [](Fields& f) { f.reasons = 0; }, true, 0, 0, 0},
      {"the address", [](Fields& f) { f.address = "MOSCOW, TVERSKAYA 2"; f.reasons = 1u << 3; }, false, 0, 0, 0},
      {"the user, with the bits not compared",
       [](Fields& f) { f.address = "MOSCOW, TVERSKAYA 2"; f.user = "OOO LUTIK"; f.reasons = 1u << 2 | 1u | 1u << 6 | 1u << 31; },
       false, 0, 0, 0},
      {"a list that misses a change",
       [](Fields& f) { f.address = "MOSCOW, TVERSKAYA 2"; f.user = "OOO LUTIK"; f.taxation = 2; f.reasons = 1u << 3; },
       false, 0x69, 20, 1u << 3 | 1u << 7},
      {"gambling no more", [](Fields& f) { f.address = "MOSCOW, TVERSKAYA 2"; f.user = "OOO LUTIK"; f.modes = 0x4000; f.reasons = 1u << 17; },
       false, 0, 0, 0},
      {"no list", [](Fields& f) { f.address = "MOSCOW, TVERSKAYA 2"; f.user = "OOO LUTIK"; f.modes = 0x4000; f.with_reasons = false; },
       false, 0x02, 20, 0},
  };
  char id = '"';
  long regs = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.restart) {
      ASSERT_TRUE(FnSyncState(0, 0));
    }
    Fields f = base;
    f.reason = 2;
    c.change(f);
    coretest::Answer a = Register(f, id++);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), c.error) << a.raw;
    EXPECT_EQ(a.sub(), c.sub);
    EXPECT_EQ(SimStatus("open"), 0);
    if (c.error == 0) ++regs;
    EXPECT_EQ(SimStatus("regs"), regs);
    if (c.error == 0x69) {
      ASSERT_GE(a.fields.size(), 5u) << a.raw;
      char hex[16];
      snprintf(hex, sizeof hex, "%02X%02X%02X%02X", c.differ & 0xFF, (c.differ >> 8) & 0xFF, (c.differ >> 16) & 0xFF,
               c.differ >> 24);
      EXPECT_EQ(a.fields.back(), hex);  // low byte first
    }
    if (c.error == 0) {
      Bytes d = Last(0xA3);
      ASSERT_EQ(d.size(), 56u);
      EXPECT_EQ(fnsim_test::get32(d, 52), f.reasons);  // as given, with the bits not compared
      EXPECT_EQ(Last(0xA2), Bytes{2});
      EXPECT_EQ(Field(fiscal::kUser, 256), f.user);
    }
  }
}

// A new drive (reason 1) starts the register again: the clearing report,
// the grand totals and the journal; the drive is told it is a new drive.
TEST_F(Registration, ANewDriveClearsTheGrandTotals) {
  struct Case {
    const char* what;
    bool v11;
    uint8_t begin;
    size_t make_len;
  } cases[] = {{"FFD 1.05", false, 0x02, 39}, {"FFD 1.1", true, 0xA2, 56}};
  char id = '!';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(EraseDrive());
    CmosSetMoney(cmos::kGrandTotals, 123456);
    CmosSetMoney(cmos::kCashInDrawer, 7700);
    Fields f;
    f.reason = 1;
    if (c.v11) {
      f.modes = 0x4000;
      f.with_reasons = true;
      f.reasons = 0x00000002;  // as the client gives it; not compared for a new drive
    }
    coretest::Answer a = Register(f, id++);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
    EXPECT_EQ(Last(c.begin), Bytes{1});
    Bytes d = Last(c.begin == 0x02 ? 0x03 : 0xA3);
    EXPECT_EQ(d.size(), c.make_len);
    if (c.v11 && d.size() == 56) {
      EXPECT_EQ(fnsim_test::get32(d, 52), 2u);
    }
    EXPECT_EQ(SimStatus("phase"), 0x03);
    EXPECT_EQ(CmosMoney(cmos::kGrandTotals), 0);
    EXPECT_EQ(CmosMoney(cmos::kCashInDrawer), 0);
    EXPECT_NE(printed_.find(layouttest::Cp866("НАРАСТАЮЩИЙ ИТОГ ОБНУЛЕН")), std::string::npos);
    EXPECT_EQ(FlashHeader[fiscal::kFfd], c.v11 ? 3 : 2);
    EXPECT_TRUE(FnStartupCheck());
  }
}

}  // namespace
