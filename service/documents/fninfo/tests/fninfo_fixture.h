// The drive information and archive commands' fixture: the receipts' drive
// fixture (in-process core, every room registered, an empty journal in
// memory, the drive simulator on a pseudo-terminal) with the drive
// registered (FFD 1.05, the registration TLVs an OFD exchange needs) and a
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
#include "receipt_fixture.h"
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

using rctest::StatusValue;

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

class FnInfoFixture : public rctest::DriveFixture {
 protected:
  void SetUp() override {
    DriveFixture::SetUp();
    if (HasFatalFailure()) return;
    memset(&BCD_Item, 0, sizeof BCD_Item);
    iCashier[0] = iINN[0] = t1009[0] = t1187[0] = 0;
    AgentItemType = 0;
    Teg_Format = 0;
    if (!register_) return;
    RegisterDrive();
    if (HasFatalFailure()) return;
    OpenShift();
    Ctl("history clear");
  }
  void TearDown() override {
    AgentItemType = 0;
    Teg_Format = 0;
    DriveFixture::TearDown();
  }
  // The drive registered for the OFD exchange (FFD 1.05, or 1.1 with the
  // extended modes 0x05, the general taxation system), and the core's
  // registration record to match.
  void RegisterDrive() {
    RegisterDriveWith(
        ffd_,
        [&] {
          ASSERT_TRUE(TlvPutText(1117, "shop@example.ru"));
          ASSERT_TRUE(TlvPutText(1060, "www.nalog.gov.ru"));
          ASSERT_TRUE(TlvPutText(1046, "OFD ONE"));
          ASSERT_TRUE(TlvPutText(1017, "7704211201  "));
          ASSERT_TRUE(TlvPutByte(1189, ffd_));
        },
        [&] {
          if (ffd_ == 3) {
            ASSERT_TRUE(FnPutByte(0x05));
            ASSERT_TRUE(FnPutBytes("7704211201  ", 12));
          }
        });
    if (HasFatalFailure()) return;
    FlashHeader[20] = 0x12;  // agent kinds: bits 1 and 4
    strcpy((char*)FlashHeader + kRegUser, "OOO ROMASHKA");
    strcpy((char*)FlashHeader + kRegAddress, "MOSCOW");
    strcpy((char*)FlashHeader + kRegPlace, "SHOP 1");
    memcpy(FlashHeader + kRegNumber, "0000000001012345", 17);
    memcpy(FlashHeader + kRegInn, "771234567890", 13);
    memcpy(FlashHeader + 83, "7704211201  ", 13);
    ASSERT_TRUE(StoreFnNumber());
    ASSERT_TRUE(FnQueryLifetime());
    FiscalNum = FMLive[4];
  }
  Answer Cmd(uint8_t code, const std::vector<std::string>& fields = {}) { return Send(Frame(code, fields)); }

  bool register_ = true;
  uint8_t ffd_ = 2;
};

}  // namespace fitest
