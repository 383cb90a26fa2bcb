// The drive's archive read back and printed: a document by number (0x8B),
// the OFD ticket of a document (0x3A), the settlement report (0x3B), a
// registration parameter (0x88), the registration totals with the
// registration report (0x8F).  See docs_fninfo.h.
#include <string.h>

#include <string>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_fninfo.h"
#include "docs_totals.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "fn_print.h"
#include "fn_tlv.h"
#include "fninfo_internal.h"
#include "frame_reader.h"
#include "layout_text.h"
#include "numbers.h"

using core::AnswerAddFnDate, core::AnswerAddFnDateTime, core::AnswerAddHex, core::AnswerAddHexByte,
    core::AnswerAddHexDword, core::AnswerAddHexWord, core::AnswerAddMoney, core::AnswerAddRaw,
    core::AnswerAddText, core::AnswerBackTo, core::AnswerLen, core::AnswerMark, core::AnswerMarkHere,
    core::AnswerOverflowed, core::CData, core::CMOS, core::CmosDW, core::CmosSetDW, core::EndCommandCommit,
    core::EndCommandRollback, core::FMState, core::FlashHeader, core::HexPairToByte, core::PrintModeOn,
    core::PutHexByte, core::SetCmdError, core::UInt32ToText;
using namespace fn;
using namespace fninfo;

