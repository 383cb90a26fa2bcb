// The fiscal core thread, its start-up, the reset of the command state and
// the software timers.
#include "core_thread.h"

#include <string.h>

#include <atomic>

#include "answer.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "frame_reader.h"
#include "hostline.h"
#include "kkt/clock.h"

namespace core {

uint64_t TimerCounters[kTimerCount];
uint8_t _OP_SALE[8];
const uint8_t opsalePRIM[8] = {0, 1, 2, 3, 4, 5, 6, 7};

namespace {
std::atomic<bool> g_stop{false};
}

void TimerStart(unsigned n, unsigned short ms) {
  if (n >= kTimerCount || ms == 0) return;
  uint64_t now = kkt_now_ms();
  uint64_t deadline = now + ms;
  if (deadline < now)
    TimerClear(n);
  else
    TimerCounters[n] = deadline;
}

void TimerClear(unsigned n) {
  if (n < kTimerCount) TimerCounters[n] = 0;
}

bool TimerExpired(unsigned n) {
  if (n >= kTimerCount) return true;
  return kkt_now_ms() >= TimerCounters[n];
}

void SleepMs(int, unsigned short ms) { kkt_sleep_ms(ms); }

int StubOk() { return 1; }

void ResetCommandState() {
  HostLinkLock();
  ReadCommand = WaitCommand;
  CMOS[cmos::kMonitorMode] = 0;
  memcpy(_OP_SALE, opsalePRIM, sizeof _OP_SALE);
  CMOS[cmos::kCmdCode] = 0;
  AnswerLen = 0;
  StartBufPrinter = 0;
  PosBufPrinter = 0;
  LenBufPrinter = 0;
  ClearCData();
  memset(AnswerBuffer, 0, sizeof AnswerBuffer);
  HostLinkUnlock();
}

void CoreResetState() {
  ResetCommandState();
  FlashState = 0;
  memset(FlashHeader, 0, sizeof FlashHeader);
  DocState = 1;
}

int SendPrinterType() {
  // "\r\n", "Тип принтера:/Printer Type: ", the register type, "\r\n", the
  // printer byte as two hex digits, "\r\n" (CP866).
  HostSendText("\r\n");
  HostSendText("\x92\xA8\xAF \xAF\xE0\xA8\xAD\xE2\xA5\xE0\xA0:/Printer Type: ");
  HostSendText("ZOR3674-\x94");
  HostSendText("\r\n");
  HostSendText("00");
  HostSendText("\r\n");
  return 1;
}

namespace {
// A document the last run left unfinished waits for the drive.
bool g_settlement_due = false;

// What the image holds unfinished: a cut document close or shift close, or
// a document open in the core.
bool Unsettled() {
  uint8_t phase = CMOS[cmos::kCmdPhase];
  uint8_t state = CMOS[cmos::kStateWord] & 15;
  return phase == 5 || phase == 7 || phase == 8 || (state != 0 && state != 7);
}

// The settlement with the drive: true when it was decided (or nothing was
// unfinished), false when the drive did not answer and nothing changed.
bool SettleDocument() {
  FirstCopy = 1;
  IncDocCounter = 1;
  if (!Seam(seams.RestoreDocFromFn) && Unsettled()) return false;
  Seam(seams.RecoverShiftClose);
  CMOS[cmos::kCmdPhase] = 0;
  SetStateWord(0);  // document state 0: no document open
  return true;
}

// The start-up slip while a document waits: its date and time go into the
// document area, which must stay that of the waiting document; the file is
// written again as the cut left it (with the slip's journal record).
void PrintStartSlipKeepingDocument() {
  static uint8_t doc[cmos::kDocLen];
  memcpy(doc, CMOS + cmos::kDoc, sizeof doc);
  Seam(seams.PrintStartSlip);
  memcpy(CMOS + cmos::kDoc, doc, sizeof doc);
  WriteCmosFile();
}
}  // namespace

void StartPass() {
  Seam(seams.RestorePrinterMode);
  if (CMOS[cmos::kFatalFlags]) {
    Seam(seams.PrintFatalState);
    Seam(seams.RunMonitor);
    return;
  }
  g_settlement_due = false;
  if (CMOS[cmos::kMonitorMode] == 0 && !SettleDocument()) {
    g_settlement_due = true;
    PrintStartSlipKeepingDocument();
    return;
  }
  CMOS[cmos::kCmdPhase] = 0;
  SetStateWord(0);  // document state 0: no document open
  Seam(seams.PrintStartSlip);
}

bool SettlementDue() { return g_settlement_due; }

void SettlementWaits() {
  if (CMOS[cmos::kMonitorMode] == 0) g_settlement_due = true;
}

bool SettleWithDrive() {
  if (!g_settlement_due) return true;
  if (CMOS[cmos::kFatalFlags] || CMOS[cmos::kMonitorMode]) return false;
  // The drive's part of the start-up, as a start with the drive present
  // runs it: the registration record when the server's sync could not read
  // it, then the start-up check's comparison of drive and core.
  const bool synced = !(FlashState & 0x01);
  if (!Seam(seams.FnProbeStatus)) return false;
  if (!synced && !Seam(seams.FnSyncState, 0, 0)) return false;
  Seam(seams.FnCheckConsistency, 0);
  if (CMOS[cmos::kFatalFlags]) return false;  // drive and core disagree: the fatal state holds
  // (its paper belongs to no command: printed at once, whatever runs)
  PrintModeApart(true);
  bool settled = SettleDocument();
  PrintModeApart(false);
  if (!settled) return false;
  g_settlement_due = false;
  return true;
}

void CoreThreadStartup() {
  HBfinish = 0;
  HostSendText("KX410 Start...\r\n");
  while (!HBfinish && !g_stop) kkt_sleep_ms(1);
  CurMonState = 0x12;
  if (CMOS[cmos::kFatalFlags]) Seam(seams.RunMonitor);
  ResetCommandState();
  if (PrinterCoverOpen()) SetStateWord(kStDefaultBaud);
  if (TestParam1(0x80))
    SetStateWord(kStWorkStarted);
  else
    ClearStateWord(kStWorkStarted);
  const uint8_t status[5] = {0x16, 0x12, 0x12, 0x12, 0x1A};
  for (int i = 0; i < 5; ++i) PrinterStatus[i] = status[i];
  DocState = (uint8_t)(1u << (CMOS[cmos::kStateWord] & 7));
  CurMonState = 0x12;
  CurCmdState = 0x7E;
  IncDocCounter = 1;
  WasSetDayTime = 0;
  WaitCoverClose = 4;
  WriteGSaOn = 0;
  Seam(seams.FnStartupCheck);
  if (!CMOS[cmos::kFatalFlags]) CMOS[cmos::kCoreStatus] &= 0x40;
  DocState = (uint8_t)(1u << (CMOS[cmos::kStateWord] & 7));
  WriteGSaOn = 0;
  Print_Ready = 1;
  Print_Ready = 0;
  // The start pass, repeated while the printer cover reports open.
  do {
    StartPass();
  } while (PrinterCoverOpen() && !g_stop);
}

bool CoreLoopPass() {
  bool busy = false;
  if (HBReady || HostRingHasByte()) {
    if (HostRingHasByte()) {
      ReaderStep();
      busy = true;
    }
    HBReady = 0;
  } else if (ReadCommand != WaitCommand && ReadCommand != WaitFrameStart && TimerCounters[0] != 0 &&
           TimerExpired(0)) {
    // A frame that stopped arriving for 2 s is abandoned: the next frame
    // starts afresh instead of being refused as part of the broken one.
    TimerClear(0);
    ReadCommand = WaitCommand;
  }
  if (CMOS[cmos::kCmdCode] != 0) {
    ExecuteCommand();
    busy = true;
    if (CurMonState & 0x08) {
      // Command 0x93 ran the monitor inside the command: the monitor has
      // ended, so the core goes on serving commands.
      CurMonState = (uint8_t)(CurMonState & ~0x08);
    }
    CMOS[cmos::kCmdCode] = 0;
    ClearCData();
  }
  if (PBfinish == 1) {
    HostLinkLock();
    int32_t pending = LenBufPrinter;
    HostLinkUnlock();
    if (pending) {
      HostFlushPrinter();
      busy = true;
    }
  }
  if (TestStateWord(kStDefaultBaud) && !PrinterCoverOpen()) ClearStateWord(kStDefaultBaud);
  return busy;
}

void CoreThreadStop() {
  g_stop = true;
  HostWakeWaiters();
}

unsigned CoreIdleWaitMs() {
  unsigned ms = kCoreIdleWaitMs;
  if (ReadCommand != WaitCommand && ReadCommand != WaitFrameStart && TimerCounters[0] != 0) {
    uint64_t now = kkt_now_ms();
    uint64_t left = TimerCounters[0] > now ? TimerCounters[0] - now : 0;
    if (left < ms) ms = (unsigned)left;
  }
  // the printer cover is watched while the default baud rate holds
  if (TestStateWord(kStDefaultBaud) && ms > kCoverPollMs) ms = kCoverPollMs;
  return ms;
}

bool CoreThreadStopping() { return g_stop.load(); }

void* CoreThreadMain(void*) {
  CoreThreadStartup();
  while (!g_stop) {
    if (!CoreLoopPass() && !g_stop) {
      unsigned ms = CoreIdleWaitMs();
      if (ms) HostWaitInput(ms);
    }
  }
  g_stop = false;  // a stop asked before the thread ran still ends it
  return nullptr;
}

}  // namespace core
