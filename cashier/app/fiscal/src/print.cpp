// Printing through the fiscal service.
#include <atomic>

#include "fr_internal.h"
#include "kkt/clock.h"

namespace {

// Prints through the fiscal service and waits for each document's own answer. The two command
// runners share one path: battery question, send and wait under the mutex, a retry after a paper
// change, then statuses and errors through Finish. They differ in waiting: FR_RunPrintCommand asks
// the cashier whenever this bound passes, while FR_RunPrintDialog waits until its dialog is closed
// and afterwards checks the printer job. The text, data and bitmap calls go directly to the port's
// print functions.
std::atomic<unsigned> g_printWaitBound{120000};

// Bare two-byte requests sent in place of a framed command: the first when the cashier closes a
// cancellable dialog, the second to repeat a print job.
const unsigned char kDleStop[2] = {KX_DLE, '6'};
const unsigned char kDleReprint[2] = {KX_DLE, '8'};

// Waits, polling every step_ms, for the answer of kind 1 that carries the
// command's code and packet id (answers of other commands are dropped, as
// KxInterface::IO drops them).  1 received (frame, length); 0 the bound
// passed; -1 stop() said so.  Called under the mutex.
template <class Stop>
int WaitOwnAnswer(KxCommand& cmd, char* frame, unsigned size, unsigned* flen, uint64_t bound_ms, unsigned step_ms,
                  Stop stop) {
  const int code = cmd.GetCmdCode() & 0xFF;
  // The id separates two runs of the same command, which the code alone could not.
  const int id = cmd.GetPacketId();
  uint64_t end = kkt_now_ms() + bound_ms;
  for (;;) {
    unsigned char kind = 0;
    int n = FR_Port()->RecvResponse(&kind, frame, size, 0);
    if (n > 0 && kind == KX_KIND_CMD) {
      KxCommand a;
      if (a.SetPacket(frame, static_cast<unsigned>(n)) > 0 && (a.GetCmdCode() & 0xFF) == code &&
          a.GetCmdId() == id) {
        *flen = static_cast<unsigned>(n);
        return 1;
      }
      continue;  // another command's answer (a late one of an earlier command)
    }
    // A message of another kind is dropped and the next one read at once. Stopping, the bound and
    // the sleep are considered only when nothing was received, so an answer already queued wins
    // over a cancel or an expired bound.
    if (n > 0) continue;
    if (stop()) return -1;
    if (kkt_now_ms() >= end) return 0;
    kkt_sleep_ms(step_ms);
  }
}

void PaperOut(FrNotifier* ui) {
  fr::Box(ui, FR_BOX_NOTICE, fr::TitleWarning(),
          T("В ПРИНТЕРЕ НЕТ БУМАГИ\n\nУСТАНОВИТЕ НОВЫЙ РУЛОН И НАЖМИТЕ КНОПКУ ОК\n\n"));
  // With this bit clear the WithHeader functions print the header after the document, so a fresh
  // roll gets its header here, before the command is repeated.
  if ((FR_GetParamFlags() & 0x10) == 0) {
    KxCommand h;
    if (h.CmdPrintHeader() > 0) (void)fr::LockedIO(h, 3000);
  }
}

// True only if the cashier answers no. Unlike Guard_CheckBattery, a too weak battery may be
// overridden here, and without a ui printing goes ahead; 0x2000 again switches the check off.
bool BatteryRefused(FrNotifier* ui) {
  unsigned b = Battery_GetStatus();
  if ((b & 0x1000) == 0 || (b & 0x2000) != 0) return false;
  if (ui == nullptr) return false;
  return ui->MessageBox(FR_BOX_ERROR_QUESTION, fr::TitleWarning(),
                        T("СЛИШКОМ CЛАБЫЙ ЗАРЯД БАТАРЕИ ДЛЯ ВЫПОЛНЕНИЯ ДЕЙСТВИЯ\nВСЕРАВНО ВЫПОЛНИТЬ КОМАНДУ?")) == FR_NO;
}

// The result is ignored, so a failed header does not change what the print call returns.
void PrintHeader() {
  KxCommand h;
  if (h.CmdPrintHeader() > 0) (void)fr::LockedIO(h, 5000);
}

// The answer's statuses, the status field, the result.
int Finish(FrNotifier* ui, KxCommand& cmd, const char* frame, unsigned flen) {
  // Loads the raw answer into the caller's cmd, which then reads its fields from there. The
  // request is gone after this, so cmd cannot be sent again.
  if (cmd.SetPacket(frame, flen) <= 0) {
    fr::ShowTransportError(ui, KX_ERR_BAD_ANSWER, cmd.GetCmdCode());
    return KX_ERR_BAD_ANSWER;
  }
  fr::StoreStatuses(cmd);
  StatusLine_UpdateStatus(ui);
  if (cmd.GetMainError() == 0) return 0;
  fr::ShowMainError(ui, cmd);
  return cmd.GetMainError();
}

}  // namespace

