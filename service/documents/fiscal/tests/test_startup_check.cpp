// The drive start-up check in process against the drive simulator: a blank
// drive gives an unregistered register, a registered one fills the
// registration record, and the drive number, the serial number and the
// shift count are checked against the core's memory; a half-made document
// is cancelled unless it is a receipt.  A reset of the image rebuilds the
// totals from the drive's documents, automatically or from amounts the
// technician types at the console, and keeps them through the image reset.
#include <string.h>
#include <unistd.h>

#include "cmos.h"
#include "console.h"
#include "core_fixture.h"
#include "core_state.h"
#include "docs_fiscal.h"
#include "fiscal_fixture.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "serial.h"
#include "storage.h"

using namespace core;
using namespace fn;
using namespace fiscaltest;

namespace {

std::string Field(unsigned off, unsigned len) {
  return std::string((const char*)FlashHeader + off, strnlen((const char*)FlashHeader + off, len + 1));
}

class StartupCheck : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    sim_ = std::make_unique<fnsim_test::Sim>(root_, std::vector<std::string>{"--time", NowIso()});
    ASSERT_TRUE(sim_->start());
  }
  void TearDown() override {
    CloseLine();
    sim_->stop();
    FnDefaultTimeouts();
    CoreFixture::TearDown();
  }
  // The register's own line, opened after the set-up's line is closed.
  void OpenLine() {
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
    FnResetRequest();
  }
  void CloseLine() {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
  }
  // A set-up through the simulator's own client.
  template <class F>
  void SetUpDrive(F f) {
    Line line(sim_->link);
    ASSERT_TRUE(line.is_open());
    f(line);
  }
  void Registered(int shifts_closed = 0, bool open = false) {
    SetUpDrive([&](Line& l) {
      ASSERT_NE(RegisterDrive(l), 0u);
      for (int i = 0; i < shifts_closed; ++i) ASSERT_TRUE(OpenShift(l) && CloseShift(l));
      if (open) {
        ASSERT_TRUE(OpenShift(l));
      }
    });
  }
  uint16_t Kind64() { return CmosW(cmos::kFatalReg16); }
  // Two closed shifts and an open third: earlier shifts sales of 100.00 and
  // 50.00 and a sale return of 20.00; the open shift sales of 30.00 and
  // 7.00 and an expense of 5.00, all in cash.
  void DriveWithHistory() {
    SetUpDrive([&](Line& l) {
      ASSERT_NE(RegisterDrive(l), 0u);
      ASSERT_TRUE(OpenShift(l) && Receipt(l, 1, 10000) && Receipt(l, 2, 2000) && CloseShift(l));
      ASSERT_TRUE(OpenShift(l) && Receipt(l, 1, 5000) && CloseShift(l));
      ASSERT_TRUE(OpenShift(l) && Receipt(l, 1, 3000) && Receipt(l, 1, 700) && Receipt(l, 3, 500));
    });
  }
  // What a technician types, waiting in the host ring before the dialog.
  static void Keys(const std::string& keys) {
    for (unsigned char c : keys) HostReceiveByte(c);
  }
  static std::vector<int64_t> Money(unsigned off, unsigned n) {
    std::vector<int64_t> v;
    for (unsigned k = 0; k < n; ++k) v.push_back(CmosMoney(off + 8 * k));
    return v;
  }
  std::unique_ptr<fnsim_test::Sim> sim_;
};

// Backup offsets of the totals a reset rebuilds (the live copy is kRegShift on).
constexpr unsigned kEarlierTotals = 9028, kDayTotals = 8964, kDayReceipts = 3626, kShiftCash = 8948,
                   kCashSales = 7908;
const std::vector<int64_t> kEarlier = {15000, 2000, 0, 0, 0, 0, 0, 0};
const std::vector<int64_t> kDay = {3700, 0, 500, 0, 0, 0, 0, 0};
const std::string kQuestion =
    "\x82\xAE\xE1\xE1\xE2\xA0\xAD\xAE\xA2\xA8\xE2\xEC \xA0\xA2\xE2\xAE\xAC\xA0\xE2\xA8\xE7\xA5\xE1\xAA\xA8(Y/N): ";
const std::string kError = " \x8E\xE8\xA8\xA1\xAA\xA0";  // " Ошибка"

