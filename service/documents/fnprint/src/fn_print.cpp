// Prints of the fiscal data (see fn_print.h).
#include "fn_print.h"

#include <string.h>

#include <string>
#include <vector>

#include "KxError.h"
#include "cmos.h"
#include "docs_totals.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_qr.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "journal.h"
#include "layout_blocks.h"
#include "layout_seams.h"
#include "layout_stream.h"
#include "layout_text.h"
#include "numbers.h"

using core::CMOS, core::CmosDW, core::FMState, core::FlashHeader, core::IsWrite, core::Log2Floor,
    core::ParseDec3, core::PutDec2, core::SetCmdError, core::UInt32ToText;
using namespace fn;
using namespace journal;

namespace {

// Set to 1 right after the head of a long-form or last-document print, in step with PrintDocHead.
constexpr unsigned kCmosDocCounted = 29227;
// A bit mask of agent kinds; for tag 1057 PrintTagString names these bits and not the bytes it is
// given.
constexpr unsigned kCmosAgentKinds = 30556;
constexpr unsigned kRegSerial = 0;
constexpr uint8_t kModeStrictForms = 0x10;  // registration for strict-reporting forms
constexpr uint8_t kModeAutonomous = 0x02;

uint8_t Cmd() { return CMOS[cmos::kCmdCode]; }
// Needs bit 0x02 set and bit 0x04 clear: 0x03 passes, 0x07 does not. The footer also tests 0x02
// alone, so a state of 0x06 still gets the document line but no QR block.
bool FiscalMode() { return (FMState[4] & 0x06) == 0x02; }
bool StrictForms() { return (FlashHeader[kRegModes] & kModeStrictForms) != 0; }

// The label of a pseudo-tag or tag into out; false when the dictionary
// lacks it (error 0x61 set by the lookup).
bool LabelOf(uint16_t tag, std::string& out) {
  // The lookup leaves its result in the shared Teg, so the label is copied out before another
  // lookup replaces it.
  if (!LookupTag(tag)) return false;
  out = Teg.label;
  return true;
}

// The name of an enumeration value (pseudo-tag base + value); a value the
// dictionary has no name for prints as its number instead of stopping the
// printout.
std::string NameOf(uint16_t base, uint32_t value) {
  // The row is searched for first because a missing name is normal here, while a failed lookup
  // would set the command's error. Base 0x4D00 with value 2 asks for pseudo-tag 0x4D02.
  const TagDictionaryRow* row = FindTagRow((uint16_t)(base + value));
  std::string name;
  if (row && LabelOf(row->tag, name)) return name;
  char d[16];
  UInt32ToText(d, value);
  return d;
}

// "$" in a label becomes the operation word of the counters being printed.
std::string WithOperation(std::string label) {
  size_t at = label.find('$');
  if (at == std::string::npos) return label;
  // An operationType outside 0 to 3 falls back to the first word, which keeps the read inside the
  // four label slots.
  unsigned op = operationType >= 0 && operationType < 4 ? (unsigned)operationType : 0;
  // The slots have a fixed width, so the word gets its own end mark before it is used as a string.
  char word[cmos::kTagLabelLen + 1];
  memcpy(word, CMOS + cmos::kTagLabels + cmos::kTagLabelLen * op, cmos::kTagLabelLen);
  word[cmos::kTagLabelLen] = 0;
  label.replace(at, 1, word);
  return label;
}

// With a base the low 8 bits are named, without one all 32 are numbered. Bits 0x12 with base
// 0x4200 give the names of 0x4201 and 0x4204. One name shares the label's line; several go below
// it, joined by commas.
bool FlagLabels(const std::string& label, uint32_t bits, uint16_t base, unsigned first) {
  const unsigned count = base ? 8 : 32;
  std::vector<std::string> names;
  for (unsigned k = 0; k < count; ++k) {
    if (!(bits & (1u << k))) continue;
    if (base) {
      names.push_back(NameOf(base, k));
    } else {
      char d[4];
      // Bits 0x05 with first = 1 give the numbers 1 and 3.
      PutDec2(d, (k + first) % 100);
      names.push_back(d);
    }
  }
  // An empty mask prints nothing at all, not even the label, and counts as success.
  if (names.empty()) return true;
  if (names.size() == 1) return PrintLabelValue(label.c_str(), names[0].c_str());
  if (!PrintLabelValue(label.c_str(), "")) return false;
  std::string line;
  for (auto& n : names) {
    std::string next = line.empty() ? n : line + "," + n;
    // Names are packed greedily: when the next one would pass the line width, the line so far is
    // printed and the name starts a new one. A single name wider than the line is not split here.
    if (!line.empty() && next.size() > (size_t)kLineWidth) {
      if (!PrintLabelValue("", line.c_str())) return false;
      next = n;
    }
    line = next;
  }
  // The loop prints a line only when a further name overflows it, so the last one is still pending
  // here.
  return PrintLabelValue("", line.c_str());
}

bool VersionText(uint8_t v, std::string& out) {
  out = v == 2 ? "1.05" : v == 3 ? "1.1" : "1.0";
  return true;
}

bool IsDoubleTag(uint16_t tag) {
  for (unsigned i = 0; i < Double_Tegs_Count; ++i)
    if (Double_Tegs[i] == tag) return true;
  return false;
}

// An empty value counts as zero.
bool AnyNonZero(const uint8_t* v, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i)
    if (v[i]) return true;
  return false;
}

