// A shift close the last run left cut, settled at the start (or when a
// waiting document is settled with the drive): the drive's shift says which
// way it went.
#include <stdint.h>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "docs_shifts.h"
#include "docs_totals.h"
#include "layout_stream.h"
#include "layout_text.h"
#include "storage.h"

using core::CMOS;
using core::CmosSetW;
using core::CmosW;
using core::Seam;
using core::seams;

bool RecoverShiftClose() {
  uint8_t phase = CMOS[cmos::kCmdPhase];
  if (phase != 5 && phase != 7) return true;
  bool drive_known = core::FMState[1] != 0 || core::FMState[2] != 0;  // a status read at start-up
  // Without the drive's status neither way is known: the close stays cut
  // (phase and live copy as they are) until the drive answers.
  if (!drive_known) return true;
  if (core::FMState[7] != 0) {
    // The drive's shift is still open: the close never reached it.  The live
    // copy (the report's half-made changes) goes back to the committed state
    // and the shift stays open; the close can be made again.
    core::RestoreLiveCopy();
    CMOS[cmos::kCmdPhase] = 0;
    if (CMOS[cmos::kMonitorMode] == 0) core::CommitWorkCopy(true);
    return true;
  }
  // The drive closed its shift: the core closes its side whatever the
  // paper does (a failed printout is answered by the result alone).
  core::PrintModeOn();
  bool printed = EmitNewLine() && PrintMsgLine(33, "") && EmitNewLine() && EmitNewLine() && EmitNewLine() &&
                 EmitNewLine() && EmitNewLine() && CutPaper();
  printed = printed && PrintHeader() && Seam(seams.PrintJournalDocuments, 6) &&
            PrintMsgNumberLine(52, CmosW(637)) && PrintMsgAmount(156, core::bcd1[0]);
  if (printed && core::FlashHeader[19]) printed = PrintMsgAmount((uint8_t)(core::_OP_SALE[2] - 100), core::bcd1[1]);
  printed = printed && PrintMsgNumber(91, (uint16_t)(8192 - core::ReportsNum));
  core::PrintModeOff();
  ClearShiftTotals();
  CmosSetW(cmos::kShiftStartDate, 0);
  printed = printed && PrintDocTrailer() && PrintTailLines();
  core::LastZNoA = CmosW(cmos::kZReportCount);
  Seam(seams.WriteJournalShiftEnd);
  printed = printed && PrintHeaderAndCut(0);
  CMOS[cmos::kCmdPhase] = 0;
  if (CMOS[cmos::kMonitorMode] == 0) core::CommitWorkCopy(true);
  core::SetStateWord(0);  // document state 0: no document open
  return printed;
}
