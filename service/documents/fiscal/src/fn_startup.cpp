// The fiscal drive's start-up check: the registration record and the shift
// count reloaded from the drive, the drive and the core compared, and after
// a reset of the image the totals rebuilt from the drive's documents.
#include <stdio.h>
#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "console.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "docs_fiscal.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "hostline.h"
#include "storage.h"

using core::CMOS, core::ClearStateWord, core::CmosDW, core::CmosMoney, core::CmosSetMoney, core::CmosSetW,
    core::CmosW, core::FMState, core::FlashHeader, core::FlashState, core::HostSendByte, core::HostSendText,
    core::MonReadChar, core::ReadClock, core::RecordFatalError, core::ReportsNum, core::SaveCmosRegion,
    core::Seam, core::SeamUnbound, core::SetCmdError, core::SetStateWord, core::SleepMs, core::kConsoleEsc,
    core::kStShiftOpen;
using namespace fn;
using namespace fiscal;

// The technician's answer to the recovery question, from the console.
int FnConsoleAnswer() { return MonReadChar(false); }

FiscalSeams fiscal_seams;

namespace {

// Set once a reset's sync has rebuilt (or been given) the totals of earlier
// shifts: the image reset that follows clears the image and must put them
// back with the day totals.
bool earlier_rebuilt = false;

// Offsets of the register area the reset rebuilds (its backup copy, which
// the reset copies over the live one when it ends).
constexpr unsigned kDayDocs = 3624, kDayReceipts = 3626, kDayCorrections = 3638;
constexpr unsigned kReceiptsByType = 3660, kCorrectionsByType = 3668;  // + 2 * (t - 1)
constexpr unsigned kShiftOpenDate = 3680, kShiftOpenTime = 3682;
constexpr unsigned kShiftPayments = 7908, kShiftPaymentsLen = 1024;  // 7900 + 64 g + 8 t
constexpr unsigned kShiftCash = 8948;
constexpr unsigned kDayTotals = 8964, kEarlierTotals = 9028;  // 8 x 64-bit by kind
constexpr uint8_t kErrDrive = 0x70;

uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }

bool FiscalMode() { return (FMState[4] & 0x06) == 0x02; }
bool FiscalClosed() { return (FMState[4] & 0x04) != 0; }
bool ShiftOpenInDrive() { return FMShiftState[0] != 0; }
uint16_t DriveShift() { return Le16(FMShiftState + 1); }
// The drive's last closed shift.
uint16_t DriveClosedShifts() {
  uint16_t n = DriveShift();
  if (n == 0) return 0;
  return ShiftOpenInDrive() ? (uint16_t)(n - 1) : n;
}

uint16_t Kind64() { return CmosW(cmos::kFatalReg16); }
void SetKind64(uint16_t v) { CmosSetW(cmos::kFatalReg16, v); }

void MonText(const char* text) { HostSendText(text); }
void MonNumber(uint32_t n) {
  char b[16];
  snprintf(b, sizeof b, "%u", n);
  HostSendText(b);
}

// Copies a text of the drive into a field of the record, up to the first
// blank when asked, NUL-ended within the field.
void PutField(unsigned off, unsigned len, const uint8_t* src, unsigned n, bool to_blank) {
  memset(FlashHeader + off, 0, len + 1);
  unsigned k = 0;
  while (k < n && k < len && src[k] != 0 && !(to_blank && src[k] == ' ')) ++k;
  memcpy(FlashHeader + off, src, k);
}

void TrimField(unsigned off, unsigned len) {
  char* s = (char*)FlashHeader + off;
  size_t n = strnlen(s, len + 1);
  while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
}

// A registration text of the current registration into a field (size with
// the NUL); a longer value is cut to the field.
bool RegText(uint16_t tag, unsigned off, unsigned len) {
  char buf[300];
  if (!FnGetCurRegParamText(tag, buf, len + 1 < sizeof buf ? len + 1 : sizeof buf)) return false;
  memset(FlashHeader + off, 0, len + 1);
  memcpy(FlashHeader + off, buf, strnlen(buf, len));
  return true;
}

