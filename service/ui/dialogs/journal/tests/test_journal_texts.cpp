// The journal and report texts over a scripted port: numbers refused beyond
// their width, the journal parameters box, the report layouts the service
// answers for each FFD code with only the fields present, cash amounts,
// and the form-less dialogs (erase answered no sends nothing).
#include <gtest/gtest.h>

#include "kx_cp1251.h"
#include "svc_journal.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "zuext_util.h"

namespace {

// A UTF-8 text in the screen's CP1251.
std::string W(const char* utf8) {
  char b[512];
  zuext_Utf8toWin1251(utf8, b, sizeof b);
  return b;
}

// The answer frame of the scripted service parsed back.
void Answer(KxCommand& c, const std::vector<std::string>& fields) {
  std::string f = svctest::AnswerFrame(0x21, 0x34, 0, 0, 0, 0, fields);
  ASSERT_GT(c.SetPacket(f.data(), (unsigned)f.size()), 0);
}

std::vector<std::string> Numbered(unsigned n) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < n; ++i) v.push_back(std::to_string(i + 1) + ".00");
  return v;
}

TEST(JournalTexts, NumbersBeyondTheirWidthAreRefused) {
  const struct {
    const char* text;
    long max, want;
  } cases[] = {
      {"1", 0xFFFF, 1},          {"65535", 0xFFFF, 65535}, {"65536", 0xFFFF, -1},
      {"-1", 0xFFFF, -1},        {"abc", 0xFFFF, 0},       {"", 0xFFFF, 0},
      {"99999999999999999999", 0xFFFF, -1},                {"255", 0xFF, 255},
      {"256", 0xFF, -1},         {"12x", 0xFF, 12},
  };
  for (const auto& c : cases) EXPECT_EQ(SvcJournal_Number(c.text, c.max), c.want) << c.text;
}

TEST(JournalTexts, ParametersShowTheFailedBlocksAsTheirCount) {
  const struct {
    const char* failedLessOne;
    const char* want;
  } cases[] = {
      {"FFFF", "ОТКАЗАВШИХ БЛОКОВ: 0\n"},
      {"0000", "ОТКАЗАВШИХ БЛОКОВ: 1\n"},
      {"0200", "ОТКАЗАВШИХ БЛОКОВ: 3\n"},  // low byte first
  };
  for (const auto& c : cases) {
    KxCommand a;
    ASSERT_NO_FATAL_FAILURE(Answer(a, {"32767.000", c.failedLessOne, "120"}));
    std::string t = SvcJournal_ParamsText(a);
    EXPECT_NE(t.find(KX_CP1251("ПАРАМЕТРЫ РПКУ:\n\nКОЛ-ВО СТРАНИЦ: 32767.000\n")), std::string::npos) << t;
    EXPECT_NE(t.find(W(c.want)), std::string::npos) << c.failedLessOne << "\n" << t;
    EXPECT_NE(t.find(KX_CP1251("ТЕКУЩАЯ СТРАНИЦА: 120\nСВОБОДНЫХ СТРАНИЦ: 32647")), std::string::npos) << t;
  }
}

// Each layout by its FFD code: the labels of the fields that are there, the
// n-th field under the n-th label, nothing for fields missing or empty.
TEST(JournalTexts, ReportLayoutsFollowTheFfdCode) {
  const struct {
    bool money;
    unsigned ffd, fields;
    std::vector<std::pair<const char*, const char*>> lines;  // label, value
    const char* absent;
  } cases[] = {
      {false, 2, 15,
       {{"ИТОГ:\nПриход: ", "1.00"}, {"Коррекция прихода: ", "5.00"}, {"Коррекция расхода: ", "6.00"},
        {"\nДЕНЕЖНЫЙ ЯЩИК:\nПодкрепление: ", "7.00"}, {"Сумма в кассе: ", "9.00"},
        {"\nНАРАСТАЮЩИЙ ИТОГ:\nПриход: ", "10.00"}, {"Коррекция расхода: ", "15.00"}},
       "Коррекция возврата"},
      {false, 3, 19,
       {{"Коррекция прихода: ", "5.00"}, {"Коррекция возврата прихода: ", "6.00"},
        {"Коррекция возврата расхода: ", "8.00"}, {"\nДЕНЕЖНЫЙ ЯЩИК:\nПодкрепление: ", "9.00"},
        {"\nНАРАСТАЮЩИЙ ИТОГ:\nПриход: ", "12.00"}, {"Коррекция возврата расхода: ", "19.00"}},
       nullptr},
      {true, 2, 27,
       {{"Налич. приход: ", "1.00"}, {"\nБезнал. приход: ", "5.00"}, {"\nИное возврат расхода: ", "20.00"},
        {"\nИтого приход: ", "21.00"}, {"\nВнесение: ", "25.00"}, {"Сумма в кассе: ", "27.00"}},
       nullptr},
      {true, 1, 19,
       {{"\nАванс возврат расхода: ", "12.00"}, {"\nИтого приход: ", "13.00"}, {"\nВнесение: ", "17.00"},
        {"Сумма в кассе: ", "19.00"}},
       "Кредит"},
      // an answer with fewer fields: only their lines
      {true, 2, 3, {{"Налич. приход: ", "1.00"}, {"Налич. расход: ", "3.00"}}, "Налич. возврат расхода"},
  };
  for (const auto& c : cases) {
    KxCommand a;
    ASSERT_NO_FATAL_FAILURE(Answer(a, Numbered(c.fields)));
    std::string t = c.money ? SvcReport_MoneyText(a, c.ffd) : SvcReport_ExtText(a, c.ffd);
    for (const auto& [label, value] : c.lines) {
      char l[256];
      snprintf(l, sizeof l, "%s%s\n", W(label).c_str(), value);
      EXPECT_NE(t.find(l), std::string::npos) << c.ffd << " " << label << value << "\n" << t;
    }
    if (c.absent) {
      EXPECT_EQ(t.find(W(c.absent)), std::string::npos) << c.absent << "\n" << t;
    }
  }
  // an empty field is no line
  KxCommand a;
  ASSERT_NO_FATAL_FAILURE(Answer(a, {"1.00", "", "3.00", "4.00"}));
  EXPECT_EQ(SvcReport_PaymentLines(a), std::string(KX_CP1251("Приход: 1.00\nРасход: 3.00\nВозврат расхода: 4.00\n")));
}

