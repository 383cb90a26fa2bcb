// Printing commands through the real service and its printer stand-in:
// paper out gives the paper box, the header, and the command again, one
// document printed; a print that does not end is given up without resending.
#include <gtest/gtest.h>

#include "fiscal_e2e.h"

using namespace fre2e;

namespace {

class PrintThroughService : public FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    if (HasFatalFailure()) return;
    OpenShift();
  }
  void OpenReceipt() {
    KxCommand c;
    ASSERT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptItem("GREEN TEA", "", "10.00", "1", "", 2, 4, 1, 0, 1, "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
    ASSERT_GT(c.CmdReceiptTotal(""), 0);
    ASSERT_EQ(Do(c), 0);
    ASSERT_GT(c.CmdReceiptTender(0, "10.00", "", ""), 0);
    ASSERT_EQ(Do(c), 0) << std::hex << c.GetSubError();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

TEST_F(PrintThroughService, PaperOutGivesTheBoxTheHeaderAndOneDocument) {
  ASSERT_NO_FATAL_FAILURE(OpenReceipt());
  long receipts = SimValue("receipt");
  size_t jobs = Jobs().size();
  root.write_file("/dev/printer0.ctl", "status=0x04\n");
  frtest::RecordingNotifier ui;
  int headersBefore = -1;
  ui.onBox = [&](const frtest::Box& b) {
    if (b.text.find("В ПРИНТЕРЕ НЕТ БУМАГИ") != std::string::npos) {
      headersBefore = port.Count(0x1D);
      root.write_file("/dev/printer0.ctl", "");  // a new roll
    }
  };
  FR_SetParamFlags(0);  // bit 0x10 clear: the header before the resend
  KxCommand close;
  ASSERT_GT(close.CmdReceiptClose(), 0);
  EXPECT_EQ(FR_RunPrintCommand(&ui, close), 0);
  auto shown = ui.Shown();
  ASSERT_EQ(shown.size(), 1u) << shown.back().text;
  EXPECT_EQ(shown[0].title, "ВНИМАНИЕ");
  EXPECT_EQ(headersBefore, 0);
  EXPECT_EQ(port.Count(0x1D), 1);
  EXPECT_EQ(SimValue("receipt"), receipts + 1);
  EXPECT_EQ(close.GetMainError(), 0);
  std::string text = TextOf(RowsAfter(jobs));
  EXPECT_EQ(Count(text, "GREEN TEA"), 1) << text;
  EXPECT_FALSE(ui.statuses.empty());
}

// The drive's answer held back past the bound: the cashier gives up; the
// frame went once and the outcome is unknown; the drive made the receipt.
TEST_F(PrintThroughService, GivingUpReturnsOutcomeUnknownWithoutResending) {
  ASSERT_NO_FATAL_FAILURE(OpenReceipt());
  long receipts = SimValue("receipt");
  Ctl("fault delay cmd=0x16 ms=3000");
  FR_SetPrintWaitBound(500);
  frtest::RecordingNotifier ui;
  ui.answers = {FR_YES, FR_NO};  // wait once more, then give up
  KxCommand close;
  ASSERT_GT(close.CmdReceiptClose(), 0);
  EXPECT_EQ(FR_RunPrintCommand(&ui, close), FR_E_OUTCOME_UNKNOWN);
  FR_SetPrintWaitBound(120000);
  int questions = 0;
  for (auto& b : ui.boxes) questions += b.style == FR_BOX_ERROR_QUESTION;
  EXPECT_EQ(questions, 2);
  int sent = 0;
  for (auto& f : port.Sent()) sent += f.size() > 8;
  EXPECT_EQ(sent, 1) << "the closing frame is never sent again";
  EXPECT_TRUE(kkt::test::wait_until([&] { return SimValue("receipt") == receipts + 1; }, 10000, 50));
}

}  // namespace