bool RegByteIsOne(uint16_t tag) {
  uint8_t v = 0;
  return FnGetCurRegParamByte(tag, &v) && v == 1;
}

// Kind index of a receipt's amount: settlement type - 1, corrections + 3;
// -1 when the type is no settlement type.
int KindOf(unsigned doc_type, unsigned settlement) {
  if (settlement < 1 || settlement > 4) return -1;
  if (doc_type == 3 || doc_type == 4) return (int)settlement - 1;
  if (doc_type == 31 || doc_type == 41) return (int)settlement + 3;
  return -1;
}

bool IsReceipt(unsigned t) { return t == 3 || t == 4; }
bool IsCorrection(unsigned t) { return t == 31 || t == 41; }

// The data of the document of the last FnFindDocument.
const uint8_t* FoundData() { return BufAnswerAKL + 4; }
uint16_t FoundLen() { return FnAnswerDataLen(); }

// The amount and settlement type of a found receipt (DATA 15, 16..20).
bool FoundAmount(unsigned* settlement, int64_t* amount) {
  if (FoundLen() < 21) return false;
  *settlement = FoundData()[15];
  LoadAmount40(amount, FoundData() + 16);
  return true;
}

void ReportsNumFromShift() {
  uint16_t n = DriveShift();
  if (n == 0)
    ReportsNum = 0;
  else
    ReportsNum = ShiftOpenInDrive() ? (uint16_t)(n - 1) : n;
}

// The archive's room for shift closes, from the closed shifts the drive
// counts, as the booking of each close leaves it: nearly full, or full (no
// further shift, receipt or close).  After the drive's warnings: a full
// archive stays full.
void ApplyArchiveRoom() {
  if (ReportsNum >= kArchiveFull)
    FlashState = 0xE0;
  else if (ReportsNum > kArchiveNearlyFull)
    FlashState = 0xF0;
}

// The common end of a reset: the last closed shift kept in the settings.
bool CommonEnd() {
  CmosSetW(cmos::kZReportCount, ReportsNum);
  MonNumber(ReportsNum);
  SaveCmosRegion(0);
  ApplyFnWarnings();
  ApplyArchiveRoom();
  return true;
}

// Manual recovery: the technician types the earlier shifts' totals; the
// current shift's receipts are walked back from the last document.
bool ManualRecovery(uint32_t last_fd) {
  const bool old_ffd = FlashHeader[kFfd] <= 2;
  for (unsigned k = 0; k < 8; ++k) {
    if (old_ffd && (k == 5 || k == 7)) continue;
    char prompt[cmos::kOperationNameLen + 1] = {};
    memcpy(prompt, CMOS + cmos::kOperationNames + k * cmos::kOperationNameLen, cmos::kOperationNameLen);
    int64_t v = 0;
    if (!Seam(fiscal_seams.MonReadAmount, &v, (const char*)prompt)) {
      MonText(" \x8E\xE8\xA8\xA1\xAA\xA0");  // " Ошибка"
      return false;
    }
    ttmpBCD[k] = v;
  }
  ReportsNumFromShift();
  if (ShiftOpenInDrive() && last_fd > 0) {
    for (uint32_t n = last_fd; n >= 1; --n) {
      if (!FnFindDocument(n)) return false;
      unsigned type = FoundData()[0];
      if (type == 2) break;
      unsigned t;
      int64_t amount;
      if ((IsReceipt(type) || IsCorrection(type)) && FoundAmount(&t, &amount)) {
        ++ttmpDayCount[IsReceipt(type) ? 0 : 1];
        int k = KindOf(type, t);
        if (k >= 0) ttmpDayBCD[k] += amount;
      }
      if (n == 1) break;
    }
  }
  return true;
}

