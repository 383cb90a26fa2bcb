// The electronic-journal dialogs (svc_journal.h).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "journal_form.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "svc_journal.h"
#include "svc_runner.h"
#include "svc_settings.h"
#include "zuInput.h"

using namespace svcjournal;

namespace {

// Runs the electronic-journal commands, most of them from numbers typed into a form. The usual
// path is form, range check, command, runner, success box; a refused number leads back to the same
// form, while a failed build or run ends the dialog. Number and PrintRun carry the shared steps,
// and SvcJournal_Number decides what a typed text is worth. The time dialog differs: it shows its
// form once and keeps its start and end in the settings store.
constexpr unsigned kRunMs = 5000;
constexpr long kWordMax = 0xFFFF, kByteMax = 0xFF;

void Done(SvcNotifier* ui, const char* title, const char* text, unsigned short kind = kSvcBoxOk) {
  if (ui) ui->Box(title ? title : "", text, kind);
}

// A number of a form, or the range box and false.
bool Number(SvcNotifier* ui, zuInput* w, long max, long* out) {
  *out = SvcJournal_Number(Value(w).c_str(), max);
  // Zero is a valid result, so an empty input passes as 0; only the -1 for a value out of range
  // brings up the box.
  if (*out >= 0) return true;
  char text[160];
  snprintf(text, sizeof text, KX_CP1251("НЕДОПУСТИМОЕ ЗНАЧЕНИЕ\n\nДОПУСТИМОЕ ЗНАЧЕНИЕ 0..%ld"), max);
  Error(ui, text);
  return false;
}

// A printing command of a form: run, then the success box.
void PrintRun(SvcNotifier* ui, const char* title, KxCommand& c, const char* done) {
  // Success is reported only for a result of 0, since the runner has already shown the failure
  // otherwise.
  if (Svc_RunPrintCommand(ui, c, 1) == 0) Done(ui, title, done);
}

// The shift number forms of journal_shift_close and journal_shift.
void ShiftNumberDialog(SvcNotifier* ui, const char* title, bool closeReport) {
  DialogForm form(ui, "kkt_dlg_input_shift_num.xml", title);
  if (!form.ok()) return;
  zuInput* num = form.Input("num");
  if (num == nullptr) return;
  for (;;) {
    if (form.Run() != 1) return;
    long n = 0;
    // The form object lives outside the loop, so a refused number shows the same form again. Past
    // this check n is 0..65535 and the cast to 16 bits loses nothing.
    if (!Number(ui, num, kWordMax, &n)) continue;
    KxCommand c;
    int b = closeReport ? c.CmdEJShiftCloseReport((unsigned short)n) : c.CmdEJPrint((unsigned short)n);
    if (b < 0) return BuildFailed(ui);
    return PrintRun(ui, title, c, KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"));
  }
}

}  // namespace

long SvcJournal_Number(const char* text, long max) {
  if (text == nullptr) return 0;
  // strtol sets errno on overflow but does not clear it, so a leftover error would make a good
  // number look refused.
  errno = 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (end == text) return 0;  // no number: 0, as the service judges it
  // With max 65535, "70000" and "-5" both give -1, while "65535" is returned as it is.
  if (errno != 0 || v < 0 || v > max) return -1;
  return v;
}

// Field 6 of FFFF becomes 0 through the add and the 16-bit mask, and 2 becomes 3. The free pages
// are field 5 less field 7 in whole numbers: "1000.000" and "10" give 990, because strtol stops at
// the dot.
std::string SvcJournal_ParamsText(KxCommand& a) {
  char pages[16] = {}, current[11] = {};
  a.GetFieldValue(5, pages, sizeof pages);
  a.GetFieldValue(7, current, sizeof current);
  // the failed blocks less one, FFFF for none
  unsigned failed = ((unsigned)a.GetFieldHexW(6) + 1u) & 0xFFFFu;
  // whole pages: the service gives the size with three decimals
  long free = strtol(pages, nullptr, 10) - strtol(current, nullptr, 10);
  char text[256];
  snprintf(text, sizeof text,
           KX_CP1251("ПАРАМЕТРЫ РПКУ:\n\nКОЛ-ВО СТРАНИЦ: %s\nОТКАЗАВШИХ БЛОКОВ: %u\nТЕКУЩАЯ СТРАНИЦА: %s\nСВОБОДНЫХ СТРАНИЦ: %ld"),
           pages, failed, current, free);
  return text;
}

void Dlg_JournalParams(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdEJGetParam() < 0) return BuildFailed(ui);
  // The same object carries the request and then the answer, so its fields are read only after a
  // run that returned 0.
  if (Svc_RunCommand(ui, c, kRunMs) != 0) return;
  Done(ui, title, SvcJournal_ParamsText(c).c_str(), 17);
}

