// The journal commands' fixture: the in-process core with every room
// registered and the journal held in memory (the layout tests' fixture),
// documents journalled through the real print operations, shifts closed
// into the shift index, and commands whose print data is taken while they
// run (a replay may print far more than the host answer buffer holds).
#pragma once

#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "docs_journal.h"
#include "layout_fixture.h"
#include "splitter.h"

namespace ejtest {

using namespace layouttest;
using coretest::Answer;
using coretest::Frame;

// A command's answer and its print data, markers dropped, split in lines.
struct Result {
  Answer answer;
  std::string print;
  std::vector<std::string> lines;
  uint8_t error() const { return answer.fields.size() > 3 ? answer.error() : 0xFF; }
  uint8_t sub() const { return answer.fields.size() > 3 ? answer.sub() : 0xFF; }
  bool Has(const std::string& cp866) const {
    for (auto& l : lines)
      if (l == cp866) return true;
    return false;
  }
  int Count(const std::string& cp866) const {
    int n = 0;
    for (auto& l : lines)
      if (l.find(cp866) != std::string::npos) ++n;
    return n;
  }
};

// Print data without the markers and without the selects of the normal font
// (a journal printout restores the printer's mode before it starts).
inline std::string StripMarkers(std::string s) {
  for (size_t m; (m = s.find(kMarker)) != std::string::npos;) s.erase(m, kMarker.size());
  const std::string normal("\x1B!\0", 3);
  for (size_t m; (m = s.find(normal)) != std::string::npos;) s.erase(m, normal.size());
  return s;
}

// "ДОКУМЕНТ  N" line of a document: the serial and the number as the head prints them.
inline std::string DocNumberText(uint16_t n) {
  char d[8];
  snprintf(d, sizeof d, "%05u", n);
  return d;
}

// Runs feed (a frame through the host line) while a second thread takes the
// core's output; optional `watch` sees the output as it grows; rest takes
// what is left at the end.
inline Result RunDrained(const std::function<void()>& feed, const std::function<std::string()>& rest,
                         const std::function<void(const std::string&)>& watch = nullptr) {
  rest();
  std::atomic<bool> done{false};
  std::string out;
  std::thread taker([&] {
    unsigned char buf[4096];
    for (;;) {
      size_t n = HostAnswerTake(buf, sizeof buf);
      if (n) {
        out.append((const char*)buf, n);
        if (watch) watch(out);
        continue;
      }
      if (done.load()) break;
      usleep(200);
    }
  });
  feed();
  done = true;
  taker.join();
  out += rest();
  Result r;
  size_t stx = out.rfind(coretest::STX);
  r.answer = coretest::ParseAnswer(stx == std::string::npos ? std::string() : out.substr(stx));
  r.print = StripMarkers(stx == std::string::npos ? out : out.substr(0, stx));
  r.lines = Lines(r.print);
  return r;
}

class EJTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    if (HasFatalFailure()) return;
    FlashState = 0x10;  // fiscalised, room for shift closes
    ClearHeaderTail();
    SetParam1(0);
    SetParam2(0x0010);  // amounts without the currency
    memcpy(FlashHeader, "0000000042", 11);
    memcpy(FlashHeader + 28, "0000000001012345", 17);
    memcpy(FlashHeader + 49, "7701234567", 11);
    FMState[4] = 0x04;  // past the fiscal mode: no "not fiscal" line
    CMOS[cmos::kCmdCode] = 0x50;
    PrintStoped = 0;
  }
  void TearDown() override {
    PrintStoped = 0;
    LayoutTest::TearDown();
  }

  // ---- the journal's content ----
  // A document as the core prints one: its head (number counted), the body,
  // the trailer.  At date/minutes.  print: in print mode, the print data
  // (the original printout) is returned.
  std::string Doc(uint16_t date, uint16_t minutes, const std::function<bool()>& body, bool print = false) {
    CmosSetW(cmos::kDocDate, date);
    CmosSetW(cmos::kDocTime, minutes);
    IncDocCounter = 1;
    FirstCopy = 1;
    CMOS[cmos::kCmdCode] = 0x50;
    auto all = [&] { return PrintDocHead() && body() && PrintDocTrailer() && PrintTailLines() && PrintHeaderAndCut(0); };
    if (!print) {
      EXPECT_TRUE(all());
      CommitWorkCopy(true);  // as the command that prints it ends
      return "";
    }
    bool ok = false;
    std::string out = Printed(all, &ok);
    EXPECT_TRUE(ok);
    CommitWorkCopy(true);
    return out;
  }
  // A short document with one line of text.
  void Simple(uint16_t date, uint16_t minutes, const std::string& text) {
    Doc(date, minutes, [&] { return PrintMsgLine(0, text.c_str()); });
  }
  // The start-up document (number 0).
  void StartUp(uint16_t date, uint16_t minutes) {
    Comment[2] = Comment[3] = 0;
    Comment[4] = (uint8_t)minutes;
    Comment[5] = (uint8_t)(minutes >> 8);
    Comment[6] = (uint8_t)date;
    Comment[7] = (uint8_t)(date >> 8);
    LenComment = 8;
    ASSERT_TRUE(JournalAdd(ej::kDocStart, 0, nullptr));
    ASSERT_TRUE(PrintDocTrailer());
    CommitWorkCopy(true);
  }
  // A closed shift: its close report (a document), the counter, the index
  // entry and the shift end record, as the Z report makes them.
  void CloseShift(uint16_t date, uint16_t minutes) {
    uint16_t z = (uint16_t)(CmosW(cmos::kZReportCount) + 1);
    CmosSetW(cmos::kZReportCount, z);
    ASSERT_TRUE(JournalIndexShiftClose(date, minutes));
    Simple(date, minutes, "Z " + std::to_string(z));
    ASSERT_TRUE(WriteJournalShiftEnd());
    CommitWorkCopy(true);
  }
  // A state of the image set as a committed command leaves it.
  void Commit() { CommitWorkCopy(true); }

  // ---- commands ----
  Result Run(const std::string& frame, const std::function<void(const std::string&)>& watch = nullptr) {
    return RunDrained([&] { Feed(frame); }, [&] { return Output(); }, watch);
  }
  // W field: 4 hex digits, low byte first.
  static std::string W(uint16_t v) { return coretest::HexWord(v); }
  static std::string T(uint16_t minutes) {
    char b[8];
    snprintf(b, sizeof b, "%02u%02u", minutes / 60, minutes % 60);
    return b;
  }
  static std::string D(uint16_t date) {
    char b[8];
    PutDateDigits(b, date);
    return std::string(b, 6);
  }
  // A frame with the next packet id.
  std::string F(uint8_t code, const std::vector<std::string>& fields) { return Frame(code, fields, Id()); }
  char id_ = '!';
  char Id() {
    id_ = id_ >= '~' ? '!' : (char)(id_ + 1);
    return id_;
  }
  Result ByNumber(uint16_t n, const std::string& cycle = "") {
    std::vector<std::string> f{W(n)};
    if (!cycle.empty()) f.push_back(cycle);
    return Run(F(0x7F, f));
  }
  Result Range(uint16_t from, uint16_t to, const std::string& cycle = "") {
    std::vector<std::string> f{W(from), W(to)};
    if (!cycle.empty()) f.push_back(cycle);
    return Run(F(0x7E, f));
  }
  Result ByTime(uint16_t from, uint16_t to, const std::string& date = "") {
    std::vector<std::string> f{T(from), T(to)};
    if (!date.empty()) f.push_back(date);
    return Run(F(0x7D, f));
  }
  Result Shift(const std::string& field = "") {
    std::vector<std::string> f;
    if (!field.empty()) f.push_back(field);
    return Run(F(0x84, f));
  }
  Result CloseReport(uint16_t shift) { return Run(F(0x7C, {W(shift)})); }
  Result Erase() { return Run(F(0x85, {})); }
  Result Block(unsigned n) { return Run(F(0x86, {std::to_string(n)})); }

  // Numbers of the documents whose heads a printout shows, in order.
  std::vector<int> Heads(const Result& r) {
    std::vector<int> out;
    const std::string m2 = MsgText(2);
    for (auto& l : r.lines) {
      size_t at = l.find(m2);
      // (the cut of the document before may stand in front of it)
      if (l.find(MsgText(39)) != std::string::npos && at != std::string::npos)
        out.push_back(atoi(l.c_str() + at + m2.size()));
    }
    return out;
  }
  // The texts of the one-line documents a printout shows, in order.
  std::vector<std::string> Texts(const Result& r, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& l : r.lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

}  // namespace ejtest
