// The information dialogs against the real service and the drive simulator:
// each text from the real answers (warning flags forced through the
// simulator, the waiting count and the settlement state its own), a
// document by number and its tag listing, the OFD parameters written and
// read back, a confirmed document's ticket, the certification.
#include <gtest/gtest.h>

#include "kx_cp1251.h"
#include "svc_drive_fixture.h"
#include "svc_fninfo.h"
#include "svc_pages_script.h"
#include "svc_receipts.h"
#include "zuext_util.h"

namespace {

using svctest::ScriptedPages;

class InfoDrive : public rcpttest::ReceiptDrive {
 protected:
  std::string Last() const { return ui.boxes.empty() ? "" : ui.boxes.back().text; }
  // A receipt of one TEA at 1.00 through the client; its document number.
  unsigned Receipt() {
    KxCommand c;
    EXPECT_GT(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""), 0);
    EXPECT_EQ(Do(c), 0);
    EXPECT_GT(c.CmdReceiptItem("TEA", "", "1.00", "1", "", 0, 4, 1, 0, 1, "", ""), 0);
    EXPECT_EQ(Do(c), 0);
    EXPECT_GT(c.CmdReceiptTotal(""), 0);
    EXPECT_EQ(Do(c), 0);
    EXPECT_GT(c.CmdReceiptTender(0, "1.00", "", ""), 0);
    EXPECT_EQ(Do(c), 0);
    EXPECT_GT(c.CmdReceiptClose(), 0);
    EXPECT_EQ(Do(c), 0);
    return LastFd();
  }
};

TEST_F(InfoDrive, StatusExchangeWaitingAndSettlementFromTheDrive) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  ASSERT_EQ(Ctl("warnings 5").rfind("ok", 0), 0u);
  const long unsent = Sim("unsent");
  ASSERT_GE(unsent, 2);
  const struct {
    void (*dialog)(SvcNotifier*, const char*);
    std::vector<std::string> parts;
  } cases[] = {
      {Dlg_FnStatus,
       {"ФАЗА ЖИЗНИ: '03' ФИСКАЛЬНЫЙ РЕЖИМ\n", "СОСТ.СМЕНЫ: '01' открыта\n",
        "ФЛАГИ ПРЕДУПРЕЖДЕНИЯ: '05'\n- до окончания срока действия 3 дня\n- архив ФН заполнен на 90%\nДАТА И ВРЕМЯ: '",
        "НОМЕР ФН: '9999078900001234'\n", "НОМЕР ПОСЛ.ФД: '"}},
      {Dlg_FnExchangeStatus,
       {"СТАТУС ОБМЕНА: '", "КОЛ-ВО СООБЩ.ДЛЯ ОФД: " + std::to_string(unsent) + "\n", "НОМЕР ПЕРВ.ДОК.ДЛЯ ОФД: 1\n"}},
      {Dlg_OfdWaitingDocs, {std::to_string(unsent) + " ДОКУМЕНТОВ ОЖИДАЕТ ОТПРАВКУ НА ОФД!"}},
      {Dlg_OfdPaymentState, {"\n\nКОЛ. НЕПЕРЕДАННЫХ ФД: " + std::to_string(unsent) + "\nДАТА 1го НЕПЕРЕДАННОГО ФД: "}},
  };
  for (const auto& c : cases) {
    ui.boxes.clear();
    c.dialog(&ui, "TITLE");
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().title, "TITLE");
    for (const std::string& p : c.parts) {
      char want[512];
      zuext_Utf8toWin1251(p.c_str(), want, sizeof want);
      EXPECT_NE(Last().find(want), std::string::npos) << p;
    }
  }
  // the last error: a text, or the box that there is none
  ui.boxes.clear();
  Dlg_FnError(&ui, "ERR");
  ASSERT_EQ(ui.boxes.size(), 2u);  // the wait notice and the answer
}