void Dlg_JournalErase(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdEJErase() < 0) return BuildFailed(ui);
  // Erasing needs an explicit answer of 1. Without a notifier nobody can be asked, so the command
  // is not run.
  if (ui == nullptr ||
      ui->Box(Svc_TextAttention(), KX_CP1251("ЭЛЕКТРОННЫЙ ЖУРНАЛ БУДЕТ ОЧИЩЕН\n\nПРОДОЛЖИТЬ?"), kSvcBoxQuestion) != 1)
    return;
  if (Svc_RunCommand(ui, c, kRunMs) != 0) return;
  Done(ui, title, KX_CP1251("ЭЛЕКТРОННЫЙ ЖУРНАЛ УСПЕШНО ОЧИЩЕН!"));
}

void Dlg_JournalDoc(SvcNotifier* ui, const char* title) {
  DialogForm form(ui, "kkt_dlg_ej_no_doc.xml", title);
  if (!form.ok()) return;
  zuInput* num = form.Input("num");
  // Each lookup depends on the one before it, so testing the last pointer covers them all.
  zuInput* over = num ? form.Input("over") : nullptr;
  if (over == nullptr) return;
  SetValue(num, "1");
  for (;;) {
    if (form.Run() != 1) return;
    long n = 0, o = 0;
    // The checks stop at the first refused value, so one pass shows one range box at most.
    if (!Number(ui, num, kWordMax, &n) || !Number(ui, over, kByteMax, &o)) continue;
    KxCommand c;
    if (c.CmdEJNoDoc((unsigned short)n, (unsigned char)o) < 0) return BuildFailed(ui);
    return PrintRun(ui, title, c, KX_CP1251("УСПЕШНО ВЫПОЛНЕНО!"));
  }
}

void Dlg_JournalNums(SvcNotifier* ui, const char* title) {
  DialogForm form(ui, "kkt_dlg_ej_no_report.xml", title);
  if (!form.ok()) return;
  zuInput* start = form.Input("start");
  zuInput* end = start ? form.Input("end") : nullptr;
  zuInput* over = end ? form.Input("over") : nullptr;
  if (over == nullptr) return;
  SetValue(start, "1");
  SetValue(end, "100");
  for (;;) {
    if (form.Run() != 1) return;
    long s = 0, e = 0, o = 0;
    // The limits match the casts below: 16 bits for start and end, 8 bits for over.
    if (!Number(ui, start, kWordMax, &s) || !Number(ui, end, kWordMax, &e) || !Number(ui, over, kByteMax, &o))
      continue;
    KxCommand c;
    if (c.CmdEJNoReport((unsigned short)s, (unsigned short)e, (unsigned char)o) < 0) return BuildFailed(ui);
    return PrintRun(ui, title, c, KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"));
  }
}

void Dlg_JournalTime(SvcNotifier* ui, const char* title) {
  DialogForm form(ui, "kkt_dlg_ej_time_report.xml", title);
  if (!form.ok()) return;
  zuInput* start = form.Input("start");
  zuInput* end = start ? form.Input("end") : nullptr;
  zuInput* date = end ? form.Input("date") : nullptr;
  if (date == nullptr) return;
  time_t now = pos_time();
  struct tm t {};
  localtime_r(&now, &t);
  char today[16];
  // Day, month and two-digit year: 5 March 2024 gives "050324", as tm_mon counts from 0 and
  // tm_year from 1900 (124 % 100 is 24).
  snprintf(today, sizeof today, "%02u%02u%02u", (unsigned)t.tm_mday, (unsigned)t.tm_mon + 1,
           (unsigned)(t.tm_year % 100));
  SetValue(date, today);
  const char* s = SvcSettings_Get("CmdEJTimeReport", "Start");
  const char* e = SvcSettings_Get("CmdEJTimeReport", "End");
  // The defaults apply only when the store returns null for the key.
  SetValue(start, s ? s : "0700");
  SetValue(end, e ? e : "1900");
  if (form.Run() == 1) {
    KxCommand c;
    if (c.CmdEJTimeReport(Value(start).c_str(), Value(end).c_str(), Value(date).c_str()) < 0)
      BuildFailed(ui);
    else
      PrintRun(ui, title, c, KX_CP1251("УСПЕШНО ВЫПОЛНЕН!"));
  }
  // remembered whatever the end, a cancel too
  SvcSettings_Set("CmdEJTimeReport", "Start", Value(start).c_str());
  // The date is not stored, because each opening fills in the current day.
  SvcSettings_Set("CmdEJTimeReport", "End", Value(end).c_str());
  SvcSettings_Save();
}

// true asks for the closing report of the shift, false for its journal.
void Dlg_JournalShiftClose(SvcNotifier* ui, const char* title) { ShiftNumberDialog(ui, title, true); }
void Dlg_JournalShift(SvcNotifier* ui, const char* title) { ShiftNumberDialog(ui, title, false); }
