// A shift through the real service with the drive simulator: the opening
// registered in the drive, cash in and out, receipts in cash and by card, the
// X report and the Z report read back from the printer's picture line by
// line, the Z report closing the shift in the drive and the core, the next
// opening; the money and counter queries answering what the shift did, and
// the same after a restart.
#include <gtest/gtest.h>

#include "service_drive.h"

using namespace core;
using namespace e2etest;

namespace {

// A label and an amount ending at column 40 (UTF-8, counted in characters).
std::string Amount(const std::string& label, const std::string& value) {
  size_t chars = 0;
  for (unsigned char c : label + value) chars += (c & 0xC0) != 0x80;
  return label + std::string(40 - chars, ' ') + value;
}

class ServiceShift : public ServiceDrive {
 protected:
  void Receipt(unsigned char pay, const char* price) {
    KxCommand c;
    ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptItem("TEA", "", price, "1", "", 2, 4, 1, 0, 1, "", ""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptTotal(""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptTender(pay, price, "", ""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptClose(), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  // The report's lines read from its picture.
  std::vector<std::string> Report(KxCommand& c) {
    size_t before = Jobs().size();
    EXPECT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    return layouttest::ReadLines(RowsAfter(before));
  }
  // want appears in lines in this order (other lines may stand between).
  static void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& utf8) {
    auto want = layouttest::Want(utf8);
    size_t at = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      while (at < lines.size() && lines[at] != want[i]) ++at;
      EXPECT_LT(at, lines.size()) << "missing or out of order: " << utf8[i] << "\n"
                                  << ::testing::PrintToString(lines);
      if (at == lines.size()) return;
      ++at;
    }
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& utf8) {
    auto w = layouttest::Want({utf8});
    for (auto& l : lines)
      if (l == w[0]) return true;
    return false;
  }
};

TEST_F(ServiceShift, OpenCashReportsCloseAndOpenAgain) {
  KxCommand c;
  // commands served after a start, zero lines left out; amounts without the currency
  ASSERT_GT(c.CmdSetParams(0x0084, 0x0010, 0x0000), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();

  long fd = SimValue("fd"), shift = SimValue("shift");
  OpenShift();
  if (HasFatalFailure()) return;
  EXPECT_EQ(SimValue("shift"), shift + 1);
  EXPECT_EQ(SimValue("fd"), fd + 1);
  ASSERT_GT(c.CmdToCash("50.00", ""), 0);
  ASSERT_EQ(Do(c), 0);
  Receipt(0, "100.00");
  Receipt(1, "25.00");
  ASSERT_GT(c.CmdFromCash("20.00", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(Field(c, 5), "150.00");
  EXPECT_EQ(Field(c, 6), "130.00");

  // the money and counter queries answer what the shift did
  ASSERT_GT(c.CmdGetMoney(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  std::vector<std::string> money;
  for (int f = 5; f < 5 + 27; ++f) money.push_back(Field(c, f));
  const std::string o = "0.00";
  EXPECT_EQ(money, (std::vector<std::string>{"100.00", o, o, o, "25.00", o, o, o, o, o, o, o, o, o, o, o, o, o, o, o,
                                             "125.00", o, o, o, "50.00", "20.00", "130.00"}));
  ASSERT_GT(c.CmdGetReportPayment(1), 0);
  ASSERT_EQ(Do(c), 0);
  EXPECT_EQ(Field(c, 5) + " " + Field(c, 6), "25.00 0.00");
  ASSERT_GT(c.CmdGetCurCounters(), 0);
  ASSERT_EQ(Do(c), 0);
  EXPECT_EQ(Field(c, 6), "0200");  // two receipts in the shift

  // X: the body, the drive's exchange status; the shift stays open
  ASSERT_GT(c.CmdShiftReport(), 0);
  auto x = Report(c);
  ExpectInOrder(x, {"НАЛИЧНЫМИ:", Amount("ПРИХОД", "100.00"), "БЕЗНАЛИЧНЫМИ:", Amount("ПРИХОД", "25.00"), "ИТОГ",
                    Amount("ПРИХОД", "125.00"), Amount("ПОДКРЕПЛЕНИЕ:", "50.00"), Amount("ИНКАССАЦИЯ:", "20.00"),
                    "СТАТУС ОБМЕНА", "НАРАСТАЮЩИЙ ИТОГ", Amount("СУММА В КАССЕ:", "130.00"),
                    Amount("ПРИХОД", "0.00")});
  EXPECT_EQ(SimValue("shift_open"), 1);
  EXPECT_EQ(SimValue("fd"), fd + 3);

  // Z: the same body without the exchange status, the shift closed in both
  ASSERT_GT(c.CmdShiftClose("IVANOV", "", "", "", 0), 0);
  auto z = Report(c);
  ExpectInOrder(z, {"НАЛИЧНЫМИ:", Amount("ПРИХОД", "100.00"), "БЕЗНАЛИЧНЫМИ:", Amount("ПРИХОД", "25.00"), "ИТОГ",
                    Amount("ПРИХОД", "125.00"), "НАРАСТАЮЩИЙ ИТОГ", Amount("СУММА В КАССЕ:", "130.00"),
                    Amount("ПРИХОД", "125.00")});
  EXPECT_FALSE(Has(z, "СТАТУС ОБМЕНА"));
  EXPECT_EQ(SimValue("shift_open"), 0);
  EXPECT_EQ(SimValue("fd"), fd + 4);
  std::string img = Image();
  EXPECT_EQ(Word(img, cmos::kShiftStartDate), 0u);
  EXPECT_EQ(Money(img, TurnoverReg(0)), 0);
  EXPECT_EQ(Money(img, cmos::kGrandTotals), 12500);
  EXPECT_EQ(Word(img, cmos::kZReportCount), (unsigned)(shift + 1));

  // a restart, then the next shift in both
  PowerCut();
  StartServer();
  ASSERT_GT(c.CmdShiftOpen("PETROV", "", "", "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(SimValue("shift"), shift + 2);
  EXPECT_EQ(SimValue("shift_open"), 1);
  Receipt(0, "1.00");
}

}  // namespace