// The totals of the registration (the core reports build 413: the form is
// asked), a parameter by its tag, a document by number and its tags.
TEST_F(InfoDrive, TotalsParameterAndDocument) {
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  {
    // the build the core reports: the last three characters of 0x97 field 10
    KxCommand info;
    ASSERT_GT(info.CmdGetInfo(), 0);
    ASSERT_EQ(Do(info), 0);
    char version[64] = {};
    info.GetFieldValue(10, version, sizeof version);
    ASSERT_GT(strlen(version), 3u);
    Svc_StoreFirmware(3, (uint16_t)atoi(version + strlen(version) - 3));
  }
  ASSERT_EQ(Svc_FirmwareBuild(), 413);
  ASSERT_TRUE(Fn_TotalsAsksForm());
  ScriptedPages totals;
  totals.steps = {{0, 1, {{"num", "0"}}}};
  Fn_RunTotals(&ui, "TOTALS", totals);
  EXPECT_EQ(totals.failure, "");
  for (const char* p : {"ИНН: '7701234567", "РЕГ.НОМЕР: '0000000001012345", "НОМЕР ФД: 1\n", "\nРЕГИСТРАЦИЯ: ФФД 1.05\n"}) {
    char want[256];
    zuext_Utf8toWin1251(p, want, sizeof want);
    EXPECT_NE(Last().find(want), std::string::npos) << p << "\n" << Last();
  }
  ScriptedPages param;
  param.steps = {{0, 1, {{"tlv", "1018"}}}};
  Fn_RunRegParam(&ui, "PARAM", param);
  EXPECT_EQ(ui.boxes.back().title, KX_CP1251("ПАРАМЕТР 1018"));
  EXPECT_EQ(Last().rfind("7701234567", 0), 0u) << Last();

  const unsigned fd = Receipt();
  ASSERT_GT(fd, 1u);
  const size_t jobs = SettledJobs();
  ScriptedPages doc;
  doc.steps = {{0, 1, {{"num", std::to_string(fd)}}, {{"mode", 1}}}};
  Fn_RunDocument(&ui, "DOC", doc);
  char want[128];
  snprintf(want, sizeof want, KX_CP1251("ТИП: [3] КАССОВЫЙ ЧЕК\nПОДТВЕРЖДЕНИЕ ОФД: НЕ ПОЛУЧЕНО\n"));
  EXPECT_NE(Last().find(want), std::string::npos) << Last();
  snprintf(want, sizeof want, KX_CP1251("ФД: %u\nФП: "), fd);
  EXPECT_NE(Last().find(want), std::string::npos) << Last();
  EXPECT_EQ(SettledJobs(), jobs);  // the summary alone prints nothing
  ScriptedPages tags;
  tags.steps = {{0, 1, {{"num", std::to_string(fd)}}, {{"mode", 5}}}};
  Fn_RunDocument(&ui, "TAGS", tags);
  EXPECT_EQ(ui.boxes.back().title, "TAGS");
  for (const char* t : {"<1040>", "<1030>TEA", "<1031>1.00"}) EXPECT_NE(Last().find(t), std::string::npos) << t << "\n" << Last();
}

// The OFD parameters written, then read back from the core; the ticket of
// the first document after the OFD's answer confirmed it; the ticket of
// document 0 never asked.
TEST_F(InfoDrive, OfdParamsWrittenAndReadBackAndATicket) {
  ui.answers = {1};
  ScriptedPages set;
  set.steps = {{0, 1, {{"addr", "ofd.example.ru"}, {"port", "7779"}, {"period", "60"}, {"recv", "15"}, {"send", "20"},
                       {"fns", "www.nalog.gov.ru"}}}};
  Ofd_RunParams(&ui, set);
  EXPECT_EQ(set.failure, "");
  EXPECT_EQ(port.Count(0x66), 1);
  EXPECT_EQ(port.Count(0x6D), 1);
  SvcSettings_Set("CmdOFDParam", "URL", "stored.other");
  std::map<std::string, std::string> shown;
  ScriptedPages get;
  get.steps = {{0, -1, {}, {}, [&](ScriptedPages& p) { shown = p.text[0]; }}};
  Ofd_RunParams(&ui, get);
  EXPECT_EQ(shown["addr"], "ofd.example.ru");
  EXPECT_EQ(shown["port"], "7779");
  EXPECT_EQ(shown["period"], "60");
  EXPECT_EQ(shown["recv"], "15");
  EXPECT_EQ(shown["send"], "20");
  EXPECT_EQ(shown["fns"], "www.nalog.gov.ru");

  // the OFD's answer for document 1 (the registration)
  unsigned char buf[4096];
  unsigned len = 0;
  char err[256] = {};
  ASSERT_GT(Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, sizeof buf, &len), 0) << err;
  const unsigned char answer[] = {7, 0, 8, 0, 0x10, 0x04, 4, 0, 1, 0, 0, 0};
  char text[64] = {};
  ASSERT_EQ(Svc_WriteOfdAnswer(nullptr, err, sizeof err, text, sizeof text, answer, sizeof answer), 0) << err;
  ui.boxes.clear();
  ScriptedPages ticket;
  ticket.steps = {{0, 1, {{"num", "0"}}}, {0, 1, {{"num", "1"}}}};
  const int before = port.Count(0x3A);
  Ofd_RunTicket(&ui, "TICKET", ticket);
  EXPECT_EQ(ticket.failure, "");
  EXPECT_EQ(port.Count(0x3A), before + 1);
  EXPECT_EQ(ui.Count(KX_CP1251("НЕ ВВЕДЕН НОМЕР ДОКУМЕНТА!")), 1);
  EXPECT_EQ(ui.boxes.back().title, "TICKET");
  EXPECT_NE(Last().find(KX_CP1251("НОМЕР ДОК: 1\n\nФИСКАЛЬНЫЙ ПРИЗНАК:\n")), std::string::npos) << Last();
}

// The certification refreshes the cached serial number (asked anew) and
// stores what was typed, whatever the core answered.
TEST_F(InfoDrive, CertificationRefreshesTheSerialAndStores) {
  ScriptedPages cert;
  cert.steps = {{0, 1, {{"num", "0000000001012345"}, {"code", "12345"}}}};
  const int infos = port.Count(0x97);
  Ofd_RunCertification(&ui, cert);
  EXPECT_EQ(cert.failure, "");
  EXPECT_EQ(port.Count(0x92), 1);
  EXPECT_EQ(port.Count(0x97), infos + 1);
  EXPECT_EQ(strlen(Svc_SerialNo()), 10u) << Svc_SerialNo();
  EXPECT_STREQ(SvcSettings_Get("CmdCertification", "Reg"), "0000000001012345");
  EXPECT_STREQ(SvcSettings_Get("CmdCertification", "Code"), "12345");
}

}  // namespace
