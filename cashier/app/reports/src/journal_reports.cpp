/*
 * Turns the texts typed in the journal dialogs into register commands. Each print function parses
 * its numbers, builds one KxCommand and hands it to the print dialog, whose result it returns
 * unchanged; a command that cannot be built is never sent and ends in a box and -1. The erase goes
 * without the print dialog, straight after a question to the cashier. Nothing is kept between
 * calls.
 */
#include "journal_reports.h"

#include <stdio.h>
#include <stdlib.h>

#include "KxCommand.h"
#include "fiscal.h"
#include "fr_ports.h"
#include "kx_cp1251.h"

namespace {

// Null, empty or non-numeric text gives 0, which EJ_NoDoc relies on to mean the last document.
unsigned num(const char* s) { return s ? static_cast<unsigned>(strtoul(s, nullptr, 10)) : 0; }

int fail(FrNotifier* ui, int style, const char* text) {
  if (ui) ui->MessageBox(style, KX_CP1251("ОШИБКА"), text);
  return -1;
}

}  // namespace

// The sizes are exact, digits plus NUL, in local time: 5 March 2024, 14:07 gives "050324", "0800"
// and "1407".
void EJ_TimeDefaults(time_t t, char date[7], char from[5], char to[5]) {
  struct tm tm;
  localtime_r(&t, &tm);
  strftime(date, 7, "%d%m%y", &tm);
  snprintf(from, 5, "0800");
  strftime(to, 5, "%H%M", &tm);
}

int EJ_ShiftReport(FrNotifier* ui, const char* n) {
  KxCommand c;
  if (c.CmdEJPrint(static_cast<unsigned short>(num(n))) <= 0)
    return fail(ui, FR_BOX_ERROR, KX_CP1251("Ошибка подготовки команды EJPrint"));
  return FR_RunPrintDialog(ui, c, true);
}

int EJ_ShiftCloseReport(FrNotifier* ui, const char* n) {
  KxCommand c;
  if (c.CmdEJShiftCloseReport(static_cast<unsigned short>(num(n))) <= 0)
    return fail(ui, FR_BOX_ERROR, KX_CP1251("Ошибка подготовки команды EJShiftCloseReport"));
  return FR_RunPrintDialog(ui, c, true);
}

int EJ_TimeReport(FrNotifier* ui, const char* date, const char* from, const char* to) {
  KxCommand c;
  if (c.CmdEJTimeReport(from, to, date) <= 0)
    return fail(ui, FR_BOX_NOTICE, KX_CP1251("Ошибка подготовки команды EJTimeReport"));
  return FR_RunPrintDialog(ui, c, true);
}

int EJ_NoReport(FrNotifier* ui, const char* from, const char* to, const char* over) {
  KxCommand c;
  if (c.CmdEJNoReport(static_cast<unsigned short>(num(from)), static_cast<unsigned short>(num(to)),
                      static_cast<unsigned char>(num(over) & 0xFF)) <= 0)
    return fail(ui, FR_BOX_NOTICE, KX_CP1251("Ошибка подготовки команды EJNoReport"));
  return FR_RunPrintDialog(ui, c, true);
}

// A typed number goes straight to the print; only 0 costs an extra exchange with the register
// first.
int EJ_NoDoc(FrNotifier* ui, const char* doc, const char* over) {
  unsigned d = num(doc);
  if (d == 0) {
    KxCommand k;
    if (k.CmdGetCurCounters() <= 0) return fail(ui, FR_BOX_ERROR, KX_CP1251("Ошибка подготовки команды GetDocCounters"));
    if (FR_RunCommand(ui, k, 5000) != 0) return -1;
    char f[16] = "";
    // Field 5 of the counters answer carries the number as hexadecimal text; 0 there means there
    // is no document to print.
    if (k.GetFieldValue(5, f, sizeof f) <= 0) return -1;
    d = KxCommand::HexToWord(f);
    if (d == 0) return -1;
  }
  KxCommand c;
  if (c.CmdEJNoDoc(static_cast<unsigned short>(d), static_cast<unsigned char>(num(over) & 0xFF)) <= 0)
    return fail(ui, FR_BOX_ERROR, KX_CP1251("Ошибка подготовки команды EJNoDoc"));
  return FR_RunPrintDialog(ui, c, true);
}

// With a null ui nobody can confirm, so nothing is erased and the result is the same 1 as for a
// refusal.
int EJ_Clear(FrNotifier* ui) {
  if (!ui || ui->MessageBox(FR_BOX_QUESTION, KX_CP1251("ВНИМАНИЕ"),
                            KX_CP1251("ПОСЛЕ СТИРАНИЯ, ИНФОРМАЦИЯ ЭЛЕКТРОННОГО ЖУРНАЛА БУДЕТ НЕДОСТУПНА! "
                                      "РЕКОМЕНДУЕТСЯ РАСПЕЧАТАТЬ КОНТРОЛЬНУЮ ЛЕНТУ!\n\nВСЕРАВНО СТЕРЕТЬ ЖУРНАЛ?")) != FR_YES)
    return 1;
  KxCommand c;
  if (c.CmdEJErase() <= 0) return fail(ui, FR_BOX_NOTICE, KX_CP1251("Ошибка подготовки команды EJErase"));
  int rc = FR_RunCommand(ui, c, 5000);
  if (rc == 0) return 0;
  if (ui->MessageBox(FR_BOX_QUESTION, KX_CP1251("ВНИМАНИЕ"),
                     KX_CP1251("ПОСЛЕ СТИРАНИЯ, ИНФОРМАЦИЯ ЭЛЕКТРОННОГО ЖУРНАЛА БУДЕТ НЕДОСТУПНА!\n\n"
                               "ПОВТОРИТЬ КОМАНДУ СТИРАНИЯ ЖУРНАЛА?")) != FR_YES)
    return rc;
  // The repeat runs at most once: its result is returned without a third question.
  KxCommand again;
  if (again.CmdEJErase() <= 0) return fail(ui, FR_BOX_NOTICE, KX_CP1251("Ошибка подготовки команды EJErase"));
  return FR_RunCommand(ui, again, 5000);
}
