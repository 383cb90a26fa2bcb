// The receipt wizard and the corrections against the real service and the
// drive simulator, the pages ended by a scripted user: what reaches the
// drive (read back through the client), the paper, the boxes, the leave
// paths and the remembered values.
#include <gtest/gtest.h>

#include "kx_cp1251.h"
#include "receipt_drive.h"
#include "svc_pages_script.h"
#include "svc_receipts.h"

namespace {

using svctest::PageStep;
using svctest::ScriptedPages;

class Wizard : public rcpttest::ReceiptDrive {
 protected:
  // The pages of one item without agent data, the discount page left at
  // "none"; `more` answers the question after it.
  static std::vector<PageStep> Item(PageStep::Texts good1, PageStep::Texts good2 = {}) {
    return {{kPgGood1, 1, std::move(good1)}, {kPgMethod}, {kPgObject, 1, {}, {{"object", 1}}}, {kPgAgent1}, {kPgGood2, 1, std::move(good2)}};
  }
  static std::vector<PageStep> Head(PageStep::Texts open3 = {}, PageStep::Sels open1 = {}) {
    return {{kPgOpen1, 1, {}, std::move(open1)}, {kPgOpen2, 1, {{"seller", "IVANOV"}}}, {kPgOpen3, 1, std::move(open3)}};
  }
  void Run(std::vector<std::vector<PageStep>> parts, bool corr = false) {
    for (auto& p : parts)
      for (auto& s : p) pages.steps.push_back(std::move(s));
    Rcpt_RunWizard(&ui, "TITLE", pages, corr);
    EXPECT_EQ(pages.failure, "") << Boxes();
    EXPECT_TRUE(pages.steps.empty()) << pages.steps.size() << " steps not taken";
  }
  std::string Boxes() {
    std::string all;
    for (auto& b : ui.boxes) all += b.title + ": " + b.text + "\n";
    return all;
  }
  ScriptedPages pages;
};

TEST_F(Wizard, OneItemInCashPrintsAndIsInTheDrive) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  SvcSettings_Set("FiscalReceipt", "AgentPhone", "+70000000000");  // kept, but no agent box checked
  const size_t jobs = SettledJobs();
  const unsigned fd = LastFd();
  std::string sum;
  ui.answers = {2};  // no more goods
  Run({Head({{"addr", "buyer@example.ru"}}),
       Item({{"name", "TEA"}}, {{"good_rekv", "REKV-7"}, {"good_nom_code", "450D00000C3A5F"}}),
       {{kPgDiscount},
        {kPgPayment, 1, {}, {}, [&](ScriptedPages& p) { sum = p.Text(kPgPayment, "sum"); }},
        {kPgClient}}});
  EXPECT_EQ(sum, "100");  // the total without its point
  EXPECT_EQ(ui.Count(Rcpt_TextDone()), 1);
  EXPECT_EQ(port.Count(0x12), 1);
  EXPECT_EQ(OpenDoc(), 0);
  ASSERT_EQ(LastFd(), fd + 1);
  std::string tags = Tags(fd + 1);
  for (const char* t : {"<1187>buyer@example.ru", "<1191>REKV-7", "<1162>", "<1030>TEA"})
    EXPECT_NE(tags.find(t), std::string::npos) << t << " in\n" << tags;
  EXPECT_EQ(tags.find("<1073>"), std::string::npos) << tags;
  EXPECT_GT(SettledJobs(), jobs);
  // what was typed is remembered
  EXPECT_STREQ(SvcSettings_Get("FiscalReceipt", "Seller"), "IVANOV");
  EXPECT_STREQ(SvcSettings_Get("FiscalReceipt", "GoodName"), "TEA");
}

}  // namespace