// Automatic recovery: every document of the drive from the first, the
// shift closes counted, the receipts' amounts summed by shift.
bool AutomaticRecovery(uint32_t last_fd, uint16_t predecessor) {
  for (uint32_t n = 1; n <= last_fd; ++n) {
    if (!FnFindDocument(n)) return false;
    unsigned type = FoundData()[0];
    if (type == 1 || type == 11) {
      for (int i = 0; i < 4; ++i) FlashHeader[kRegDoc + i] = (uint8_t)(n >> (8 * i));
    } else if (type == 5) {
      ++ReportsNum;
      MonNumber(ReportsNum);
      MonText("\r\n");
    } else if (IsReceipt(type) || IsCorrection(type)) {
      MonNumber(n + 1);
      unsigned t;
      int64_t amount;
      if (!FoundAmount(&t, &amount)) continue;
      int k = KindOf(type, t);
      if (k < 0) continue;
      if (ShiftOpenInDrive() && ReportsNum == predecessor) {
        ttmpDayBCD[k] += amount;
        ++ttmpDayCount[IsReceipt(type) ? 0 : 1];
      } else {
        ttmpBCD[k] += amount;
      }
    }
  }
  return true;
}

// The totals of earlier shifts into the image (backup offsets), when there
// were earlier shifts.
void PutEarlierTotals() {
  if (ReportsNum == 0) return;
  for (unsigned k = 0; k < 8; ++k) CmosSetMoney(kEarlierTotals + 8 * k, ttmpBCD[k]);
}

}  // namespace

