// The drive information and archive commands' fixture: the in-process core
// (real host line and answer buffer) with every room registered, an empty
// journal in memory, and the drive simulator on a pseudo-terminal,
// registered (FFD 1.05, the registration TLVs an OFD exchange needs) with a
// shift open.
#pragma once

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "docs_fninfo.h"
#include "docs_totals.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_sim.h"
#include "fn_tlv.h"
#include "journal.h"
#include "journal_mem_storage.h"
#include "kkt_startup.h"
#include "layout_stream.h"
#include "numbers.h"
#include "serial.h"
#include "server_state.h"
#include "storage.h"

namespace fitest {

using namespace core;
using namespace fn;
using coretest::Answer;
using coretest::Frame;

// The data fields of an answer (after the five header fields).
inline std::vector<std::string> Data(const Answer& a) {
  return a.fields.size() > 5 ? std::vector<std::string>(a.fields.begin() + 5, a.fields.end())
                             : std::vector<std::string>{};
}

// A value of the simulator's status line ("fd=5").
inline long StatusValue(const std::string& status, const std::string& key) {
  size_t at = status.find(" " + key + "=");
  if (at == std::string::npos) return -1;
  return strtol(status.c_str() + at + key.size() + 2, nullptr, 0);
}

// Bytes as upper-case hex, and back.
inline std::string Hex(const std::vector<uint8_t>& b) {
  std::string s;
  for (uint8_t x : b) s += coretest::Hex2(x);
  return s;
}
inline std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back((uint8_t)strtoul(s.substr(i, 2).c_str(), nullptr, 16));
  return b;
}
// A hex field of the protocol (low byte first) as a number.
inline uint32_t HexLe(const std::string& s) {
  uint32_t v = 0;
  auto b = Unhex(s);
  for (size_t i = b.size(); i-- > 0;) v = v * 256 + b[i];
  return v;
}

class FnInfoFixture : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    RegisterRooms();
    mem_.assign((size_t)32767 * 256, 0xFF);
    jmem::g_mem = &mem_;
    JournalSetStorage(&jmem::kMem);
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    ASSERT_TRUE(JournalInit(true));
    BuildMessageTable();
    IsWrite = 0;
    Pages = 1;
    CMOS[cmos::kPrefixCount] = 0;
    memset(&BCD_Item, 0, sizeof BCD_Item);
    iCashier[0] = iINN[0] = t1009[0] = t1187[0] = 0;
    AgentItemType = 0;
    Teg_Format = 0;
    std::string link = root_.path("/dev/ttyS3");
    sim_ = kkt::test::Process::start(kkt::test::bin_path("fnsim"),
                                     {"--link", link, "--log", root_.path("/tmp/fnsim.log"), "--time", Now()},
                                     root_.path("/tmp/fnsim.out"));
    ASSERT_TRUE(kkt::test::wait_until([&] { return Ctl("ping") == "ok"; }, 10000));
    FnLinkFd = SerialOpen();
    ASSERT_GE(FnLinkFd, 0);
    FnResetRequest();
    if (!register_) return;
    RegisterDrive();
    if (HasFatalFailure()) return;
    OpenShift();
    Ctl("history clear");
  }
  void TearDown() override {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim_.stop();
    JournalSetStorage(nullptr);
    jmem::g_mem = nullptr;
    AgentItemType = 0;
    Teg_Format = 0;
    CoreFixture::TearDown();
  }
  static std::string Now() {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    char b[32];
    strftime(b, sizeof b, "%Y-%m-%dT%H:%M", &tm);
    return b;
  }
  std::string Ctl(const std::string& line) { return kkt::test::control_line(root_.path("/dev/ttyS3.ctl"), line); }
  std::string History() {
    std::string h = Ctl("history");
    return h.size() > 3 ? h.substr(3) : "";
  }
  // DATA of the last request of a drive command.
  std::vector<uint8_t> Last(uint8_t cmd) {
    char c[16];
    snprintf(c, sizeof c, "last 0x%02X", cmd);
    std::string r = Ctl(c), digits;
    for (size_t i = 3; i < r.size(); ++i)
      if (isxdigit((unsigned char)r[i])) digits += r[i];
    return Unhex(digits);
  }
  void Now5(uint16_t* date, uint16_t* minutes) {
    char d[2], t[2];
    ReadClock(d, t);
    *date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
    *minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  }
  // The drive registered for the OFD exchange (FFD 1.05, or 1.1 with the
  // extended modes 0x05, the general taxation system), and the core's
  // registration record to match.
  void RegisterDrive() {
    CMOS[cmos::kCmdCode] = 0x04;
    strcpy(iCashier, "IVANOV");
    ASSERT_TRUE(FnBeginRegReport(ffd_));
    ASSERT_TRUE(TlvPutText(1048, "OOO ROMASHKA"));
    ASSERT_TRUE(TlvPutText(1009, "MOSCOW"));
    ASSERT_TRUE(TlvPutText(1187, "SHOP 1"));
    ASSERT_TRUE(TlvPutCashier());
    ASSERT_TRUE(TlvPutText(1117, "shop@example.ru"));
    ASSERT_TRUE(TlvPutText(1060, "www.nalog.gov.ru"));
    ASSERT_TRUE(TlvPutText(1046, "OFD ONE"));
    ASSERT_TRUE(TlvPutText(1017, "7704211201  "));
    ASSERT_TRUE(TlvPutByte(1189, ffd_));
    if (ffd_ != 3) {
      ASSERT_TRUE(TlvPutByte(1209, 2));
    }
    ASSERT_TRUE(FnSendDocumentData());
    uint16_t date, minutes;
    Now5(&date, &minutes);
    ASSERT_TRUE(FnPutPackedDateTime(date, minutes));
    ASSERT_TRUE(FnPutBytes("771234567890", 12));
    ASSERT_TRUE(FnPutBytes("0000000001012345    ", 20));
    ASSERT_TRUE(FnPutByte(1));
    ASSERT_TRUE(FnPutByte(0));
    if (ffd_ == 3) {
      ASSERT_TRUE(FnPutByte(0x05));
      ASSERT_TRUE(FnPutBytes("7704211201  ", 12));
    }
    ASSERT_TRUE(FnMakeRegReport(ffd_)) << int(CMOS[cmos::kCmdError]);
    FlashState = 0x10;
    FlashHeader[14] = 1;
    FlashHeader[20] = 0x12;  // agent kinds: bits 1 and 4
    FlashHeader[kRegFfd] = ffd_;
    strcpy((char*)FlashHeader + kRegUser, "OOO ROMASHKA");
    strcpy((char*)FlashHeader + kRegAddress, "MOSCOW");
    strcpy((char*)FlashHeader + kRegPlace, "SHOP 1");
    memcpy(FlashHeader + kRegNumber, "0000000001012345", 17);
    memcpy(FlashHeader + kRegInn, "771234567890", 13);
    memcpy(FlashHeader + 83, "7704211201  ", 13);
    ASSERT_TRUE(FnQueryStatus());
    ASSERT_TRUE(StoreFnNumber());
    ASSERT_TRUE(FnQueryLifetime());
    FiscalNum = FMLive[4];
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
  Answer Cmd(uint8_t code, const std::vector<std::string>& fields = {}) { return Send(Frame(code, fields)); }

  bool register_ = true;
  uint8_t ffd_ = 2;
  std::string printed_;
  kkt::test::Process sim_;
  std::vector<uint8_t> mem_;
};

}  // namespace fitest