// Read anew for each round of waiting, so a change takes effect from the next round even in a
// running command.
void FR_SetPrintWaitBound(unsigned ms) { g_printWaitBound = ms; }

int FR_PrintText(const char* path, unsigned timeout_ms, KX_PRN_ANSWER* answer) {
  // Held over both calls, so the printer answer copied out is that of this print and not of
  // another thread's. A timeout of 0 stands for 10 seconds.
  fr::Locked lock;
  int r = FR_Port()->PrintText(path, timeout_ms == 0 ? 10000 : timeout_ms);
  if (answer != nullptr) *answer = FR_Port()->LastPrinterAnswer();
  return r;
}

int FR_PrintData(const char* data, unsigned len, unsigned timeout_ms, KX_PRN_ANSWER* answer) {
  fr::Locked lock;
  int r = FR_Port()->Print(data, len, timeout_ms == 0 ? 10000 : timeout_ms);
  if (answer != nullptr) *answer = FR_Port()->LastPrinterAnswer();
  return r;
}

int FR_PrintTextWithHeader(const char* path, unsigned timeout_ms, KX_PRN_ANSWER* answer) {
  // Read once, so exactly one header is attempted per call, before or after the text, even if the
  // flags change during printing.
  bool first = (FR_GetParamFlags() & 0x10) != 0;
  if (first) PrintHeader();
  int r = FR_PrintText(path, timeout_ms, answer);
  if (!first) PrintHeader();
  return r;
}

int FR_PrintDataWithHeader(const char* data, unsigned len, unsigned timeout_ms, KX_PRN_ANSWER* answer) {
  bool first = (FR_GetParamFlags() & 0x10) != 0;
  if (first) PrintHeader();
  int r = FR_PrintData(data, len, timeout_ms, answer);
  if (!first) PrintHeader();
  return r;
}

// The bitmap goes straight to the terminal's printer: the service sends no
// printer answer for it, so the call ends on the client's own result.
int FR_PrintBitmap(FrNotifier* ui, const char* path, const char* text, KX_PRN_ANSWER* answer) {
  // A refused dialog ends the call before anything is sent. answer is left unwritten then.
  if (ui != nullptr && ui->PrintDialogOpen(text != nullptr ? text : "", false) != 0) return -1;
  int r;
  {
    // The inner block releases the mutex before the dialog is closed.
    fr::Locked lock;
    r = FR_Port()->PrintBitmap(path, 0, 0);
  }
  if (ui != nullptr) ui->PrintDialogEnd();
  if (answer != nullptr) *answer = KX_PRN_ANSWER{};
  // Success is reported as a positive size, so a positive client error has to be replaced by
  // KX_ERR_PRINT to remain recognisable.
  if (r != 0) return r < 0 ? r : KX_ERR_PRINT;
  return static_cast<int>(sizeof(KX_PRN_ANSWER));
}

