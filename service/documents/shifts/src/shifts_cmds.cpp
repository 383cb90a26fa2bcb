// Date and time, department names and the accepted codes without effect.
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_shifts.h"
#include "docs_totals.h"
#include "frame_reader.h"
#include "layout_blocks.h"
#include "shifts_state.h"
#include "storage.h"

using core::AnswerAddClock, core::AnswerAddHexByte, core::AnswerAddText, core::CData, core::CMOS,
    core::CheckAndSetDateTime, core::CheckShiftClosed, core::CmosW, core::EndCommandOk,
    core::EndCommandRollback, core::ListSeams, core::ReadClock, core::SaveCmosRegion, core::SeamEntry,
    core::SetCmdError, core::StoreDateTime, core::seams;

namespace {

void AnswerClock() {
  char d[2], t[2];
  ReadClock(d, t);
  uint16_t date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  uint16_t minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  if (!AnswerAddClock(date, minutes)) return EndCommandRollback();
  EndCommandOk();
}

void DoSetDateTime() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  if (!CheckAndSetDateTime(CData[0].w, CData[1].w, true, false)) return EndCommandRollback();
  if (CmosW(cmos::kParam4) & 0x0001) StoreDateTime(CData[0].w, CData[1].w);
  AnswerClock();
}

// Pairs of number and name in frame order, up to the first pair without a
// number.  A name fills its own 20-byte slot only (the field holds at most
// 19 characters); an empty name removes the department.
void DoSetDepNames() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  for (unsigned f = 0; f + 1 < 32; f += 2) {
    if (!CData[f].present) break;
    unsigned slot = DepartmentName(CData[f].b);
    memset(CMOS + slot, 0, cmos::kDepartmentLen);
    if (CData[f + 1].present && CData[f + 1].text) {
      unsigned len = CData[f + 1].len;
      if (len > cmos::kDepartmentLen - 1) len = cmos::kDepartmentLen - 1;
      memcpy(CMOS + slot, CData[f + 1].text, len);
    }
  }
  if (!SaveCmosRegion(0)) {
    SetCmdError(KX_E_FLASH_WRITE, 1);
    return EndCommandRollback();
  }
  EndCommandOk();
}

void DoGetDepNames() {
  for (unsigned d = 1; d <= cmos::kDepartmentCount; ++d) {
    unsigned slot = DepartmentName(d);
    if (CMOS[slot] == 0) continue;
    char name[cmos::kDepartmentLen + 1];
    memcpy(name, CMOS + slot, cmos::kDepartmentLen);
    name[cmos::kDepartmentLen] = 0;
    if (!AnswerAddHexByte((uint8_t)d) || !AnswerAddText(name)) return EndCommandRollback();
  }
  EndCommandOk();
}

void DoNoOp6x() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  EndCommandOk();
}

}  // namespace

namespace {
void ListShiftsSeams(std::vector<SeamEntry>& out) {
  static_assert(sizeof(ShiftsSeams) == sizeof(void (*)()), "every entry of the shifts' seams is listed here");
  out.push_back(KKT_SEAM_ENTRY("shifts", shifts_seams, PrintJournal));
}
}  // namespace

void RegisterShiftsHandlers() {
  ListSeams(ListShiftsSeams);
  seams.RecoverShiftClose = RecoverShiftClose;
  // the clearing report at a re-registration: its document start and its
  // grand totals block
  layout_seams.BeginDocument = BeginDocument;
  layout_seams.GrandTotals = PrintGrandTotals;
  BindCommandHandler(0x42, DoSetDateTime);
  BindCommandHandler(0x60, DoSetDepNames);
  BindCommandHandler(0x61, DoGetDepNames);
  BindCommandHandler(0x63, DoNoOp6x);
  BindCommandHandler(0x64, DoNoOp6x);
  RegisterShiftReportHandlers();
}
