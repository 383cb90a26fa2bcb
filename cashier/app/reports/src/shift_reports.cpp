/*
 * Prints the shift reports and keeps the close of a shift consistent across an interruption. The
 * close writes a flag file, sends the command, records the result in the text and XML reports, and
 * only then clears the flag. If the outcome stays unknown the flag survives, and the start-up
 * recovery asks the register and finishes the bookkeeping. Both routes record through the same
 * function, so the hooks and reports run in the same order. The goods summary is separate: it is
 * summed from the XML report and printed through a temporary file.
 */
#include "shift_reports.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "KxCommand.h"
#include "fiscal.h"
#include "fr_ports.h"
#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "text_report.h"
#include "xml_report.h"
#include "shift_settings.h"
#include "xmltext.h"
#include "atomic_file.h"
#include "KxInterface.h"

namespace {

// False means either that the shift is open or that the register gave no answer; FR_ZReport treats
// both as an unknown outcome.
bool shift_closed_in_register(FrNotifier* ui) {
  if (FR_GetResources(ui) != 0) return false;
  return FR_GetShiftInfo()->dateFlag == 0;
}

// The flag file's operation code, -1 when there is none.
int flag_code() {
  // The code is the first four bytes, lowest first: 05 00 00 00 reads as 5. A link, or a file
  // shorter than four bytes, counts as no flag.
  std::string p = kkt::path("/data/tmp/fiscal_flag");
  int fd = open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char h[4];
  ssize_t n = read(fd, h, 4);
  close(fd);
  if (n != 4) return -1;
  return h[0] | (h[1] << 8) | (h[2] << 16) | (h[3] << 24);
}

}  // namespace

// Changes no shift state, so unlike the close it sets no flag file, and its dialog runs without
// the cancel button.
int FR_XReport(FrNotifier* ui) {
  if (ui) ui->MessageBox(FR_BOX_WAIT, KX_CP1251("ПОДОЖДИТЕ"), KX_CP1251("ИДЕТ ПЕЧАТЬ\n\nПРОМЕЖУТОЧНОГО ОТЧЕТА СМЕНЫ"));
  KxCommand c;
  if (c.CmdShiftReport() <= 0) {
    if (ui) ui->MessageBox(FR_BOX_NOTICE, KX_CP1251("ОШИБКА"), KX_CP1251("Ошибка подготовки команды XReport"));
    return -1;
  }
  return FR_RunPrintDialog(ui, c, false);
}

// The fiscal document is read first because the hook and both reports take their values from r.
// Null steps are skipped, but the two reports are written regardless.
void FR_RecordShiftClose(FrNotifier* ui, ReceiptRecord* r, const ZReportSteps* s) {
  if (s && s->readFnDoc) s->readFnDoc(ui, r);
  if (s && s->onShiftClose) s->onShiftClose(r);
  Log_Write("closeshift", r);
  LogXml_Shift(ui, 1, r);
}

int FR_ZReport(FrNotifier* ui, ReceiptRecord* r, const ZReportSteps* s) {
  if (!r || !s) return -1;
  if (Guard_CheckBattery(ui) != 0) return -1;
  if (s->enainputnameonclose && s->registerCashier && s->registerCashier(ui, r) < 0) return -1;
  if (ui) ui->MessageBox(FR_BOX_WAIT, KX_CP1251("ПОДОЖДИТЕ"), KX_CP1251("ИДЕТ ПЕЧАТЬ\n\nОТЧЕТА ЗАКРЫТИЯ СМЕНЫ"));
  KxCommand counters;
  // The counter holds the last number, so the close takes the next one: 41 gives 42. This is best
  // effort, without boxes; on failure, or when the field is not four characters long, r keeps the
  // number it came with.
  if (counters.CmdGetCurCounters() > 0 && FR_RunCommand(nullptr, counters, 3000) == 0) {
    char f[16] = "";
    if (counters.GetFieldValue(5, f, sizeof f) == 4) r->receiptNumber = static_cast<uint16_t>(KxCommand::HexToWord(f) + 1);
  }
  time_t now = time(nullptr);
  Receipt_SetTime(*r, now);
  struct tm tm;
  localtime_r(&now, &tm);
  KxCommand c;
  if (c.CmdShiftClose(&tm, r->cashier, r->cashierInn, "", "", static_cast<unsigned char>(s->notprintshiftclose)) <= 0) {
    if (ui) ui->MessageBox(FR_BOX_NOTICE, KX_CP1251("ОШИБКА"), KX_CP1251("Ошибка подготовки команды ShiftClose"));
    return -1;
  }
  unsigned len = 0;
  const void* rec = s->recordBytes ? s->recordBytes(r, &len) : nullptr;
  // Must come before the command is sent: if the power goes during the close, this flag is the
  // only thing that makes FR_ZReportRecover look at the shift.
  Guard_SetFlagFile(FR_FLAG_SHIFT_CLOSE, rec, rec ? len : 0);
  int rc = FR_RunPrintDialog(ui, c, true);
  // A dialog result of 0 is not enough, the register's own error code must be 0 too; otherwise the
  // register is asked below. A positive result skips that question and counts as a refusal.
  bool closed = rc == 0 && c.GetMainError() == 0;
  if (closed) {
    FR_GetResources(ui);
  } else if (rc <= 0) {
    // no answer of the register's own (the wait was given up or cut): only
    // the register can say whether the shift closed; until it says so the
    // flag stays for the next start to finish
    closed = shift_closed_in_register(ui);
    if (!closed) {
      StatusLine_UpdateWait(ui);
      return FR_E_OUTCOME_UNKNOWN;
    }
  }
  if (closed) FR_RecordShiftClose(ui, r, s);
  // Cleared only after the records are written. A stop between the two leaves the flag, and the
  // recovery then finds the XML close record and does not write a second one.
  Guard_ClearFlagFile();
  StatusLine_UpdateWait(ui);
  if (!closed) return -1;  // the register refused the close
  // These steps follow only a dialog that itself ended with 0. A close learned by asking the
  // register is recorded and returns 0, but skips them.
  if (rc == 0) {
    if (s->purgeGuests) s->purgeGuests();
    if (s->ofdTransfer) s->ofdTransfer(ui);
    if (s->cardTotals) s->cardTotals(ui);
  }
  return 0;
}