TEST(JournalTexts, CashAmountsPutThePointBeforeTheLastTwoDigits) {
  const struct {
    const char* in;
    const char* out;  // null: refused
  } cases[] = {{"100", "1.00"}, {"10000", "100.00"}, {"5", "0.05"}, {"50", "0.50"}, {"0100", "1.00"},
               {"0", nullptr},  {"000", nullptr},    {"", nullptr},  {"0.0", nullptr}, {"1.5", nullptr},
               {"12a", nullptr}};
  for (const auto& c : cases) {
    std::string amount;
    bool ok = SvcCash_Amount(c.in, &amount);
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    if (ok && c.out) {
      EXPECT_EQ(amount, c.out) << c.in;
    }
  }
}

class FormlessDialogs : public ::testing::Test {
 protected:
  void SetUp() override { Svc_BindPorts(&port, &ui); }
  void TearDown() override { Svc_BindPorts(nullptr, nullptr); }
  svctest::ScriptedPort port;
  svctest::RecordingNotifier ui;
};

TEST_F(FormlessDialogs, EraseAnsweredNoSendsNothingYesErases) {
  port.On(0x85, svctest::Ok());
  ui.answers = {2};
  Dlg_JournalErase(&ui, "T");
  EXPECT_EQ(port.CountSent(0x85), 0);
  EXPECT_EQ(ui.Count(KX_CP1251("ЭЛЕКТРОННЫЙ ЖУРНАЛ БУДЕТ ОЧИЩЕН\n\nПРОДОЛЖИТЬ?")), 1);
  ui.answers = {1};
  Dlg_JournalErase(&ui, "T");
  EXPECT_EQ(port.CountSent(0x85), 1);
  EXPECT_EQ(ui.Count(KX_CP1251("ЭЛЕКТРОННЫЙ ЖУРНАЛ УСПЕШНО ОЧИЩЕН!")), 1);
  // refused by the service: the runner's box, no success box
  port.replies[0x85] = {svctest::Err(0x2E)};
  ui.answers = {1};
  Dlg_JournalErase(&ui, "T");
  EXPECT_EQ(ui.Count(KX_CP1251("ЭЛЕКТРОННЫЙ ЖУРНАЛ УСПЕШНО ОЧИЩЕН!")), 1);
}

TEST_F(FormlessDialogs, ParametersAndReportsUnderTheTitle) {
  port.On(0x49, svctest::Ok({"32767.000", "FFFF", "7"}));
  Dlg_JournalParams(&ui, "PARAMS");
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().title, "PARAMS");
  EXPECT_EQ(ui.boxes.back().kind, 17);
  EXPECT_NE(ui.boxes.back().text.find(KX_CP1251("СВОБОДНЫХ СТРАНИЦ: 32760")), std::string::npos);
  // the money report by the registered code (tag 1209), three fields only
  port.On(0x88, svctest::Ok({"02"}));
  port.On(0x34, svctest::Ok({"1.00", "2.00", "3.00"}));
  Dlg_MoneyInfo(&ui, "MONEY");
  EXPECT_EQ(ui.boxes.back().title, "MONEY");
  EXPECT_EQ(ui.boxes.back().kind, kSvcBoxText);
  EXPECT_EQ(ui.boxes.back().text,
            std::string(KX_CP1251("Налич. приход: 1.00\nНалич. возврат прихода: 2.00\nНалич. расход: 3.00\n")));
  // a failed run: no report box
  port.On(0x37, svctest::Err(0x01));
  Dlg_ReportExt(&ui, "EXT");
  EXPECT_EQ(ui.boxes.back().title, Svc_TextError());
  for (const auto& b : ui.boxes) EXPECT_NE(b.title, "EXT");
}

}  // namespace