// The printing of one TLV after the walk's filters and lookup.
bool PrintItem(const TlvItem& it, bool short_flag, void*) {
  const uint16_t tag = it.tag;
  const uint8_t cmd = Cmd();
  const uint8_t* v = it.value;
  const uint16_t len = it.len;
  std::string label = it.label;
  std::string value = it.text;
  const uint32_t number = TagValueNumber(v, len);

  // These two commands leave out counters that are zero: 0x31 looks at the first byte of the value
  // only, 0x3C at every byte.
  if (cmd == 0x31 && tag >= 1050 && tag <= 1053 && v[0] == 0) return true;
  if (cmd == 0x3C && (tag == 1031 || tag == 1081 || tag == 1215 || tag == 1216 || tag == 1217) &&
      !AnyNonZero(v, len))
    return true;
  // A tag the dictionary lacks keeps the label and text the walk gave it; none of the special
  // cases below apply.
  if (!it.known) return PrintLabelValue(label.c_str(), value.c_str());

  switch (tag) {
    case 1021:
      return PrintTagText(1021, value.c_str());
    case 1054: {
      CurOperId = (uint16_t)number;
      // Operation 1 prints message 156 beside the label for command 0x8B. Elsewhere it prints the
      // name 0x48FF + 1 = 0x4900 as a heading without a value.
      if (cmd == 0x8B) return PrintLabelValue(label.c_str(), MsgText((uint8_t)(155 + number)));
      return PrintLabelValue(NameOf(0x48FF, number).c_str(), "");
    }
    case 1173:
    case 1101:
    case 1199: {
      // The base for 1199 is one below its first name because its values count from 1: value 1
      // gives 0x4C00. The other two bases are used as they stand, so value 0 gives 0x4D00 or
      // 0x4100.
      uint16_t base = tag == 1173 ? 0x4D00 : tag == 1101 ? 0x4100 : 0x4BFF;
      return PrintLabelValue(label.c_str(), NameOf(base, number).c_str());
    }
    case 1209:
    case 1189:
    case 1190:
      VersionText((uint8_t)number, value);
      return PrintLabelValue(label.c_str(), value.c_str());
    case 1206:
      // Each of the six low bits gets a line of its own, without the tag's label.
      for (unsigned k = 0; k < 6; ++k) {
        if (!(number & (1u << k))) continue;
        if (!PrintLabelValue("", NameOf(0x4E00, k).c_str())) return false;
      }
      return true;
    case 1205:
      // Reasons are shown as numbers counted from 1, so bit 0 prints as 1.
      return FlagLabels(label, number, 0, 1);
    case 1055:
    case 1062:
      return FlagLabels(label, number, 0x4000, 0);
    case 1222:
    case 1057:
      // Only command 0x8B shows the tag's label; in other printouts the kinds stand alone.
      return FlagLabels(cmd == 0x8B ? label : std::string(), number, 0x4200, 0);
    case 1002:
      // Printed for an autonomous registration only; any other one drops the tag silently.
      if (!(FlashHeader[kRegModes] & kModeAutonomous)) return true;
      break;
    default:
      break;
  }
  // labels chosen by the document
  if (tag == 1118 || tag == 1134 || tag == 1135 || tag == 1144) {
    // Each of these tags has a pair of labels, the second for strict-reporting forms: 1118 takes
    // 0x4600 or 0x4601.
    uint16_t base = tag == 1118 ? 0x4600 : tag == 1134 ? 0x4700 : tag == 1135 ? 0x4800 : 0x4A00;
    if (!LabelOf((uint16_t)(base + (StrictForms() ? 1 : 0)), label)) return false;
  } else if (tag == 1008) {
    // The label follows the content: 0x4501 when the value holds an '@', 0x4500 otherwise.
    if (!LabelOf((uint16_t)(0x4500 + (memchr(v, '@', len) ? 1 : 0)), label)) return false;
  } else if (tag == 1042 && !Teg_Format) {
    // (a document type without its own name keeps the tag's label)
    if (FindTagRow((uint16_t)(0x4400 + CurSTLVId)) && !LabelOf((uint16_t)(0x4400 + CurSTLVId), label)) return false;
  }
  // Done after the label is chosen, so that a replacement label gets its operation word too.
  label = WithOperation(label);

  if (!short_flag) {
    // The "<" line is printed once, until LineSeparator is cleared again by the next
    // PrintFnDocument.
    if ((tag == 1059 || tag == 1071) && !LineSeparator) {
      if (!PrintLabelValue("<", "")) return false;
      LineSeparator = 1;
    }
    return PrintLabelValue(label.c_str(), value.c_str());
  }
  // The short form leaves out the tags listed in Double_Tegs, except under command 0x31, which
  // prints them all.
  if (cmd == 0x31 || !IsDoubleTag(tag)) return PrintLabelValue(label.c_str(), value.c_str());
  return true;
}

