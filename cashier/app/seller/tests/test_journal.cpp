// The journal keys of the main menu's ОТЧЕТЫ -> ЭЛЕКТРОННЫЙ ЖУРНАЛ by their
// dialogs (the defaults of the time and number reports, a cancelled dialog
// printing nothing, a document printed by its number) and the seller's copy
// of the last receipt (0x7F) after its question.
#include <time.h>

#include "seller_kit.h"

namespace {

using namespace sellertest;

class Journal : public SellerTest {
 protected:
  void Ej(int row, const char* text) {
    ASSERT_TRUE(kit.WaitScreen("header=\"ЭЛЕКТРОННЫЙ ЖУРНАЛ\"")) << Report();
    ChooseIn("ЭЛЕКТРОННЫЙ ЖУРНАЛ", row, text);
  }
  bool Back() {
    return kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
      for (const auto& it : s)
        if (it.kind == "menu" && it.get("header") == "ЭЛЕКТРОННЫЙ ЖУРНАЛ" && Box(s).kind.empty()) return true;
      return false;
    }, 60000);
  }
  std::string Value(const std::string& name) {
    ScreenItem it;
    return kit.Find("widget", name, &it) ? it.get("value") : "";
  }
};

TEST_F(Journal, DialogDefaultsAndPrints) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  ASSERT_TRUE(kit.Escape());
  Choose(5, "ОТЧЕТЫ");
  ASSERT_NO_FATAL_FAILURE(Login("24", "1234"));
  ChooseIn("ОТЧЕТЫ", 3, "ЭЛЕКТРОННЫЙ ЖУРНАЛ");
  size_t jobs = PrintedJobs();
  // The time report: today, from 0800 to now; cancelled, nothing printed.
  ASSERT_NO_FATAL_FAILURE(Ej(4, "ОТЧЕТ ПО ВРЕМЕНИ"));
  ASSERT_TRUE(kit.WaitScreen("name=\"date\"")) << Report();
  time_t now = time(nullptr);
  char date[8], to[8], before[8];
  struct tm tm;
  localtime_r(&now, &tm);
  strftime(date, sizeof date, "%d%m%y", &tm);
  strftime(to, sizeof to, "%H%M", &tm);
  now -= 60;
  localtime_r(&now, &tm);
  strftime(before, sizeof before, "%H%M", &tm);
  EXPECT_EQ(Value("date"), date) << Report();
  EXPECT_EQ(Value("from"), "0800") << Report();
  EXPECT_TRUE(Value("to") == to || Value("to") == before) << Value("to");
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(Back()) << Report();
  EXPECT_EQ(PrintedJobs(), jobs);
  // The number report's defaults 1 and 100, printed.
  ASSERT_NO_FATAL_FAILURE(Ej(3, "ОТЧЕТ ПО НОМЕРАМ"));
  ASSERT_TRUE(kit.WaitScreen("name=\"from\" kind=input value=\"1\"")) << Report();
  EXPECT_EQ(Value("to"), "100");
  ASSERT_TRUE(kit.Enter());
  EXPECT_TRUE(kkt::test::wait_until([&] { return PrintedJobs() > jobs; }, 30000)) << Report();
  ASSERT_TRUE(Back()) << Report();
  size_t afterNumbers = PrintedJobs();
  // One document by its number.
  ASSERT_NO_FATAL_FAILURE(Ej(2, "ДОКУМЕНТ ПО НОМЕРУ"));
  ASSERT_NO_FATAL_FAILURE(Fill("doc", "1"));
  EXPECT_TRUE(kkt::test::wait_until([&] { return PrintedJobs() > afterNumbers; }, 30000)) << Report();
  ASSERT_TRUE(Back()) << Report();
}

TEST_F(Journal, CopyOfTheLastReceiptAsksThenPrintsTheJournalsLast) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(EnterSeller());
  size_t jobs = PrintedJobs();
  // No receipt of this run: the question; no prints nothing.
  ChooseIn("КАССИР", 4, "КОПИЯ ПОСЛЕД. ЧЕКА");
  const char* ask = "НЕТ ИНФОРМАЦИИ О ПОСЛЕДНЕМ ЧЕКЕ\nПЕЧАТАТЬ ПОСЛЕДНИЙ ДОКУМЕНТ ИЗ ЭЛЕКТРОННОГО ЖУРНАЛА?";
  ASSERT_TRUE(kit.WaitMessageBox(ask)) << Report();
  ASSERT_TRUE(kit.Escape());
  ASSERT_TRUE(kit.WaitScreen(kSellerMenu)) << Report();
  EXPECT_EQ(PrintedJobs(), jobs);
  // Yes: the counters asked, the journal's last document printed again.
  ChooseIn("КАССИР", 4, "КОПИЯ ПОСЛЕД. ЧЕКА");
  ASSERT_TRUE(kit.WaitMessageBox(ask)) << Report();
  ASSERT_TRUE(kit.Enter());
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "menu" && it.get("header") == "КАССИР" && Box(s).kind.empty()) return true;
    return false;
  }, 30000)) << Report();
  EXPECT_TRUE(kkt::test::wait_until([&] { return PrintedJobs() == jobs + 1; }, 30000)) << Report();
  // An item of res/seller.xml: the X report through the menu runner.
  ChooseIn("КАССИР", 7, "X-ОТЧЕТ");
  EXPECT_TRUE(kkt::test::wait_until([&] { return PrintedJobs() == jobs + 2; }, 30000)) << Report();
  ASSERT_TRUE(kit.WaitScreenFor([](const std::vector<ScreenItem>& s) {
    for (const auto& it : s)
      if (it.kind == "menu" && it.get("header") == "КАССИР" && Box(s).kind.empty()) return true;
    return false;
  }, 30000)) << Report();
  EXPECT_TRUE(kit.WaitScreen("status name=\"auth\" kind=text text=\"K\"")) << "still logged in" << Report();
}

}  // namespace
