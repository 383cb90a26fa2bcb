// Drive set-ups for the start-up check's tests: the drive simulator in the
// test's device root, brought into a state (registered, shifts, receipts, a
// document left open) through its line by the simulator's own test client,
// before the register opens the line.  Nothing here goes through the core's
// drive link, so a set-up never mirrors what it tests.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <time.h>

#include <string>

#include "fnsim_client.h"
#include "kkt_test.h"
#include "registration_command.h"

namespace fiscaltest {

using fnsim_test::Bytes;
using fnsim_test::Line;
using fnsim_test::cat;
using fnsim_test::padded;
using fnsim_test::tlv;
using fnsim_test::tlv_text;

// The local time now as the simulator's --time argument and as its 5-byte
// date-time.
inline std::string NowIso() { return kkt::test::local_time_iso(); }
inline Bytes NowDt() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  return fnsim_test::dt5(tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

// Registers a blank drive (FFD 1.05); the registration's FD, 0 on failure.
inline uint32_t RegisterDrive(Line& line, const Registration& r = {}) {
  if (!line.request(0x02).ok()) return 0;
  Bytes tl = cat({tlv_text(1048, r.user), tlv_text(1009, r.address), tlv_text(1187, r.place),
                  tlv_text(1013, r.serial), tlv_text(1021, "IVANOV"), tlv_text(1046, "OFD"),
                  tlv_text(1117, r.email), tlv_text(1060, r.site), tlv_text(1017, r.ofd_inn),
                  tlv(1209, {2}), tlv(1189, {2})});
  if (!line.request(0x07, tl).ok()) return 0;
  Bytes d = cat({NowDt(), padded(r.inn, 12), padded(r.rn, 20), Bytes{r.taxation}, Bytes{r.modes}});
  fnsim_test::Reply a = line.request(0x03, d);
  if (!a.ok() || a.data.size() != 8) return 0;
  return fnsim_test::get32(a.data, 0);
}

inline bool OpenShift(Line& line) {
  return line.request(0x11, NowDt()).ok() && line.request(0x07, tlv_text(1021, "IVANOV")).ok() &&
         line.request(0x12).ok();
}
inline bool CloseShift(Line& line) {
  return line.request(0x13, NowDt()).ok() && line.request(0x07, tlv_text(1021, "IVANOV")).ok() &&
         line.request(0x14).ok();
}
// A receipt of settlement type 1..4 paid in cash (tag 1031).
inline bool Receipt(Line& line, uint8_t type, int64_t total) {
  Bytes sum;
  for (int64_t v = total; v > 0; v >>= 8) sum.push_back((uint8_t)(v & 0xFF));
  Bytes amount;
  for (int i = 0; i < 5; ++i) amount.push_back((uint8_t)((uint64_t)total >> (8 * i)));
  return line.request(0x15, NowDt()).ok() && line.request(0x07, cat({tlv(1055, {1}), tlv(1031, sum)})).ok() &&
         line.request(0x16, cat({NowDt(), Bytes{type}, amount})).ok();
}

// Every document of the drive confirmed as an OFD would: the message read
// and a ticket naming its document number, until none waits.
inline bool ConfirmAllDocuments(Line& line) {
  if (!line.request(0x21, {1}).ok()) return false;
  for (int i = 0; i < 1000; ++i) {
    fnsim_test::Reply ex = line.request(0x20);
    if (!ex.ok() || ex.data.size() < 8) return false;
    if (fnsim_test::get16(ex.data, 2) == 0) return true;
    Bytes fd;
    fnsim_test::put32(fd, fnsim_test::get32(ex.data, 4));
    if (!line.request(0x22).ok() || !line.request(0x25).ok()) return false;
    if (!line.request(0x26, tlv(7, tlv(1040, fd))).ok()) return false;
  }
  return false;
}

// The drive's closed shifts as its state file says (the simulator stopped,
// the file edited, the simulator started again).
inline void SetDriveShifts(fnsim_test::Sim& sim, unsigned closed) {
  ASSERT_EQ(sim.stop(), 0);
  std::string state;
  {
    FILE* f = fopen(sim.state.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) state.append(buf, n);
    fclose(f);
  }
  size_t at = state.find("\nshift ");
  ASSERT_NE(at, std::string::npos);
  size_t end = state.find('\n', at + 1);
  // open, number, receipts, opening time, clock and FD stay as they were
  std::string line = state.substr(at + 1, end - at - 1);
  size_t a = line.find(' ', 6), b = line.find(' ', a + 1);
  line = line.substr(0, a + 1) + std::to_string(closed) + line.substr(b);
  state.replace(at + 1, end - at - 1, line);
  FILE* f = fopen(sim.state.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fwrite(state.data(), 1, state.size(), f);
  fclose(f);
  ASSERT_TRUE(sim.start());
}

}  // namespace fiscaltest
