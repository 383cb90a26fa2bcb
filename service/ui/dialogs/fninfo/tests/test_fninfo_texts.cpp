// The information dialogs over a scripted port and a scripted user: the
// texts of the answers, the questions they ask and refuse, and the values
// the OFD dialogs store.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "kkt_test.h"
#include "kx_cp1251.h"
#include "svc_fninfo.h"
#include "svc_pages_script.h"
#include "svc_runner.h"
#include "svc_scripted.h"
#include "svc_settings.h"
#include "zuext_util.h"

namespace {

using svctest::Ok;

// An answer of the core with these fields, parsed as the dialogs read it.
void Answer(KxCommand& c, int code, const std::vector<std::string>& fields) {
  c.CmdGetDateTime();
  std::string a = svctest::AnswerFrame(c.GetPacketId(), (unsigned char)code, 0, 0, 0, 0, fields);
  ASSERT_GT(c.SetPacket(a.data(), (unsigned)a.size()), 0);
}

class Info : public ::testing::Test {
 protected:
  void SetUp() override {
    SvcSettings_Reset();
    SvcSettings_Load();
    Svc_ResetCache();
    Svc_BindPorts(&port, &ui);
  }
  void TearDown() override {
    Svc_BindPorts(nullptr, nullptr);
    Svc_ResetCache();
    SvcSettings_Reset();
  }
  std::string Last() const { return ui.boxes.empty() ? "" : ui.boxes.back().text; }
  kkt::test::DeviceRoot root;
  svctest::ScriptedPort port;
  svctest::RecordingNotifier ui;
  svctest::ScriptedPages pages;
};

TEST_F(Info, StatusLinesByValueAndBit) {
  const struct {
    const char* phase;
    const char* doc;
    const char* warnings;
    const char* type;
    std::vector<const char*> lines;
  } cases[] = {
      {"03", "04", "05", "01",
       {"ФАЗА ЖИЗНИ: '03' ФИСКАЛЬНЫЙ РЕЖИМ\n", "ТЕК.ДОК.: '04' кассовый чек\n",
        "ФЛАГИ ПРЕДУПРЕЖДЕНИЯ: '05'\n- до окончания срока действия 3 дня\n- архив ФН заполнен на 90%\nДАТА",
        "ТИП ФН: '01' серийный\n"}},
      {"0F", "13", "0A", "00",
       {"ФАЗА ЖИЗНИ: '0F' ЧТЕНИЕ АРХИВА\n", "ТЕК.ДОК.: '13' отчет об изм. пар-ов регистрации\n",
        "- до окончания срока действия 30 дней\n- превышено время ожидания ответа ОФД\n", "ТИП ФН: '00' отладочный\n"}},
      {"05", "30", "00", "07", {"ФАЗА ЖИЗНИ: '05' \n", "ТЕК.ДОК.: '30' \n", "'00'\nДАТА", "ТИП ФН: '07' \n"}},
  };
  for (const auto& c : cases) {
    KxCommand a;
    Answer(a, 0x29, {c.phase, c.doc, "01", "01", c.warnings, "0101211200", "9999078900001234", "05000000",
                                "01012030", "V1", c.type, "0C00", "0300"});
    std::string t = Fn_StatusText(a);
    for (const char* l : c.lines) {
      char want[512];  // the lines are UTF-8 here: compared in CP1251
      zuext_Utf8toWin1251(l, want, sizeof want);
      EXPECT_NE(t.find(want), std::string::npos) << l;
    }
    EXPECT_NE(t.find(KX_CP1251("НОМЕР ПОСЛ.ФД: '05000000' 5\n")), std::string::npos) << t;
    EXPECT_NE(t.find(KX_CP1251("НОМЕР СМЕНЫ: '000C' 12\nНОМЕР ЧЕКА: '0003' 3\n")), std::string::npos) << t;
  }
}

TEST_F(Info, DocumentTypesAndTheSignOfType7) {
  const struct {
    int type;
    const char* name;
  } names[] = {{1, "ОТЧЕТ О РЕГИСТР."}, {11, "ИЗМ.ПАР.РЕГИСТР."},   {2, "ОТКРЫТИЕ СМЕНЫ"},    {21, "ТЕКУЩЕЕ СОСТ.РАСЧ."},
               {3, "КАССОВЫЙ ЧЕК"},     {31, "ЧЕК КОРРЕКЦИИ"},     {4, "БСО"},               {41, "БСО КОРРЕКЦИИ"},
               {5, "ЗАКРЫТИЕ СМЕНЫ"},   {6, "ЗАКРЫТИЕ ФН"},        {7, "ПОДТВЕРЖДЕНИЕ ОФД"}, {8, "НЕ ИЗВЕСТНО"}};
  for (const auto& n : names) {
    char want[64];
    zuext_Utf8toWin1251(n.name, want, sizeof want);
    EXPECT_STREQ(Fn_DocumentTypeName(n.type), want) << n.type;
  }
  KxCommand receipt;
  Answer(receipt, 0x8B, {"03", "00", "2712261845", "07000000", "78563412"});
  std::string t = Fn_DocumentText(receipt);
  EXPECT_NE(t.find(KX_CP1251("ТИП: [3] КАССОВЫЙ ЧЕК\nПОДТВЕРЖДЕНИЕ ОФД: НЕ ПОЛУЧЕНО\nДТ (ДДММГГЧЧММ): 2712261845\nФД: 7\nФП: 305419896\n")),
            std::string::npos)
      << t;
  KxCommand ticket;
  Answer(ticket, 0x8B, {"07", "01", "2712261845", "08000000", "0123ABCD"});
  t = Fn_DocumentText(ticket);
  EXPECT_NE(t.find(KX_CP1251("ПОДТВЕРЖДЕНИЕ ОФД: ПОЛУЧЕНО\n")), std::string::npos) << t;
  EXPECT_NE(t.find(KX_CP1251("ФП: '0123ABCD'\n")), std::string::npos) << t;
}

// Build 230 asks nothing and reports the last registration; from 231 the
// form is asked once; a cancel there sends nothing.
TEST_F(Info, TotalsAskTheirFormFromBuild231) {
  const struct {
    uint16_t build;
    int form;   // pages loaded
    int state;  // of the form
    int sent;   // 0x8F frames
  } cases[] = {{230, 0, 1, 1}, {231, 1, 1, 1}, {413, 1, -1, 0}};
  for (const auto& c : cases) {
    svctest::ScriptedPort p;
    svctest::RecordingNotifier n;
    Svc_BindPorts(&p, &n);
    Svc_StoreFirmware(3, c.build);
    p.On(0x8F, Ok({"2712261845", "7701234567", "0000000001012345", "03", "0500", "01000000", "44332211"}));
    p.On(0x88, Ok({"01"}));
    svctest::ScriptedPages s;
    if (c.form) s.steps = {{0, c.state, {{"num", "2"}}, {{"isprint", 1}}}};
    Fn_RunTotals(&n, "T", s);
    EXPECT_EQ(s.failure, "") << c.build;
    EXPECT_EQ((int)s.files.size(), c.form) << c.build;
    EXPECT_EQ(p.CountSent(0x8F), c.sent) << c.build;
    if (c.sent) {
      std::string t = n.boxes.back().text;
      EXPECT_NE(t.find(KX_CP1251("КОД НАЛОГ.: '03'\n  01: общая\n  02: упрощенная доход\n")), std::string::npos) << t;
      // 0x0005 from field 9, every mode tag answered 1
      EXPECT_NE(t.find(KX_CP1251("РЕЖИМ: '0F05'\n  0001: режим шифрования данных\n  0004: автоматический режим\n  0100: ")),
                std::string::npos)
          << t;
      EXPECT_NE(t.find(KX_CP1251("НОМЕР ФД: 1\nФИСК.ПРИЗНАК: '44332211' 287454020\n")), std::string::npos) << t;
      EXPECT_EQ(p.CountSent(0x88), 5);  // four mode tags and the FFD version
    }
    if (c.build == 231) {
      // the registration as one byte (the core's reading), the flag as a word
      EXPECT_NE(p.sent[0].find("\x1C" "02\x1C" "0100\x1C"), std::string::npos) << p.sent[0];
    }
  }
}

// A tag typed "x4C9" asks tag 0x4C9 under the title "ПАРАМЕТР 0"; an
// empty one is refused and the form comes again; a failed query too.
TEST_F(Info, RegistrationParameterByTag) {
  port.On(0x88, svctest::Err(2, 1));
  port.On(0x88, Ok({"OFD-NAME"}));
  pages.steps = {{0, 1, {{"tlv", ""}}}, {0, 1, {{"tlv", "1046"}}}, {0, 1, {{"tlv", "x4C9"}}}};
  Fn_RunRegParam(&ui, "T", pages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(ui.Count(KX_CP1251("НЕ ВВЕДЕН ИДЕНТИФИКАТОР TLV ПАРАМЕТРА!")), 1);
  ASSERT_EQ(port.CountSent(0x88), 2);
  EXPECT_NE(port.sent[0].find("\x1C" "1604\x1C"), std::string::npos) << port.sent[0];  // 1046
  EXPECT_NE(port.sent[1].find("\x1C" "C904\x1C"), std::string::npos) << port.sent[1];  // 0x4C9
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().title, KX_CP1251("ПАРАМЕТР 0"));
  EXPECT_EQ(ui.boxes.back().text, "OFD-NAME");
  EXPECT_TRUE(pages.closed);
}

// The tag listing ends at the first query that gets no answer; a document
// without tags gives an empty box.
TEST_F(Info, TagListingEndsAtTheFirstUnansweredQuery) {
  port.On(0x8B, Ok({"0300"}));              // mode 3: the document opened
  port.On(0x8B, Ok({"<1040>3", "<1030>TEA"}));
  port.On(0x8B, Ok({"<1031>1.00"}));
  port.On(0x8B, svctest::Silent());
  port.On(0x8B, Ok({"<9999>NEVER"}));
  pages.steps = {{0, 1, {{"num", "3"}}, {{"mode", 5}}}};
  Fn_RunDocument(&ui, "DOC", pages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(port.CountSent(0x8B), 4);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "<1040>3\n<1030>TEA\n<1031>1.00");
  EXPECT_EQ(ui.boxes.back().kind, kSvcBoxText);
  svctest::ScriptedPort empty;
  svctest::RecordingNotifier n;
  Svc_BindPorts(&empty, &n);
  empty.On(0x8B, Ok({"0300"}));
  empty.On(0x8B, svctest::Err(0x78));
  svctest::ScriptedPages s;
  s.steps = {{0, 1, {{"num", "3"}}, {{"mode", 5}}}};
  Fn_RunDocument(&n, "DOC", s);
  ASSERT_FALSE(n.boxes.empty());
  EXPECT_EQ(n.boxes.back().title, "DOC");
  EXPECT_EQ(n.boxes.back().text, "");
}

TEST_F(Info, OfdRefusalsInTheirOrder) {
  const struct {
    SvcOfdParams p;
    const char* refusal;  // null: taken
  } cases[] = {
      {{"", "", "", "", "", ""}, "НЕ ВВЕДЕН АДРЕС ХОСТА ОФД!"},
      {{"ofd.ru", "0", "", "", "", ""}, "НЕ ВВЕДЕН ПОРТ ХОСТА ОФД!"},
      {{"ofd.ru", "70000", "1", "1", "1", "nalog.ru"}, "НЕ ВВЕДЕН ПОРТ ХОСТА ОФД!"},
      {{"ofd.ru", "7777", "0", "0", "0", ""}, "НЕ ВВЕДЕН АДРЕС ДЛЯ ПРОВЕРКИ ЧЕКОВ!"},
      {{"ofd.ru", "7777", "60", "0", "10", "nalog.ru"}, "ТАЙМАУТ НЕ МОЖЕТ БЫТЬ НУЛЕВЫМ!"},
      {{"ofd.ru", "7777", "60", "10", "", "nalog.ru"}, "ТАЙМАУТ НЕ МОЖЕТ БЫТЬ НУЛЕВЫМ!"},
      {{"of|d.ru", "7777", "60", "10", "10", "nalog.ru"}, "НЕ ВВЕДЕН АДРЕС ХОСТА ОФД!"},
      {{"ofd.ru", "7777", "60", "10", "10", "nalog.ru"}, nullptr},
  };
  for (const auto& c : cases) {
    const char* r = Ofd_Refusal(c.p);
    if (c.refusal == nullptr) {
      EXPECT_EQ(r, nullptr) << c.p.addr;
      continue;
    }
    char want[128];
    zuext_Utf8toWin1251(c.refusal, want, sizeof want);
    EXPECT_STREQ(r, want) << c.p.addr << " " << c.p.port;
  }
}

// An empty core fills from the stored values; time-outs of 10000 or more
// are not shown; "no" brings the form back; the typed values are stored
// and sent.
TEST_F(Info, OfdParamsFillFromTheCoreAndTheStore) {
  SvcSettings_Set("CmdOFDParam", "URL", "stored.ofd");
  SvcSettings_Set("CmdOFDParam", "URL_CHECK", "stored.check");
  SvcSettings_Set("CmdOFDParam", "readTimeout", "30");
  SvcSettings_Set("CmdOFDParam", "port", "9999");
  port.On(0x67, Ok({"0000", "3C00", "1027", "0500", ""}));  // port 0, 60, read 10000, write 5, no host
  port.On(0x6E, Ok({""}));
  port.On(0x66, Ok());
  port.On(0x6D, Ok());
  ui.answers = {2, 1};
  std::map<std::string, std::string> shown;
  pages.steps = {{0, 1, {}, {}, [&](svctest::ScriptedPages& p) { shown = p.text[0]; }},
                 {0, 1, {{"port", "7790"}}},
                 {0, 1}};
  Ofd_RunParams(&ui, pages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(shown["addr"], "stored.ofd");
  EXPECT_EQ(shown["fns"], "stored.check");
  EXPECT_EQ(shown["port"], "9999");   // the core's 0 filled from the store
  EXPECT_EQ(shown["period"], "60");
  EXPECT_EQ(shown["recv"], "30");     // 10000 not shown: the stored value
  EXPECT_EQ(shown["send"], "5");
  EXPECT_EQ(ui.Count(KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ СОХРАНЕНИЯ")), 2);
  ASSERT_EQ(port.CountSent(0x66), 1);
  EXPECT_EQ(port.CountSent(0x6D), 1);
  EXPECT_STREQ(SvcSettings_Get("CmdOFDParam", "port"), "7790");
  EXPECT_STREQ(SvcSettings_Get("CmdOFDParam", "readTimeout"), "30");
}

TEST_F(Info, TicketOfDocument0IsRefusedBeforeSending) {
  port.On(0x3A, Ok({"2712261845", "05000000", "AABBCCDD"}));
  pages.steps = {{0, 1, {{"num", "0"}}}, {0, 1, {{"num", ""}}}, {0, 1, {{"num", "5"}}}};
  Ofd_RunTicket(&ui, "TICKET", pages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(ui.Count(KX_CP1251("НЕ ВВЕДЕН НОМЕР ДОКУМЕНТА!")), 2);
  EXPECT_EQ(port.CountSent(0x3A), 1);
  EXPECT_EQ(Last(), KX_CP1251("ДАТА: '2712261845'\nНОМЕР ДОК: 5\n\nФИСКАЛЬНЫЙ ПРИЗНАК:\nAABBCCDD"));
}

// A certification refused by the core still refreshes the cached serial
// number and stores what was typed.
TEST_F(Info, CertificationRefreshesAndStores) {
  SvcSettings_Set("CmdCertification", "Reg", "OLD");
  port.On(0x92, svctest::Err(6));
  port.On(0x97, Ok({"KKT", "", "NEWSERIAL01"}, 0x80));  // field 7: the serial number
  std::string before;
  pages.steps = {{0, 1, {{"num", ""}}, {}, [&](svctest::ScriptedPages& p) { before = p.Text(0, "num"); }},
                 {0, 1, {{"num", "0000000001012345"}, {"code", "CODE7"}}}};
  Ofd_RunCertification(&ui, pages);
  EXPECT_EQ(pages.failure, "");
  EXPECT_EQ(before, "OLD");
  EXPECT_EQ(ui.Count(KX_CP1251("НЕ ВВЕДЕН НОМЕР!")), 1);
  EXPECT_EQ(port.CountSent(0x92), 1);
  EXPECT_EQ(port.CountSent(0x97), 1);
  EXPECT_STREQ(Svc_SerialNo(), "NEWSERIAL01");
  EXPECT_STREQ(SvcSettings_Get("CmdCertification", "Reg"), "0000000001012345");
  EXPECT_STREQ(SvcSettings_Get("CmdCertification", "Code"), "CODE7");
}

}  // namespace
