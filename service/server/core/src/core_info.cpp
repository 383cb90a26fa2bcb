// The two answers the core gives without a frame as well as to their
// commands: the device version (SO, command 0x95) and the hardware state
// (0x1F, command 0x83).
#include <stdio.h>

#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "dispatcher.h"
#include "numbers.h"

namespace core {

namespace {
const char* const kBaudTexts[7] = {"9600", "19200", "38400", "57600", "115200", "230400", "460800"};

bool AddDate(unsigned off) {
  uint16_t d = CmosW(off);
  if (d == 0) return AnswerAddText("000000");
  char t[16];
  PutDateDigits(t, d);
  return AnswerAddText(t);
}
}  // namespace

void DoGetVersion() {
  uint8_t baud = CMOS[cmos::kBaudIndex];
  char digit[2] = {CMOS[cmos::kVersionSwitch] ? (char)('0' + CMOS[cmos::kVersionDigit]) : ' ', 0};
  bool ok = AnswerAddText("5.0 VIRT 01-05-20") && AnswerAddText(baud < 7 ? kBaudTexts[baud] : "") &&
            AnswerAddHexByte(0) && AnswerAddHexByte(CMOS[cmos::kVersionSwitch]) && AnswerAddText(digit) &&
            AnswerAddHexByte(CMOS[cmos::kPrefixSetting]) && AnswerAddHexByte(CMOS[cmos::kSetting94]);
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

void DoGetHardwareState() {
  bool ok = AnswerAddHexByte(HardFailExt) && AnswerAddHexByte(CMOS[cmos::kFatalFlags]) &&
            AnswerAddHexWord(CmosW(cmos::kFatalReg32)) && AnswerAddHexWord(CmosW(cmos::kFatalReg1)) &&
            AnswerAddHexWord(CmosW(cmos::kFatalReg16)) && AddDate(cmos::kFatalDate1) &&
            AddDate(cmos::kFatalDate32) && AddDate(cmos::kFatalDateOther);
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

}  // namespace core
