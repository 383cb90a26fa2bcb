// The registration record, the archive state and the fiscalisation mark.
#include <string.h>

#include "core_state.h"
#include "docs_fiscal.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "libpos.h"
#include "storage.h"

using core::FlashHeader, core::FlashState, core::ReportsNum, core::StorageRead, core::StorageWrite,
    core::kStorageFn;
using namespace fiscal;

// Holds the archive's shared state and the routines that reset the registration record, fill in
// its serial number and turn the mark in fn.txt into FlashState. Clearing wipes the serial and
// leaves FlashState at 0xFF, so the other two belong after it.
uint16_t LastDate;
uint8_t AddrZNo;
uint8_t UPD_Params[2];
uint8_t zReport[20];
int64_t ttmpBCD[8];
int64_t ttmpDayBCD[8];
uint16_t ttmpDayCount[2];

void ClearFlashHeader() {
  memset(FlashHeader, 0, sizeof FlashHeader);
  FlashHeader[kClearedFlag] = 1;
  memset(FlashHeader + kInn, 'x', kInnLen);
  memset(FlashHeader + kRegNumber, 'x', 12);
  FlashState = 0xFF;
  fn::FlashError = 0;
  LastDate = 0;
  ReportsNum = 0;
  fn::FiscalNum = 0;
  AddrZNo = 0;
}

bool GetTerminalSerial() {
  char sn[200];
  memset(sn, 0, sizeof sn);
  sys_get_sn(sn, (int)sizeof sn);
  sn[sizeof sn - 1] = 0;
  size_t n = strnlen(sn, kSerialLen);
  // A serial of "12345" becomes "0000012345"; a longer one keeps its first 10 characters. Byte 10
  // is cleared too, so the field stays zero-terminated.
  memset(FlashHeader + kSerial, 0, kSerialLen + 1);
  if (n == 0) return true;  // no serial number: the caller decides
  memset(FlashHeader + kSerial, '0', kSerialLen - n);
  memcpy(FlashHeader + kSerial + (kSerialLen - n), sn, n);
  return true;
}

bool CheckFiscalMemoryMark(bool write) {
  uint8_t mark[16];
  if (StorageRead(kStorageFn, (int)kMarkByte, mark, sizeof mark) != 1) return false;
  // Any value but 0xFF counts as set, not just 'F'.
  if (mark[0] == 0xFF) return true;
  FlashState = 0xF8;
  if (write) {
    const uint8_t f = kMarkSet;
    if (StorageWrite(kStorageFn, (int)kMarkByte, &f, 1) != 1) return false;
  }
  return true;
}
