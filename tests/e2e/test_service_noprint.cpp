// A receipt opened as not printed, through the real service: made, it
// answers no error, moves no paper and is printed on request (DLE '8');
// abandoned (cancelled), it leaves nothing marked, so the packed receipt
// sent after it reaches the paper, and the repeat print prints that receipt
// again, its QR code that of its own fiscal data.
#include <gtest/gtest.h>

#include "packed_frames.h"
#include "service_drive.h"

using namespace core;
using namespace e2etest;
using packedtest::SmallReceipt;

namespace {

class ServiceNoPrint : public ServiceDrive {
 protected:
  void SetUp() override {
    ServiceDrive::SetUp();
    if (HasFatalFailure()) return;
    OpenShift();
  }
  // The QR codes printed by the jobs after the first n (waits for one).
  std::vector<std::string> QrAfter(size_t n) {
    std::vector<std::string> codes;
    kkt::test::wait_until([&] {
      prntest::Rows rows;
      auto jobs = Jobs();
      for (size_t i = n; i < jobs.size(); ++i) rows.insert(rows.end(), jobs[i].rows.begin(), jobs[i].rows.end());
      codes.clear();
      if (rows.empty()) return false;
      for (auto& f : prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()))) codes.push_back(f.data);
      return !codes.empty();
    }, 15000, 50);
    return codes;
  }
};

// Made without paper: the close answers no error, no job is printed and
// the printer has no print error to report; the receipt waits, and the
// repeat print prints it whole, its QR code that of its own fiscal data.
// The receipt after it prints as usual.
TEST_F(ServiceNoPrint, AReceiptMadeWithoutPaperIsPrintedOnRequest) {
  long fd = SimValue("fd");
  size_t before = SettledJobs();
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0x80, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptItem("MILK", "", "19.99", "2", "", 5, 4, 1, 0, 2, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptTotal(""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptTender(0, "50.00", "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptClose(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ(c.GetSubError(), 0);
  std::string qr = Field(c, 6);
  ASSERT_EQ(qr.substr(0, 4), "<QR>");
  qr = qr.substr(4, qr.size() - 9);
  EXPECT_NE(qr.find("&i=" + std::to_string(fd + 1) + "&"), std::string::npos) << qr;
  EXPECT_EQ(SimValue("fd"), fd + 1);
  std::string img = Image();
  EXPECT_EQ((uint8_t)img[cmos::kDocNoPrint], 0);
  EXPECT_EQ(Money(img, TurnoverReg(0)), 3998);
  // the status request is served after the close's answer and its print
  Send("\x10" "2");
  EXPECT_EQ(Receive(), std::string(1, '\x12'));  // no print error, paper in
  EXPECT_EQ(Jobs().size(), before);

  Send("\x10" "8");
  EXPECT_EQ(Receive(), std::string(1, '\0'));
  prntest::Rows rows = RowsAfter(before);
  auto found = prntest::Zbar(prntest::ToGray(rows, 0, (int)rows.size()));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, qr);
  std::string all;
  for (auto& l : layouttest::ReadLines(rows)) all += l + "\n";
  EXPECT_NE(all.find(layouttest::Trimmed("MILK")), std::string::npos) << all;

  // the next receipt is printed at its close
  before = SettledJobs();
  ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptItem("TEA", "", "7.00", "1", "", 2, 4, 1, 0, 1, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptTotal(""), 0);
  ASSERT_EQ(Do(c), 0);
  ASSERT_GT(c.CmdReceiptTender(0, "7.00", "", ""), 0);
  ASSERT_EQ(Do(c), 0);
  ASSERT_GT(c.CmdReceiptClose(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  auto next = QrAfter(before);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0].find("&i=" + std::to_string(fd + 2) + "&"), std::string::npos) << next[0];
}

TEST_F(ServiceNoPrint, APackedReceiptAfterACancelledNoPrintReceiptIsPrinted) {
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0x80, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptCancel(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ((uint8_t)Image()[cmos::kDocNoPrint], 0);

  long fd = SimValue("fd");
  size_t before = SettledJobs();
  coretest::Answer a = Io(SmallReceipt().Frame('$'));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << int(a.sub()) << " " << a.raw;
  EXPECT_EQ(SimValue("fd"), fd + 1);
  auto printed = QrAfter(before);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(printed[0].find("&i=" + std::to_string(fd + 1) + "&"), std::string::npos) << printed[0];

  // the repeat print: the same receipt again
  before = SettledJobs();
  Send("\x10" "8");
  EXPECT_EQ(Receive(), std::string(1, '\0'));
  auto again = QrAfter(before);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], printed[0]);
}

}  // namespace
