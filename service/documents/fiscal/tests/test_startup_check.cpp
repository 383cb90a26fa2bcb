// The drive start-up check in process against the drive simulator: a blank
// drive gives an unregistered register, a registered one fills the
// registration record, and the drive number, the serial number and the
// shift count are checked against the core's memory; a half-made document
// is cancelled unless it is a receipt.
#include <string.h>

#include "cmos.h"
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
  std::unique_ptr<fnsim_test::Sim> sim_;
};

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

}  // namespace