int FR_ZReportRecover(FrNotifier* ui, ReceiptRecord* r, const ZReportSteps* s) {
  if (flag_code() != FR_FLAG_SHIFT_CLOSE) return 0;
  // Returning before the flag is touched lets the next start try again.
  if (FR_GetResources(ui) != 0) return -1;
  int done = 0;
  if (FR_GetShiftInfo()->dateFlag == 0 && r) {
    // Values already in r win; only a zero shift number is taken from the register, and only a
    // missing time is replaced by the current one.
    if (!r->shiftNumber) r->shiftNumber = static_cast<uint16_t>(FR_GetShiftInfo()->lastShift);
    struct tm none;
    if (Receipt_GetTime(*r, &none) != 0) Receipt_SetTime(*r, time(nullptr));
    // The XML close record of this shift is the mark that the bookkeeping was done, which keeps a
    // repeated recovery from recording the close twice.
    if (!LogXml_HasShiftClose(r->shiftNumber)) {
      FR_RecordShiftClose(ui, r, s);
      done = 1;
    }
  }
  // Also reached when the shift is still open: the close did not happen, so the flag has nothing
  // left to finish.
  Guard_ClearFlagFile();
  return done;
}

int LogXml_PrintGoods(FrNotifier* ui, unsigned shift, const char* serial, const char* user) {
  ShiftSettings* ss = Shift_GetSettings();
  if (!ss || !ss->xmlreport) {
    if (ui) ui->MessageBox(FR_BOX_NOTICE, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("XML-ОТЧЁТ ОТКЛЮЧЁН В НАСТРОЙКАХ ПО"));
    return -1;
  }
  // The summed tree belongs to this function and is deleted once the text is built.
  mxml_node_t* sum = LogXml_SumGoods(shift);
  std::string text;
  char b[512];
  snprintf(b, sizeof b, KX_CP1251("УЧЕТ ТОВАРА  KKT %s  СМЕНА %u"), serial ? serial : "", shift);
  text += b;
  text += "\n\x1b!\x10";
  text += user ? user : "";
  text += "\n" + std::string(40, '-');
  int items = 0;
  for (mxml_node_t* it = mxmlGetFirstChild(sum); it; it = mxmlGetNextSibling(it)) {
    if (mxmlGetType(it) != MXML_ELEMENT) continue;
    items++;
    char name[256] = "", code[64] = "";
    Xml_GetAttrCp1251(it, "name", name, sizeof name);
    text += std::string("\n") + name;
    if (Xml_GetAttrCp1251(it, "code", code, sizeof code) > 0) text += std::string("\n") + code;
    const char* sold = mxmlElementGetAttr(it, "sale");
    const char* back = mxmlElementGetAttr(it, "reverse");
    // Each quantity takes exactly eight characters, padded on the left or cut: "2.500" gets three
    // leading spaces. A missing attribute prints as 0.
    snprintf(b, sizeof b, KX_CP1251("\n  ПРОДАНО %8.8s  ВОЗВРАТ %8.8s\n"), sold ? sold : "0", back ? back : "0");
    text += b;
  }
  mxmlDelete(sum);
  if (!items) {
    if (ui) ui->MessageBox(FR_BOX_WAIT, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("НЕТ ДАННЫХ ДЛЯ ОТЧЕТА"));
    return 1;
  }
  KxCommand::CP1251toCP866(text.data(), static_cast<unsigned>(text.size()));
  std::string dir = kkt::path("/data/tmp");
  Dir_MakePath(dir.c_str(), 0755);
  std::string path = kkt::path("/data/tmp/report_prn");
  // The old file goes first because O_EXCL refuses an existing name; the report is thus written
  // into a newly created file.
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  int rc = -1;
  // Repeats until the print succeeds or the cashier declines; without ui one failure ends it. A
  // short write skips the loop and gives -1, and the file is removed in each case.
  while (written) {
    KX_PRN_ANSWER answer{};
    if (FR_PrintTextWithHeader(path.c_str(), 15000, &answer) == 0) {
      rc = 0;
      if (ui) ui->MessageBox(FR_BOX_WAIT, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("ЗАБЕРИТЕ ОТЧЕТ"));
      break;
    }
    if (!ui || ui->MessageBox(FR_BOX_QUESTION, KX_CP1251("ОШИБКА"),
                              KX_CP1251("ОШИБКА ПЕЧАТИ ОТЧЕТА\n\nНАЖМИТЕ 'OK' ДЛЯ ПОВТОРА ПОПЫТКИ ПЕЧАТИ")) != FR_YES)
      break;
  }
  unlink(path.c_str());
  return rc;
}
