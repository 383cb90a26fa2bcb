// The parts of the fiscal core that the runtime calls but that are built
// elsewhere, in their minimal honest form (see core_ext.h): what needs no
// missing part is done, the rest reports failure.
#include "core_ext.h"

#include <string.h>

#include "answer.h"
#include "cmos.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "storage.h"

// ---- fiscal drive (FMState lives with the drive link, service/fn) ----
// No drive link yet: the drive cannot be asked.
bool FnSyncState(int, int) { return false; }
bool FnStartupCheck() { return false; }
bool FnCheckConsistency(int) { return false; }

// ---- registration archive ----
uint8_t FlashState;
uint8_t FlashHeader[1192];
uint16_t ReportsNum;

bool CheckZReportRoom(bool report) {
  if (FlashState & 0x10) return true;
  if (report) SetCmdError(0x33, 0);
  return false;
}

// ---- electronic journal: journal.cpp ----

// ---- FFD dictionary: not built yet, no tag is known ----
bool LookupTag(uint16_t) { return false; }
const char* LookupTagLabel() { return ""; }

// ---- print stream and the printouts: service/documents/layout ----

// ---- journal printouts and totals: not built yet ----
bool PrintJournalDocuments(int) { return false; }
bool RestoreDocFromFn() { return false; }
bool TestParam1(uint16_t bit) { return (CmosW(cmos::kParam1) & bit) != 0; }
void SetOperatorTitle() {}
int64_t bcd1[2];
uint16_t LastZNoA;
uint8_t FirstCopy;
uint8_t IncDocCounter;
uint8_t WasSetDayTime;
uint8_t WaitCoverClose;
uint8_t WriteGSaOn;

bool CheckAndSetDateTime(uint16_t date, uint16_t, bool check_order, bool) {
  if (check_order && !(FlashState & 0x04)) {
    char d[2], t[2];
    ReadClock(d, t);
    uint16_t today = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
    if (date < today) {
      SetCmdError(43, 1);
      return false;
    }
  }
  return true;
}

void StoreDateTime(uint16_t date, uint16_t minutes) {
  CmosSetW(cmos::kStoredDate, date);
  CmosSetW(cmos::kStoredTime, minutes);
}

// ---- technological monitor ----
void HostSendText(const char* text) {
  HostSendBlock(text, (int)strlen(text));
  HBfinish = 1;
}

// The monitor console is not built yet: there is nothing to run.
int RunMonitor() { return 1; }