namespace {

constexpr unsigned kRegAgentKinds = 20, kRegOfdInn = 83;
constexpr uint8_t kModeAutonomous = 0x02, kModeAutomatic = 0x04;
// The answer of 0x8B mode 4 grows until it passes this many bytes.
constexpr unsigned kTlvAnswerFill = 512;

// A copy of the drive's last answer DATA, zero beyond what arrived, so that
// fixed positions are never read past the answer.
struct DriveData {
  uint8_t d[kFnFrameMax] = {};
  uint16_t n = 0;
  DriveData() {
    n = FnAnswerDataLen();
    memcpy(d, AnswerData(), n);
  }
};

// Text of n bytes (to a NUL), trailing blanks removed.
std::string Text(const uint8_t* p, unsigned n) {
  size_t k = strnlen((const char*)p, n);
  std::string s((const char*)p, k);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Refuse(uint8_t error, uint8_t sub) {
  SetCmdError(error, sub);
  return false;
}

// A drive answer of "no data" as the host's "no such document".
void NoDataAsMissing() {
  if (FMError == 8) SetCmdError(kFnNoDataError, 0);
}

// The document head of a printout of the archive.
bool DocumentHead() {
  if (!BeginDocument(7) || !PrintDocHead()) return false;
  CMOS[cmos::kDocCounted] = 1;
  return EmitNewLine();
}

uint8_t SummaryTitle(uint8_t type) {
  switch (type) {
    case 1: return 96;
    case 11: return 98;
    case 2: return 51;
    case 5: return 52;
    case 3:
    case 4: return 121;
    case 31:
    case 41: return 122;
    case 6: return 12;
    case 21: return 123;
    default: return 0;
  }
}

// The FFD version code a registration document was made under: that of the
// registration whose report it is, found by its document number among the
// drive's registrations (the newest first); the current registration's when
// none of them is.  A version the drive cannot give is taken as 0x8F takes
// it (1; the record's own for the current registration).  False on a failed
// exchange, with its error.  The queries reuse the drive's answer area.
bool RegistrationDocumentFfd(uint32_t fd, uint8_t* v) {
  *v = RegFfdVersion();
  if (!FnQueryLifetime()) return false;
  const uint8_t k = FMLive[4];
  uint8_t kept[sizeof FMRegTotal];
  memcpy(kept, FMRegTotal, sizeof kept);
  bool ok = true;
  for (uint8_t r = k; r >= 1; --r) {
    uint8_t rv = 0;
    if (!FnGetRegParamByte(r, 1209, &rv)) {
      rv = r == k ? RegFfdVersion() : 1;
      SetCmdError(KX_E_NONE, 0);
    }
    if (!FnQueryRegTotals(r)) {
      ok = false;
      break;
    }
    const uint32_t reg_fd = Le32(FMRegTotal + (rv == 3 ? 56 : 40));
    if (reg_fd == fd) {
      *v = rv;
      break;
    }
    if (reg_fd < fd) break;  // registrations come in the order of their documents
  }
  memcpy(FMRegTotal, kept, sizeof kept);
  return ok;
}

}  // namespace

// ---- the summary of a document ------------------------------------------------

bool OutputFnDocumentSummary(uint8_t type, bool print, bool answer) {
  DriveData a;
  const uint8_t* d = a.d;
  const uint32_t fd = Le32(d + 7), fp = Le32(d + 11);
  // the registration number and the taxpayer number the document itself
  // carries (a registration or closing document of an earlier registration
  // shows its own)
  const std::string inn = Text(d + 15, 12), rn = Text(d + 27, 20);
  // a registration document's own data is laid out by the FFD version it was
  // made under, which an earlier registration's report need not share with
  // the current one
  uint8_t ffd = RegFfdVersion();
  if ((type == 1 || type == 11) && !RegistrationDocumentFfd(fd, &ffd)) return false;
  const bool ffd11 = ffd == 3;
  if (print && !DocumentHead()) return false;
  if (answer && !(AnswerAddFnDateTime(d + 2) && AnswerAddHexDword(fd) && AnswerAddHexDword(fp))) return false;
  if (print) {
    char when[16];
    FormatFnDateTime(d + 2, when);
    uint8_t title = SummaryTitle(type);
    if (title && !PrintMsgPart(title)) return false;
    if (!EmitNewLine() || !EmitNewLine()) return false;
    if (!PrintMsgPart(128) || !PrintRight(when) || !PrintMsgNumber32(129, fd) || !PrintMsgNumber32(130, fp))
      return false;
  }
  bool ok = true;
  switch (type) {
    case 1:
    case 11:
      if (print) {
        ok = PrintMsgPart(58) && PrintRight(rn.c_str()) && PrintMsgPart(59) && PrintRight(inn.c_str()) &&
             PrintMsgNumber(133, d[47]) && PrintMsgNumber(134, d[48]);
        if (ok && ffd11) {
          std::string ofd = Text(d + 50, 12);
          ok = PrintMsgNumber(154, d[49]) && PrintMsgPart(141) && PrintRight(ofd.c_str()) &&
               (type != 11 || PrintTagNumber(1101, Le32(d + 62)));
        } else if (ok && type == 11) {
          ok = PrintTagDec2(1101, d[49]);
        }
      }
      if (ok && answer) {
        ok = AnswerAddText(rn.c_str()) && AnswerAddText(inn.c_str()) && AnswerAddHexByte(d[47]) &&
             AnswerAddHexByte(d[48]);
        if (ok && ffd11)
          ok = AnswerAddHexByte(d[49]) && AnswerAddRaw(d + 50, 12) && (type != 11 || AnswerAddHexDword(Le32(d + 62)));
        else if (ok && type == 11)
          ok = AnswerAddHexByte(d[49]);
      }
      break;
    case 2:
    case 5:
      ok = (!print || PrintMsgNumber(138, Le16(d + 15))) && (!answer || AnswerAddHexWord(Le16(d + 15)));
      break;
    case 3:
    case 4:
    case 31:
    case 41: {
      int64_t amount = 0;
      LoadAmount40(&amount, d + 16);
      ok = (!print || (PrintMsgNumber(136, d[15]) && PrintMsgAmount(137, amount))) &&
           (!answer || (AnswerAddHexByte(d[15]) && AnswerAddMoney(amount)));
      break;
    }
    case 6:
      ok = (!print || (PrintMsgLine(58, rn.c_str()) && PrintMsgLine(59, inn.c_str()))) &&
           (!answer || (AnswerAddText(rn.c_str()) && AnswerAddText(inn.c_str())));
      break;
    case 21: {
      char date[8];
      FormatFnDate(d + 19, date);
      ok = (!print || (PrintMsgNumber32(124, Le32(d + 15)) && PrintMsgPart(125) && PrintRight(date))) &&
           (!answer || (AnswerAddFnDate(d + 19) && AnswerAddHexWord(Le16(d + 15))));
      break;
    }
    default:
      break;
  }
  if (!ok) return false;
  return !print || EndDocPrint();
}

// ---- the ticket -------------------------------------------------------------------

namespace {

// What the ticket query answered, kept for the answer and the printout.
struct Ticket {
  uint8_t when[5];
  uint8_t sign[18];
  uint32_t fd;
};
Ticket g_ticket;

bool LabelValue(uint16_t tag, const char* value) {
  if (!LookupTag(tag)) return false;
  std::string label = Teg.label;
  return PrintLabelValue(label.c_str(), value);
}

}  // namespace

bool PrintOfdTicket() {
  PrintModeOn();
  if (!DocumentHead() || !PrintMsg(143) || !EmitNewLine()) return false;
  char when[16], fd[12], number[cmos::kFnNumberLen + 1], sign[40];
  FormatFnDateTime(g_ticket.when, when);
  UInt32ToText(fd, g_ticket.fd);
  memcpy(number, CMOS + cmos::kFnNumber, cmos::kFnNumberLen);
  number[cmos::kFnNumberLen] = 0;
  for (unsigned i = 0; i < 18; ++i) PutHexByte(sign + 2 * i, g_ticket.sign[i]);
  sign[36] = 0;
  return LabelValue(1012, when) && LabelValue(1040, fd) && LabelValue(1041, number) && LabelValue(1078, sign) &&
         EmitNewLine() && EndDocPrint();
}

namespace {

// 0x3A: the OFD's ticket of a document.
void DoOFDGetTicket() {
  FnResetRequest();
  FnPutDword(CData[0].dw);
  if (!FnQueryTicket()) {
    NoDataAsMissing();
    return End(false);
  }
  DriveData a;
  if (a.n < 27) {
    SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)(a.n + 1));
    return End(false);
  }
  memcpy(g_ticket.when, a.d, 5);
  memcpy(g_ticket.sign, a.d + 5, 18);
  g_ticket.fd = Le32(a.d + 23);
  bool ok = AnswerAddFnDateTime(g_ticket.when) && AnswerAddHexDword(g_ticket.fd) && AnswerAddHex(g_ticket.sign, 18);
  if (ok && CData[1].b) ok = PrintOfdTicket();
  End(ok);
}

}  // namespace

