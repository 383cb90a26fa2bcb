// Journal prints and the erase through the real service with the drive
// simulator.
#include <gtest/gtest.h>

#include "fiscal_e2e.h"
#include "journal_reports.h"

using namespace fre2e;

namespace {

class Journal : public FiscalLayer {
 protected:
  void SetUp() override {
    FiscalLayer::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before a shift is opened.
    if (HasFatalFailure()) return;
    OpenShift();
    ASSERT_NO_FATAL_FAILURE(Receipt(1));
  }
  frtest::RecordingNotifier ui;
};

TEST(JournalDefaults, TimeDialog) {
  // timegm below builds the time as UTC; the fixed zone makes local time agree with it.
  setenv("TZ", "UTC", 1);
  tzset();
  struct tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 3 March 2026.
  tm.tm_year = 126;
  tm.tm_mon = 2;
  tm.tm_mday = 3;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  char date[7], from[5], to[5];
  EJ_TimeDefaults(timegm(&tm), date, from, to);
  EXPECT_STREQ("030326", date);
  EXPECT_STREQ("0800", from);
  EXPECT_STREQ("1405", to);
}

TEST_F(Journal, PrintsGoThroughTheService) {
  size_t jobs = Jobs().size();
  EXPECT_EQ(0, EJ_NoDoc(&ui, "0", "0"));  // the last document
  EXPECT_GT(Jobs().size(), jobs);
  jobs = Jobs().size();
  EXPECT_EQ(0, EJ_ShiftReport(&ui, "1"));
  EXPECT_GT(Jobs().size(), jobs);
  EXPECT_TRUE(ui.Shown().empty()) << ui.Shown()[0].text;
}

TEST_F(Journal, EraseAsksAgainOnlyAfterAFailure) {
  ui.answers = {FR_NO};
  EXPECT_EQ(1, EJ_Clear(&ui));
  EXPECT_EQ(0, port.Count(0x85));  // declined: nothing sent
  ui.boxes.clear();
  ui.answers = {FR_YES, FR_NO};
  int rc = EJ_Clear(&ui);
  int questions = 0;
  for (auto& b : ui.boxes) questions += b.style == FR_BOX_QUESTION;
  // Either outcome of the erase is accepted: success asks once, a failure asks again and gets
  // FR_NO, so the command goes out once in both cases.
  EXPECT_EQ(rc == 0 ? 1 : 2, questions) << rc;
  EXPECT_EQ(1, port.Count(0x85));
}

}  // namespace