// Returns 0, the device's main error, a transport result, -1 when the battery question was
// declined, or FR_E_OUTCOME_UNKNOWN when waiting was given up.
int FR_RunPrintCommand(FrNotifier* ui, KxCommand& cmd) {
  const int code = cmd.GetCmdCode() & 0xFF;
  if (BatteryRefused(ui)) return -1;
  char frame[KX_MSG_TEXT_MAX];
  for (;;) {
    fr::ShowCommandWait(ui, code, true);
    unsigned flen = 0;
    int got = 0;
    int r = 0;
    {
      // One lock spans flush, send and wait, so no other thread's exchange can come between the
      // request and its answer.
      fr::Locked lock;
      FR_Port()->Flush();
      r = FR_Port()->SendCmdRequest(cmd.GetBuffer(), cmd.GetLength());
      // The answer comes once the document is printed.  After a long bound
      // the cashier is asked whether to wait on; the frame is never sent a
      // second time (the document may have been made).
      for (; r == 0;) {
        // The stop test never fires here, so the result is 1 for an answer or 0 for a passed
        // bound. With the default of 120000 ms the question comes about every two minutes.
        got = WaitOwnAnswer(cmd, frame, sizeof frame, &flen, g_printWaitBound.load(), 100, [] { return false; });
        if (got == 1) break;
        if (ui == nullptr ||
            ui->MessageBox(FR_BOX_ERROR_QUESTION, fr::TitleError(),
                           T("ДОКУМЕНТ ЕЩЕ НЕ НАПЕЧАТАН\n\nПРОДОЛЖИТЬ ОЖИДАНИЕ?")) == FR_NO)
          break;
        fr::ShowCommandWait(ui, code, true);
      }
    }
    if (r != 0) {
      fr::ShowTransportError(ui, r, code);
      return r;
    }
    // The request went out but no answer was seen, so the document may exist. The separate code
    // keeps callers from treating it as a plain failure and printing twice.
    if (got != 1) return FR_E_OUTCOME_UNKNOWN;
    // Read from the raw frame while cmd still holds the request, which is what makes sending it
    // again in the next round possible.
    if (KxCommand::GetPacketMainError(frame, flen) == FR_MAIN_PAPER_OUT) {
      PaperOut(ui);
      continue;
    }
    return Finish(ui, cmd, frame, flen);
  }
}

// Like FR_RunPrintCommand, but the dialog replaces the periodic question, and giving up returns -1
// after a notice.
int FR_RunPrintDialog(FrNotifier* ui, KxCommand& cmd, bool cancellable) {
  const int code = cmd.GetCmdCode() & 0xFF;
  if (BatteryRefused(ui)) return -1;
  char text[64];
  if (FR_Env()->HideFrCommands() != 0)
    snprintf(text, sizeof text, "%s", fr::TitleWait());
  else
    snprintf(text, sizeof text, T("ВЫПОЛНЯЕТСЯ\n%02X КОМАНДА"), code);
  char frame[KX_MSG_TEXT_MAX];
  for (;;) {
    if (ui != nullptr && ui->PrintDialogOpen(text, cancellable) != 0) return -1;
    unsigned flen = 0;
    int got;
    int r = 0;
    {
      fr::Locked lock;
      FR_Port()->Flush();
      r = FR_Port()->SendCmdRequest(cmd.GetBuffer(), cmd.GetLength());
      // With a ui the bound is 2^62 - 1 ms, in effect endless: the answer or the closed dialog
      // ends the wait. The shift by two keeps the sum with the current time from wrapping round.
      // Without a ui the stop test stays false and the ordinary bound applies.
      if (r == 0)
        got = WaitOwnAnswer(cmd, frame, sizeof frame, &flen, ui != nullptr ? ~0ull >> 2 : g_printWaitBound.load(), 100,
                            [ui] { return ui != nullptr && ui->PrintDialogClosed(); });
      else
        got = 0;
      // Sent under the same lock as the command it stops, so no other thread's request gets in
      // first.
      if (got == -1 && cancellable) FR_Port()->SendCmdRequest(kDleStop, sizeof kDleStop);
    }
    // Closed before the result is examined, so each later box, and a reopened dialog after a paper
    // change, starts without the old one.
    if (ui != nullptr) ui->PrintDialogEnd();
    if (r != 0) {
      fr::ShowTransportError(ui, r, code);
      return r;
    }
    if (got != 1) {
      char t2[64];
      snprintf(t2, sizeof t2, T("Выполнения команды %02X прервано"), code);
      fr::Box(ui, FR_BOX_ERROR, fr::TitleError(), t2);
      return -1;
    }
    if (KxCommand::GetPacketMainError(frame, flen) == FR_MAIN_PAPER_OUT) {
      PaperOut(ui);
      continue;
    }
    int res = Finish(ui, cmd, frame, flen);
    // Runs outside the locked block and takes the mutex itself. Whatever it finds, the command's
    // own result is returned unchanged.
    if (res == 0) FR_CheckPrintJob(ui);
    return res;
  }
}