// ---- the settlement report ----------------------------------------------------------

bool PrintLastFnDocumentAfter() {
  PrintModeOn();
  if (!PrintDocHead()) return false;
  CMOS[cmos::kDocCounted] = 1;
  return EmitNewLine() && PrintFnDocument(true, CmosDW(cmos::kFnLastDoc));
}

namespace {

// The report's answer was lost on the line (the drive gave no error of its
// own): the drive may have made the report all the same.  Its last document
// says so; the report's numbers are then read back from the drive into
// report, laid out as the report's answer (FD, FP, unconfirmed documents,
// date of the first).  Otherwise the report's own error stays.
bool ReportMadeWithoutAnswer(uint8_t* report) {
  if (FMError != 0) return false;
  const uint8_t error = CMOS[cmos::kCmdError], sub = CMOS[cmos::kCmdSubError];
  const uint32_t before = CmosDW(cmos::kFnLastDocCopy);
  const bool made = FnQueryStatus() && CmosDW(cmos::kFnLastDoc) != before && FMState[5] == 0 &&
                    FnFindDocument(CmosDW(cmos::kFnLastDoc)) && FMError == 0 && FnAnswerDataLen() >= 22 &&
                    AnswerData()[0] == 21;
  if (!made) {
    SetCmdError(error, sub);
    return false;
  }
  const uint8_t* d = AnswerData();
  memcpy(report, d + 7, 8);
  memcpy(report + 8, d + 15, 4);
  memcpy(report + 12, d + 19, 3);
  CmosSetDW(cmos::kFnLastSign, Le32(d + 11));
  SetCmdError(KX_E_NONE, 0);
  return true;
}

// 0x3B: the drive's report on the state of settlements, answered and printed.
// Once the drive has made the report (answered, or found made after a lost
// answer) nothing undoes it: what the core counted
// of it (the document number of its head) is kept, and a printout that
// cannot be begun or finished is answered with its own error, the report
// booked (the drive holds it; 0x8B prints it again).
void DoOFDGetPaymentState() {
  CmosSetDW(cmos::kFnLastDocCopy, CmosDW(cmos::kFnLastDoc));
  if (!FnQueryShift()) return End(false);
  uint8_t report[15] = {};
  if (FnSettlementReport()) {
    DriveData a;
    memcpy(report, a.d, sizeof report);
  } else if (!ReportMadeWithoutAnswer(report)) {
    FnCancelDocument(true);
    return End(false);
  }
  bool printed = BeginDocument(13);
  if (printed) {
    AnswerAddHexDword(Le32(report));
    AnswerAddHexDword(Le32(report + 4));
    AnswerAddHexDword(Le32(report + 8));
    AnswerAddFnDate(report + 12);
    printed = PrintLastFnDocumentAfter();
  }
  if (!printed && CMOS[cmos::kCmdError] == 0) SetCmdError(KX_E_PRINTER_FAULT, 0);
  EndCommandCommit();
}

// ---- a registration parameter ------------------------------------------------------

void DoGetRegParam() {
  const uint16_t tag = CData[0].w;
  if (!FnQueryCurRegParam(tag)) {
    if (FMError != 0) SetCmdError((uint8_t)(0x70 + FMError), 0);
    return End(false);
  }
  uint16_t size = 0;
  const uint8_t* t = FnAnswerTlv(&size);
  if (!t) {
    SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, 0);
    return End(false);
  }
  uint8_t tlv[kFnFrameMax];
  memcpy(tlv, t, size);
  const uint8_t* v = tlv + 4;
  const uint16_t len = (uint16_t)(size - 4);
  if (!LookupTag(tag)) return End(false);
  bool ok = false;
  switch (Teg.kind) {
    case kKindU16:
    case kKindBits32:
      ok = AnswerAddHexDword(TagValueNumber(v, len));
      break;
    case kKindString:
      ok = AnswerAddRaw(v, len);
      break;
    case kKindStlv:
    case kKindSign:
      ok = AnswerAddHex(tlv, size);
      break;
    case kKindUnixTime: {
      uint32_t seconds = TagValueNumber(v, len);
      char text[32] = "00.00.00";
      if (seconds) UnixTimeToDate(seconds, text, nullptr, nullptr);
      ok = AnswerAddText(text);
      break;
    }
    case kKindFlag:
    case kKindBits8:
      ok = AnswerAddHexByte(len ? v[0] : 0);
      break;
    default:
      SetCmdError(KX_E_TAG, 0);
      break;
  }
  End(ok);
}