bool PrintListEnd(const TlvItem& it, bool short_flag, void*) {
  if (!short_flag && (it.tag == 1059 || it.tag == 1071)) return PrintLabelValue(">", "");
  return true;
}

// The registration record's text field at off (NUL-ended within n bytes).
std::string RegField(unsigned off, unsigned n) {
  // A field that fills all n bytes has no NUL, so the search is bounded by n.
  size_t k = strnlen((const char*)FlashHeader + off, n);
  return std::string((const char*)FlashHeader + off, k);
}

}  // namespace

namespace {

// The start-up slip's lines of the OFD exchange: the documents not yet sent
// and the date and time of the first of them; left out when the drive does
// not give its exchange status.
bool PrintStartSlipExchange() {
  if (!FnQueryExchange()) return true;
  char count[8], when[24] = "";
  // The count is little-endian: bytes 02 00 print as 2.
  snprintf(count, sizeof count, "%u", (unsigned)(FMComm[2] | (FMComm[3] << 8)));
  FormatFnDateTime(FMComm + 8, when);
  return PrintTagText(1097, count) && PrintTagText(1098, when);
}

}  // namespace

// The layout reaches these functions only through its hooks, so this must run before anything
// prints a footer or inline tags through them.
void RegisterFnPrintHandlers() {
  layout_seams.TagText = PrintTagText;
  layout_seams.StartSlipExchange = PrintStartSlipExchange;
  layout_seams.CountDocumentHead = CountDocumentHead;  // the document head counts as the totals do
  layout_seams.FiscalFooter = [](int full) {
    char line[41];
    FormatFdFp(line, sizeof line);
    return PrintFiscalFooter(line, full != 0);
  };
  layout_seams.InlineTags = PrintInlineTags;
}

// ---- labelled values ----------------------------------------------------------

bool PrintTagText(uint16_t tag, const char* text) {
  if (!text) text = "";
  // "CASHIER: IVANOV" prints with the label "CASHIER:" and needs no dictionary entry. With
  // Teg_Format set, the whole text goes under the dictionary's label instead.
  if (tag == 1021 && !Teg_Format) {
    const char* colon = strchr(text, ':');
    if (colon) {
      std::string label(text, (size_t)(colon - text + 1));
      return PrintLabelValue(label.c_str(), colon + 1);
    }
  }
  if (!LookupTag(tag)) return false;
  std::string label = Teg.label;
  return PrintLabelValue(label.c_str(), text);
}

