// The X report and the shift close against the real service with the drive
// simulator: the close recorded in both reports when the register closed the
// shift, the flag file kept when the outcome is unknown, and the close
// finished once at the next start.
#include <gtest/gtest.h>

#include <memory>

#include "fiscal_e2e.h"
#include "settings.h"
#include "shift_reports.h"
#include "shift_settings.h"
#include "text_report.h"
#include "xml_report.h"

using namespace fre2e;

namespace {

int g_purged, g_ofd, g_fnDoc;

class ShiftClose : public FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    if (HasFatalFailure()) return;
    root.write_file("/home/user0/cortalyfn/data/settings.xml",
                    "<cortalyfn><logxml/><log><closeshift><total><string>Z</string><shiftnum/></total></closeshift></log></cortalyfn>");
    ASSERT_EQ(0, Settings_Load());
    Shift_GetSettings()->xmlreport = 1;
    Shift_GetSettings()->textreport = 1;
    LogXml_Free();
    g_purged = g_ofd = g_fnDoc = 0;
    steps.purgeGuests = [] { g_purged++; };
    steps.ofdTransfer = [](FrNotifier*) { g_ofd++; };
    steps.readFnDoc = [](FrNotifier*, ReceiptRecord*) { g_fnDoc++; };
    r->shiftNumber = 1;
    RECEIPT_SET(r->cashier, "IVANOV");
    OpenShift();
  }
  void TearDown() override {
    LogXml_Free();
    Settings_Free();
    FiscalLayer::TearDown();
  }
  int CloseRecords() {
    mxml_node_t* rep = LogXml_GetReport();
    int n = 0;
    for (mxml_node_t* c = rep ? mxmlGetFirstChild(rep) : nullptr; c; c = mxmlGetNextSibling(c))
      if (mxmlGetType(c) == MXML_ELEMENT && !strcmp(mxmlGetElement(c), "shift") && mxmlElementGetAttr(c, "close_dt")) n++;
    return n;
  }
  bool Flag() { return root.exists("/data/tmp/fiscal_flag"); }
  ZReportSteps steps{};
  std::unique_ptr<ReceiptRecord> r{new ReceiptRecord()};
  frtest::RecordingNotifier ui;
};

TEST_F(ShiftClose, XReportPrintsAndLeavesTheShiftOpen) {
  size_t jobs = Jobs().size();
  EXPECT_EQ(0, FR_XReport(&ui));
  EXPECT_GT(Jobs().size(), jobs);
  EXPECT_EQ(SimValue("shift_open"), 1);
  EXPECT_EQ(0, LogXml_HasShiftClose(1));
}

TEST_F(ShiftClose, CloseRecordedInBothReports) {
  EXPECT_EQ(0, FR_ZReport(&ui, r.get(), &steps));
  EXPECT_EQ(SimValue("shift_open"), 0);
  EXPECT_EQ(1, CloseRecords());
  EXPECT_FALSE(Flag());
  EXPECT_EQ(1, g_purged);
  EXPECT_EQ(1, g_ofd);
  EXPECT_EQ(1, g_fnDoc);
  EXPECT_EQ("\nZ;1\n", root.read_file("/home/user0/cortalyfn/data/report.txt"));
  // nothing to finish at the next start
  EXPECT_EQ(0, FR_ZReportRecover(nullptr, r.get(), &steps));
}

TEST_F(ShiftClose, GivenUpWaitRecordsOnlyWhatTheRegisterShows) {
  Ctl("fault delay cmd=0x14 ms=2000");
  ui.closeAfterPolls = 2;  // the cashier closes the print dialog at once
  int rc = FR_ZReport(&ui, r.get(), &steps);
  if (rc == 0) {
    // the register had closed it by the time it was asked
    EXPECT_EQ(SimValue("shift_open"), 0);
    EXPECT_EQ(1, CloseRecords());
    EXPECT_FALSE(Flag());
  } else {
    ASSERT_EQ(FR_E_OUTCOME_UNKNOWN, rc);
    EXPECT_EQ(0, CloseRecords());
    EXPECT_TRUE(Flag());
    // the drive finishes the close; the next start records it once
    ASSERT_TRUE(kkt::test::wait_until([&] { return SimValue("shift_open") == 0; }, 15000, 50));
    EXPECT_EQ(1, FR_ZReportRecover(nullptr, r.get(), &steps));
    EXPECT_EQ(1, CloseRecords());
    EXPECT_FALSE(Flag());
  }
  EXPECT_EQ(0, g_purged);  // the dialog did not end normally
}

// Killed while the Z printed: the flag of code 2 is on disk.  At the next
// start the close is recorded once, and only when the register closed it.
TEST_F(ShiftClose, RecoveryAtStartRecordsOnceOnlyWhenClosed) {
  ASSERT_EQ(0, Guard_SetFlagFile(FR_FLAG_SHIFT_CLOSE, nullptr, 0));
  // the register never got the close: nothing recorded, the flag cleared
  EXPECT_EQ(0, FR_ZReportRecover(nullptr, r.get(), &steps));
  EXPECT_EQ(0, CloseRecords());
  EXPECT_FALSE(Flag());

  ASSERT_EQ(0, Guard_SetFlagFile(FR_FLAG_SHIFT_CLOSE, nullptr, 0));
  KxCommand c;
  ASSERT_GT(c.CmdShiftClose("IVANOV", "", "", "", 0), 0);
  ASSERT_EQ(Do(c), 0);
  EXPECT_EQ(1, FR_ZReportRecover(nullptr, r.get(), &steps));
  EXPECT_EQ(1, CloseRecords());
  EXPECT_FALSE(Flag());
  // killed again after the record was written but before the flag went
  ASSERT_EQ(0, Guard_SetFlagFile(FR_FLAG_SHIFT_CLOSE, nullptr, 0));
  EXPECT_EQ(0, FR_ZReportRecover(nullptr, r.get(), &steps));
  EXPECT_EQ(1, CloseRecords());
}

}  // namespace

namespace {

TEST_F(ShiftClose, GoodsSummaryPrints) {
  EXPECT_EQ(1, LogXml_PrintGoods(&ui, 1, "0001", "IVANOV"));  // nothing sold yet
  r->count = 1;
  RECEIPT_SET(r->pos[0].name, "GREEN TEA");
  RECEIPT_SET(r->pos[0].code, "77");
  RECEIPT_SET(r->pos[0].quantity, "2");
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  ASSERT_EQ(0, LogXml_Cheque(&ui, r.get()));
  size_t jobs = Jobs().size();
  EXPECT_EQ(0, LogXml_PrintGoods(&ui, 1, "0001", "IVANOV"));
  std::string text = TextOf(RowsAfter(jobs));
  EXPECT_NE(std::string::npos, text.find("GREEN TEA")) << text;
  EXPECT_NE(std::string::npos, text.find("GREEN TEA\n77\n")) << text;
  EXPECT_NE(std::string::npos, text.find("        4  ")) << text;  // sold 2 + 2, on paper in CP866
  EXPECT_FALSE(root.exists("/data/tmp/report_prn"));
}

}  // namespace
