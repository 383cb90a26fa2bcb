// The fiscal drive's part of the shift commands.  Built without the drive
// rooms, every step that needs the drive fails with the drive-state error
// (the core never takes a drive step for done that it could not ask for).
#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_state.h"
#include "core_thread.h"
#include "fn_link.h"
#include "numbers.h"
#include "shifts_state.h"

#if __has_include("fn_drive.h") && __has_include("fn_tlv.h")
#define KKT_SHIFTS_DRIVE 1
#include "fn_drive.h"
#include "fn_tlv.h"
#endif
#if __has_include("fn_print.h") && __has_include("fn_qr.h")
#define KKT_SHIFTS_FNPRINT 1
#include "fn_print.h"
#include "fn_qr.h"
#endif

using core::CMOS, core::CmosDW, core::CmosSetDW, core::FMState, core::PackDate, core::SetCmdError,
    core::SettlementWaits, core::WriteCmosFile;
#ifdef KKT_SHIFTS_DRIVE
using namespace fn;
#endif

namespace {
#ifdef KKT_SHIFTS_DRIVE
enum CloseFate { kDriveClosed, kDriveOpen, kDriveSilent };

// The close went unanswered or its answer was damaged (the drive gave no
// error of its own): the drive may have closed its shift all the same.  Its
// status says so: a closed shift is the drive's Z, which the core books now
// (its number and sign kept as the close's answer would); an open shift is a
// close that never happened.  A drive that does not answer its status
// either leaves the close undecided: it waits in phase 5 for the drive,
// settled at the next command the drive answers or at the next start.
CloseFate CloseWithoutAnswer() {
  if (FMError != 0) return kDriveOpen;  // the drive refused the close
  uint8_t error = CMOS[cmos::kCmdError], sub = CMOS[cmos::kCmdSubError];
  if (!FnQueryStatus() || FMError != 0) {
    SetCmdError(error, sub);
    SettlementWaits();
    return kDriveSilent;
  }
  if (FMState[7] != 0) {
    SetCmdError(error, sub);  // the close's own failure is answered
    return kDriveOpen;
  }
  uint32_t fd = CmosDW(kFnLastDoc);
  if (FnFindDocument(fd) && FnAnswerDataLen() >= 15) {
    const uint8_t* d = BufAnswerAKL + 4;  // type, ticket, date-time, FD, FP
    CmosSetDW(cmos::kFnLastSign, (uint32_t)d[11] | ((uint32_t)d[12] << 8) | ((uint32_t)d[13] << 16) |
                                     ((uint32_t)d[14] << 24));
  }
  CmosSetDW(kFnLastDoc, fd);
  SetCmdError(KX_E_NONE, 0);
  return kDriveClosed;
}
#endif

[[maybe_unused]] bool NoDrive() {
  SetCmdError(KX_E_UNKNOWN_COMMAND, FMState[4]);
  return false;
}
#ifdef KKT_SHIFTS_DRIVE
void PublishCashier() {
  memcpy(iCashier, ShiftCashier, sizeof iCashier);
  memcpy(iINN, ShiftInn, sizeof iINN);
}
#endif
}  // namespace

bool DriveOpenShift() {
#ifdef KKT_SHIFTS_DRIVE
  PublishCashier();
  return FnBeginOpenShift() && TlvPutDocCommon(false) && FnSendDocumentData() && FnOpenShift();
#else
  return NoDrive();
#endif
}

bool DriveShiftOpen(bool* open) {
#ifdef KKT_SHIFTS_DRIVE
  if (!FnQueryShift()) return false;
  *open = FMShiftState[0] != 0;
  return true;
#else
  (void)open;
  return NoDrive();
#endif
}

bool DriveCloseShift() {
#ifdef KKT_SHIFTS_DRIVE
  PublishCashier();
  CMOS[cmos::kCmdPhase] = 5;
  // The image goes to its file in phase 5 before the drive is asked: a start
  // after a power cut from here on finds the close under way and settles it
  // with the drive (finished when the drive closed its shift, undone when
  // not).  Without that save the drive is not asked.
  if (!WriteCmosFile()) {
    SetCmdError(KX_E_FLASH_WRITE, 1);
    return false;
  }
  if (FnBeginCloseShift() && TlvPutDocCommon(true) && FnSendDocumentData()) {
    if (FnCloseShift()) return true;
    switch (CloseWithoutAnswer()) {
      case kDriveClosed: return true;
      case kDriveSilent: return false;  // the close waits for the drive
      case kDriveOpen: break;
    }
  }
  FnCancelDocument(true);
  return false;
#else
  return NoDrive();
#endif
}

bool DriveLifetime(uint16_t* expiry, uint8_t* left) {
#ifdef KKT_SHIFTS_DRIVE
  if (!FnQueryLifetime()) return false;
  *expiry = PackDate(FMLive[2], FMLive[1], 2000 + FMLive[0]);
  *left = FMLive[3];
  return true;
#else
  (void)expiry;
  (void)left;
  return NoDrive();
#endif
}

uint8_t DriveRegistrationsLeft() {
#ifdef KKT_SHIFTS_DRIVE
  return FMLive[3];
#else
  return 0;
#endif
}

bool DriveExchange(uint16_t* unsent, char* when, size_t size) {
#ifdef KKT_SHIFTS_DRIVE
  if (!FnQueryExchange()) return false;
  *unsent = (uint16_t)(FMComm[2] | (FMComm[3] << 8));
  char t[16];
  FormatFnDateTime(FMComm + 8, t);
  strncpy(when, t, size - 1);
  when[size - 1] = 0;
  return true;
#else
  (void)unsent;
  (void)when;
  (void)size;
  return NoDrive();
#endif
}

bool PrintDriveDocument(uint32_t number) {
#ifdef KKT_SHIFTS_FNPRINT
  return PrintFnDocument(true, number);
#else
  (void)number;
  return NoDrive();
#endif
}

bool PrintDriveFooter() {
#ifdef KKT_SHIFTS_FNPRINT
  char line[48];
  FormatFdFp(line, sizeof line);
  return PrintFiscalFooter(line, false);
#else
  return NoDrive();
#endif
}
