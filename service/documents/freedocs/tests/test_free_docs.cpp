// Free documents and the graphic header in the fiscal core: the lines each
// command prints, the document state, and the raw bitmap bytes of 0x4F fed
// by a second thread as the host would send them after the first answer.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "docs_free.h"
#include "docs_totals.h"
#include "kkt/clock.h"
#include "layout_fixture.h"
#include "splitter.h"

using namespace core;
using namespace coretest;
using namespace layouttest;

namespace {

// The host's side of 0x4F: at once after the first answer, n bitmap bytes
// (byte each, or a run of printable ones).
void FeedBitmap(unsigned n, std::atomic<bool>* done, int byte) {
  uint64_t give_up = kkt_now_ms() + 5000;
  while (HostAnswerPending() == 0 && kkt_now_ms() < give_up) std::this_thread::yield();
  for (unsigned i = 0; i < n; ++i) {
    while (HostRingFree() < 2) std::this_thread::yield();
    HostReceiveByte(byte >= 0 ? byte : (int)(0x20 + i % 0x50));  // no DLE among the bytes
  }
  *done = true;
}

class FreeDocs : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    if (HasFatalFailure()) return;
    FlashState = 0x14;  // not fiscalised: documents need no drive
    ClearHeaderTail();
    SetTail(0, "TAIL");
  }
  // The answers of the frame and the print data's text lines.
  std::vector<Answer> Cmd(const std::string& frame) {
    Output();
    Feed(frame);
    return Split(Output());
  }
  // 0x4F of a bitmap `width` bytes wide and 8 rows high, the host sending n
  // bitmap bytes (each `byte`, or -1: printable ones) at once after the first
  // answer; its answers.  run: the core loop goes on after the command.
  std::vector<Answer> GraphicHeader(const char* width, unsigned n, int byte, bool run) {
    std::atomic<bool> done{false};
    Output();
    std::thread host(FeedBitmap, n, &done, byte);
    Feed(Frame(0x4F, {"00", width, "08"}));
    host.join();
    if (run) Run();
    return Split(Output());
  }
  std::vector<Answer> Split(const std::string& out) {
    std::vector<Answer> answers;
    std::string print;
    size_t i = 0;
    while (i < out.size()) {
      if (out[i] == STX) {
        size_t etx = out.find(ETX, i);
        if (etx == std::string::npos || etx + 5 > out.size()) break;
        answers.push_back(ParseAnswer(out.substr(i, etx + 5 - i)));
        i = etx + 5;
        continue;
      }
      print += out[i++];
    }
    raw_print_ = print;
    for (size_t m; (m = print.find(kMarker)) != std::string::npos;) print.erase(m, kMarker.size());
    lines_.clear();
    std::string text;
    for (size_t k = 0; k < print.size(); ++k) {
      if (print[k] == 0x1B) {
        k += (k + 1 < print.size() && (print[k + 1] == '!' || print[k + 1] == 'J')) ? 2 : 1;
        continue;
      }
      text += print[k];
    }
    for (auto& l : Lines(text)) {
      std::string t = l;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      lines_.push_back(t);
    }
    return answers;
  }
  bool Has(const std::string& line) {
    for (auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> lines_;
  std::string raw_print_;
};

TEST_F(FreeDocs, OpenLinesAndClose) {
  auto a = Cmd(Frame(0x51, {"X"}));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].error(), 13);  // outside a free document
  EXPECT_EQ(a[0].sub(), 0x80);
  a = Cmd(Frame(0x50, {}, '"'));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(a[0].error(), 0) << a[0].raw;
  EXPECT_EQ(DocState, 0x80);
  EXPECT_TRUE(Has(Cp866("* НАЧАЛО ДОКУМЕНТА ПРОИЗВОЛЬНОГО ВИДА *")));
  EXPECT_EQ(CmosW(KindCountReg(4)), 1);  // the free documents' counter
  EXPECT_EQ(Cmd(Frame(0x50, {}, '#'))[0].error(), 13);  // one at a time

  // 0x56: lines of 10, 40 and 0 characters print two lines
  std::string l10(10, 'a'), l40(40, 'b');
  a = Cmd(Frame(0x56, {l10, l40, ""}, '$'));
  ASSERT_EQ(a[0].error(), 0) << a[0].raw;
  EXPECT_EQ(lines_, (std::vector<std::string>{l10, l40}));
  EXPECT_EQ(Cmd(Frame(0x56, {std::string(41, 'c')}, '%'))[0].error(), 2);
  // 0x51: a 40-character line and a trailing text of 50 print three lines
  std::string t50 = std::string(40, 'd') + std::string(10, 'e');
  a = Cmd(Frame(0x51, {l40, t50}, '&'));
  ASSERT_EQ(a[0].error(), 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{l40, std::string(40, 'd'), std::string(10, 'e')}));

  a = Cmd(Frame(0x52, {}, '\''));
  ASSERT_EQ(a[0].error(), 0);
  EXPECT_EQ(DocState, 1);
  EXPECT_TRUE(Has(Cp866("* КОНЕЦ ДОКУМЕНТА ПРОИЗВОЛЬНОГО ВИДА *")));
  EXPECT_TRUE(Has("TAIL"));
  EXPECT_EQ(Cmd(Frame(0x52, {}, '('))[0].error(), 13);
}

