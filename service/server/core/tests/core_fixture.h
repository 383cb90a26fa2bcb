// In-process fixture of the fiscal core: a device root with a healthy image,
// the real host line and host answer buffer, and the core loop run in the
// test's own thread, byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "KxFrame.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "frame_reader.h"
#include "hostline.h"
#include "kkt_startup.h"
#include "kkt_test.h"
#include "numbers.h"
#include "server_state.h"
#include "splitter.h"
#include "storage.h"

using namespace core;
using namespace server;

namespace coretest {

constexpr char STX = (char)kx::STX, ETX = (char)kx::ETX, FS = (char)kx::FS, DLE = (char)kx::DLE, NAK = (char)kx::NAK;

inline std::string Hex2(unsigned v) {
  static const char d[] = "0123456789ABCDEF";
  return std::string{d[(v >> 4) & 15], d[v & 15]};
}
// A word field (W) as the protocol writes it: four hex digits, low byte first.
inline std::string HexWord(uint16_t v) { return Hex2(v & 0xFF) + Hex2(v >> 8); }

// A frame with its sum: STX, password, packet id, code, FS, fields (each
// followed by FS), ETX, the sum's low byte then high byte in hex.
inline std::string Frame(uint8_t code, const std::vector<std::string>& fields, char id = '!',
                         const std::string& password = "QJXW", bool lower_sum = false) {
  std::string f(1, STX);
  f += password;
  f += id;
  f += Hex2(code);
  f += FS;
  for (auto& x : fields) {
    f += x;
    f += FS;
  }
  f += ETX;
  uint16_t sum = 0;
  for (unsigned char c : f) sum = (uint16_t)(sum + c);
  std::string s = Hex2(sum & 0xFF) + Hex2(sum >> 8);
  if (lower_sum)
    for (auto& c : s) c = (char)tolower((unsigned char)c);
  return f + s;
}

// A healthy factory image without the fiscal drive's totals: the defaults,
// both register copies equal with their sums and the marker.
// An accepted code of the given table that takes no fields and has no
// handler once every room has registered its handlers (as in the service
// program); 0 when every such code has one.  Tests of the real process that
// need a code without a handler take it from here, so that they keep working
// while the handlers land.
inline uint8_t UnboundCode(HandlerTable table) {
  RegisterRooms();
  for (unsigned i = 0; i < kCommandCount; ++i) {
    uint8_t c = ListCommand[i];
    const CommandEntry* e = FindCommand(c);
    if (TableOf(c) == table && e->count == 0 && !e->prefix && e->fields[0] == 0 && !FindHandler(c)) return c;
  }
  return 0;
}

// The register's clock now as a command's date field (DDMMYY) and time
// field (HHMM).
inline std::string ClockDate() {
  char d[2], t[2], out[8];
  ReadClock(d, t);
  PutDateDigits(out, (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8)));
  return std::string(out, 6);
}
inline std::string ClockTime() {
  char d[2], t[2], out[8];
  ReadClock(d, t);
  PutTimeDigits(out, (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8)));
  return std::string(out, 4);
}

inline void MakeHealthyImage() {
  CmosFactoryImage();
}

// A parsed answer frame.
struct Answer {
  std::string raw;
  std::vector<std::string> fields;  // field 0 is the header
  bool sum_ok = false;
  uint8_t error() const { return (uint8_t)std::stoul(fields.at(3).substr(0, 2), nullptr, 16); }
  uint8_t sub() const { return (uint8_t)std::stoul(fields.at(3).substr(2, 2), nullptr, 16); }
  uint8_t code() const { return (uint8_t)std::stoul(fields.at(0).substr(1, 2), nullptr, 16); }
  char id() const { return fields.at(0)[0]; }
};

inline Answer ParseAnswer(const std::string& raw) {
  Answer a;
  a.raw = raw;
  size_t etx = raw.rfind(ETX);
  if (raw.size() < 6 || raw[0] != STX || etx == std::string::npos || etx + 5 != raw.size()) return a;
  uint16_t sum = 0;
  for (size_t i = 0; i <= etx; ++i) sum = (uint16_t)(sum + (unsigned char)raw[i]);
  a.sum_ok = raw.substr(etx + 1) == Hex2(sum & 0xFF) + Hex2(sum >> 8);
  std::string cur;
  for (size_t i = 1; i < etx; ++i) {
    if (raw[i] == FS) {
      a.fields.push_back(cur);
      cur.clear();
    } else {
      cur += raw[i];
    }
  }
  return a;
}

// How CoreFixture::Output() shows a print block's record (handed beside the
// print data, in its output just before the block's end marker).
inline const std::string kKeepOnlyShown = "{keep only}";
inline const std::string kPrintNowShown = "{print now}";

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRooms();
    CoreThreadCreated = true;
    MakeHealthyImage();
    ASSERT_TRUE(WriteCmosFile());
    HostLinkReset();
    ResetCommandState();
    ReadCommand = WaitCommand;
    const uint8_t status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
    for (int i = 0; i < 5; ++i) PrinterStatus[i] = status[i];
    FlashState = 0;
    memset(FlashHeader, 0, sizeof FlashHeader);
    if (TestParam1(0x80)) SetStateWord(kStWorkStarted);
    DocState = 1;
    HostAnswerClear();
  }
  void TearDown() override {
    for (unsigned c = 1; c < 256; ++c) RestoreHandler((uint8_t)c);
    CoreThreadCreated = false;
  }

  // Feeds bytes through the real host line, running the core after each.
  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) {
      HostReceiveByte(b);
      Run();
    }
  }
  // Runs core passes until nothing is left to do.
  void Run() {
    for (int i = 0; i < 100000 && CoreLoopPass(); ++i) {
    }
  }
  // Everything the core has sent since the last call; the record of a print
  // block that does not go as its command says is shown just before the
  // block's end marker (kKeepOnlyShown, kPrintNowShown).
  std::string Output() {
    std::string out;
    unsigned char buf[kHostAnswerSize];
    size_t n;
    while ((n = HostAnswerPeek(buf, sizeof buf)) > 0) {
      size_t from = 0;
      for (const auto& [at, record] : HostAnswerRecords()) {
        if (at < 2 || at >= n) continue;
        out.append((const char*)buf + from, at - 2 - from);
        out += record.disposition == kPrintKeepOnly ? kKeepOnlyShown
               : record.disposition == kPrintNow    ? kPrintNowShown
                                                    : std::string();
        from = at - 2;
      }
      out.append((const char*)buf + from, n - from);
      HostAnswerDrop(n);
    }
    return out;
  }
  Answer Send(const std::string& frame) {
    Output();
    Feed(frame);
    return ParseAnswer(Output());
  }
  // Binds a test handler to a code for this test (the code's own handler,
  // if a room has bound one, comes back in TearDown).
  void Install(uint8_t code, CommandHandler h) {
    if (!saved_[code].set) {
      saved_[code].set = true;
      saved_[code].h = FindHandler(code);
      saved_[code].name = BoundHandlerName(code);
    }
    ASSERT_TRUE(SetCommandHandler(code, h));
  }
  // The code has no handler for this test, whatever the rooms have bound.
  void Remove(uint8_t code) { Install(code, nullptr); }
  void RestoreHandler(uint8_t code) {
    if (saved_[code].set) SetCommandHandler(code, saved_[code].h, saved_[code].name);
    saved_[code].set = false;
  }

  kkt::test::DeviceRoot root_;
  struct Saved {
    bool set = false;
    CommandHandler h = nullptr;
    const char* name = nullptr;
  } saved_[256];
};

}  // namespace coretest