bool PrintRegParam(uint16_t tag, uint8_t registration) {
  char text[260];
  if (!FnGetRegParamText(registration, tag, text, sizeof text)) return false;
  TrimTrailingBlanks(text);
  return PrintTagText(tag, text);
}

bool PrintTagFlag(uint16_t tag, bool flag) { return PrintTagText(tag, flag ? "1" : "0"); }

bool PrintTagDec2(uint16_t tag, unsigned value) {
  char d[4];
  // Only the last two digits are kept: 105 prints as 05.
  PutDec2(d, value % 100);
  return PrintTagText(tag, d);
}

bool PrintTagNumber(uint16_t tag, uint32_t value) {
  char d[16];
  UInt32ToText(d, value);
  return PrintTagText(tag, d);
}

bool TagValueNotPrinted(uint16_t tag) { return tag == 1108 || tag == 1162; }

bool PrintTagString(uint16_t tag, const char* bytes, uint16_t len) {
  // Reported as success so that the caller goes on with the next value.
  if (TagValueNotPrinted(tag)) return true;
  if (tag == 1057) {
    if (!LookupTag(1057)) return false;
    return FlagLabels(Teg.label, CMOS[kCmosAgentKinds], 0x4200, 0);
  }
  std::string label;
  if (tag == 1008) {
    if (!LabelOf((uint16_t)(0x4500 + (bytes && memchr(bytes, '@', len) ? 1 : 0)), label)) return false;
  } else if (!LabelOf(tag, label)) {
    return false;
  }
  // The bytes are bounded by len, not by a NUL, and a null pointer gives an empty value. Trimming
  // stops at one character, so a value of blanks only keeps a single blank.
  std::string value(bytes ? bytes : "", bytes ? len : 0);
  while (value.size() > 1 && value.back() == ' ') value.pop_back();
  return PrintLabelValue(label.c_str(), value.c_str());
}

// The tag's kind picks the conversion. A value too short for a kind with a fixed size prints as 0,
// or as empty text for a date, rather than failing.
bool PrintTagValue(uint16_t tag, const uint8_t* v, uint16_t len) {
  if (!LookupTag(tag)) return false;
  std::string label = Teg.label;
  const uint8_t kind = Teg.kind;
  char text[300];
  text[0] = 0;
  uint32_t number = 0;
  switch (kind) {
    case 0:
      // Two little-endian bytes: 10 04 prints as 1040.
      number = len >= 2 ? (uint32_t)(v[0] | (v[1] << 8)) : 0;
      UInt32ToText(text, number);
      break;
    case kKindMoney:
    case kKindQuantity:
    case kKindString:
      FormatTagValue(tag, kind, v, len, text, sizeof text);
      break;
    case kKindStlv:
      // A nested list is not printed from here; PrintTlvList walks those.
      return true;
    case kKindUnixTime:
      if (len >= 5) FormatFnDateTime(v, text);
      break;
    case kKindSign:
      number = len >= 4 ? TagValueNumber(v, 4) : 0;
      UInt32ToText(text, number);
      break;
    default:
      number = TagValueNumber(v, len);
      UInt32ToText(text, number);
      break;
  }
  // Tags holding bit masks ignore the text made above and list the names of their bits.
  if (tag == 1055 || tag == 1062) return FlagLabels(label, TagValueNumber(v, len), 0x4000, 0);
  if (tag == 1057 || tag == 1222) return FlagLabels(label, TagValueNumber(v, len), 0x4200, 0);
  return PrintLabelValue(label.c_str(), text);
}

bool PrintFlagLabels(uint32_t bits, uint16_t base, unsigned first) {
  // The label is the one left by the last lookup, so the caller must look its tag up just before;
  // another lookup in between would change the heading.
  return FlagLabels(Teg.label, bits, base, first);
}

bool PrintFlagLabelsPlain(uint32_t bits, uint16_t base) { return PrintFlagLabels(bits, base, 0); }

// ---- drive documents -------------------------------------------------------------

bool PrintTlvList(const uint8_t* tlv, size_t avail, bool answer, bool short_flag) {
  size_t used;
  return WalkTlv(tlv, avail, answer, short_flag, PrintItem, PrintListEnd, nullptr, &used);
}

