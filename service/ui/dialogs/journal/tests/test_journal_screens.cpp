// The journal, shift, report and cash dialogs on the real toolkit headless
// with the real service and the drive simulator: prints read back from the
// printer's jobs, the remembered values, the refusals that keep the form.
#include <sys/stat.h>

#include "kx_cp1251.h"
#include "libpos.h"
#include "screen_fixture.h"
#include "svc_journal.h"
#include "zuRadio.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using svcscreen::OnBox;
using svcscreen::OnWidget;

constexpr uint32_t kEnter = 13, kEscape = 27, kClear = 14, kNext = 5;

class JournalDialogs : public svcscreen::Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"kkt_dlg_ej_no_doc.xml", "kkt_dlg_ej_no_report.xml", "kkt_dlg_ej_time_report.xml",
                          "kkt_dlg_input_shift_num.xml", "kkt_dlg_shift_open.xml", "kkt_dlg_shift_close.xml",
                          "kkt_dlg_report_dep.xml", "kkt_dlg_report_payment.xml", "kkt_dlg_from_cash.xml",
                          "kkt_dlg_to_cash.xml"}) {
      std::ifstream in(kkt::test::source_path(std::string("res/") + f), std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_FALSE(body.empty()) << f;
      root.write_file(std::string("/home/user0/kkt/kktres/") + f, body);
    }
  }
  // The payment type's item and the index typed, set as the keypad would.
  static void Choose(unsigned item, const char* index) {
    zuForm* f = zuUI::GetUI()->modalForm.load();
    if (auto* r = dynamic_cast<zuRadio*>(f->GetByName("type"))) r->checkItem((unsigned short)item);
    if (auto* i = dynamic_cast<zuInput*>(f->GetByName("index"))) i->SetValue(index);
  }
  size_t Jobs() { return kkt::test::printer_jobs(root).size(); }
  // Waits for the printer to have more jobs than before.
  bool PrintedAfter(size_t before) {
    return kkt::test::wait_until([&] { return Jobs() > before; }, 15000, 100);
  }
  std::vector<uint32_t> Keys(const char* digits, std::vector<uint32_t> tail = {kEnter}) {
    std::vector<uint32_t> k{kClear};
    for (const char* p = digits; *p; ++p) k.push_back((uint32_t)*p);
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
  }
};

