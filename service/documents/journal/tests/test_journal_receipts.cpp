// Receipts made with the fiscal drive simulator, printed again from the
// journal: the copy of a receipt holds the receipt's printed lines from its
// head to its registration line; the Z report of a shift prints the shift's
// journal after it when the settings ask for it, and the shift's close
// report is the Z report itself.
#include <gtest/gtest.h>

#include "ej_fixture.h"
#include "receipt_fixture.h"

using namespace rctest;

namespace {

std::string W(uint16_t v) { return coretest::HexWord(v); }

std::string Today() { return coretest::ClockDate(); }

class JournalReceipts : public ReceiptFixture {
 protected:
  // A receipt of two items paid in cash; its whole printout.
  std::string Receipt(const std::string& name, const std::string& price) {
    std::string out;
    auto step = [&](const std::string& frame) {
      ejtest::Result r = Run(frame);
      out += r.print;
      EXPECT_EQ(r.error(), 0) << r.answer.raw;
    };
    step(Frame(0x10, {"00", "IVANOV", "", "", "01", "00", ""}, Id()));
    step(Frame(0x11, {name, "", price, "1", "", "01020401", ""}, Id()));
    step(Frame(0x11, {"BREAD", "", "10.00", "2", "", "01020401", ""}, Id()));
    step(Frame(0x12, {}, Id()));
    step(Frame(0x13, {"00", "1000.00", ""}, Id()));
    step(Frame(0x14, {}, Id()));
    return out;
  }
  // A frame whose print data is taken while it runs.
  ejtest::Result Run(const std::string& frame) {
    return ejtest::RunDrained([&] { Feed(frame); }, [&] { return Output(); });
  }
  std::vector<std::string> Copy(uint8_t code, const std::vector<std::string>& fields, uint8_t* error = nullptr) {
    ejtest::Result r = Run(Frame(code, fields, Id()));
    if (error) *error = r.error();
    return r.lines;
  }
  // The lines of a printout from its document's number line (which the
  // receipt's own head prints in its own place) to the registration line.
  static std::vector<std::string> Body(const std::vector<std::string>& lines, const std::string& first) {
    auto b = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(first) != std::string::npos; });
    auto e = std::find_if(b, lines.end(), [&](const std::string& l) { return l.rfind(MsgText(58), 0) == 0; });
    if (b == lines.end() || e == lines.end()) return {};
    return std::vector<std::string>(b, e + 1);
  }
  // A line as read: the font switches dropped (the journal keeps the text,
  // not the width it was printed in), blanks squeezed; blank lines dropped.
  static std::vector<std::string> Norm(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines) {
      std::string t;
      for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '\x1B' && i + 2 < l.size() && l[i + 1] == '!') {
          i += 2;
          continue;
        }
        if (l[i] == ' ' && (t.empty() || t.back() == ' ')) continue;
        t += l[i];
      }
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (!t.empty()) out.push_back(t);
    }
    return out;
  }
  // The block's lines stand together in lines.
  static bool Contains(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    auto a = Norm(lines), b = Norm(block);
    return !b.empty() && std::search(a.begin(), a.end(), b.begin(), b.end()) != a.end();
  }
  // The block's lines stand in lines in the same order (other lines between).
  static bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    auto a = Norm(lines), b = Norm(block);
    size_t j = 0;
    for (size_t i = 0; i < a.size() && j < b.size(); ++i)
      if (a[i] == b[j]) ++j;
    return !b.empty() && j == b.size();
  }
  char id_ = '!';
  char Id() {
    id_ = id_ >= '~' ? '"' : (char)(id_ + 1);
    return id_;
  }
};

TEST_F(JournalReceipts, ReceiptCopyHoldsTheReceiptAsPrinted) {
  std::string first = Receipt("MILK", "55.50");
  std::string second = Receipt("CHEESE", "120.00");
  uint16_t n = CmosW(cmos::kLastDocNumber);
  uint8_t error = 0;
  auto copy = Copy(0x7F, {W(n)}, &error);
  ASSERT_EQ(error, 0);
  // the copy's lines from the first journalled line of the receipt on
  auto orig = layouttest::Lines(second);
  auto body = Body(copy, "CHEESE");
  ASSERT_GE(body.size(), 4u) << ::testing::PrintToString(copy);
  EXPECT_TRUE(Contains(orig, body)) << ::testing::PrintToString(orig) << "\n" << ::testing::PrintToString(body);
  for (auto& l : copy) EXPECT_EQ(l.find("MILK"), std::string::npos);
  // the earlier receipt by its number, in a range with the later one
  copy = Copy(0x7E, {W((uint16_t)(n - 1)), W(n)}, &error);
  ASSERT_EQ(error, 0);
  EXPECT_TRUE(Contains(layouttest::Lines(first), Body(copy, "MILK")));
  EXPECT_TRUE(Contains(orig, Body(copy, "CHEESE")));
}

TEST_F(JournalReceipts, ZReportPrintsTheShiftsJournalAfterIt) {
  Receipt("MILK", "55.50");
  Receipt("CHEESE", "120.00");
  CmosSetW(cmos::kParam1, (uint16_t)(CmosW(cmos::kParam1) | 0x4000));
  CommitWorkCopy(true);
  uint16_t z = CmosW(cmos::kZReportCount);
  ejtest::Result zr = Run(Frame(0x31, {Today(), "2300", "IVANOV", "", ""}, Id()));
  ASSERT_EQ(zr.error(), 0) << zr.answer.raw;
  ASSERT_EQ(CmosW(cmos::kZReportCount), z + 1);
  auto lines = zr.lines;
  auto title = std::find(lines.begin(), lines.end(), layouttest::Cp866("СМЕННЫЙ ОТЧЕТ ИЗ СКЛ"));
  ASSERT_NE(title, lines.end()) << ::testing::PrintToString(lines);
  int milk = 0, cheese = 0;
  for (auto l = title; l != lines.end(); ++l) {
    milk += l->find("MILK") != std::string::npos;
    cheese += l->find("CHEESE") != std::string::npos;
  }
  EXPECT_EQ(milk, 1);
  EXPECT_EQ(cheese, 1);
  // the closed shift's close report is the Z report: its lines again
  auto zlines = std::vector<std::string>(lines.begin(), title);
  auto report = Copy(0x7C, {W((uint16_t)(z + 1))});
  auto body = Body(report, MsgText(2));
  ASSERT_GE(body.size(), 3u) << ::testing::PrintToString(report);
  // the report's own lines (its drive data are not journalled) in their order
  EXPECT_TRUE(InOrder(zlines, body)) << ::testing::PrintToString(zlines) << "\n" << ::testing::PrintToString(body);
  for (auto& l : report) EXPECT_EQ(l.find("MILK"), std::string::npos);
  // and 0x84 prints the same shift
  auto shift = Copy(0x84, {W((uint16_t)(z + 1))});
  int n = 0;
  for (auto& l : shift) n += l.find("CHEESE") != std::string::npos;
  EXPECT_EQ(n, 1);
}

}  // namespace
