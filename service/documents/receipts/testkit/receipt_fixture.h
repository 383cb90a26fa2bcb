// The receipt commands' fixture: the in-process core (real host line and
// answer buffer) with every room registered, an empty journal in memory, and
// the drive simulator on a pseudo-terminal, registered for sale with a shift
// open.  Used by the receipt tests and the receipt benchmark; its drive part
// (DriveFixture) also by the drive information tests.
#pragma once

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core_fixture.h"
#include "core_thread.h"
#include "docs_receipts.h"
#include "docs_totals.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "fn_qr.h"
#include "fn_tlv.h"
#include "journal.h"
#include "journal_mem_storage.h"
#include "kkt_startup.h"
#include "layout_stream.h"
#include "numbers.h"
#include "serial.h"
#include "server_state.h"
#include "storage.h"

namespace rctest {

using namespace core;
using namespace fn;
using coretest::Answer;
using coretest::Frame;

// A value of the simulator's status line ("fd=5").
inline long StatusValue(const std::string& status, const std::string& key) {
  return kkt::test::status_value(status, key);
}

// The in-process core (real host line and answer buffer) with every room
// registered, an empty journal in memory, and the drive simulator on a
// pseudo-terminal with the core's drive line open: what the tests of the
// documents that go to the drive share.
class DriveFixture : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    RegisterRooms();
    ReceiptsResetState();
    // An empty journal held in memory.
    ASSERT_TRUE(jmem::UseEmptyJournal(mem_));
    BuildMessageTable();
    LayoutResetState();
    IsWrite = 0;
    CMOS[cmos::kPrefixCount] = 0;
    StartSim();
    if (HasFatalFailure()) return;
    FnResetRequest();
  }
  void TearDown() override {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim_.stop();
    jmem::StopMemoryJournal();
    CoreFixture::TearDown();
  }
  // The simulator on the root's drive line (its state file kept from a run
  // before), its clock the register's, and the line opened.
  void StartSim() {
    sim_ = kkt::test::Process::start(
        kkt::test::bin_path("fnsim"),
        {"--link", root_.path("/dev/ttyS3"), "--log", root_.path("/tmp/fnsim.log"), "--time", Now()},
        root_.path("/tmp/fnsim.out"));
    ASSERT_TRUE(kkt::test::wait_until([&] { return Ctl("ping") == "ok"; }, 10000));
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
  }
  static std::string Now() { return kkt::test::local_time_iso(); }
  // The register's clock as the drive's packed date and minutes.
  static void Now5(uint16_t* date, uint16_t* minutes) {
    char d[2], t[2];
    ReadClock(d, t);
    *date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
    *minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  }
  std::string Ctl(const std::string& line) { return kkt::test::control_line(root_.path("/dev/ttyS3.ctl"), line); }
  // The command codes the simulator has received, oldest first ("30 33").
  std::string History() {
    std::string h = Ctl("history");
    return h.size() > 3 ? h.substr(3) : "";
  }
  // DATA of the last request of a drive command, as bytes.
  std::vector<uint8_t> Last(uint8_t cmd) {
    char c[16];
    snprintf(c, sizeof c, "last 0x%02X", cmd);
    std::string r = Ctl(c), digits;
    for (size_t i = 3; i < r.size(); ++i)
      if (isxdigit((unsigned char)r[i])) digits += r[i];
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) b.push_back((uint8_t)strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    return b;
  }
  // The drive registered for sale (FFD ffd, the general taxation system)
  // and the core as a registered register; tlvs adds the registration's
  // further TLVs, data the report's further bytes.
  void RegisterDriveWith(uint8_t ffd, const std::function<void()>& tlvs = {},
                         const std::function<void()>& data = {}) {
    CMOS[cmos::kCmdCode] = 0x04;
    strcpy(iCashier, "IVANOV");
    ASSERT_TRUE(FnBeginRegReport(ffd));
    ASSERT_TRUE(TlvPutText(1048, "OOO ROMASHKA"));
    ASSERT_TRUE(TlvPutText(1009, "MOSCOW"));
    ASSERT_TRUE(TlvPutText(1187, "SHOP 1"));
    ASSERT_TRUE(TlvPutCashier());
    if (tlvs) tlvs();
    if (HasFatalFailure()) return;
    if (ffd != 3) {
      ASSERT_TRUE(TlvPutByte(1209, 2));
    }
    ASSERT_TRUE(FnSendDocumentData());
    uint16_t date, minutes;
    Now5(&date, &minutes);
    ASSERT_TRUE(FnPutPackedDateTime(date, minutes));
    ASSERT_TRUE(FnPutBytes("771234567890", 12));
    ASSERT_TRUE(FnPutBytes("0000000001012345    ", 20));
    ASSERT_TRUE(FnPutByte(1));  // taxation: the general system
    ASSERT_TRUE(FnPutByte(0));
    if (data) data();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FnMakeRegReport(ffd)) << int(CMOS[cmos::kCmdError]);
    FlashState = 0x10;  // registered, room for Z reports
    FlashHeader[14] = 1;
    FlashHeader[kRegFfd] = ffd;
    ASSERT_TRUE(FnQueryStatus());
    ASSERT_EQ(FMState[4] & 0x06, 0x02);
  }
  void OpenShift() {
    CMOS[cmos::kCmdCode] = 0x02;
    ASSERT_TRUE(FnBeginOpenShift());
    ASSERT_TRUE(TlvPutCashier());
    ASSERT_TRUE(FnSendDocumentData());
    ASSERT_TRUE(FnOpenShift());
    uint16_t date, minutes;
    Now5(&date, &minutes);
    CmosSetW(cmos::kShiftStartDate, date);
    CmosSetW(cmos::kShiftStartTime, minutes);
    SetStateWord(kStShiftOpen);
    CommitWorkCopy(true);
  }
  // A frame through the host line: its answer; the print data it made goes to printed_.
  Answer Send(const std::string& frame) {
    Output();
    Feed(frame);
    std::string out = Output();
    size_t stx = out.rfind('\x02');
    printed_ = out.substr(0, stx == std::string::npos ? out.size() : stx);
    return coretest::ParseAnswer(stx == std::string::npos ? std::string() : out.substr(stx));
  }

  std::string printed_;
  kkt::test::Process sim_;
  std::vector<uint8_t> mem_;
};

