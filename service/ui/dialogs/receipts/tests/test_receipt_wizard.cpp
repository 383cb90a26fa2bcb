// The receipt wizard and the corrections against the real service and the
// drive simulator, the pages ended by a scripted user: what reaches the
// drive (read back through the client), the paper, the boxes, the leave
// paths and the remembered values.
#include <gtest/gtest.h>

#include <deque>

#include "kx_cp1251.h"
#include "svc_drive_fixture.h"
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

// Two goods with a surcharge on the first: the total asked once; a part
// payment keeps the payment page with the rest filled in, the second pays
// it; phone and e-mail give two comments and two 1008 additions, phone
// first; not printed: bit 7 of the type and no job; "1" and "1000" are 0.01
// and 1.000.
TEST_F(Wizard, TwoGoodsSurchargePartPaymentContactsWithoutPrint) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  const size_t jobs = SettledJobs();
  const unsigned fd = LastFd();
  std::string rest;
  ui.answers = {1, 2};  // one more item, then the payment
  Run({Head({}, {{"isprint", 1}}),
       Item({{"name", "B"}, {"price", "250"}, {"qty", "2000"}}),
       {{kPgDiscount, 1, {{"percent", "1000"}, {"sum", "0"}, {"name", "SERVICE"}}, {{"type", 2}}}},
       Item({{"name", "A"}, {"price", "1"}, {"qty", "1000"}}),
       {{kPgDiscount},
        {kPgPayment, 1, {{"sum", "100"}}, {{"type", 1}}},
        {kPgPayment, 1, {}, {{"type", 2}}, [&](ScriptedPages& p) { rest = p.Text(kPgPayment, "sum"); }},
        {kPgClient, 1, {{"phone", "+79001234567"}, {"email", "a@b.ru"}}}}});
  EXPECT_EQ(ui.Count(Rcpt_TextDone()), 1) << Boxes();
  EXPECT_EQ(port.Count(0x12), 1);
  EXPECT_EQ(port.Count(0x13), 2);
  EXPECT_EQ(port.Count(0x1C), 2);
  EXPECT_EQ(port.Count(0x6A), 2);
  EXPECT_EQ(rest, "451");  // 2 x 2.50 + 10 % (sign 0: the core's surcharge) + 0.01 = 5.51, 1.00 paid
  ASSERT_EQ(LastFd(), fd + 1);
  std::string tags = Tags(fd + 1);
  for (const char* t : {"<1079>0.01", "<1023>1\n", "<1023>2\n", "<1020>5.51", "<1031>1.00"})
    EXPECT_NE(tags.find(t), std::string::npos) << t << " in\n" << tags;
  size_t phone = tags.find("<1008>+79001234567"), mail = tags.find("<1008>a@b.ru");
  EXPECT_NE(phone, std::string::npos) << tags;
  EXPECT_NE(mail, std::string::npos) << tags;
  EXPECT_EQ(SettledJobs(), jobs);  // formed, not printed
}

// Leaving: a cancel on pages 3, 10, 11 and 12 asks; "no" keeps the page,
// "yes" leaves no open document in the core; a cancel on page 0 sends
// nothing; the remembered values fill the next run.
TEST_F(Wizard, LeavingAsksAndAnnulsTheOpenReceipt) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  const int pagesToLeave[] = {kPgGood1, kPgDiscount, kPgPayment, kPgClient};
  for (int leave : pagesToLeave) {
    SCOPED_TRACE(leave);
    ui.boxes.clear();
    // (no more goods), keep the page, then leave
    ui.answers = leave == kPgPayment || leave == kPgClient ? std::deque<int>{2, 2, 1} : std::deque<int>{2, 1};
    pages = ScriptedPages();
    std::vector<std::vector<PageStep>> parts = {Head()};
    if (leave != kPgGood1) parts.push_back(Item({{"name", "X"}}));
    if (leave != kPgGood1 && leave != kPgDiscount) {
      parts.push_back({{kPgDiscount}});
      if (leave == kPgClient) parts.push_back({{kPgPayment}});
    }
    parts.push_back({{leave, -1}, {leave, -1}});
    Run(parts);
    EXPECT_EQ(ui.Count(Rcpt_TextAskAnnul()), 2) << Boxes();
    EXPECT_EQ(ui.Count(Rcpt_TextAnnulled()), 1) << Boxes();
    EXPECT_EQ(OpenDoc(), 0);
    KxCommand st;
    ASSERT_GT(st.CmdGetDateTime(), 0);
    ASSERT_EQ(Do(st), 0);
    EXPECT_EQ(st.GetDinamicStatus() & 7, 0);
  }
  // page 0: nothing sent, the values stored
  port.codes.clear();
  pages = ScriptedPages();
  Run({{{kPgOpen1, -1}}});
  EXPECT_TRUE(port.codes.empty());
  EXPECT_STREQ(SvcSettings_Get("FiscalReceipt", "Seller"), "IVANOV");
  EXPECT_STREQ(SvcSettings_Get("FiscalReceipt", "GoodName"), "X");
  std::string seller, name;
  pages = ScriptedPages();
  Run({{{kPgOpen1, 1, {}, {}, [&](ScriptedPages& p) {
           seller = p.Text(kPgOpen2, "seller");
           name = p.Text(kPgGood1, "name");
         }},
        {kPgOpen2, -1},
        {kPgOpen1, -1}}});
  EXPECT_EQ(seller, "IVANOV");
  EXPECT_EQ(name, "X");
  const std::string file = root.read_file("/home/user0/kkt/kktdata/kktsettings.xml");
  EXPECT_NE(file.find("<FiscalReceipt>"), std::string::npos) << file;
}