// Shift open, close, and the journal prints of that shift, each read back
// from the printer; opening without a name is refused once, the values are
// remembered (in UTF-8) after the command.
TEST_F(JournalDialogs, ShiftThenItsJournalPrints) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  // open: Enter on the empty name, the box, then a name
  User({OnWidget("comment", {kEnter}), OnBox(KX_CP1251("НЕ ВВЕДЕНО ИМЯ КАССИРА!"), {kEnter}),
        OnWidget("comment", {'1', '2', kEnter})});
  Dlg_ShiftOpen(Svc_Notifier(), "OPEN");
  WaitUser();
  ASSERT_NE(SvcSettings_Get("CmdShiftOpen", "Operator"), nullptr);
  EXPECT_STREQ(SvcSettings_Get("CmdShiftOpen", "Operator"), "12");
  {
    KxCommand st;
    ASSERT_GT(st.CmdGetParams(), 0);
    ASSERT_EQ(KxInterface::IO(st, 5000), 0);
    EXPECT_TRUE(st.GetDinamicStatus() & 0x0800) << std::hex << st.GetDinamicStatus();  // the shift is open
  }
  // the journal of the open shift (0: no field) and document 1
  size_t jobs = Jobs();
  User({OnWidget("num", Keys("0")), OnBox(KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"), {kEnter})});
  Dlg_JournalShift(Svc_Notifier(), "EJ");
  WaitUser();
  EXPECT_TRUE(PrintedAfter(jobs));
  jobs = Jobs();
  User({OnWidget("over", {kEnter}), OnBox(KX_CP1251("УСПЕШНО ВЫПОЛНЕНО!"), {kEnter})});
  Dlg_JournalDoc(Svc_Notifier(), "DOC");
  WaitUser();
  EXPECT_TRUE(PrintedAfter(jobs));
  // a document number beyond 16 bits: refused with the form again
  User({OnWidget("over", Keys("70000")), OnBox(KX_CP1251("ДОПУСТИМОЕ ЗНАЧЕНИЕ 0..65535"), {kEnter}),
        OnWidget("over", {kEscape})});
  Dlg_JournalDoc(Svc_Notifier(), "DOC");
  WaitUser();
  jobs = Jobs();
  User({OnWidget("over", {kEnter}), OnBox(KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"), {kEnter})});
  Dlg_JournalNums(Svc_Notifier(), "NUMS");
  WaitUser();
  EXPECT_TRUE(PrintedAfter(jobs));
  // close prints its report
  jobs = Jobs();
  User({OnWidget("msg", {'3', kEnter})});
  Dlg_ShiftClose(Svc_Notifier(), "CLOSE");
  WaitUser();
  EXPECT_TRUE(PrintedAfter(jobs));
  EXPECT_STREQ(SvcSettings_Get("CmdCloseShift", "Operator"), "3");
  // the closing report of shift 1 out of the journal
  jobs = Jobs();
  User({OnWidget("num", Keys("1")), OnBox(KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"), {kEnter})});
  Dlg_JournalShiftClose(Svc_Notifier(), "ZEJ");
  WaitUser();
  EXPECT_TRUE(PrintedAfter(jobs));
  // the settings file holds what was stored
  struct stat st {};
  EXPECT_EQ(stat(root.path("/home/user0/kkt/kktdata/kktsettings.xml").c_str(), &st), 0);
}

// The time dialog: 0700, 1900 and today at first; a changed start and a
// cancel are remembered; the print runs with Enter.
TEST_F(JournalDialogs, TimeDialogRemembersWhatWasTypedAlsoWhenCancelled) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  std::string start, end, date;
  time_t now = pos_time();
  struct tm t {};
  localtime_r(&now, &t);
  char today[16];
  snprintf(today, sizeof today, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
  User({{[] { return svcscreen::HasWidget("date") && svcscreen::BoxText().empty(); },
         Keys("0800", {kEscape}),
         [&] {
           start = svcscreen::WidgetText("start");
           end = svcscreen::WidgetText("end");
           date = svcscreen::WidgetText("date");
         }}});
  Dlg_JournalTime(Svc_Notifier(), "TIME");
  WaitUser();
  EXPECT_EQ(start, "0700");
  EXPECT_EQ(end, "1900");
  EXPECT_EQ(date, today);
  User({{[] { return svcscreen::HasWidget("date") && svcscreen::BoxText().empty(); },
         {kEscape},
         [&] { start = svcscreen::WidgetText("start"); }}});
  Dlg_JournalTime(Svc_Notifier(), "TIME");
  WaitUser();
  EXPECT_EQ(start, "0800");
  EXPECT_STREQ(SvcSettings_Get("CmdEJTimeReport", "Start"), "0800");
  // the print itself
  size_t jobs = Jobs();
  User({OnWidget("date", {kEnter}), OnBox(KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"), {kEnter})});
  Dlg_JournalTime(Svc_Notifier(), "TIME");
  WaitUser();
  EXPECT_TRUE(PrintedAfter(jobs));
}

// A journal print cancelled in the runner's wait form: DLE '6', the
// runner's box only.
TEST_F(JournalDialogs, CancelledJournalPrintShowsOnlyTheRunnersBox) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  {
    KxCommand open;
    ASSERT_GT(open.CmdShiftOpen("IVANOV", "", "", "", ""), 0);
    ASSERT_EQ(KxInterface::IO(open, 30000), 0);
  }
  root.write_file("/dev/printer0.ctl", "stuck=1\n");
  bool success = false;
  User({OnWidget("num", Keys("0")), svcscreen::OnHeader(KX_CP1251("ПОДОЖДИТЕ"), {kEscape}),
        OnBox(KX_CP1251("Выполнения команды 84 прервано"), {kEnter}, [&] { root.write_file("/dev/printer0.ctl", ""); })});
  Dlg_JournalShift(Svc_Notifier(), "EJ");
  success = svcscreen::BoxText().find(KX_CP1251("УСПЕШНО")) != std::string::npos;
  WaitUser();
  EXPECT_FALSE(success);
  EXPECT_TRUE(kkt::test::wait_until([] {
    KxCommand c;
    return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
  }, 30000, 200));
}

// Reports: department 41 and index 16 (item 6) refused with the form kept,
// then department 1 with its name; cash in of "100" sends 1.00 and shows
// both drawer sums, zeros refused, a cancelled cash form stores nothing.
TEST_F(JournalDialogs, ReportsAndCashRefuseBadValuesAndKeepTheForm) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  {
    KxCommand::_department_name_tag d1{1, "MOLOKO"};
    KxCommand::_department_name_tag* list[] = {&d1};
    KxCommand names;
    ASSERT_GT(names.CmdSetDepNames(list, 1), 0);
    ASSERT_EQ(KxInterface::IO(names, 5000), 0);
    ASSERT_EQ(names.GetMainError(), 0) << names.GetSubError();
  }
  std::string report;
  User({OnWidget("num", Keys("41")), OnBox(KX_CP1251("НЕДОПУСТИМЫЙ НОМЕР ОТДЕЛА"), {kEnter}),
        // item 6 with index 16
        {[] { return svcscreen::HasWidget("type") && svcscreen::BoxText().empty(); },
         Keys("1"),
         [] { Choose(6, "16"); }},
        OnBox(KX_CP1251("НЕДОПУСТИМЫЙ ИНДЕКС ВИДА ОПЛАТЫ"), {kEnter}),
        {[] { return svcscreen::HasWidget("type") && svcscreen::BoxText().empty(); },
         {kEnter},
         [] { Choose(1, ""); }},
        OnBox(KX_CP1251("ОТДЕЛ 1\n"), {kEnter}, [&] { report = svcscreen::BoxText(); })});
  Dlg_ReportDep(Svc_Notifier(), "DEP");
  WaitUser();
  EXPECT_EQ(report.rfind(KX_CP1251("ОТДЕЛ 1\nMOLOKO\n\nОТЧЕТ ПО (0)\n"), 0), 0u) << report;
  EXPECT_NE(report.find(KX_CP1251("Сумма прихода: 0.00\n")), std::string::npos) << report;

  // cash: zeros refused, then the initial 100
  std::string box;
  User({OnWidget("sum", {kNext, kClear, '0', '0', kEnter}), OnBox(KX_CP1251("НЕ ВВЕДЕНА СУММА!"), {kEnter}),
        OnWidget("sum", {kClear, '1', '0', '0', kEnter}),  // the focus stays on `sum`
        OnBox(KX_CP1251("ЗАВЕРШЕННО УСПЕШНО!"), {kEnter}, [&] { box = svcscreen::BoxText(); })});
  Dlg_CashTo(Svc_Notifier(), "IN");
  WaitUser();
  EXPECT_NE(box.find(KX_CP1251("ДО ПОДКРЕПЛЕНИЯ:\n0.00\nПОСЛЕ ПОДКРЕПЛЕНИЯ:\n1.00")), std::string::npos) << box;
  ASSERT_NE(SvcSettings_Get("CmdToCash", "Seller"), nullptr);
  // a cancelled cash-out form stores nothing
  User({OnWidget("sum", {'7', kEscape})});
  Dlg_CashFrom(Svc_Notifier(), "OUT");
  WaitUser();
  EXPECT_EQ(SvcSettings_Get("CmdFromCash", "Seller"), nullptr);
}

}  // namespace
