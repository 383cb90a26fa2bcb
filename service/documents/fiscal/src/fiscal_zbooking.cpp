// The booking of a closed shift in the archive (the Z report's record).
#include "KxError.h"
#include "cmos.h"
#include "core_state.h"
#include "docs_fiscal.h"
#include "fn_link.h"

using core::CMOS, core::CmosSetW, core::CmosW, core::FlashState, core::ReportsNum, core::SaveCmosRegion,
    core::SetCmdError;

// Refuses the booking when bit 0x10 of FlashState is clear or when the report's date, low byte
// first at zReport[2], is below LastDate; an equal date passes. Otherwise it saves the raised
// stored count, then raises ReportsNum and writes it into zReport[0..1].
bool WriteZReportRecord() {
  if (!(FlashState & 0x10)) {
    fn::FlashError = 10;
    SetCmdError(KX_E_NO_REPORT_ROOM, 10);
    return false;
  }
  const uint16_t date = (uint16_t)(zReport[2] | (zReport[3] << 8));
  if (date < LastDate) {
    fn::FlashError = 22;
    SetCmdError(KX_E_DRIVE_ARCHIVE, 22);
    return false;
  }
  CMOS[cmos::kCmdPhase] = 5;
  CmosSetW(cmos::kZReportCount, (uint16_t)(CmosW(cmos::kZReportCount) + 1));
  SaveCmosRegion(0);
  ++ReportsNum;
  LastDate = date;
  zReport[0] = (uint8_t)ReportsNum;
  zReport[1] = (uint8_t)(ReportsNum >> 8);
  // 0xE0 lacks bit 0x10, so the next call is refused at its first test; 0xF0 still has it.
  if (ReportsNum >= fiscal::kArchiveFull)
    FlashState = 0xE0;
  else if (ReportsNum > fiscal::kArchiveNearlyFull)
    FlashState = 0xF0;
  return true;
}