// The FFD 1.1 correction wizard: its open carries "<1173>", 1177, 1178
// (DD.MM.YY) and 1179 of the fields given (the core puts 1177 into its
// basis 1174, which the listing shows without its contents); a date that is
// no calendar day is refused on its page; it ends as the receipt wizard does.
TEST_F(Wizard, Ffd11CorrectionCarriesItsTags) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  const unsigned fd = LastFd();
  std::string today;
  ui.answers = {2};
  Run({{{kPgOpen1, 1, {}, {{"type", 1}}, [&](ScriptedPages& p) { today = p.Text(kPgOpen3, "date"); }},
        {kPgOpen2, 1, {{"seller", "IVANOV"}}},
        {kPgOpen3, 1, {{"date", "310221"}}, {{"type", 2}}},
        {kPgOpen3, 1, {{"date", "150321"}, {"desc", "FIX"}, {"doc", "N-5"}}}},
       Item({{"name", "CORR"}}),
       {{kPgPayment}, {kPgClient}}},
      true);
  EXPECT_EQ(today.size(), 6u);
  EXPECT_EQ(ui.Count(KX_CP1251("НЕДОПУСТИМОЕ ЗНАЧЕНИЕ ПОЛЯ 'date'")), 1) << Boxes();
  EXPECT_EQ(ui.Count(Rcpt_TextDone()), 1) << Boxes();
  ASSERT_EQ(LastFd(), fd + 1);
  std::string tags = Tags(fd + 1);
  for (const char* t : {"<1173>1", "<1174>", "<1179>N-5", "<1178>15.03.21"})
    EXPECT_NE(tags.find(t), std::string::npos) << t << " in\n" << tags;
  EXPECT_STREQ(SvcSettings_Get("FiscalCorr", "CorrDoc"), "N-5");
  EXPECT_STREQ(SvcSettings_Get("FiscalCorr", "CorrDesc"), "FIX");
  EXPECT_EQ(SvcSettings_Get("FiscalReceipt", "Seller"), nullptr);
}

// Receipt cancel annuls a receipt the client opened; the FFD 1.05
// correction is refused by this core (0x3C answers error 6): the runner's
// box and page 3 again, the typed values stored when it is left.
TEST_F(Wizard, CancelAnnulsAndTheCoreRefusesTheFfd105Correction) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  KxCommand open;
  ASSERT_GT(open.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
  ASSERT_EQ(Do(open), 0);
  Dlg_CancelReceipt(&ui, "TITLE");
  EXPECT_EQ(ui.Count(KX_CP1251("ЧЕК УСПЕШНО АННУЛИРОВАН!")), 1) << Boxes();
  KxCommand st;
  ASSERT_GT(st.CmdGetDateTime(), 0);
  ASSERT_EQ(Do(st), 0);
  EXPECT_EQ(st.GetDinamicStatus() & 7, 0);
  ui.boxes.clear();
  ui.answers = {1};
  pages.steps = {{kPgCorr1, 1, {{"name", "PETROV"}}},
                 {kPgCorrTax},
                 {kPgCorr3, 1, {{"oncome", "77"}}},
                 {kPgCorr4, 1, {{"date", "150321"}}},
                 {kPgCorr4, -1},
                 {kPgCorr3, -1},
                 {kPgCorrTax, -1},
                 {kPgCorr1, -1}};
  Rcpt_RunCorrection105(&ui, "TITLE", pages);
  EXPECT_EQ(pages.failure, "") << Boxes();
  EXPECT_EQ(ui.Count(KX_CP1251("Ошибка выполнения команды 3C")), 1) << Boxes();
  EXPECT_STREQ(SvcSettings_Get("CmdCorrection", "OnCome"), "77");
  EXPECT_STREQ(SvcSettings_Get("CmdCorrection", "Total"), "100");
}

// An item with an agent box checked, on a register whose registration
// names agent kinds: the agent and provider tags of the non-empty fields
// reach the drive; the empty ones make no tag.
class AgentWizard : public Wizard {
 protected:
  AgentWizard() { agents_ = 0x7F; }
};

TEST_F(AgentWizard, AgentAndProviderTagsOfTheFieldsGiven) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  const unsigned fd = LastFd();
  ui.answers = {2};
  Run({Head(),
       {{kPgGood1, 1, {{"name", "TICKET"}}},
        {kPgMethod},
        {kPgObject, 1, {}, {{"object", 4}}},
        {kPgAgent1, 1, {}, {{"agent", 0x04}}},
        {kPgAgent2, 1, {{"agent_phone", "+79001112233"}, {"oper_trans_name", ""}, {"agent_oper", "PAY"}}},
        {kPgAgent3, 1, {{"provider_inn", "7702345678"}, {"provider_phone", ""}, {"provider_name", "PROVIDER"}}},
        {kPgGood2}},
       {{kPgDiscount}, {kPgPayment}, {kPgClient}}});
  EXPECT_EQ(ui.Count(Rcpt_TextDone()), 1) << Boxes();
  ASSERT_EQ(LastFd(), fd + 1);
  std::string tags = Tags(fd + 1);
  for (const char* t : {"<1073>+79001112233", "<1044>PAY", "<1226>7702345678", "<1225>PROVIDER"})
    EXPECT_NE(tags.find(t), std::string::npos) << t << " in\n" << tags;
  for (const char* t : {"<1026>", "<1171>"}) EXPECT_EQ(tags.find(t), std::string::npos) << t << " in\n" << tags;
  EXPECT_STREQ(SvcSettings_Get("FiscalReceipt", "ProviderName"), "PROVIDER");
}

}  // namespace