bool PrintFnDocument(bool short_flag, uint32_t number) {
  operationType = 0;
  // each document's first item list gets its opening line
  LineSeparator = 0;
  uint16_t type = 0, length = 0;
  bool opened = FnQueryDocumentTlv(number, &type, &length);
  // Drive error 8 means there is no such document: that still gets a head (in the long form) and
  // message 21 below. Any other error stops before anything is printed.
  if (!opened && FMError != 8) return false;
  // In the short form the caller has already opened the document, as PrintLastFnDocument does;
  // opening it here would print a second head.
  if (!short_flag) {
    if (!BeginDocument(7) || !PrintDocHead()) return false;
    CMOS[kCmosDocCounted] = 1;
    if (!EmitNewLine()) return false;
  }
  if (!opened) {
    PrintMsg(21);
    // The message is on paper, but the caller is still told that no document was printed.
    return false;
  }
  // PrintItem picks the label of tag 1042 by this type, so it must be set before the first value
  // is read.
  CurSTLVId = type;
  if (!LookupTag(type)) return false;
  {
    std::string label = Teg.label;
    if (!PrintLabelValue(label.c_str(), "")) return false;
  }
  const uint8_t cmd = Cmd();
  // These lines come from the registration record, not from the document. The user line is printed
  // even when empty, the address only when filled, and the place only when filled with a format
  // version above 1.
  if (!Teg_Format && (cmd == 0x02 || cmd == 0x04 || cmd == 0x31 || cmd == 0x3B || cmd == 0x3C || type == 1 ||
                      type == 11)) {
    std::string user = RegField(kRegUser, kRegFieldLen), address = RegField(kRegAddress, kRegFieldLen),
                place = RegField(kRegPlace, kRegFieldLen);
    if (!PrintTagValue(1048, (const uint8_t*)user.data(), (uint16_t)user.size())) return false;
    if (!address.empty() && !PrintTagValue(1009, (const uint8_t*)address.data(), (uint16_t)address.size()))
      return false;
    if (RegFfdVersion() > 1 && !place.empty() &&
        !PrintTagValue(1187, (const uint8_t*)place.data(), (uint16_t)place.size()))
      return false;
  }
  for (;;) {
    // a read that fails for another reason than the end stops the printout
    if (!FnReadDocumentTlv()) return false;
    // The read succeeds with error 8 once the values have run out; this is the loop's normal end.
    if (FMError == 8) break;
    uint16_t size = 0;
    const uint8_t* t = FnAnswerTlv(&size);
    if (!t) {
      SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, 0);
      return false;
    }
    uint8_t copy[kFnFrameMax];
    // The walk gets its own copy, so it does not depend on the drive's answer buffer staying
    // unchanged while it prints.
    memcpy(copy, t, size);
    if (!PrintTlvList(copy, size, false, short_flag)) return false;
  }
  if (!FlushPrinter()) return false;
  // Command 0x31 leaves the document open for its caller to finish.
  if (cmd == 0x31) return true;
  // The long form and command 0x8F close as an ordinary document, the rest as a fiscal one;
  // command 0x02 puts the last field text before that.
  if (!short_flag || cmd == 0x8F) return EndDocPrint();
  if (cmd == 0x02 && !PrintLastFieldText()) return false;
  return EndFiscalDocPrint(0);
}

bool PrintLastFnDocument() {
  if (!BeginDocument(7) || !PrintDocHead()) return false;
  CMOS[kCmosDocCounted] = 1;
  // The short form is asked for because the head is already printed above.
  return PrintFnDocument(true, CmosDW(kCmosFnFd));
}

// ---- the fiscal footer -----------------------------------------------------------

bool PrintReceiptQr() {
  // A skipped QR is a success, so the footer goes on without it.
  if (ReceiptQrSkipped() || IsWrite) return true;
  memset(bufQR, 0, sizeof bufQR);
  int n = BuildReceiptQr(bufQR);
  return EmitBytes(bufQR, n) && EmitNewLine();
}

