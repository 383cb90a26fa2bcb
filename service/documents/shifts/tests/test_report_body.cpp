// The shift report body drawn by the raster engine and read back from the
// printer's picture line by line: the payment block, the totals by operation
// type, the counts and the grand totals in the order and form they take.
#include <unistd.h>

#include "docs_totals.h"
#include "printed_layout.h"
#include "shifts_state.h"

using namespace core;
using namespace layouttest;

namespace {

class ReportBody : public PrintedLayoutTest {
 protected:
  void SetUp() override {
    PrintedLayoutTest::SetUp();
    if (HasFatalFailure()) return;
    FlashState = 0x14;
    ClearHeaderTail();
    SetParam1(0x0004);  // zero lines left out
    SetParam2(0x0010);  // amounts without the currency
    CMOS[cmos::kCmdCode] = 0x30;
  }
  std::vector<std::string> Body() {
    bool ok = false;
    auto jobs = Print([] { return PrintShiftReportBody(); }, &ok);
    EXPECT_TRUE(ok);
    if (jobs.empty()) return {};
    return ReadLines(RowsOf(jobs.back()));
  }
};

// A label and an amount that ends at column 40 (UTF-8 texts, counted in
// characters).
std::string Amount(const std::string& label, const std::string& value) {
  size_t chars = 0;
  for (unsigned char c : label + value) chars += (c & 0xC0) != 0x80;
  return label + std::string(40 - chars, ' ') + value;
}

TEST_F(ReportBody, ReadsBackFromThePicture) {
  CmosSetMoney(PaymentReg(0, 0), 10000);
  CmosSetMoney(PaymentReg(1, 0), 2500);
  CmosSetMoney(cmos::kCashInTotal, 5000);
  CmosSetMoney(cmos::kCashInDrawer, 15000);
  CmosSetMoney(cmos::kGrandTotals, 12500);
  CmosSetW(cmos::kShiftDocCount, 3);
  CmosSetW(KindCountReg(0), 2);
  CmosSetW(ReceiptCountReg(0), 2);
  CmosSetW(kCashInCount, 1);
  auto lines = Body();
  // labels and values in the picture's canonical form (blanks squeezed by
  // Trimmed only at the end): the amounts end at column 40
  std::vector<std::string> want = Want({
      "НАЛИЧНЫМИ:",
      Amount("ПРИХОД", "100.00"),
      "БЕЗНАЛИЧНЫМИ:",
      Amount("ПРИХОД", "25.00"),
      "ИТОГ",
      Amount("ПРИХОД", "125.00"),
      Amount("КОРРЕКЦИЯ ПРИХОДА", "0.00"),
      Amount("КОРРЕКЦИЯ РАСХОДА", "0.00"),
      Amount("ПОДКРЕПЛЕНИЕ:", "50.00"),
  });
  ASSERT_GE(lines.size(), want.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << "line " << i;
  std::vector<std::string> tail = Want({
      "НАРАСТАЮЩИЙ ИТОГ",
      Amount("СУММА В КАССЕ:", "150.00"),
      Amount("ПРИХОД", "125.00"),
      Amount("ВОЗВРАТ ПРИХОДА", "0.00"),
      Amount("КОРРЕКЦИЯ ПРИХОДА", "0.00"),
      Amount("КОРРЕКЦИЯ РАСХОДА", "0.00"),
  });
  ASSERT_GE(lines.size(), tail.size());
  size_t at = lines.size() - tail.size();
  while (at > 0 && lines[at + tail.size() - 1].empty()) --at;
  for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[at + i], tail[i]) << "grand totals line " << i;
}

}  // namespace
