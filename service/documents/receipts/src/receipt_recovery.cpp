// The receipt side of the start-up: a document the last run left unfinished
// is settled with the fiscal drive, which is the authority.
//
// The close of a receipt saves the image in phase 8 before the drive makes
// the receipt: the live copy then holds the receipt booked, the backup the
// state before the close, and CMOS 30600 the drive's last document number
// from the receipt's start.  At the next start the drive's own last number
// (its status record) tells which of the two happened: a new number means the
// drive made the receipt, and the booking stands; the same number means it
// did not, and the receipt is rolled back and cancelled.  Either way the
// document is booked once, or not at all, in both.
#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_receipts.h"
#include "docs_totals.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "fn_qr.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "layout_stream.h"
#include "layout_text.h"
#include "receipt_internal.h"

using core::CMOS, core::CmosDW, core::CmosRegionSum, core::CmosSetDW, core::CommitWorkCopy, core::Document,
    core::FMState, core::IsWrite, core::PrintModeOff, core::PrintModeOn, core::RestoreLiveCopy,
    core::SetCmdError, core::SetStateWord;
using namespace fn;

namespace {

constexpr uint8_t kMsgDocumentCancelled = 32;  // the document was not finished and is cancelled
constexpr uint8_t kMsgDocumentRestored = 34;   // the document is restored from the drive

bool DriveFiscal() { return (FMState[4] & 0x06) == 0x02; }
uint32_t DriveLastDocument() {
  return (uint32_t)FMState[30] | ((uint32_t)FMState[31] << 8) | ((uint32_t)FMState[32] << 16) |
         ((uint32_t)FMState[33] << 24);
}

void ClearReceiptWork() {
  memset(Document, 0, sizeof Document);
  memset(&Pending, 0, sizeof Pending);
  memset(&BCD_Item, 0, sizeof BCD_Item);
  NeedCancel = 0;
}

// The live copy back to the committed state (the state before the command
// that was cut), as a command's roll-back: its first bytes (the document
// counters and number) are kept, so a number the cut receipt took is not
// given again, whether the cut close was rolled back by its command or
// waited for the drive.
void RollBackLiveCopy() {
  memcpy(CMOS + cmos::kBackup, CMOS + cmos::kLive, cmos::kNoTransaction);
  CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
  RestoreLiveCopy();
}

// The interrupted document cancelled in the drive and in the core, and said
// so on paper; counted as cancelled when the core had it open.
void CancelOpenDocument(bool core_had_it) {
  if (FMState[5] != 0) FnCancelDocument(true);
  IsWrite = CMOS[cmos::kDocNoPrint];
  PrintModeOn();
  bool printed = EmitNewLine() && PrintMsgLine(kMsgDocumentCancelled, "") && EndDocPrint();
  (void)printed;  // a printer fault does not keep the register from starting
  PrintModeOff();
  IsWrite = 0;
  unsigned kind = CMOS[cmos::kDocKind];
  if (core_had_it && kind <= 9) IncrementCounter(CancelledCountReg(kind));
  memset(CMOS + cmos::kDoc, 0, cmos::kDocLen);
  ClearReceiptWork();
  SetStateWord(0);
}

// The drive made the receipt whose close was cut: the booking of the live
// copy stands; the counters and the paper are finished as the close would.
void FinishMadeReceipt(uint32_t fd) {
  KeepDriveDocument(fd);
  SetCmdError(KX_E_NONE, 0);
  EndDocumentCounters(true);
  IsWrite = CMOS[cmos::kDocNoPrint];
  PrintModeOn();
  BuildReceiptQr(bufQR);
  bool printed = EmitNewLine() && PrintMsgLine(kMsgDocumentRestored, "") && EndFiscalDocPrint(1);
  (void)printed;
  PrintModeOff();
  IsWrite = 0;
  CMOS[cmos::kDocNoPrint] = 0;
  ClearReceiptWork();
}

}  // namespace

bool KeepDriveDocument(uint32_t fd) {
  bool ok = FnFindDocument(fd) && FnAnswerDataLen() >= 15;
  if (ok) {
    const uint8_t* d = BufAnswerAKL + 4;  // type, ticket, date-time, FD, FP
    CmosSetDW(cmos::kFnLastSign, (uint32_t)d[11] | ((uint32_t)d[12] << 8) | ((uint32_t)d[13] << 16) |
                                     ((uint32_t)d[14] << 24));
  }
  CmosSetDW(cmos::kFnLastDoc, fd);
  return ok;
}

bool RestoreDocFromFn() {
  uint8_t state = CMOS[cmos::kStateWord] & 15;
  bool core_open = state != 0 && state != 7;
  uint8_t phase = CMOS[cmos::kCmdPhase];
  bool known = FMState[1] != 0 || FMState[2] != 0;  // the start-up check read the status
  if (phase == 8 || phase == 5 || phase == 7 || core_open || known) {
    if (!FnQueryStatus()) return false;  // nothing is decided without the drive
  } else {
    return true;
  }
  uint32_t drive_fd = DriveLastDocument();
  bool drive_open = FMState[5] != 0;
  if (phase == 5 || phase == 7) {
    // A shift close was cut: its document is cancelled in the drive, the
    // image is the shift recovery's to settle (it follows this one).
    if (drive_open) FnCancelDocument(true);
    return true;
  }
  bool changed = true;
  if (phase == 8) {
    if (CMOS[cmos::kDocEnded]) {
      // The close had ended (counted and printed) when the run stopped: only
      // its phase was left in the file.  Nothing is made, counted or printed
      // again.
      if (drive_open) FnCancelDocument(true);
      ClearReceiptWork();
      SetStateWord(0);
    } else if (DriveFiscal() && drive_fd != CmosDW(cmos::kFnLastDocCopy)) {
      if (drive_open) FnCancelDocument(true);  // a later document the drive began: not ours
      FinishMadeReceipt(drive_fd);
    } else {
      RollBackLiveCopy();
      CancelOpenDocument(true);
    }
  } else if (core_open || drive_open) {
    CancelOpenDocument(core_open);
  } else {
    changed = false;
  }
  CmosSetDW(cmos::kFnLastDoc, drive_fd);
  CmosSetDW(cmos::kFnLastDocCopy, drive_fd);
  CmosSetDW(cmos::kFnDocSeen, drive_fd);
  if (!changed) return true;
  CMOS[cmos::kCmdPhase] = 0;
  SetCmdError(KX_E_NONE, 0);
  return CommitWorkCopy(true);
}