bool PrintFiscalFooter(const char* line, bool full) {
  const uint8_t cmd = Cmd();
  RealComment = 0;
  // Page mode opened here is closed by cmdPageModePrint further down under the same two
  // conditions. The early returns between them for a state without bit 0x02 and for the short form
  // cannot be taken once these hold.
  if (full && FiscalMode()) {
    if (cmd == 0x73 && !EmitRegInnLine()) return false;
    if (!EmitPrnCmd(cmdPageMode) || !EmitPrnCmd(cmdPageModeArea) || !PrintReceiptQr() ||
        !EmitPrnCmd(cmdPageModeVPosition))
      return false;
  }
  if (cmd == 0x73 || cmd == 0x14) {
    std::string serial = RegField(kRegSerial, 10);
    if (!PrintMsgPart(39) || !PrintWrapped(serial.c_str()) || !EmitDateTimeLine()) return false;
  }
  // Without bit 0x02 the footer ends with a message pair in place of the document line and the
  // drive number.
  if (!(FMState[4] & 0x02)) return PrintMsgValue(109, MsgText(110));
  if (!PrintTextPart(line ? line : "")) return false;
  char number[cmos::kFnNumberLen + 1];
  // The number is stored without an end mark, so it is copied and closed here.
  memcpy(number, CMOS + cmos::kFnNumber, cmos::kFnNumberLen);
  number[cmos::kFnNumberLen] = 0;
  if (!full) return PrintMsgRight(3, number);
  if (!EmitNewLine() || !PrintTextPart(MsgText(3)) || !PrintWrapped(number)) return false;
  RealComment = 0;
  std::string tax;
  // The tax system is held as a bit and its name found by position: 0x04 gives bit 2 and
  // pseudo-tag 0x4002.
  if (!LabelOf((uint16_t)(0x4000 + Log2Floor(CMOS[kCmosTaxSystem])), tax)) return false;
  if (!PrintMsgPart(126) || !PrintWrapped(tax.c_str())) return false;
  if (FiscalMode() && !EmitPrnCmd(cmdPageModePrint)) return false;
  RealComment = 0;
  if (!PrintWrapped(RegField(kRegUser, kRegFieldLen).c_str()) ||
      !PrintWrapped(RegField(kRegAddress, kRegFieldLen).c_str()))
    return false;
  RealComment = 0;
  if (RegFfdVersion() > 1) {
    std::string place;
    if (!LabelOf(1187, place) || !PrintTextPart(place.c_str()) ||
        !PrintWrapped(RegField(kRegPlace, kRegFieldLen).c_str()))
      return false;
  }
  return true;
}

bool PrintFiscalFooterLines(const char* line, bool full) { return PrintFiscalFooter(line, full); }

// ---- inline tags of a trailing text ------------------------------------------------

bool PrintInlineTags(const char** text) {
  for (;;) {
    uint16_t length = 0, tag = 0;
    const char* at = *text;
    // Tags are taken one after another until the parser reports length 0. *text then points at the
    // ordinary text that is left.
    if (!ParseInlineTag(at, &length, &tag, false)) return false;
    if (length == 0) return true;
    // The length counts the six characters before the value: a length of 15 leaves 9 characters of
    // value.
    const char* value = at + 6;
    uint16_t vlen = (uint16_t)(length - 6);
    *text = at + length;
    // One '|' after a tag is its separator and is skipped. *text moves on before printing, so a
    // failed print leaves it behind the tag.
    if (**text == '|') ++*text;
    switch (tag) {
      case 1009: case 1187: case 1177: case 1179:
        // These tags print nothing at this point; only the text pointer moves past them.
        continue;
      case 1178:
        // The 1174 line heads the first 1178 and is not repeated while tg_1174 stays set.
        if (!tg_1174) {
          if (!PrintTagString(1174, "", 0)) return false;
          tg_1174 = 1;
        }
        break;
      case 1008: case 1117:
        tg_1117 = 1;
        break;
      case 1173: {
        unsigned char n;
        std::string name;
        // The value is printed by name, not as typed: a parsed 1 becomes the label of 0x4D01.
        if (!ParseDec3(t1173, &n) || !LabelOf((uint16_t)(0x4D00 + n), name)) {
          // A failed label lookup has already set its error, which is kept; the general tag error
          // is set only if none is there.
          if (!CMOS[cmos::kCmdError]) SetCmdError(KX_E_TAG, 0);
          return false;
        }
        if (!PrintTagString(1173, name.c_str(), (uint16_t)name.size())) return false;
        // The name has been printed, so the common print below must not add the raw value.
        continue;
      }
      default:
        break;
    }
    if (!PrintTagString(tag, value, vlen)) return false;
  }
}