// ---- a document by number -------------------------------------------------------------

bool InFiscalModeOrPast() { return (FMState[4] & 0x06) == 0x02 || (FMState[4] & 0x04) != 0; }

// A TLV read from the drive that did not fit the answer that read it (its
// text may take up to twice its bytes): the next answer begins with it, so
// that no TLV of the document is lost between two answers.
uint8_t g_pending_tlv[kFnFrameMax];
uint16_t g_pending_size = 0;

// One TLV (an STLV with its contents) into the answer.  *fitted false: it
// did not fit, and the answer is as it was before it.
bool AppendTlv(const uint8_t* t, uint16_t size, bool* fitted) {
  const AnswerMark mark = AnswerMarkHere();
  *fitted = true;
  if (PrintTlvList(t, size, true, false)) return true;
  if (!AnswerOverflowed()) return false;
  AnswerBackTo(mark);
  *fitted = false;
  return true;
}

bool ReadTlvsIntoAnswer() {
  unsigned count = 0;
  while (AnswerLen <= kTlvAnswerFill) {
    uint8_t copy[kFnFrameMax];
    uint16_t size = 0;
    if (g_pending_size) {
      size = g_pending_size;
      memcpy(copy, g_pending_tlv, size);
      g_pending_size = 0;
    } else {
      if (!FnReadDocumentTlv()) return false;
      if (FMError == 8) break;
      const uint8_t* t = FnAnswerTlv(&size);
      if (!t) return Refuse(KX_E_DRIVE_ANSWER_LENGTH, 0);
      memcpy(copy, t, size);
    }
    bool fitted = false;
    if (!AppendTlv(copy, size, &fitted)) return false;
    if (!fitted) {
      // a TLV that not even an empty answer holds is refused; the next
      // answer goes on after it
      if (count == 0) return Refuse(KX_E_TOO_MANY_RECORDS, 1);
      memcpy(g_pending_tlv, copy, size);
      g_pending_size = size;
      break;
    }
    ++count;
  }
  return count ? true : Refuse(kFnNoDataError, 0);
}

bool GetDocument() {
  // the status first: the drive's phase and its last document as they are now
  if (!FnQueryStatus()) return false;
  uint32_t n = CData[0].dw ? CData[0].dw : CmosDW(cmos::kFnLastDoc);
  const uint8_t mode = CData[1].b;
  if (!InFiscalModeOrPast()) return Refuse(KX_E_DRIVE_STATE, 0);
  if (n > CmosDW(cmos::kFnLastDoc)) return Refuse(kFnNoDataError, 1);
  if (mode > 5) return Refuse(KX_E_FIELD_FORMAT, 1);
  if (mode == 3) {
    g_pending_size = 0;
    uint16_t type = 0;
    if (!FnQueryDocumentTlv(n, &type, nullptr)) {
      NoDataAsMissing();
      return false;
    }
    CurSTLVId = type;
    return AnswerAddHexWord(type);
  }
  if (mode == 4) return ReadTlvsIntoAnswer();
  if (!FnFindDocument(n)) {
    NoDataAsMissing();
    return false;
  }
  const uint8_t type = AnswerData()[0], ticket = AnswerData()[1];
  if (!AnswerAddHexByte(type) || !AnswerAddHexByte(ticket)) return false;
  if (!OutputFnDocumentSummary(type, mode == 1, true)) return false;
  if (mode == 2 || mode == 5) {
    Teg_Format = mode == 5 ? 1 : 0;
    return PrintFnDocument(false, n);
  }
  return true;
}