bool FnSyncState(int reset, int automatic) {
  earlier_rebuilt = false;
  ClearFlashHeader();
  UPD_Params[0] = UPD_Params[1] = 0;
  const uint16_t k32 = CmosW(cmos::kFatalReg32);
  if (reset || k32 == 2) {
    CMOS[cmos::kFatalFlags] &= (uint8_t)~0x40;
    CMOS[cmos::kCoreStatus] &= (uint8_t)~0x20;
  } else if (FiscalMode() && k32 != 0) {
    ReportFnFailureState((uint8_t)k32);
    return false;
  }
  bool answered = false;
  for (int i = 0; i < 5 && !answered; ++i) {
    CmosSetW(cmos::kFatalReg32, 0);
    CMOS[cmos::kFatalFlags] &= (uint8_t)~0x40;
    FMError = 0;
    answered = FnProbeStatus();
  }
  if (!answered) return false;

  GetTerminalSerial();
  const bool no_serial = FlashHeader[kSerial] == 0;
  if (no_serial) {
    if (!FiscalMode()) {
      memset(FlashHeader + kSerial, 'x', kSerialLen);
    } else {
      char sn[64];
      if (!FnQueryLifetime()) return false;
      FiscalNum = FMLive[4];
      if (!FnGetCurRegParamText(1013, sn, sizeof sn)) return false;
      PutField(kSerial, kSerialLen, (const uint8_t*)sn, (unsigned)strlen(sn), false);
    }
  }

  FlashState = 0xFC;
  if (reset) {
    MonText("\r\n");
    memset(CMOS + kEarlierTotals, 0, 64);
  }
  if (!FiscalMode() && !FiscalClosed()) {
    if (!CheckFiscalMemoryMark(false)) return false;
    if (!reset) {
      ApplyFnWarnings();
      return true;
    }
    return CommonEnd();
  }

  // The drive is (or was) fiscal: the record comes from its registration.
  FlashState = 0xF8;
  if (!FnQueryLifetime()) return false;
  FiscalNum = FMLive[4];
  // the registrations made are the drive's: the record counts them again
  FlashHeader[kRegCount] = FMLive[4];
  uint8_t ffd = 0;
  if (FnGetCurRegParamByte(1209, &ffd)) FlashHeader[kFfd] = ffd;

  if (!FnQueryRegTotals(FiscalNum)) return false;
  PutField(kInn, kInnLen, FMRegTotal + 5, 12, true);
  PutField(kRegNumber, kRegNumberLen, FMRegTotal + 17, 20, true);
  FlashHeader[kTaxation] = FMRegTotal[37];
  FlashHeader[kModes] = FMRegTotal[38];
  if (FlashHeader[kFfd] == 3) {
    FlashHeader[kModesExt] = FMRegTotal[39];
  } else {
    uint8_t ext = 0;
    if (RegByteIsOne(1207)) ext |= 0x01;
    if (RegByteIsOne(1193)) ext |= 0x02;
    if (RegByteIsOne(1126)) ext |= 0x04;
    if (RegByteIsOne(1221)) ext |= 0x08;
    FlashHeader[kModesExt] = ext;
  }

  const uint8_t modes = FlashHeader[kModes];
  const bool offline = (modes & 0x02) != 0;
  {
    // The serial number the drive was registered with: the record keeps the
    // platform's, so that the consistency check can compare the two.
    char sn[64];
    if (FnGetCurRegParamText(1013, sn, sizeof sn) && no_serial)
      PutField(kSerial, kSerialLen, (const uint8_t*)sn, (unsigned)strlen(sn), false);
  }
  if (!RegText(1009, kAddress, kTextLen)) return false;
  if (!RegText(1048, kUser, kTextLen)) return false;
  if (FlashHeader[kFfd] > 1 && !offline) {
    if (!RegText(1117, kEmail, kEmailLen)) return false;
    if (!RegText(1060, kSite, kSiteLen)) return false;
  }
  RegText(1187, kPlace, kTextLen);
  if (FlashHeader[kFfd] <= 1 && !offline) RegText(1060, kSite, kSiteLen);
  if (!RegText(1017, kOfdInn, kOfdInnLen)) return false;
  TrimField(kOfdInn, kOfdInnLen);
  FlashHeader[kModeBit4] = (modes & 0x10) ? 1 : 0;
  if (modes & 0x04) {
    if (!RegText(1036, kAutomat, kAutomatLen)) return false;
    TrimField(kAutomat, kAutomatLen);
  }
  uint8_t agents = 0;
  if (FnGetCurRegParamByte(1057, &agents))
    FlashHeader[kAgentFlags] = agents;
  else
    FlashHeader[kAgentFlags] = FlashHeader[kFfd] <= 1 ? 0xFF : 0;

  if (!FnQueryStatus()) return false;
  memset(ttmpBCD, 0, sizeof ttmpBCD);
  memset(ttmpDayBCD, 0, sizeof ttmpDayBCD);
  memset(ttmpDayCount, 0, sizeof ttmpDayCount);
  const uint32_t last_fd = Le32(FMState + 30);
  if (!FnQueryShift()) return false;
  const uint16_t predecessor = ShiftOpenInDrive() ? (uint16_t)(DriveShift() - 1) : 0;

  if (!reset) {
    ReportsNumFromShift();
    const uint16_t stored = CmosW(cmos::kZReportCount);
    const bool closing = CMOS[cmos::kCmdPhase] == 5;
    if (stored < ReportsNum && (!closing || stored + 1 < ReportsNum)) {
      // the core has missed a shift close
      RecordFatalError(16, 4);
      return false;
    }
    LastDate = PackFnDate(FMState + 9);
    if (closing && stored < ReportsNum) {
      CmosSetW(cmos::kZReportCount, (uint16_t)(stored + 1));
      SaveCmosRegion(0);
    }
    ApplyFnWarnings();
    ApplyArchiveRoom();
    return true;
  }

  MonText("\x82\xAE\xE1\xE1\xE2\xA0\xAD\xAE\xA2\xA8\xE2\xEC \xA0\xA2\xE2\xAE\xAC\xA0\xE2\xA8\xE7\xA5\xE1\xAA\xA8(Y/N): ");
  int answer = 'Y';
  if (!automatic) {
    if (!fiscal_seams.MonReadChar) {
      SeamUnbound(&fiscal_seams.MonReadChar);
      return false;
    }
    answer = fiscal_seams.MonReadChar();
    // ESC gives the reset up (as every field of the console; also what the
    // console answers while the core thread is being stopped)
    if (answer == kConsoleEsc) return false;
    if (answer > ' ' && answer < 0x7F) HostSendByte((uint8_t)answer);
  }
  bool ok = (answer == 'N' || answer == 'n') ? ManualRecovery(last_fd) : AutomaticRecovery(last_fd, predecessor);
  if (!ok) return false;
  LastDate = PackFnDate(FMState + 9);
  PutEarlierTotals();
  earlier_rebuilt = true;
  return CommonEnd();
}

