// The core state outside the image, the seams' table and the parts of the
// print stream the core runtime keeps itself.
#include "core_state.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <set>

#include "answer.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_thread.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "numbers.h"
#include "storage.h"
#include "KxError.h"

namespace core {

// Reaches work done elsewhere through a table of function pointers, and keeps a registry of
// listers so that further tables can be reported with it. AllSeams runs the listers, and
// SeamUnbound searches their result to name a missing entry. Beside this stand plain global state
// and its helpers: PrinterPutRaw fills the print ring that HostFlushPrinter sends on, and the date
// functions check a date against the clock and store it in CMOS.
Seams seams;

namespace {

void ListCoreSeams(std::vector<SeamEntry>& out) {
  // A new field changes the size and stops the build until the count, and with it the list below,
  // is brought up to date.
  static_assert(sizeof(Seams) == 23 * sizeof(void (*)()), "every entry of the core's seams is listed here");
  const Seams& s = seams;
  out.insert(out.end(), {
      KKT_SEAM_ENTRY("core", s, HostOutput), KKT_SEAM_ENTRY("core", s, HostOutputPending),
      KKT_SEAM_ENTRY("core", s, HostPrintRecord),
      KKT_SEAM_ENTRY("core", s, JournalInit), KKT_SEAM_ENTRY("core", s, WriteJournalShiftEnd),
      KKT_SEAM_ENTRY("core", s, CommandStart), KKT_SEAM_ENTRY("core", s, FnSyncState),
      KKT_SEAM_ENTRY("core", s, FnStartupCheck), KKT_SEAM_ENTRY("core", s, FnProbeStatus),
      KKT_SEAM_ENTRY("core", s, FnCheckConsistency), KKT_SEAM_ENTRY("core", s, ParseTagPrefix),
      KKT_SEAM_ENTRY("core", s, LookupTag), KKT_SEAM_ENTRY("core", s, LookupTagLabel),
      KKT_SEAM_ENTRY("core", s, RestorePrinterMode), KKT_SEAM_ENTRY("core", s, OpenCashDrawer),
      KKT_SEAM_ENTRY("core", s, PrintStartSlip), KKT_SEAM_ENTRY("core", s, PrintFatalState),
      KKT_SEAM_ENTRY("core", s, PrintJournalDocuments), KKT_SEAM_ENTRY("core", s, PrintHeaderAndCut),
      KKT_SEAM_ENTRY("core", s, RestoreDocFromFn), KKT_SEAM_ENTRY("core", s, RecoverShiftClose),
      KKT_SEAM_ENTRY("core", s, SetOperatorTitle), KKT_SEAM_ENTRY("core", s, RunMonitor),
  });
}

std::mutex g_seam_lock;
// Built on first use, so a lister can register during static initialisation. Callers hold
// g_seam_lock.
std::vector<SeamLister>& Listers() {
  static std::vector<SeamLister> listers{ListCoreSeams};
  return listers;
}

}  // namespace

void ListSeams(SeamLister lister) {
  std::lock_guard<std::mutex> hold(g_seam_lock);
  for (SeamLister l : Listers())
    if (l == lister) return;
  Listers().push_back(lister);
}

std::vector<SeamEntry> AllSeams() {
  std::vector<SeamLister> listers;
  {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    // The listers run on a copy, outside the lock: one that called ListSeams would otherwise block
    // on the non-recursive mutex.
    listers = Listers();
  }
  std::vector<SeamEntry> out;
  for (SeamLister l : listers) l(out);
  return out;
}

void SeamUnbound(const void* field) {
  static std::set<const void*> logged;
  {
    std::lock_guard<std::mutex> hold(g_seam_lock);
    // One message per field, however often it is called. The lock must be released before AllSeams
    // below takes it again.
    if (!logged.insert(field).second) return;
  }
  const char* name = "an unlisted seam";
  for (const SeamEntry& e : AllSeams())
    if (e.field == field) name = e.name;
  fprintf(stderr, "kkt: %s is not bound: the work it stands for is not done\n", name);
}

uint8_t FMState[kFnStatusLen];

uint8_t FlashState;
uint8_t FlashHeader[1192];
uint16_t ReportsNum;

int64_t bcd1[2];
uint16_t LastZNoA;
uint8_t FirstCopy;
uint8_t IncDocCounter;
uint8_t WasSetDayTime;
uint8_t WaitCoverClose;
uint8_t WriteGSaOn;

bool CheckZReportRoom(bool report) {
  if (FlashState & 0x10) return true;
  if (report) SetCmdError(KX_E_NO_REPORT_ROOM, 0);
  return false;
}

// ---- print stream ----
void PrinterPutRaw(const void* data, uint16_t len) {
  // With print mode off the data is dropped without an error.
  if (len == 0 || !KX410_PrintMode) return;
  const uint8_t* p = (const uint8_t*)data;
  for (uint16_t i = 0; i < len; ++i) {
    for (;;) {
      HostLinkLock();
      int32_t n = LenBufPrinter;
      HostLinkUnlock();
      // The ring has 1024 places and is filled to 1023 at most. The lock is free while waiting, so
      // the sending side can lower the count.
      if (n <= 1022) break;
      if (PBfinish)
        HostFlushPrinter();
      else
        kkt_sleep_ms(1);
    }
    // The byte is stored before the count grows, so the count never covers an unwritten place.
    BufferPrinter[PosBufPrinter] = p[i];
    PosBufPrinter = (uint16_t)((PosBufPrinter + 1) & 0x3FF);
    HostLinkLock();
    ++LenBufPrinter;
    HostLinkUnlock();
  }
  if (PBfinish) HostFlushPrinter();
}

// Bits of the fixed printer status bytes: fault 0x40 and cover 0x04 of byte 1.
bool PrinterCoverOpen() {
  // A fault outranks the cover bit: 0x44 sets the error and returns false, so false does not prove
  // the cover closed.
  uint8_t b1 = PrinterStatus[1];
  if (b1 & 0x40) {
    SetCmdError(KX_E_PRINTER_FAULT, 0);
    return false;
  }
  return (b1 & 0x04) != 0;
}

bool TestParam1(uint16_t bit) { return (CmosW(cmos::kParam1) & bit) != 0; }

bool CheckAndSetDateTime(uint16_t date, uint16_t minutes, bool jump_allowed, bool check_only) {
  char d[2], t[2];
  ReadClock(d, t);
  // Low byte first; the casts keep a char above 0x7F from sign-extending into the high byte.
  uint16_t today = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  uint16_t now = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  bool fiscal = !(FlashState & 0x04);
  unsigned day = DateToDays(date), this_day = DateToDays(today);
  if (fiscal && day < this_day) {
    SetCmdError(KX_E_DRIVE_DATE_LATER, 1);
    return false;
  }
  // More than a day ahead: with the clock at 600, tomorrow at 600 still passes and tomorrow at 601
  // is far ahead.
  bool far_ahead = day > this_day + 1 || (day == this_day + 1 && minutes > now);
  if (far_ahead && fiscal && !jump_allowed) {
    SetCmdError(KX_E_TIME, 3);
    return false;
  }
  // A pure check leaves before the refusal code and WasSetDayTime change, so it cannot count as
  // the first of two requests.
  if (check_only) return true;
  // The first far jump is refused and remembered; the next far request passes and clears the mark,
  // as does an accepted near date.
  if (far_ahead && !WasSetDayTime) {
    SetCmdError(KX_E_TIME_JUMP, 0);
    CMOS[cmos::kRefusalCode] = 6;
    WasSetDayTime = 1;
    return false;
  }
  CMOS[cmos::kRefusalCode] = 4;
  WasSetDayTime = 0;
  return true;  // the system clock is the platform's: nothing to set
}

void StoreDateTime(uint16_t date, uint16_t minutes) {
  if (DateDay(date) == 0 || !CheckDate(DateDay(date), DateMonth(date), DateYear(date) % 100)) return;
  CmosSetW(cmos::kStoredDate, date);
  CmosSetW(cmos::kStoredTime, minutes);
  // The product must fit 16 bits: 59 gives 59000. With Sec at 0, TimerStart returns and the timer
  // keeps its earlier deadline.
  TimerStart(6, (unsigned short)(Sec * 1000u));
  SaveCmosRegion(0);
}

// ---- technological monitor ----
void HostSendText(const char* text) {
  HostSendBlock(text, (int)strlen(text));
  // CoreThreadStartup clears this flag before its greeting and waits until it is set.
  HBfinish = 1;
}

}  // namespace core
