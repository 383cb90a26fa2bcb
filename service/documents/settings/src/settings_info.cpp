// The information queries: date and time, journal parameters, serial number,
// device information, header and tail lines.  Each answers its fields and
// ends with EndCommandOk, or with a roll-back when the answer is full.
#include <stdio.h>
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_settings.h"
#include "docs_totals.h"
#include "numbers.h"
#include "settings_text.h"
#include "storage.h"

using core::AnswerAddClock, core::AnswerAddFixed3, core::AnswerAddHexWord, core::AnswerAddMoney,
    core::AnswerAddText, core::CData, core::CMOS, core::CmosMoney, core::CmosW, core::DecimalToText,
    core::EndCommandOk, core::EndCommandRollback, core::FMState, core::FlashHeader, core::MoneyAdd,
    core::ReadClock, core::SetCmdError;

namespace settings {
namespace {

// Offsets and lengths of texts inside the flash header, and below them the one inside the FM
// status. The lengths are upper limits: a shorter text ends at its NUL.
constexpr unsigned kSerial = 0, kSerialLen = 10;
constexpr unsigned kRegNumber = 28, kRegNumberLen = 20;
constexpr unsigned kUserInn = 49, kUserInnLen = 12;
constexpr unsigned kFnNumberInStatus = 14, kFnNumberInStatusLen = 16;
constexpr int32_t kJournalSize = 32767000;  // 32767 blocks, three decimals

// A NUL-ended text of at most n bytes of a record.
struct RecordText {
  char text[48];
  // Stops at n bytes, at the buffer's end or at a NUL, whichever comes first. A field filled to
  // its last byte has no NUL of its own, so the limit n keeps the next field out of the text.
  RecordText(const uint8_t* rec, unsigned n) {
    unsigned i = 0;
    for (; i < n && i < sizeof text - 1 && rec[i]; ++i) text[i] = (char)rec[i];
    text[i] = 0;
  }
};

// Common end of the queries: a false value means that some field did not fit, and the whole answer
// is rolled back rather than sent short.
void End(bool ok) {
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

void DoGetDateTime() {
  char d[2], t[2];
  ReadClock(d, t);
  // Both values come low byte first. The casts to uint8_t matter: where char is signed, a byte of
  // 0x80 or more would otherwise extend its sign into the high byte.
  uint16_t date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  uint16_t minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  End(AnswerAddClock(date, minutes));
}

void DoEJGetParam() {
  char block[8];
  snprintf(block, sizeof block, "%u", (unsigned)CmosW(cmos::kJournalWrite));
  // The byte is answered less one as a 16-bit word, so 3 gives 2 and 0 wraps to 0xFFFF.
  End(AnswerAddFixed3(kJournalSize) && AnswerAddHexWord((uint16_t)(CMOS[cmos::kBadSegments] - 1)) &&
      AnswerAddText(block));
}

// The temporary lives until the end of the full expression, so its text is still valid during the
// call.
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
  // An empty line is still answered as an empty field, so the host can tell lines by their
  // position.
  for (unsigned l = 0; l < count && ok; ++l) ok = AnswerAddText(RecordText(CMOS + base + l * cmos::kLineLen, 40).text);
  End(ok);
}
void DoGetHeader() { AnswerLines(cmos::kHeaderLines, cmos::kHeaderLineCount); }
void DoGetTail() { AnswerLines(cmos::kTailLines, cmos::kTailLineCount); }

// ---- money registers and counters ----

bool FfdBelow2() { return FlashHeader[21] < 2; }
// The version byte changes the answers' shape: below 2 DoGetMoney lists three payment types
// instead of five, and at exactly 2 DoGetReportExt leaves out operations 5 and 7.
bool FfdIs2() { return FlashHeader[21] == 2; }

bool AddFour(unsigned type) {
  bool ok = true;
  // The call stands before "&& ok", so all four amounts are tried even after one has failed.
  for (unsigned k = 0; k < 4; ++k) ok = AnswerAddMoney(CmosMoney(PaymentReg(type, k))) && ok;
  return ok;
}

bool AddCash() {
  return AnswerAddMoney(CmosMoney(cmos::kCashInTotal)) && AnswerAddMoney(CmosMoney(cmos::kCashOutTotal)) &&
         AnswerAddMoney(CmosMoney(cmos::kCashInDrawer));
}

bool AddSums() {
  bool ok = true;
  // Each sum runs over the payment types for one operation.
  for (unsigned k = 0; k < 4 && ok; ++k) ok = AnswerAddMoney(SumPaymentsByOperation(k));
  return ok;
}

// 0x34 all payment types, 0x36 one of them.
void DoGetMoney() {
  if (!RequireNoDocument()) return EndCommandRollback();
  if (CMOS[cmos::kCmdCode] == 0x36) {
    AddFour(CData[0].b);
    return EndCommandOk();
  }
  // The answer has four amounts for each type, four sums and three cash values: 19 fields with
  // three types, 27 with five.
  unsigned types = FfdBelow2() ? 3 : 5;
  for (unsigned t = 0; t < types; ++t) AddFour(t);  // the fixed part always fits
  End(AddSums() && AddCash());
}

void DoGetCurCounters() {
  if (!RequireNoDocument()) return EndCommandRollback();
  End(AnswerAddHexWord(CmosW(cmos::kLastDocNumber)) && AnswerAddHexWord(CmosW(KindCountReg(0))) &&
      AnswerAddHexWord(0));
}

// Answers the four sums, operations 4 to 7 added up over payment types 0 and 1, the cash values
// and the grand totals. That is 15 fields when the version byte is 2 and 19 otherwise, so the host
// must know the version to read it.
void DoGetReportExt() {
  bool ok = AddSums();
  for (unsigned k = 4; k < 8 && ok; ++k) {
    if ((k == 5 || k == 7) && FfdIs2()) continue;
    int64_t v = CmosMoney(PaymentReg(0, k));
    MoneyAdd(&v, CmosMoney(PaymentReg(1, k)));
    ok = AnswerAddMoney(v);
  }
  ok = ok && AddCash();
  for (unsigned k = 0; k < 8 && ok; ++k) {
    if ((k == 5 || k == 7) && FfdIs2()) continue;
    ok = AnswerAddMoney(CmosMoney(cmos::kGrandTotals + 8 * k));
  }
  End(ok);
}

void DoGetReportDep() {
  unsigned d = CData[0].b;
  // A department whose name starts with NUL is not programmed and is refused before a field is
  // added.
  if (CMOS[DepartmentName(d)] == 0) {
    SetCmdError(KX_E_NO_DEPARTMENT, 0);
    return EndCommandRollback();
  }
  bool ok = true;
  for (unsigned k = 0; k < 8 && ok; ++k) {
    char q[32];
    // Quantities have four decimals, so 25000 is answered as "2.5". The returned length places the
    // closing NUL.
    int n = DecimalToText(q, CmosMoney(DepQuantityReg(d, k)), 4);
    q[n] = 0;
    ok = AnswerAddMoney(CmosMoney(DepAmountReg(d, k))) && AnswerAddText(q);
  }
  End(ok);
}

void DoGetDocCounters() {
  // The order of this table is the order of the answer, and it is not a plain run: 17112 and 17142
  // are left out, and 17114 and 17116 come last. The assertion below ties the literals to two
  // named offsets, so a moved layout stops the build.
  static const unsigned kWords[16] = {17096, 17098, 17100, 17102, 17104, 17106, 17108, 17110,
                                      17132, 17134, 17136, 17138, 17140, 17144, 17114, 17116};
  static_assert(cmos::kShiftDocCount == 17096 && cmos::kReceiptCounts == 17132);
  bool ok = true;
  for (unsigned i = 0; i < 16 && ok; ++i) ok = AnswerAddHexWord(CmosW(kWords[i]));
  End(ok);
}

void DoGetTaxTotals() {
  // Only a zero low word is accepted. The field is sent low byte first, so "01000000" is 1 and is
  // refused.
  if ((CData[0].dw & 0xFFFF) != 0) {
    SetCmdError(KX_E_NEGATIVE_AMOUNT, 0);
    return EndCommandRollback();
  }
  bool ok = true;
  // The operation is the outer loop and the tax the inner one. Taxes without a name are skipped,
  // so six programmed taxes give 24 fields, with the first six for operation 0.
  for (unsigned k = 0; k < 4 && ok; ++k)
    for (unsigned i = 0; i < cmos::kTaxCount && ok; ++i)
      if (CMOS[TaxSetting(i)] != 0) ok = AnswerAddMoney(CmosMoney(TaxReg(i, k)));
  End(ok);
}

}  // namespace

// Called from RegisterSettingsHandlers. Codes 0x34 and 0x36 share DoGetMoney, which reads the code
// to choose between all types and one.
void RegisterInfoHandlers() {
  BindCommandHandler(0x34, DoGetMoney);
  BindCommandHandler(0x35, DoGetCurCounters);
  BindCommandHandler(0x36, DoGetMoney);
  BindCommandHandler(0x37, DoGetReportExt);
  BindCommandHandler(0x38, DoGetReportDep);
  BindCommandHandler(0x3D, DoGetDocCounters);
  BindCommandHandler(0x8E, DoGetTaxTotals);
  BindCommandHandler(0x43, DoGetDateTime);
  BindCommandHandler(0x49, DoEJGetParam);
  BindCommandHandler(0x96, DoGetSerialNo);
  BindCommandHandler(0x97, DoGetInfo);
  BindCommandHandler(0x9A, DoGetHeader);
  BindCommandHandler(0x9B, DoGetTail);
}

}  // namespace settings
