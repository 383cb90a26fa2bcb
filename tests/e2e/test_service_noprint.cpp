// A receipt opened as not printed, through the real service: abandoned
// (cancelled), it leaves nothing marked, so the packed receipt sent after it
// reaches the paper, and the repeat print (DLE '8') prints that receipt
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

TEST_F(ServiceNoPrint, APackedReceiptAfterACancelledNoPrintReceiptIsPrinted) {
  KxCommand c;
  ASSERT_GT(c.CmdReceiptOpen(0x80, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  ASSERT_GT(c.CmdReceiptCancel(), 0);
  ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  EXPECT_EQ((uint8_t)Image()[cmos::kDocNoPrint], 0);

  long fd = SimValue("fd");
  size_t before = Jobs().size();
  coretest::Answer a = Io(SmallReceipt().Frame('$'));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << int(a.sub()) << " " << a.raw;
  EXPECT_EQ(SimValue("fd"), fd + 1);
  auto printed = QrAfter(before);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(printed[0].find("&i=" + std::to_string(fd + 1) + "&"), std::string::npos) << printed[0];

  // the repeat print: the same receipt again
  before = Jobs().size();
  Send("\x10" "8");
  EXPECT_EQ(Receive(), std::string(1, '\0'));
  auto again = QrAfter(before);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], printed[0]);
}

}  // namespace
