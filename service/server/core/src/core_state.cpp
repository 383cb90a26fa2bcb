// The core state outside the image, the seams' table and the parts of the
// print stream the core runtime keeps itself.
#include "core_state.h"

#include <string.h>

#include "answer.h"
#include "cmos.h"
#include "core_seams.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "storage.h"
#include "KxError.h"

namespace core {

Seams seams;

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
  if (len == 0 || !KX410_PrintMode) return;
  const uint8_t* p = (const uint8_t*)data;
  for (uint16_t i = 0; i < len; ++i) {
    for (;;) {
      HostLinkLock();
      int32_t n = LenBufPrinter;
      HostLinkUnlock();
      if (n <= 1022) break;
      if (PBfinish)
        HostFlushPrinter();
      else
        kkt_sleep_ms(1);
    }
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
  uint8_t b1 = PrinterStatus[1];
  if (b1 & 0x40) {
    SetCmdError(KX_E_PRINTER_FAULT, 0);
    return false;
  }
  return (b1 & 0x04) != 0;
}

bool TestParam1(uint16_t bit) { return (CmosW(cmos::kParam1) & bit) != 0; }

bool CheckAndSetDateTime(uint16_t date, uint16_t, bool check_order, bool) {
  if (check_order && !(FlashState & 0x04)) {
    char d[2], t[2];
    ReadClock(d, t);
    uint16_t today = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
    if (date < today) {
      SetCmdError(KX_E_DRIVE_DATE_LATER, 1);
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

}  // namespace core