// Asks for the state of the last print job and, if it ended with an error, offers to repeat it.
// Nothing is returned: no answer, an unfinished job or a zero result ends it silently.
void FR_CheckPrintJob(FrNotifier* ui) {
  KX_PRN_ANSWER a = {};
  bool have = false;
  {
    fr::Locked lock;
    FR_Port()->Flush();
    if (FR_Port()->SendPrnRequest() == 0) {
      // Just under a second, polled every 50 ms, so a service that stays quiet costs the caller
      // little time.
      uint64_t end = kkt_now_ms() + 999;
      for (;;) {
        unsigned char kind = 0;
        unsigned char buf[KX_MSG_TEXT_MAX];
        int n = FR_Port()->RecvResponse(&kind, buf, sizeof buf, 0);
        // The message must cover the whole structure before it is copied; memcpy avoids relying on
        // the alignment of buf.
        if (n >= static_cast<int>(sizeof a) && kind == KX_KIND_PRN) {
          memcpy(&a, buf, sizeof a);
          have = true;
          break;
        }
        if (n >= 0) continue;
        if (kkt_now_ms() >= end) break;
        kkt_sleep_ms(50);
      }
    }
  }
  if (!have || a.done == 0 || a.result == 0 || ui == nullptr) return;
  char text[128];
  // These two results are explained by the printer status: -7 with status 2 asks about paper.
  // Another result such as -3 with detail 5 is shown as numbers, "-3[5]".
  if (a.result == -7 || a.result == -6) {
    switch (a.status) {
      case 1: snprintf(text, sizeof text, "%s", T("ПРИНТЕР ЗАНЯТ\nПОВТОРИТЬ ПЕЧАТЬ?")); break;
      case 2: snprintf(text, sizeof text, "%s", T("ЗАКОНЧИЛАСЬ БУМАГА\nПОВТОРИТЬ ПЕЧАТЬ?")); break;
      case 3: snprintf(text, sizeof text, "%s", T("ПРИНТЕР ПЕРЕГРЕЛСЯ\nПОВТОРИТЬ ПЕЧАТЬ?")); break;
      default: snprintf(text, sizeof text, T("СТАТУС ПРИНТЕРА %i\nПОВТОРИТЬ ПЕЧАТЬ?"), static_cast<int>(a.status));
    }
  } else {
    snprintf(text, sizeof text, T("ОШИБКА %i[%i] ПРИ ПЕЧАТИ\nПОВТОРИТЬ ПЕЧАТЬ?"), static_cast<int>(a.result),
             static_cast<int>(a.detail));
  }
  if (ui->MessageBox(FR_BOX_QUESTION, fr::TitleError(), text) != FR_YES) return;
  if (ui->PrintDialogOpen(T("ИДЁТ ПЕЧАТЬ"), true) != 0) return;
  {
    fr::Locked lock;
    FR_Port()->Flush();
    // The cashier's answer was awaited without the mutex; it is taken again just for the repeat.
    if (FR_Port()->SendCmdRequest(kDleReprint, sizeof kDleReprint) == 0) {
      for (;;) {
        unsigned char kind = 0;
        unsigned char buf[KX_MSG_TEXT_MAX];
        int n = FR_Port()->RecvResponse(&kind, buf, sizeof buf, 0);
        // The repeat request carries no command code or packet id to compare, so the first answer
        // of the command kind ends the wait.
        if (n >= 0 && kind == KX_KIND_CMD) break;
        if (n >= 0) continue;
        if (ui->PrintDialogClosed()) break;
        kkt_sleep_ms(100);
      }
    }
  }
  // Reached after a failed send as well, so the dialog opened above does not stay on screen.
  ui->PrintDialogEnd();
}
