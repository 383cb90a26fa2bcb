// The information queries: date and time, journal parameters, serial number,
// device information, header and tail lines.  Each answers its fields and
// ends with EndCommandOk, or with a roll-back when the answer is full.
#include <stdio.h>
#include <string.h>

#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_ext.h"
#include "dispatcher.h"
#include "docs_settings.h"
#include "settings_text.h"
#include "storage.h"

namespace settings {
namespace {

constexpr unsigned kSerial = 0, kSerialLen = 10;
constexpr unsigned kRegNumber = 28, kRegNumberLen = 20;
constexpr unsigned kUserInn = 49, kUserInnLen = 12;
constexpr unsigned kFnNumberInStatus = 14, kFnNumberInStatusLen = 16;
constexpr int32_t kJournalSize = 32767000;  // 32767 blocks, three decimals

// A NUL-ended text of at most n bytes of a record.
struct RecordText {
  char text[48];
  RecordText(const uint8_t* rec, unsigned n) {
    unsigned i = 0;
    for (; i < n && i < sizeof text - 1 && rec[i]; ++i) text[i] = (char)rec[i];
    text[i] = 0;
  }
};

void End(bool ok) {
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

void DoGetDateTime() {
  char d[2], t[2];
  ReadClock(d, t);
  uint16_t date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  uint16_t minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  End(AnswerAddClock(date, minutes));
}

void DoEJGetParam() {
  char block[8];
  snprintf(block, sizeof block, "%u", (unsigned)CmosW(cmos::kJournalWrite));
  End(AnswerAddFixed3(kJournalSize) && AnswerAddHexWord((uint16_t)(CMOS[cmos::kBadSegments] - 1)) &&
      AnswerAddText(block));
}

void DoGetSerialNo() { End(AnswerAddText(RecordText(FlashHeader + kSerial, kSerialLen).text)); }

void DoGetInfo() {
  End(AnswerAddText("ZOR3674-\x94") && AnswerAddText("5.0 VIRT 01-05-20") &&
      AnswerAddText(RecordText(FlashHeader + kSerial, kSerialLen).text) &&
      AnswerAddText(RecordText(FlashHeader + kRegNumber, kRegNumberLen).text) &&
      AnswerAddText(RecordText(FlashHeader + kUserInn, kUserInnLen).text) && AnswerAddText("1110413") &&
      AnswerAddText(RecordText(FMState + kFnNumberInStatus, kFnNumberInStatusLen).text));
}

void AnswerLines(unsigned base, unsigned count) {
  bool ok = true;
  for (unsigned l = 0; l < count && ok; ++l) ok = AnswerAddText(RecordText(CMOS + base + l * cmos::kLineLen, 40).text);
  End(ok);
}
void DoGetHeader() { AnswerLines(cmos::kHeaderLines, cmos::kHeaderLineCount); }
void DoGetTail() { AnswerLines(cmos::kTailLines, cmos::kTailLineCount); }

}  // namespace

void RegisterInfoHandlers() {
  SetCommandHandler(0x43, DoGetDateTime);
  SetCommandHandler(0x49, DoEJGetParam);
  SetCommandHandler(0x96, DoGetSerialNo);
  SetCommandHandler(0x97, DoGetInfo);
  SetCommandHandler(0x9A, DoGetHeader);
  SetCommandHandler(0x9B, DoGetTail);
}

}  // namespace settings
