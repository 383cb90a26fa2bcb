// The command executor and the completion of a command.
#include "dispatcher.h"

#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "storage.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "frame_reader.h"
#include "hostline.h"
#include "KxError.h"

namespace core {

namespace {
const uint8_t cmESCs[3] = {0x1B, 0x1B, 0x1B};

// Refuses a code whose handler is not built: as an unknown code.
void RefuseUnknown(uint8_t sub) {
  SetStateWord(kStRefused);
  AnswerError(KX_E_COMMAND_CODE, sub);
}
}  // namespace

namespace {
void ExecuteCommandIn();
}  // namespace

// The command runs with the saves of the image held to its end (EndCommand
// writes the image once); a save left by a handler that did not end its
// command is written when it returns.
void ExecuteCommand() {
  CommandSavesBegin();
  ExecuteCommandIn();
  CommandSavesEnd();
}

namespace {
// A document the last run left unfinished waits for the drive: it is settled
// first when the drive answers now.  Until then a command that makes or
// changes documents or registers is refused with the drive's no-answer
// error (true: refused), and the others run without committing the image.
bool RefusedWhileUnsettled(uint8_t code) {
  if (!SettlementDue()) return false;
  uint8_t error = CMOS[cmos::kCmdError], sub = CMOS[cmos::kCmdSubError];
  SetCmdError(KX_E_NONE, 0);
  // (in a fatal state the executor refuses the ordinary codes itself)
  const bool fatal = CMOS[cmos::kFatalFlags] != 0;
  if ((!fatal && SettleWithDrive()) || CommandHas(code, kCmdNoDocument) || (fatal && TableOf(code) != kService)) {
    SetCmdError(error, sub);
    return false;
  }
  // (what the link answers for a status read without answer: the drive's
  // status command 0x30 with its top bit)
  if (CMOS[cmos::kCmdError] == 0) SetCmdError(KX_E_NO_DRIVE_ANSWER, 0x30 | 0x80);
  SetStateWord(kStRefused);
  AnswerError(CMOS[cmos::kCmdError], CMOS[cmos::kCmdSubError]);
  return true;
}

void ExecuteCommandIn() {
  uint8_t code = CMOS[cmos::kCmdCode];
  Seam(seams.CommandStart);
  if (RefusedWhileUnsettled(code)) return;
  // the phase of the waiting document stays (and with it its settlement at
  // the next start)
  if (!SettlementDue()) CMOS[cmos::kCmdPhase] = 2;
  SetStateWord(kStRefused | kStNotCommitted);
  ClearStateWord(kStRefused);
  CurCmdState = (uint8_t)(CurCmdState | 0x04);

  if (TableOf(code) == kService) {
    if (TestStateWord(kStBlocked)) return AnswerError(KX_E_INSPECTOR_PASSWORD, 0);
    CommandHandler h = FindServiceHandler(code);
    if (!h) return RefuseUnknown(2);
    h();
    return;
  }
  uint8_t status = CMOS[cmos::kCoreStatus];
  if (status & 0x02) return AnswerError(KX_E_CORE_STATE, CMOS[cmos::kFatalFlags]);
  if (status & 0x08) return AnswerError(KX_E_UNKNOWN_COMMAND, CMOS[cmos::kFatalFlags]);
  if (status & 0x04) return AnswerError(KX_E_FLASH_WRITE, CMOS[cmos::kFatalReg32]);
  if (FlashState & 0x01) return AnswerError(KX_E_DRIVE_INIT_NEEDED, 0);
  if (code == kCodeStart) {
    if (!DoStartHandler) return RefuseUnknown(1);
    DoStartHandler();
    return;
  }
  if (!TestStateWord(kStWorkStarted)) return AnswerError(KX_E_START_NEEDED, 0);
  if (code == kCodeRegistration) {
    if (!DoRegistrationHandler) return RefuseUnknown(1);
    DoRegistrationHandler();
    return;
  }
  if (TestStateWord(kStBlocked)) return AnswerError(KX_E_INSPECTOR_PASSWORD, 0);
  if (WasSetDayTime && !CommandHas(code, kCmdKeepsSetDayTime)) WasSetDayTime = 0;
  CommandHandler h = FindOrdinaryHandler(code);
  if (!h) return RefuseUnknown(1);
  h();
}
}  // namespace

namespace {
bool g_print_apart = false;
PrintDisposition g_disposition = kPrintAsCommand;  // of the block in print mode
}  // namespace

void PrintModeOn() {
  if (KX410_PrintMode) return;
  KX410_PrintMode = 1;
  g_disposition = kPrintAsCommand;
  PrinterPutRaw(cmESCs, 3);
}

void PrintModeKeepOnly() {
  if (KX410_PrintMode) g_disposition = kPrintKeepOnly;
}

void PrintModeApart(bool on) { g_print_apart = on; }

void PrintModeOff() {
  if (KX410_PrintMode) {
    PrintRecord record;
    record.disposition = g_print_apart ? kPrintNow : g_disposition;
    if (record.disposition != kPrintAsCommand) {
      // the record belongs to the end marker that follows the block's data
      if (PBfinish) HostFlushPrinter();
      Seam(seams.HostPrintRecord, record);
    }
    PrinterPutRaw(cmESCs, 3);
  }
  g_disposition = kPrintAsCommand;
  TimerStart(2, 10000);
  for (;;) {
    HostLinkLock();
    int32_t pending = LenBufPrinter;
    HostLinkUnlock();
    if (pending == 0) break;
    if (PBfinish) {
      HostFlushPrinter();
      continue;
    }
    if (TimerExpired(2)) {
      SetCmdError(KX_E_PRINTER_NOT_READY, 3);
      break;
    }
    SleepMs(0, 1);
  }
  while (!PBfinish && !TimerExpired(2)) SleepMs(0, 1);
  KX410_PrintMode = 0;
  TimerClear(2);
}

void EndCommand(bool commit) {
  // the journal's records of the command reach the disk before its answer
  // (one flush for all of them); the image follows when it has changed
  StorageSync(kStorageJournal);
  // While a document waits for the drive the live copy holds its half-made
  // booking: it is neither committed nor rolled back.
  if (CMOS[cmos::kMonitorMode] == 0 && !SettlementDue()) {
    if (commit && CMOS[cmos::kCmdPhase] == 8) {
      // A receipt the drive has made is never rolled back.  When its image
      // cannot be written (a full disk) the file keeps the image saved
      // before the make, phase 8 with the booking; memory keeps the receipt
      // ended and booked, in phase 8, as a settlement due: the next command
      // the drive answers (or the next start, from the file) settles it and
      // writes the image, booking it once.  Answered as a failed write.
      if (!CommitMadeDocument()) {
        SetCmdError(KX_E_FLASH_WRITE, 1);
        SettlementWaits();
      }
    } else if (!CommitWorkCopy(commit) && commit) {
      // A commit whose image could not be written is rolled back (memory and
      // file agree on the state before the command) and answered as a failed
      // write, so the client never takes it for saved.
      SetCmdError(KX_E_FLASH_WRITE, 1);
    }
  }
  // saves made by the command reach the file before its answer (the commit's
  // write above has carried them; in the monitor they are written here)
  if (!CommandSavesEnd()) SetCmdError(KX_E_FLASH_WRITE, 1);
  CurCmdState = (uint8_t)(CurCmdState | 0x08);
  if (!SettlementDue()) CMOS[cmos::kCmdPhase] = 0;
  if (CMOS[cmos::kMonitorMode] != 0) return;
  ResetReceiver();
  SendAnswer();
}

void EndCommandRollback() {
  PrintModeOff();
  EndCommand(false);
}

void EndCommandCommit() {
  PrintModeOff();
  EndCommand(true);
}

void EndCommandOk() { EndCommandCommit(); }

bool CheckRegistrationData() {
  if ((FMState[4] & 0x06) == 0x02 && FlashHeader[96] == 0 && FlashHeader[867] == 0 && FlashHeader[932] == 0) {
    SetCmdError(KX_E_REGISTRATION_NEEDED, 0);
    return false;
  }
  return true;
}

}  // namespace core