void DoFNGetDoc() {
  Teg_Format = 0;
  bool ok = GetDocument();
  Teg_Format = 0;
  End(ok);
}

// ---- the registration totals -------------------------------------------------------------

// 0x8F: registration r (field 0, two hex digits; 0 or none: the last) and
// the print flag (field 1, its second character "1").
void DoFNGetTotal() {
  uint8_t r = 0;
  if (HasText(0) && !(TextLen(0) == 2 && HexPairToByte(CData[0].text, &r))) {
    SetCmdError(KX_E_FIELD_FORMAT, 0);
    return EndCommandRollback();
  }
  const bool print = TextLen(1) >= 2 && CData[1].text[1] == '1';
  if (!FnQueryLifetime()) return End(false);
  const uint8_t k = FMLive[4];
  if (k == 0 || r > k) {
    SetCmdError(KX_E_FIELD_RANGE, 0);
    return EndCommandRollback();
  }
  if (r == 0) r = k;
  uint8_t v = 1;
  if (!FnGetRegParamByte(r, 1209, &v)) {
    v = 1;
    SetCmdError(KX_E_NONE, 0);
  }
  if (!FnQueryRegTotals(r)) return End(false);
  const uint8_t* R = FMRegTotal;
  const uint32_t fd = Le32(R + (v == 3 ? 56 : 40));
  // the report first: the drive's optional parameters it asks for may be
  // missing, and a failed query drops the answer's fields
  if (print && !PrintRegistrationReport(fd, r, v)) return End(false);
  bool ok = AnswerAddFnDateTime(R) && AnswerAddRaw(R + 5, 12) && AnswerAddRaw(R + 17, 20) && AnswerAddHexByte(R[37]);
  if (v == 3) {
    ok = ok && AnswerAddHexWord(Le16(R + 38)) && AnswerAddHexDword(fd) && AnswerAddHexDword(Le32(R + 60)) &&
         AnswerAddRaw(R + 40, 12) && AnswerAddHexByte(R[52]);
  } else {
    ok = ok && AnswerAddHexWord(Le16(R + 38)) && AnswerAddHexDword(fd) && AnswerAddHexDword(Le32(R + 44)) &&
         AnswerAddHexByte(R[39]);
  }
  End(ok);
}

// A registration parameter of the current registration as text; false (the
// error pair cleared) when the drive has none.
bool OptionalText(uint16_t tag, char* out, size_t size) {
  if (FnGetCurRegParamText(tag, out, size)) return true;
  SetCmdError(KX_E_NONE, 0);
  return false;
}

}  // namespace

// ---- the registration report -------------------------------------------------------------