TEST_F(StartupCheck, ABlankDriveGivesAnUnregisteredRegister) {
  OpenLine();
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(FlashState, 0xFC);  // initialised, not fiscalised, room for Z reports
  EXPECT_EQ(Field(fiscal::kSerial, 10), "0000000001");
  EXPECT_EQ(Field(fiscal::kInn, 12), std::string(12, 'x'));
  EXPECT_EQ(FlashHeader[fiscal::kClearedFlag], 1);
  EXPECT_TRUE(CheckZReportRoom(false));
  EXPECT_TRUE(FnStartupCheck());
  EXPECT_EQ(CMOS[cmos::kFatalFlags], 0);
  EXPECT_EQ(Kind64(), 0);
}

// A blank drive that warns of its archive (bit 2) or its lifetime (bit 1):
// the register takes the warning as it comes and stays unregistered, through
// the sync, the core thread's start-up check and every later status query.
TEST_F(StartupCheck, ABlankDriveThatWarnsStaysUnregistered) {
  for (const char* warnings : {"4", "2"}) {
    SCOPED_TRACE(std::string("warnings ") + warnings);
    CloseLine();
    ASSERT_EQ(sim_->ctl(std::string("warnings ") + warnings).substr(0, 2), "ok");
    OpenLine();
    CmosSetW(cmos::kStateWord, 0);
    ASSERT_TRUE(FnSyncState(0, 0));
    EXPECT_NE(FlashState & 0x04, 0);
    ASSERT_TRUE(FnStartupCheck());
    EXPECT_EQ(FlashState, 0xF4);  // nearly full, not fiscalised, room for Z reports
    EXPECT_TRUE(CheckZReportRoom(false));
    ASSERT_TRUE(FnQueryStatus());
    EXPECT_EQ(FlashState, 0xF4);
    EXPECT_NE(CmosW(cmos::kStateWord) & kStDriveWarning, 0);
  }
}

TEST_F(StartupCheck, TheFiscalisationMarkKeepsTheCoreFiscalised) {
  OpenLine();
  const uint8_t f = 'F';
  ASSERT_EQ(StorageWrite(kStorageFn, fiscal::kMarkByte, &f, 1), 1);
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(FlashState, 0xF8);
}

TEST_F(StartupCheck, TheTerminalSerialNumberIsPaddedOrCut) {
  struct Case {
    const char* conf;
    const char* serial;
  } cases[] = {{"123", "0000000123"}, {"12345678901234", "1234567890"}, {"", "xxxxxxxxxx"}};
  OpenLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    root_.write_file("/etc/pos.conf", std::string("serial=") + c.conf + "\n");
    ASSERT_TRUE(FnSyncState(0, 0));
    EXPECT_EQ(Field(fiscal::kSerial, 10), c.serial);
  }
}

TEST_F(StartupCheck, ARegisteredDriveFillsTheRecord) {
  Registered(2, true);
  OpenLine();
  CmosSetW(cmos::kZReportCount, 2);
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(FlashState, 0xF8);
  EXPECT_EQ(FiscalNum, 1);
  EXPECT_EQ(Field(fiscal::kInn, 12), "7701234567");
  EXPECT_EQ(Field(fiscal::kRegNumber, 20), "0000000001012345");
  EXPECT_EQ(Field(fiscal::kUser, 256), "OOO ROMASHKA");
  EXPECT_EQ(Field(fiscal::kAddress, 256), "MOSCOW, LENINA 1");
  EXPECT_EQ(Field(fiscal::kPlace, 256), "SHOP 1");
  EXPECT_EQ(Field(fiscal::kEmail, 64), "shop@example.com");
  EXPECT_EQ(Field(fiscal::kSite, 259), "www.nalog.ru");
  EXPECT_EQ(Field(fiscal::kOfdInn, 12), "7704358518");
  EXPECT_EQ(Field(fiscal::kSerial, 10), "0000000001");
  EXPECT_EQ(FlashHeader[fiscal::kTaxation], 1);
  EXPECT_EQ(FlashHeader[fiscal::kFfd], 2);
  EXPECT_EQ(ReportsNum, 2);
  EXPECT_NE(LastDate, 0);
  // the drive number the core knows is this drive's: the thread's check passes
  StoreFnNumber();
  EXPECT_TRUE(FnStartupCheck());
  EXPECT_EQ(CMOS[cmos::kFatalFlags], 0);
}