TEST_F(FreeDocs, CloseWithoutTailAndProbe) {
  SetParam1((uint16_t)(CmosW(cmos::kParam1) | 0x0001));
  ASSERT_EQ(Cmd(Frame(0x50, {}))[0].error(), 0);
  ASSERT_EQ(Cmd(Frame(0x52, {}, '"'))[0].error(), 0);
  EXPECT_FALSE(Has("TAIL"));
  // 0x70: the start checks only; nothing printed, no counter moves
  uint16_t docs = CmosW(cmos::kShiftDocCount);
  auto a = Cmd(Frame(0x70, {}, '#'));
  EXPECT_EQ(a[0].error(), 0);
  EXPECT_EQ(DocState, 1);
  EXPECT_EQ(CmosW(cmos::kShiftDocCount), docs);
  EXPECT_TRUE(lines_.empty() || (lines_.size() == 1 && lines_[0].empty()));
  PrinterStatus[1] = (uint8_t)(PrinterStatus[1] | 0x40);  // printer fault
  a = Cmd(Frame(0x70, {}, '$'));
  EXPECT_NE(a[0].error(), 0);
  EXPECT_EQ(DocState, 1);
  PrinterStatus[1] = 0x12;
  EXPECT_EQ(Cmd(Frame(0x72, {}, '%'))[0].error(), 0);
}

TEST_F(FreeDocs, GraphicHeaderTakesItsBytesAfterTheFirstAnswer) {
  auto a = GraphicHeader("30", 48u * 8 * 8, -1, true);  // F1 48, F2 8: 3,072 bytes
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].error(), 0);
  EXPECT_EQ(a[1].error(), 0);
  // the size words, then the bytes, in the print data
  size_t at = raw_print_.find(std::string("\x30\x00\x08\x00", 4));
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(raw_print_.size() - at - 4, 3072u);
  EXPECT_EQ(FreeDocument, 0);
}

TEST_F(FreeDocs, GraphicHeaderBytesCannotEndThePrintData) {
  // a bitmap of ESC bytes only: the print data holds no ESC ESC ESC but its
  // own markers, and all its bytes are in it
  auto a = GraphicHeader("03", 3u * 8 * 8, 0x1B, true);  // (a width of 2 would read as STX here)
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].error(), 0);
  EXPECT_EQ(a[1].error(), 0);
  ASSERT_EQ(raw_print_.size(), 3 + 4 + 192 + 3u);
  EXPECT_EQ(raw_print_.substr(0, 7), std::string("\x1B\x1B\x1B\x03\x00\x08\x00", 7));
  EXPECT_EQ(raw_print_.find("\x1B\x1B\x1B", 3), raw_print_.size() - 3);
}

TEST_F(FreeDocs, GraphicHeaderTimesOutAndDropsItsBytes) {
  // a host that stops sending: the command ends with an error after the wait
  // and nothing of the bitmap is printed
  auto a = GraphicHeader("02", 10u, -1, false);  // of 2 * 8 * 8
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].error(), 0);
  EXPECT_EQ(a[1].error(), 4);
  EXPECT_EQ(raw_print_.find(std::string("\x02\x00\x08\x00", 4)), std::string::npos);
  EXPECT_EQ(FreeDocument, 0);
  // the core serves the next command; 0x4F is refused while a shift is open
  EXPECT_EQ(Cmd(Frame(0x72, {}, '"'))[0].error(), 0);
  CmosSetW(cmos::kShiftStartDate, 0x3000);
  CmosSetW(cmos::kShiftStartDate - cmos::kRegShift, 0x3000);
  CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
  CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
  a = Cmd(Frame(0x4F, {"00", "01", "08"}, '#'));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].error(), 21);
}

}  // namespace
