// The closing of the drive's fiscal mode (0x8D).
#include <string.h>

#include "KxError.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "docs_fiscal.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "fn_print.h"
#include "fn_tlv.h"
#include "frame_reader.h"

using core::CData, core::CDataRecord, core::CMOS, core::EndCommandCommit, core::EndCommandRollback,
    core::FlashHeader, core::FlashState, core::PrintModeOff, core::PrintModeOn, core::SetCmdError;
using namespace fn;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The cashier of the closing report: "name" or "name|INN" (the INN up to
// 12 digits) into the drive's cashier texts.
bool TakeCashier(unsigned n) {
  const CDataRecord& r = CData[n];
  const char* t = r.present ? r.text : nullptr;
  unsigned len = t ? r.len : 0;
  // Both texts are emptied first, so an absent field leaves no cashier from an earlier command.
  iCashier[0] = 0;
  iINN[0] = 0;
  unsigned name = 0;
  while (name < len && t[name] != '|') ++name;
  // The name needs one byte more for its NUL, so a name of exactly the buffer's size is refused
  // before the copy.
  if (name >= sizeof iCashier) return SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)n), false;
  if (name) memcpy(iCashier, t, name);
  iCashier[name] = 0;
  if (name < len) {
    // For "AB|7701" len is 7 and name 2, so inn is 4 and the digits are followed by eight blanks.
    // "AB|" gives twelve blanks, while "AB" leaves iINN empty.
    unsigned inn = len - name - 1;
    if (inn > 12) return SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)n), false;
    for (unsigned i = 0; i < inn; ++i)
      if (t[name + 1 + i] < '0' || t[name + 1 + i] > '9') return SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)n), false;
    memset(iINN, ' ', 12);
    memcpy(iINN, t + name + 1, inn);
    iINN[12] = 0;
  }
  return true;
}

}  // namespace

// Nothing is begun in the drive until the unsent count is zero and both fields are valid. Failures
// up to the drive's close cancel the document and roll back; after it the command commits whatever
// the printer does.
void DoFNClose() {
  const unsigned p = CMOS[cmos::kPrefixCount];
  auto fail = [] {
    PrintModeOff();
    FnCancelDocument(true);
    EndCommandRollback();
  };
  PrintModeOn();
  uint16_t unsent = 0;
  if (!FnQueryUnsentCount(&unsent)) return fail();
  if (unsent != 0) {
    SetCmdError(KX_E_OFD_REFUSED, 0);
    return fail();
  }
  if (!TakeCashier(p) || !FnQueryShift()) return fail();
  uint8_t source = 0;
  const CDataRecord& s = CData[p + 1];
  if (s.present && s.text) {
    // Exactly two hex digits are accepted, so "1F" gives 31. An absent field leaves source at 0,
    // which passes true to FnCloseFiscalMode.
    int hi = s.len == 2 ? HexDigit(s.text[0]) : -1, lo = s.len == 2 ? HexDigit(s.text[1]) : -1;
    if (hi < 0 || lo < 0) {
      SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)(p + 1));
      return fail();
    }
    source = (uint8_t)(hi * 16 + lo);
  }
  if (!FnBeginCloseFiscalMode()) return fail();
  // The shift number comes from FMShiftState, which FnQueryShift refreshed above.
  if (FlashHeader[fiscal::kFfd] != 3 &&
      !TlvPutDword(1038, (uint32_t)(FMShiftState[1] | (FMShiftState[2] << 8))))
    return fail();
  if (!TlvPutDocCommon(true) || !FnSendDocumentData() || !FnCloseFiscalMode(source == 0)) return fail();
  // The drive's fiscal mode is closed: the core counts as not registered.
  FlashState = (uint8_t)(FlashState | 0x04);
  bool printed = PrintLastFnDocument();
  // The print error is read before SetCmdError clears it; 23 stands in when printing failed
  // without leaving a code.
  uint8_t e = CMOS[cmos::kCmdError] ? CMOS[cmos::kCmdError] : 23, sub = CMOS[cmos::kCmdSubError];
  PrintModeOff();
  SetCmdError(KX_E_NONE, 0);
  if (!printed) SetCmdError(e, sub);
  EndCommandCommit();
}