class ReceiptFixture : public DriveFixture {
 protected:
  void SetUp() override {
    DriveFixture::SetUp();
    if (HasFatalFailure()) return;
    for (unsigned d = 1; d <= 64; ++d)
      if (CMOS[DepartmentName(d)] == 0) CMOS[DepartmentName(d)] = 'D';
    RegisterDrive();
    if (HasFatalFailure()) return;
    OpenShift();
    ASSERT_TRUE(SaveCmosRegion(0));  // the settings above, summed as a setting command sums them
    Ctl("history clear");
  }
  // The drive back after a power cut of its own: the same state file, a new
  // line.
  void RestartSim() {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim_.wait(5000);
    sim_.stop();
    StartSim();
  }
  // The process's memory fresh and the image loaded from its file, as the
  // service begins its start after a power cut.
  void ReloadImage() {
    memset(FMState, 0, sizeof FMState);
    ReceiptsResetState();
    FnLinkResetState();
    ASSERT_TRUE(CmosStartup()) << "fatal " << (int)CMOS[cmos::kFatalFlags];
    DocState = (uint8_t)(1u << (CMOS[cmos::kStateWord] & 7));
    ResetCommandState();
    SetCmdError(0, 0);
  }
  // The register starts again after a power cut, as the service starts: the
  // image from its file, the process's memory fresh, the drive's status read,
  // then the start pass settles what the cut left (a receipt, a shift close).
  void RestartCore() {
    ReloadImage();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FnQueryStatus());  // the start-up check's first look at the drive
    ASSERT_TRUE(RestoreDocFromFn());
    Seam(seams.RecoverShiftClose);
    CMOS[cmos::kCmdPhase] = 0;
    SetStateWord(0);
    Output();
  }
  // The type and total of the last receipt make.
  std::pair<int, int64_t> LastMake() {
    auto b = Last(0x16);
    if (b.size() < 11) return {-1, -1};
    int64_t total = 0;
    for (int i = 4; i >= 0; --i) total = total * 256 + b[6 + i];
    return {b[5], total};
  }
  // The drive registered for sale with one taxation system, and the core as
  // a registered register.
  void RegisterDrive() { RegisterDriveWith(2); }
  uint8_t State() const { return CMOS[cmos::kStateWord] & 15; }
  // The registration's data the start-up check loads (0x01 and 0x02 want it).
  void RegistrationData() { FlashHeader[96] = 1; }
  Answer Open(const std::string& op = "00") { return Send(Frame(0x10, {op, "IVANOV", "", "", "01", "00", ""})); }
  Answer Item(const std::string& price = "100.00", const std::string& qty = "1", const std::string& attr = "01020401") {
    return Send(Frame(0x11, {"ITEM", "", price, qty, "", attr, ""}));
  }
  Answer Tender(const std::string& type, const std::string& amount) {
    return Send(Frame(0x13, {type, amount, ""}));
  }
};

}  // namespace rctest
