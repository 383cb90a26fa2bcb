// Registration (0x04) and certification (0x92) in process against the drive
// simulator: the registration-number check on tables of good and bad
// numbers, a registration that registers the drive, fills the record, sets
// the fiscalisation mark and prints its report, the refusals that leave the
// drive as it was, and a re-registration.
#include <string.h>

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
  };
  coretest::Answer Register(const Fields& f, char id = '!') {
    KxCommand cmd;
    EXPECT_GT(cmd.CmdRegistration_1_05(f.user.c_str(), f.inn.c_str(), f.taxation, (f.rn.empty() ? rn_ : f.rn).c_str(),
                                       f.modes, f.automat.c_str(), f.cashier.c_str(), f.cashier_inn.c_str(),
                                       f.address.c_str(), f.ofd_inn.c_str(), f.order.c_str(), f.reason, 0, f.agents,
                                       f.ofd_name.c_str(), f.email.c_str(), f.site.c_str(), f.place.c_str()),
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

}  // namespace
