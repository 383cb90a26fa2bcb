// Frames, answers and the healthy image of the fiscal core's tests, shared by
// the core's own fixture (core_unit.h) and the whole service's
// (core_fixture.h).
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
#include "numbers.h"
#include "storage.h"

using namespace core;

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

// A healthy factory image without the fiscal drive's totals: the defaults,
// both register copies equal with their sums and the marker.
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

// How a fixture's Output() shows a print block's record (handed beside the
// print data, in its output just before the block's end marker).
inline const std::string kKeepOnlyShown = "{keep only}";
inline const std::string kPrintNowShown = "{print now}";
inline const std::string& RecordShown(const core::PrintRecord& record) {
  static const std::string none;
  return record.disposition == core::kPrintKeepOnly ? kKeepOnlyShown
         : record.disposition == core::kPrintNow    ? kPrintNowShown
                                                    : none;
}

}  // namespace coretest
