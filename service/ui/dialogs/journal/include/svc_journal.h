// The journal, shift, report and cash dialogs of the service program.  Each
// handler is a row of the menu key table: it gets the notifier and the menu
// entry's text as title, loads its form from the resource folder, builds
// its command and runs it through the command runner (svc_runner.h), which
// shows every failure.  What the technician typed last is kept in the
// settings store under the command's group (svc_settings.h).
#pragma once

#include <string>

#include "KxCommand.h"
#include "svc_ports.h"

// ---- the electronic journal ----
void Dlg_JournalParams(SvcNotifier* ui, const char* title);      // journal_param
void Dlg_JournalErase(SvcNotifier* ui, const char* title);       // journal_clean
void Dlg_JournalDoc(SvcNotifier* ui, const char* title);         // journal_doc
void Dlg_JournalNums(SvcNotifier* ui, const char* title);        // journal_nums
void Dlg_JournalTime(SvcNotifier* ui, const char* title);        // journal_time
void Dlg_JournalShiftClose(SvcNotifier* ui, const char* title);  // journal_shift_close
void Dlg_JournalShift(SvcNotifier* ui, const char* title);       // journal_shift

// ---- shifts, reports, cash ----
void Dlg_ShiftOpen(SvcNotifier* ui, const char* title);      // shift_open
void Dlg_ShiftClose(SvcNotifier* ui, const char* title);     // shift_close
void Dlg_ShiftReport(SvcNotifier* ui, const char* title);    // shift_report
void Dlg_ReportDep(SvcNotifier* ui, const char* title);      // report_dep
void Dlg_ReportPayment(SvcNotifier* ui, const char* title);  // report_payment
void Dlg_ReportExt(SvcNotifier* ui, const char* title);      // report_ext
void Dlg_MoneyInfo(SvcNotifier* ui, const char* title);      // money_info
void Dlg_CashFrom(SvcNotifier* ui, const char* title);       // cashbox_from
void Dlg_CashTo(SvcNotifier* ui, const char* title);         // cashbox_to

// ---- the texts and values behind them ----
// A number typed into a form (decimal; a text that is no number is 0): the
// value, or -1 when it lies outside 0..max (never wrapped into another one).
long SvcJournal_Number(const char* text, long max);
// The journal parameters box of a 0x49 answer.  The service answers the
// failed blocks less one (FFFF for none): shown as their count.
std::string SvcJournal_ParamsText(KxCommand& answer);
// Report lines: for each present, non-empty answer field from `first` on,
// its label with the value (labels are printf formats with one %s; a null
// label ends the list).
std::string SvcReport_Lines(KxCommand& answer, unsigned first, const char* const* labels);
// The report texts by the layout the service answers for its FFD code
// (registration tag 1209): code 2 has six operation kinds and five payment
// kinds, below 2 three payment kinds, above 2 eight operation kinds.
std::string SvcReport_ExtText(KxCommand& answer, unsigned ffd);
std::string SvcReport_MoneyText(KxCommand& answer, unsigned ffd);
std::string SvcReport_DepLines(KxCommand& answer);
std::string SvcReport_PaymentLines(KxCommand& answer);
// The cash amount of a form's kopecks ("100" gives "1.00", "5" gives
// "0.05"): false for a text that is empty, all zeros or not only digits.
bool SvcCash_Amount(const char* kopecks, std::string* amount);