bool FnStartupCheck() {
  uint16_t k64 = Kind64();
  // A drive time-out or mismatch of the last run (kind 64, which marks the
  // status with 0x08) is not kept as fatal: the drive is asked again below,
  // and a mismatch that still holds is recorded again.
  if ((CMOS[cmos::kCoreStatus] & (0x20 | 0x08)) && (k64 & 0x0C00)) {
    CMOS[cmos::kFatalFlags] &= (uint8_t)~0x40;
    CMOS[cmos::kCoreStatus] &= (uint8_t)~(0x20 | 0x08);
  }
  SetKind64((uint16_t)(k64 & 0x203F));
  if (!FnQueryStatus()) SleepMs(0, 2000);
  bool ok = FnCheckConsistency(0);
  if (!ok) ok = FnCheckConsistency(0);
  return ok;
}

bool FnCheckConsistency(int reset) {
  if (reset) SetKind64((uint16_t)(Kind64() & 0x3F));
  if (!FnQueryStatus()) return false;
  if (!FiscalMode()) {
    ClearStateWord(0xC000);
    SetKind64((uint16_t)(Kind64() & ~0x2000));
    return true;
  }
  const uint8_t open = FMState[5];
  if (open != 0 && open != 0x04 && open != 0x11 && open != 0x14 && open != 0x15) {
    if (!FnCancelDocument(true)) return false;
  }
  if (reset) {
    StoreFnNumber();
    char d[2], t[2];
    ReadClock(d, t);
    CmosSetW(kShiftOpenTime, (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8)));
    if (FMState[7]) SetStateWord(kStShiftOpen);
  } else if (CMOS[cmos::kFnNumber] == 0) {
    // The core never stored a drive number: a registration the drive made
    // while the core had not finished it.  This drive is the core's now.
    StoreFnNumber();
  } else if (!FnCheckNumber()) {
    if (FMState[1] == 0) return false;  // no status: no comparison was made
    RecordFatalError(64, 0x0800);
    SetCmdError(kErrDrive, 0x11);
    return false;
  }
  if (FiscalClosed()) return true;
  char sn[64];
  if (!FnQueryLifetime()) return false;
  FiscalNum = FMLive[4];
  if (!FnGetCurRegParamText(1013, sn, sizeof sn)) return false;
  if (strncmp(sn, (const char*)FlashHeader + kSerial, kSerialLen) != 0) {
    RecordFatalError(64, 0x0800);
    SetCmdError(kErrDrive, 0x12);
    return false;
  }
  if (!FnQueryShift()) return false;
  if (!reset && CMOS[cmos::kCmdPhase] == 5) {
    // A shift close that waited for the drive while the core ran: the
    // drive's closed shifts are read anew, and a close it made is counted
    // as the start's sync counts it.
    ReportsNumFromShift();
    const uint16_t stored = CmosW(cmos::kZReportCount);
    if (stored < ReportsNum && stored + 1 == ReportsNum) {
      CmosSetW(cmos::kZReportCount, (uint16_t)(stored + 1));
      SaveCmosRegion(0);
    }
  }
  const uint16_t known = (CMOS[cmos::kCoreStatus] & 0x04) ? CmosW(cmos::kZReportCount) : ReportsNum;
  const uint16_t drive = DriveClosedShifts();
  if (drive == 0 || drive == known || drive + 1 == known) return RestoreDayTotals(reset);
  RecordFatalError(64, 0x0200);
  SetCmdError(KX_E_SHIFT_COUNT, 0);
  return false;
}

