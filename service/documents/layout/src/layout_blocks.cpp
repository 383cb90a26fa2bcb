// The start-up slip, the fatal-state slip and the clearing report.
#include "layout_blocks.h"

#include <string.h>

#include "blocks_fatal.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "hostline.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "journal.h"
#include "numbers.h"
#include "storage.h"

using core::CMOS, core::CmosW, core::FMState, core::FlashHeader, core::HostSendText, core::PrintModeOff,
    core::PrintModeOn, core::PutDateText, core::PutTimeText, core::ReadClock, core::SleepMs;
using namespace journal;

// Prints three slips as chains of steps in which the first failing step ends the slip and returns
// false. The start-up and fatal-state slips keep their lines in a body function, and the public
// function holds the body's result so that print mode is switched off again after a failure too.
// The clearing report does not switch print mode itself and takes its document start and totals
// from the layout seams. The slips read their state from CMOS, FMState and FlashHeader; PlusTotal
// belongs to the start-up slip alone.
int64_t PlusTotal[4];

namespace {

constexpr unsigned kDocDate = 29230, kDocTime = 29232;
// The start time is the word directly behind the two-byte start date.
constexpr unsigned kShiftStartTime = cmos::kShiftStartDate + 2;
constexpr unsigned kPageReg = 30586, kOtherRegLow = 30588, kOtherRegHigh = 30589, kFiscalMemReg = 30582;

const char msgBaudRate[] = "\x91\xAA\xAE\xE0\xAE\xE1\xE2\xEC \xE0\xA0\xA1\xAE\xE2\xEB: ";  // "Скорость работы: "
const char* const arrBaudStr[] = {"9600", "19200", "38400", "57600", "115200", "230400", "460800"};
const char msgVersionStr[] = "\x8A\xAE\xA4 \xAF\xAE\xE1\xE2\xA0\xA2\xAA\xA8: ";  // "Код поставки: "
const char msgVerNumber[] = "0110413";

// A fatal register bit's row: its text left, "ОШИБКА" right, CR LF.
bool FatalRow(const char* left, const char* right) { return EmitLeftRightCp1251(left, right) && EmitNewLine(); }

bool StartSlipBody() {
  if (!PrintHeaderAndCut(1)) return false;
  if (!(EmitText(MsgText(35)) && EmitNewLine())) return false;
  char d[2], t[2];
  // One clock reading serves both the CMOS cells and the journal record at the end, so the two
  // agree even if the minute changes while the slip prints.
  ReadClock(d, t);
  CMOS[kDocDate] = (uint8_t)d[0];
  CMOS[kDocDate + 1] = (uint8_t)d[1];
  CMOS[kDocTime] = (uint8_t)t[0];
  CMOS[kDocTime + 1] = (uint8_t)t[1];
  if (!EmitDateTimeLine()) return false;
  if (!EmitText(MsgText(95))) return false;
  // A zero date word means there is no shift start to show, and message 37 takes its place.
  uint16_t shift_date = CmosW(cmos::kShiftStartDate);
  if (shift_date == 0) {
    if (!EmitText(MsgText(37))) return false;
  } else {
    char date[12], time[8];
    PutDateText(date, shift_date);
    PutTimeText(time, CmosW(kShiftStartTime));
    if (!(EmitText(date) && EmitSpaces(1) && EmitText(time))) return false;
  }
  if (!EmitNewLine()) return false;
  uint8_t baud = CMOS[cmos::kBaudIndex];
  // An index past the table, 7 or more, leaves the rate empty after its label instead of reading
  // beyond the array.
  const char* rate = baud < sizeof arrBaudStr / sizeof arrBaudStr[0] ? arrBaudStr[baud] : "";
  if (!(EmitText(msgBaudRate) && EmitText(rate) && EmitNewLine())) return false;
  // Bit 0x02 must be set and bit 0x04 clear: 0x03 passes, 0x06 does not. The drive number below is
  // printed under the same condition.
  if ((FMState[4] & 0x06) == 0x02 &&
      !(LayoutSeamBound(layout_seams.StartSlipExchange) && layout_seams.StartSlipExchange()))
    return false;
  char serial[11];
  // The serial may fill all 10 bytes without a NUL, so the length is bounded and the end added in
  // the copy.
  size_t k = strnlen((const char*)FlashHeader, 10);
  memcpy(serial, FlashHeader, k);
  serial[k] = 0;
  if (!(EmitText(MsgText(39)) && EmitText(serial) && EmitSpaces(1))) return false;
  if (!(FMState[4] & 0x02)) {
    if (!EmitText(MsgText(11))) return false;
  } else if (FMState[4] & 0x04) {
    if (!EmitText(MsgText(12))) return false;
  } else {
    char fn[cmos::kFnNumberLen + 1];
    size_t n = strnlen((const char*)CMOS + cmos::kFnNumber, cmos::kFnNumberLen);
    memcpy(fn, CMOS + cmos::kFnNumber, n);
    fn[n] = 0;
    if (!(EmitText(MsgText(3)) && EmitText(fn))) return false;
  }
  if (!EmitNewLine()) return false;
  if (!(EmitText(msgVersionStr) && EmitText(msgVerNumber) && EmitNewLine())) return false;
  // Total i takes message 66 + i as its label, so a nonzero PlusTotal[2] prints under message 68.
  for (int i = 0; i < 4; ++i)
    if (PlusTotal[i] != 0 && !(PrintMsg((uint8_t)(66 + i)) && PrintAmountRight(PlusTotal[i]))) return false;
  // The start-up document in the journal: number 0 and the clock.
  Comment[2] = 0;
  Comment[3] = 0;
  // The record holds the time before the date.
  Comment[4] = (uint8_t)t[0];
  Comment[5] = (uint8_t)t[1];
  Comment[6] = (uint8_t)d[0];
  Comment[7] = (uint8_t)d[1];
  LenComment = 8;
  return JournalLine(ej::kDocStart, 0, nullptr) && EndDocPrint();
}

bool FatalBody() {
  uint8_t flags = CMOS[cmos::kFatalFlags];
  if (!PrintHeaderAndCut(1) || !EmitNewLine() || !EmitTextCp1251(kFatalTitle) || !EmitNewLine() || !EmitNewLine())
    return false;
  // Each set bit prints its own row: flags 0x05 give rows 0 and 2.
  for (int b = 0; b < 8; ++b)
    if ((flags >> b & 1) && !FatalRow(HardWareErr[b].text, kErrorWord)) return false;
  uint16_t page = CmosW(kPageReg);
  // Bit 4 gets no row, so a register of 0x0018 prints row 3 only.
  for (int b = 0; b < 16; ++b)
    if (b != 4 && (page >> b & 1) && !FatalRow(PageMemErr[b].text, kErrorWord)) return false;
  uint16_t other = (uint16_t)(CMOS[kOtherRegLow] | CMOS[kOtherRegHigh] << 8);
  for (int b = 0; b < 16; ++b)
    if ((other >> b & 1) && !FatalRow(OtherErr[b].text, kErrorWord)) return false;
  // This register holds a code, not bits: it is compared whole with the code table, and a code
  // without a match prints no row.
  uint16_t fm = CmosW(kFiscalMemReg);
  if (fm != 0)
    for (int i = 0; i < 18; ++i)
      if (iFiscalMemErr[i] == fm && !FatalRow(kFmErrorWord, FiscalMemErr[i].text)) return false;
  return EmitNewLine() && EmitTextCp1251(kServiceMode) && EmitNewLine() && EndDocPrint();
}

}  // namespace

bool PrintStartSlip() {
  PrintModeOn();
  bool ok = StartSlipBody();
  PrintModeOff();
  return ok;
}

bool PrintFatalState() {
  // This byte alone decides whether the slip prints; the other registers only add rows to it.
  if (!CMOS[cmos::kFatalFlags]) {
    HostSendText(" OK");
    return true;
  }
  PrintModeOn();
  bool ok = FatalBody();
  PrintModeOff();
  SleepMs(0, 2000);
  return ok;
}

bool PrintClearingReport(uint16_t number) {
  if (!LayoutSeamBound(layout_seams.BeginDocument) || !layout_seams.BeginDocument(7)) return false;
  // The printed number is one above the argument: 4 prints as 5, and 65535 wraps to 0.
  return PrintDocHead() && PrintMsgNumberLine(43, (uint16_t)(number + 1u)) && EmitNewLine() &&
         LayoutSeamBound(layout_seams.GrandTotals) && layout_seams.GrandTotals() && EmitNewLine() && PrintMsg(38) && EmitNewLine() &&
         EndDocPrint();
}