bool PrintRegistrationReport(uint32_t fd, uint8_t r, uint8_t v) {
  uint8_t R[sizeof FMRegTotal];
  memcpy(R, FMRegTotal, sizeof R);
  if (!DocumentHead()) return false;
  uint8_t again;
  if (FnGetRegParamByte(r, 1209, &again)) v = again;
  else SetCmdError(KX_E_NONE, 0);
  const bool v3 = v == 3;
  const uint8_t modes = R[38];
  const uint32_t reasons = v3 ? Le32(R + 52) : R[39];
  if (!LookupTag(reasons ? 11 : 1)) return false;
  {
    std::string title = Teg.label;
    if (!PrintLabelValue(title.c_str(), "")) return false;
  }
  auto reg = [](unsigned off, unsigned n) { return Text(FlashHeader + off, n); };
  std::string user = reg(kRegUser, kRegFieldLen), address = reg(kRegAddress, kRegFieldLen),
              place = reg(kRegPlace, kRegFieldLen), inn = Text(R + 5, 12), rn = Text(R + 17, 20);
  bool ok = PrintTagValue(1012, R, 5) && PrintTagText(1048, user.c_str()) && PrintTagText(1009, address.c_str()) &&
            (place.empty() || PrintTagText(1187, place.c_str())) && PrintTagText(1018, inn.c_str()) &&
            PrintTagText(1037, rn.c_str()) && PrintTagValue(1062, R + 37, 1) &&
            PrintTagValue(1057, FlashHeader + kRegAgentKinds, 1);
  if (!ok) return false;
  if (fd != 1) {
    if (v3) {
      if (!LookupTag(1205) || !PrintFlagLabels(reasons, 0, 1)) return false;
    } else if (!PrintTagDec2(1101, R[39])) {
      return false;
    }
  }
  bool ofd_name_printed = false;
  if ((modes & kModeAutomatic) && !PrintRegParam(1036, r)) return false;
  if (!(modes & kModeAutonomous)) {
    std::string ofd_inn = reg(kRegOfdInn, 12);
    if (!PrintTagText(1017, ofd_inn.c_str())) return false;
    if (v > 1) {
      if (!PrintRegParam(1046, r)) return false;
      ofd_name_printed = true;
    }
  }
  static const struct {
    uint16_t tag;
    uint8_t bit;
  } kModeFlags[] = {{1056, 0x01}, {1002, 0x02}, {1001, 0x04}, {1109, 0x08}, {1110, 0x10}};
  for (auto& f : kModeFlags)
    if (!PrintTagFlag(f.tag, (modes & f.bit) != 0)) return false;
  if (v3) {
    static const struct {
      uint16_t tag;
      uint8_t bit;
    } kExtFlags[] = {{1207, 0x01}, {1193, 0x02}, {1126, 0x04}, {1221, 0x08}};
    for (auto& f : kExtFlags)
      if (!PrintTagFlag(f.tag, (R[39] & f.bit) != 0)) return false;
  } else {
    static const uint16_t kOlderFlags[] = {1221, 1207, 1193, 1126};
    for (uint16_t tag : kOlderFlags) {
      uint8_t b;
      if (FnGetRegParamByte(r, tag, &b)) {
        if (!PrintTagDec2(tag, b)) return false;
      } else {
        SetCmdError(KX_E_NONE, 0);
      }
    }
  }
  char number[cmos::kFnNumberLen + 1];
  memcpy(number, CMOS + cmos::kFnNumber, cmos::kFnNumberLen);
  number[cmos::kFnNumberLen] = 0;
  const uint32_t fp = Le32(R + (v3 ? 60 : 44));
  if (!PrintTagNumber(1040, fd) || !PrintTagNumber(1077, fp) || !PrintTagText(1041, number)) return false;
  char text[260];
  if (!FnGetCurRegParamText(1021, text, sizeof text)) return false;
  TrimTrailingBlanks(text);
  if (!PrintTagText(1021, text)) return false;
  if (OptionalText(1203, text, sizeof text)) {
    TrimTrailingBlanks(text);
    if (!PrintTagText(1203, text)) return false;
  }
  if (!ofd_name_printed && OptionalText(1046, text, sizeof text)) {
    TrimTrailingBlanks(text);
    if (!PrintTagText(1046, text)) return false;
  }
  if (!(modes & kModeAutonomous)) {
    // a registration for the OFD exchange holds the sender's e-mail and the
    // tax-service site
    if (!FnGetCurRegParamText(1117, text, sizeof text) || !FnGetCurRegParamText(1060, text, sizeof text))
      return false;
  }
  uint8_t device_ffd = v;
  if (!FnGetRegParamByte(r, 1189, &device_ffd)) {
    device_ffd = v;
    SetCmdError(KX_E_NONE, 0);
  }
  char version[8];
  if (device_ffd >= 1 && device_ffd <= 3) strcpy(version, device_ffd == 1 ? "1.0" : device_ffd == 2 ? "1.05" : "1.1");
  else UInt32ToText(version, device_ffd);
  if (!PrintTagText(1189, version)) return false;
  if (OptionalText(1188, text, sizeof text)) {
    TrimTrailingBlanks(text);
    if (!PrintTagText(1188, text)) return false;
  }
  return EmitNewLine() && EndDocPrint();
}

void fninfo::RegisterArchiveHandlers() {
  BindCommandHandler(0x3A, DoOFDGetTicket);
  BindCommandHandler(0x3B, DoOFDGetPaymentState);
  BindCommandHandler(0x88, DoGetRegParam);
  BindCommandHandler(0x8B, DoFNGetDoc);
  BindCommandHandler(0x8F, DoFNGetTotal);
}