TEST_F(StartupCheck, ASenderAddressLongerThanItsFieldIsCut) {
  Registration r;
  r.email = std::string(70, 'e') + "@x.ru";
  SetUpDrive([&](Line& l) { ASSERT_NE(RegisterDrive(l, r), 0u); });
  memset(FlashHeader, 0, sizeof FlashHeader);
  OpenLine();
  ASSERT_TRUE(FnSyncState(0, 0));
  EXPECT_EQ(Field(fiscal::kEmail, 64), std::string(64, 'e'));
  EXPECT_EQ(FlashHeader[fiscal::kEmail + 64], 0);
  EXPECT_EQ(Field(fiscal::kSite, 259), "www.nalog.ru");
}

// The shift count of the drive against the core's (closed shifts 11 in the
// drive, shift 12 open).
TEST_F(StartupCheck, TheShiftCountOfTheDriveAgainstTheCore) {
  Registered(11, true);
  OpenLine();
  struct Case {
    uint16_t stored;
    uint8_t phase;
    bool ok;
    uint16_t stored_after;
  } cases[] = {
      {11, 0, true, 11},  // as the drive
      {10, 5, true, 11},  // a shift close was interrupted: counted now
      {10, 0, false, 10},  // a shift close the core has missed
      {9, 5, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CmosSetW(cmos::kZReportCount, c.stored);
    CMOS[cmos::kCmdPhase] = c.phase;
    CmosSetW(cmos::kFatalReg16, 0);
    CMOS[cmos::kFatalFlags] = 0;
    EXPECT_EQ(FnSyncState(0, 0), c.ok);
    EXPECT_EQ(CmosW(cmos::kZReportCount), c.stored_after);
    if (!c.ok) {
      EXPECT_EQ(CMOS[cmos::kFatalFlags] & 16, 16);
      EXPECT_EQ(Kind64() & 4, 4);
    }
  }
  CMOS[cmos::kCmdPhase] = 0;
}

TEST_F(StartupCheck, AnotherDriveOrTerminalIsAFatalMismatch) {
  Registered();
  OpenLine();
  ASSERT_TRUE(FnSyncState(0, 0));
  StoreFnNumber();
  struct Case {
    const char* what;
    bool other_drive;
    const char* serial;
    uint8_t sub;
  } cases[] = {{"drive number", true, "0000000001", 0x11}, {"terminal serial", false, "0000000002", 0x12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFnNumber();
    if (c.other_drive) CMOS[cmos::kFnNumber + 15] ^= 1;
    memcpy(FlashHeader + fiscal::kSerial, c.serial, 10);
    CmosSetW(cmos::kFatalReg16, 0);
    CMOS[cmos::kFatalFlags] = 0;
    EXPECT_FALSE(FnCheckConsistency(0));
    EXPECT_EQ(CMOS[cmos::kCmdError], 0x70);
    EXPECT_EQ(CMOS[cmos::kCmdSubError], c.sub);
    EXPECT_EQ(Kind64() & 0x0800, 0x0800);
    EXPECT_EQ(CMOS[cmos::kFatalFlags] & 64, 64);
  }
}

// A drive that did not answer in the last run (the link records kind 64,
// time-out bit 0x0400): at the next start with the drive answering, the
// register is not left fatal; a mismatch that still holds is fatal again.
TEST_F(StartupCheck, ALastRunsDriveTimeOutIsNotKeptFatal) {
  Registered();
  OpenLine();
  ASSERT_TRUE(FnSyncState(0, 0));
  StoreFnNumber();
  CmosSetW(cmos::kFatalReg16, 0);
  CMOS[cmos::kFatalFlags] = 0;
  RecordFatalError(64, 0x0400);
  ASSERT_EQ(CMOS[cmos::kFatalFlags] & 64, 64);
  EXPECT_TRUE(FnStartupCheck());
  EXPECT_EQ(CMOS[cmos::kFatalFlags] & 64, 0);
  EXPECT_EQ(Kind64() & 0x0C00, 0);
  // another drive: the check records the mismatch again
  RecordFatalError(64, 0x0400);
  CMOS[cmos::kFnNumber + 15] ^= 1;
  EXPECT_FALSE(FnStartupCheck());
  EXPECT_EQ(CMOS[cmos::kFatalFlags] & 64, 64);
  EXPECT_EQ(Kind64() & 0x0800, 0x0800);
}

TEST_F(StartupCheck, AHalfMadeDocumentIsCancelledUnlessAReceipt) {
  Registered();
  struct Case {
    const char* what;
    uint8_t begin;
    uint8_t open_type;
    bool cancelled;
  } cases[] = {{"shift opening", 0x11, 0x02, true}, {"receipt", 0x15, 0x04, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpDrive([&](Line& l) {
      if (c.begin == 0x15) {
        ASSERT_TRUE(OpenShift(l));
      }
      ASSERT_TRUE(l.request(c.begin, NowDt()).ok());
      EXPECT_EQ(l.request(0x30).data[1], c.open_type);
    });
    OpenLine();
    ASSERT_TRUE(FnSyncState(0, 0));
    StoreFnNumber();
    ReportsNum = 0;
    EXPECT_TRUE(FnCheckConsistency(0));
    ASSERT_TRUE(FnQueryStatus());
    EXPECT_EQ(FMState[5], c.cancelled ? 0 : c.open_type);
    CloseLine();
  }
}

TEST_F(StartupCheck, NoDriveAnswerFailsTheSync) {
  OpenLine();
  FnSetTimeouts(200, 200, 100);
  ASSERT_EQ(sim_->ctl("fault noanswer cmd=0x30 count=always").substr(0, 2), "ok");
  EXPECT_FALSE(FnSyncState(0, 0));
  EXPECT_EQ(FlashState & 0x01, 0x01);  // not initialised: ordinary commands are refused
}

// The sync of a reset: the totals of earlier shifts walked from the drive's
// documents or typed by the technician (FFD 1.05: the corrections of kinds 5
// and 7 are not asked), those of the open shift walked back from its last
// document.
TEST_F(StartupCheck, AResetRebuildsTheTotalsAutomaticallyOrFromTheConsole) {
  DriveWithHistory();
  OpenLine();
  for (unsigned k = 0; k < 8; ++k) {
    std::string name = "OPERATION " + std::to_string(k);
    memcpy(CMOS + cmos::kOperationNames + k * cmos::kOperationNameLen, name.c_str(), name.size() + 1);
  }
  struct Case {
    const char* what;
    int automatic;
    std::string keys;
    bool ok;
    std::string asked;  // the kinds whose amount was asked
    std::vector<int64_t> earlier;
  } cases[] = {
      {"automatic (a new image file)", 1, "", true, "", kEarlier},
      {"the technician answers Y", 0, "Y", true, "", kEarlier},
      {"any other answer is automatic", 0, "q", true, "", kEarlier},
      {"the technician types the amounts", 0, "N1.00\r2\r3.5\r4\r5\r6\r", true, "012346",
       {100, 200, 350, 400, 500, 0, 600, 0}},
      {"lower-case n", 0, "n0\r0\r0\r0\r0\r12.34\r", true, "012346", {0, 0, 0, 0, 0, 0, 1234, 0}},
      {"ESC in the third amount", 0, "N1\r2\r\x1B", false, "012", {}},
      {"ESC gives the reset up", 0, "\x1B", false, "", {}},
      {"an amount that is no number", 0, "N1\r2x\r", false, "01", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Output();
    memset(CMOS + kEarlierTotals, 0x11, 64);
    CmosSetW(cmos::kZReportCount, 0);
    Keys(c.keys);
    ASSERT_EQ(FnSyncState(1, c.automatic), c.ok);
    EXPECT_FALSE(HostRingHasByte());  // every key was read, none more
    std::string out = Output();
    EXPECT_NE(out.find(kQuestion), std::string::npos) << out;
    std::string asked;
    for (unsigned k = 0; k < 8; ++k)
      if (out.find("OPERATION " + std::to_string(k)) != std::string::npos) asked += (char)('0' + k);
    EXPECT_EQ(asked, c.asked);
    if (!c.ok) {
      EXPECT_EQ(out.find(kError) != std::string::npos, !c.asked.empty()) << out;  // a failed entry says so
      while (HostRingHasByte()) MonReadChar(false);
      continue;
    }
    EXPECT_EQ(std::vector<int64_t>(ttmpBCD, ttmpBCD + 8), c.earlier);
    EXPECT_EQ(Money(kEarlierTotals, 8), c.earlier);
    EXPECT_EQ(std::vector<int64_t>(ttmpDayBCD, ttmpDayBCD + 8), kDay);
    EXPECT_EQ(ttmpDayCount[0], 3);
    EXPECT_EQ(ttmpDayCount[1], 0);
    EXPECT_EQ(ReportsNum, 2);
    EXPECT_EQ(CmosW(cmos::kZReportCount), 2);
  }
}

// The image reset after the sync clears the image: the totals the sync has
// rebuilt are in the new image all the same, with the open shift's.
TEST_F(StartupCheck, TheImageResetKeepsTheTotalsRebuiltFromTheDrive) {
  DriveWithHistory();
  OpenLine();
  struct Case {
    const char* what;
    std::string keys;
    bool new_file, full;
  } cases[] = {
      {"a new image file", "", true, true},
      {"the monitor's full reset", "Y", false, true},
      {"the monitor's partial reset", "Y", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.new_file) {
      ASSERT_EQ(unlink(root_.path("/home/user0/kx/cmos.txt").c_str()), 0);
      ASSERT_TRUE(CmosStartup());
      EXPECT_EQ(CmosLastStart, kCmosCreated);
    } else {
      coretest::MakeHealthyImage();
      Keys(c.keys);
      ASSERT_TRUE(FnSyncState(1, 0));
      ASSERT_TRUE(FactoryReset(c.full));
    }
    EXPECT_TRUE(CheckCmosRegion(0) && CheckCmosRegion(1) && CheckCmosRegion(2));
    for (unsigned shift : {0u, cmos::kRegShift}) {
      SCOPED_TRACE(shift ? "live" : "backup");
      EXPECT_EQ(Money(kEarlierTotals + shift, 8), kEarlier);
      EXPECT_EQ(Money(kDayTotals + shift, 8), kDay);
      EXPECT_EQ(CmosW(kDayReceipts + shift), 3);
      EXPECT_EQ(Money(kCashSales + shift, 1)[0], 3700);
      EXPECT_EQ(Money(kShiftCash + shift, 1)[0], 3200);  // sales less the expense
    }
    EXPECT_EQ(CmosW(cmos::kZReportCount), 2);
    // and the next start of the core thread finds drive and image agreeing
    EXPECT_TRUE(FnStartupCheck());
  }
}

// The archive's state after a start: nearly full and full from the drive's
// closed shifts (as the booking of each close leaves it) and the drive's
// warnings; a full archive stays full whatever the drive warns of.
TEST_F(StartupCheck, TheArchiveStateComesBackFromTheDrive) {
  Registered(1);
  struct Case {
    unsigned closed;
    const char* warnings;
    uint8_t flash;
    bool warned;  // state bit 0x4000
  } cases[] = {
      {1, "0", 0xF8, false},    {8162, "0", 0xF8, false}, {8163, "0", 0xF0, false}, {8192, "0", 0xE0, false},
      {1, "4", 0xF0, true},     {1, "2", 0xF0, true},     {1, "1", 0xF8, false},    {1, "8", 0xF8, false},
      {8192, "4", 0xE0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.closed) + " closed, warnings " + c.warnings);
    CloseLine();
    ASSERT_NO_FATAL_FAILURE(SetDriveShifts(*sim_, c.closed));
    ASSERT_EQ(sim_->ctl(std::string("warnings ") + c.warnings).substr(0, 2), "ok");
    OpenLine();
    CmosSetW(cmos::kZReportCount, (uint16_t)c.closed);
    CmosSetW(cmos::kStateWord, 0);
    ASSERT_TRUE(FnSyncState(0, 0));
    StoreFnNumber();
    ASSERT_TRUE(FnStartupCheck());
    EXPECT_EQ(FlashState, c.flash);
    EXPECT_EQ((CmosW(cmos::kStateWord) & kStDriveWarning) != 0, c.warned);
    EXPECT_EQ(CheckZReportRoom(false), c.flash != 0xE0);
    // every later status query keeps it so
    ASSERT_TRUE(FnQueryStatus());
    EXPECT_EQ(FlashState, c.flash);
  }
}

}  // namespace
