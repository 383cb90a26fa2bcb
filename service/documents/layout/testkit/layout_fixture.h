// The layout tests' fixture: the in-process core (real host line, real host
// answer buffer) with the message table built and an empty journal held in
// memory, and helpers that run a piece of layout in print mode and return the
// print data between the markers and the journal records it wrote.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "journal_fixture.h"
#include "journal_mem_storage.h"
#include "layout_blocks.h"
#include "numbers.h"

namespace layouttest {

inline const std::string kMarker = "\x1B\x1B\x1B";

// The CP866 bytes of a UTF-8 text (Cyrillic, Latin and the few signs used).
inline std::string Cp866(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = (unsigned char)utf8[i];
    if (c < 0x80) {
      out += (char)c;
      continue;
    }
    unsigned cp = (c & 0x1F) << 6 | ((unsigned char)utf8[++i] & 0x3F);
    if (cp >= 0x410 && cp <= 0x42F) out += (char)(0x80 + cp - 0x410);       // А..Я
    else if (cp >= 0x430 && cp <= 0x43F) out += (char)(0xA0 + cp - 0x430);  // а..п
    else if (cp >= 0x440 && cp <= 0x44F) out += (char)(0xE0 + cp - 0x440);  // р..я
    else if (cp == 0x401) out += (char)0xF0;
    else if (cp == 0x451) out += (char)0xF1;
    else out += '?';
  }
  return out;
}
// The same text in CP1251.
inline std::string Cp1251(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = (unsigned char)utf8[i];
    if (c < 0x80) {
      out += (char)c;
      continue;
    }
    unsigned cp = (c & 0x1F) << 6 | ((unsigned char)utf8[++i] & 0x3F);
    if (cp >= 0x410 && cp <= 0x44F) out += (char)(0xC0 + cp - 0x410);
    else if (cp == 0x401) out += (char)0xA8;
    else if (cp == 0x451) out += (char)0xB8;
    else out += '?';
  }
  return out;
}

// The lines of print data (split at CR LF; the last piece when not empty).
inline std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  for (;;) {
    size_t e = s.find("\r\n", a);
    if (e == std::string::npos) {
      if (a < s.size()) out.push_back(s.substr(a));
      return out;
    }
    out.push_back(s.substr(a, e - a));
    a = e + 2;
  }
}

class LayoutTest : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(jmem::UseEmptyJournal(mem_));
    BuildMessageTable();
    LayoutResetState();
    IsWrite = 0;
    FirstCopy = 1;
    IncDocCounter = 1;
    memset(FMState, 0, sizeof FMState);
    Mark();
  }
  void TearDown() override {
    jmem::StopMemoryJournal();
    IsWrite = 0;
    CoreFixture::TearDown();
  }
  // The journal position from which Records reads.
  void Mark() {
    Output();
    block_ = CmosW(ej::kWriteBlock);
    off_ = CmosW(ej::kWriteOffset);
  }
  std::vector<jt::Rec> Records() { return jt::ReadFrom(block_, off_); }
  // Runs fn in print mode; the print data between the two markers (or the
  // whole output, marked "<no markers>", when they are missing).
  std::string Printed(const std::function<bool()>& fn, bool* ok = nullptr) {
    Output();
    PrintModeOn();
    bool r = fn();
    PrintModeOff();
    if (ok) *ok = r;
    std::string out = Output();
    if (out.size() < 6 || out.compare(0, 3, kMarker) != 0 || out.compare(out.size() - 3, 3, kMarker) != 0)
      return "<no markers>" + out;
    return out.substr(3, out.size() - 6);
  }
  void Registered(bool on) { FlashState = on ? 0x00 : 0x04; }  // bit 0x04: not fiscalised
  void SetParam1(uint16_t v) { CmosSetW(cmos::kParam1, v); }
  void SetParam2(uint16_t v) { CmosSetW(cmos::kParam2, v); }
  void SetText(unsigned at, const std::string& cp866, unsigned room) {
    memset(CMOS + at, 0, room);
    memcpy(CMOS + at, cp866.data(), std::min<size_t>(cp866.size(), room - 1));
  }
  void SetHeader(int n, const std::string& cp866) { SetText(cmos::kHeaderLines + cmos::kLineLen * n, cp866, 41); }
  void SetTail(int n, const std::string& cp866) { SetText(cmos::kTailLines + cmos::kLineLen * n, cp866, 41); }
  void ClearHeaderTail() {
    for (int n = 0; n < 6; ++n) SetHeader(n, "");
    for (int n = 0; n < 4; ++n) SetTail(n, "");
  }

  std::vector<uint8_t> mem_;
  uint16_t block_ = 0, off_ = 0;
};

}  // namespace layouttest