bool RestoreDayTotals(int reset) {
  if (!reset || !FiscalMode()) return true;
  // A full reset has cleared the totals of earlier shifts the sync rebuilt.
  if (earlier_rebuilt) PutEarlierTotals();
  memset(CMOS + kDayTotals, 0, 64);
  memset(CMOS + kShiftPayments, 0, kShiftPaymentsLen);
  for (unsigned k = 0; k < 8; ++k) CmosSetMoney(kDayTotals + 8 * k, ttmpDayBCD[k]);
  for (unsigned k = 0; k < 4; ++k) CmosSetMoney(kShiftPayments + 8 * k, ttmpDayBCD[k]);
  CmosSetW(kDayReceipts, ttmpDayCount[0]);
  CmosSetW(kDayCorrections, ttmpDayCount[1]);
  CmosSetW(kDayDocs, (uint16_t)(ttmpDayCount[0] + ttmpDayCount[1]));
  RebuildShiftTotals(CmosDW(cmos::kFnLastDoc));
  return true;
}

bool RebuildShiftTotals(uint32_t fd) {
  MonText("\r\n\x82\xAE\xE1\xE1\xE2\xA0\xAD\xAE\xA2\xAB\xA5\xAD\xA8\xA5 \xA4\xAD\xA5\xA2\xAD\xEB\xE5 \xA8\xE2\xAE\xA3\xAE\xA2... \r\n");
  if (!ShiftOpenInDrive()) return false;
  memset(CMOS + kShiftPayments, 0, kShiftPaymentsLen);
  auto total = [](unsigned g, unsigned t) { return CmosMoney(kShiftPayments - 8 + 64 * g + 8 * t); };
  for (uint32_t n = fd; n >= 1; --n) {
    MonNumber(n);
    uint16_t type = 0, length = 0;
    if (!FnQueryDocumentTlv(n, &type, &length)) return false;
    if (type == 2) {
      // the shift-opening report: its date-time is the shift's start
      for (;;) {
        if (!FnReadDocumentTlv()) return false;
        if (FMError == 8) return true;  // no 1012: the start stays as it was
        uint16_t size;
        const uint8_t* t = FnAnswerTlv(&size);
        if (!t || size < 4) return false;
        if (Le16(t) == 1012 && size >= 8) {
          uint16_t date = 0, minutes = 0;
          UnixTimeToDate(Le32(t + 4), nullptr, &date, &minutes);
          CmosSetW(kShiftOpenDate, date);
          CmosSetW(kShiftOpenTime, minutes);
          return true;
        }
      }
    }
    if (IsReceipt(type) || IsCorrection(type)) {
      unsigned settlement = 0;
      for (;;) {
        if (!FnReadDocumentTlv()) return false;
        if (FMError == 8) break;
        uint16_t size;
        const uint8_t* t = FnAnswerTlv(&size);
        if (!t || size < 4) return false;
        const uint16_t tag = Le16(t);
        const uint16_t len = (uint16_t)(size - 4);
        const uint8_t* v = t + 4;
        if (tag == 1054 && len >= 1) {
          settlement = v[0];
          if (settlement >= 1 && settlement <= 4) {
            unsigned reg = (IsReceipt(type) ? kReceiptsByType : kCorrectionsByType) + 2 * (settlement - 1);
            CmosSetW(reg, (uint16_t)(CmosW(reg) + 1));
          }
          if (IsCorrection(type)) break;
          continue;
        }
        for (unsigned g = 0; g < 5; ++g) {
          if (tag != PAY_TEG[g]) continue;
          // a payment before any settlement type belongs to no total
          if (settlement < 1 || settlement > 4) break;
          uint64_t value = 0;
          for (unsigned i = 0; i < len && i < 8; ++i) value |= (uint64_t)v[i] << (8 * i);
          unsigned reg = kShiftPayments - 8 + 64 * g + 8 * settlement;
          CmosSetMoney(reg, CmosMoney(reg) + (int64_t)value);
          break;
        }
      }
    }
    CmosSetMoney(kShiftCash, total(0, 1) - total(0, 2) - total(0, 3) + total(0, 4));
    if (n == 1) break;
  }
  return false;
}
