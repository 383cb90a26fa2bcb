// The document text layout: line operations, print operations with their
// journal records, the amount text and the document parts.
#include "layout_text.h"

#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "hostline.h"
#include "frame_reader.h"
#include "journal.h"
#include "layout_seams.h"
#include "numbers.h"

using core::CData, core::CMOS, core::CmosW, core::FMState, core::FieldCount, core::FieldFindChar,
    core::FieldLength, core::FlashHeader, core::FlashState, core::GFieldsCount, core::IsWrite,
    core::MoneyToText, core::PutDateText, core::PutDec5, core::PutTimeText, core::SetCmdError,
    core::UInt32ToText, core::WordToText, core::arrAdress, core::kCDataRecords;
using namespace journal;

// Lays out document text on lines of fixed width. The Emit operations write to the print stream,
// and print operations such as PrintWrapped add a journal record once the output has succeeded.
// RealComment carries the column from one call to the next, so a text can be aligned behind parts
// already on the line, and ending the line sets it to zero. Amounts are formatted into the shared
// BCDBuf, which the next amount overwrites. The document parts at the end combine these operations
// into head, trailer, tail lines and cut, in an order that also fixes where the journal's start
// and end records fall.
uint8_t tg_1174 = 0;
uint8_t tg_1117 = 0;
// Four bytes in CP866, the blank included. AmountWidth and AmountText count on exactly four.
const char WorkCurName[] = " \x90\x93\x81";  // " РУБ"
// Digits of the amount formatted last, without fiscal sign or currency. The journal records and
// PrintTaxLine read it right after the call that filled it.
char BCDBuf[24];

namespace {

// Places of the core image the layout reads.
constexpr unsigned kDocDate = 29230, kDocTime = 29232, kSavedDocNo = 29234, kDocKind = 29224;
constexpr unsigned kShiftDocCount = 17096, kKindCounters = 17098, kLastDocNo = 17128;
constexpr unsigned kHeaderAtEnd = 45, kLineFeeds = 94, kTailsInMode1 = 29;

// FlashHeader fields.
constexpr unsigned kRegSerial = 0, kRegNumberAt = 28, kRegNumberLen = 20, kRegInnAt = 49, kRegInnLen = 12;

int Col() {
  // Keeps the column between 0 and the line width, so a room computed from it cannot be negative:
  // -40 gives 0, and 55 gives 40.
  if (RealComment < 0) return 0;
  return RealComment > kLineWidth ? kLineWidth : (int)RealComment;
}

int Len(const char* s) { return s ? (int)strlen(s) : 0; }

bool Param1(uint16_t bit) { return (CmosW(cmos::kParam1) & bit) != 0; }
bool Param2(uint16_t bit) { return (CmosW(cmos::kParam2) & bit) != 0; }
// Bit 0x04 of FlashState is set while the core is not fiscalised.
bool Registered() { return (FlashState & 0x04) == 0; }
uint8_t HostCmd() { return CMOS[cmos::kCmdCode]; }

// A text field of FlashHeader, at most n characters.
void RegField(unsigned at, unsigned n, char* out) {
  // A field that fills its whole place has no NUL, so the length is bounded by n. The output needs
  // n + 1 bytes.
  size_t k = strnlen((const char*)FlashHeader + at, n);
  memcpy(out, FlashHeader + at, k);
  out[k] = 0;
}

// The amount: fiscal sign, digits, currency; its width.
int AmountWidth(int64_t amount) {
  // Formatting comes first, since the width rests on the digits. Digits of width 5 with sign and
  // currency make 5 + 1 + 4 = 10.
  int w = MoneyToText(BCDBuf, amount);
  if (Registered()) ++w;
  if (!Param2(0x10)) w += 4;
  return w;
}
bool EmitAmount() {
  // Prints what AmountWidth left in BCDBuf, so that call has to come first. The conditions for
  // sign and currency must match the ones there, or the alignment is off.
  if (Registered() && !EmitPrnCmd(msgsymFiscal)) return false;
  if (!EmitText(BCDBuf)) return false;
  return Param2(0x10) || EmitText(WorkCurName);
}

// The amount placed in room r and the line ended.
bool PlaceAmount(int r, int64_t amount) {
  int w = AmountWidth(amount);
  // An amount that does not fit goes to the next line, still right-aligned. With room 6, width 10
  // and a line of 40: 6 blanks, a line break, 30 blanks, the amount.
  if (r < w) {
    if (!EmitSpaces(r) || !EmitNewLine() || !EmitSpaces(kLineWidth - w)) return false;
  } else if (!EmitSpaces(r - w)) {
    return false;
  }
  return EmitAmount() && EmitNewLine();
}

// Counts the escapes among the first n characters and tells whether one of
// them switches double width on.
int Escapes(const char* s, int n, bool* wide) {
  int e = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] != '~') continue;
    ++e;
    if (i + 1 < n) {
      unsigned char h = (unsigned char)s[i + 1];
      int v = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : 0;
      // The first digit carries the upper half of the font value, so bit 0x20 shows up as 2 in it:
      // "~20" is wide, "~00" is not.
      if (v & 0x2) *wide = true;  // the double-width bit 0x20 of the font value
    }
  }
  return e;
}
int PrintedWidth(const char* s, int n) {
  bool wide = false;
  int e = Escapes(s, n, &wide);
  // An escape takes three characters and no paper. For "~20AB" that is 2 * (5 - 3) = 4 columns;
  // one wide escape counts the whole piece as double.
  return (wide ? 2 : 1) * (n - 3 * e);
}


bool HeaderLines(int from, int to) {
  for (int n = from; n <= to; ++n)
    if (!EmitHeaderLine(n)) return false;
  return true;
}

}  // namespace

const char* MsgText(uint8_t m) {
  // Number 255 and a message without text both give an empty string, so callers need no null test.
  const char* s = m < 255 ? arrAdress[m] : nullptr;
  return s ? s : "";
}

// Same composition as EmitAmount, but into a buffer, with 0xFF standing for the fiscal sign. The
// digits also stay in BCDBuf.
int AmountText(int64_t amount, char* out) {
  int w = AmountWidth(amount);
  size_t n = 0;
  if (Registered()) out[n++] = (char)0xFF;
  size_t d = strlen(BCDBuf);
  memcpy(out + n, BCDBuf, d);
  n += d;
  if (!Param2(0x10)) {
    memcpy(out + n, WorkCurName, 4);
    n += 4;
  }
  out[n] = 0;
  return w;
}

// ---- line operations ----

bool EmitNewLine() {
  // The column is reset even when IsWrite holds back the output, so the layout counts the same
  // either way.
  RealComment = 0;
  return EmitRaw("\r\n", 2);
}

bool EmitMsgValue(uint8_t m, const char* value) {
  const char* msg = MsgText(m);
  int col = Col(), lm = Len(msg), lv = Len(value);
  if (!EmitText(msg)) return false;
  int c = col + lm;
  // With a message of 30 and a value of 15 on a line of 40, 10 blanks fill the line, and the value
  // follows 25 blanks on the next.
  if (c + lv > kLineWidth) {
    // The value does not fit after the message: it goes right-aligned on
    // the next line.
    if (c < kLineWidth && !EmitSpaces(kLineWidth - c)) return false;
    if (!EmitNewLine()) return false;
    c = 0;
  }
  // A value wider than the line gets no padding; EmitText breaks it up.
  if (lv <= kLineWidth && !EmitSpaces(kLineWidth - c - lv)) return false;
  return EmitText(value) && EmitNewLine();
}

bool EmitRight(const char* text) {
  int col = Col(), len = Len(text);
  if (len > kLineWidth) {
    // A text wider than the line starts at its left edge, so an open line is filled and ended
    // first.
    if (col > 0 && !(EmitSpaces(kLineWidth - col) && EmitNewLine())) return false;
    return EmitText(text) && EmitNewLine();
  }
  // At column 30 a text of 15 finds room for 10, so it moves to a new line and is aligned there
  // from column 0.
  if (kLineWidth - col < len) {
    if (!EmitSpaces(kLineWidth - col) || !EmitNewLine()) return false;
    col = 0;
  }
  return EmitSpaces(kLineWidth - col - len) && EmitText(text) && EmitNewLine();
}

bool EmitMsgText(uint8_t m, const char* text) {
  return EmitText(MsgText(m)) && EmitText(text ? text : "") && EmitNewLine();
}

bool EmitMsgTextRight(uint8_t m, const char* text) {
  const char* msg = MsgText(m);
  // Message and text are aligned as one piece, with no gap between them, unlike EmitMsgValue,
  // which leaves the message at the left.
  int col = Col(), len = Len(msg) + Len(text);
  if (len <= kLineWidth && kLineWidth - col < len) {
    if (!EmitSpaces(kLineWidth - col) || !EmitNewLine()) return false;
    col = 0;
  }
  if (len <= kLineWidth && !EmitSpaces(kLineWidth - col - len)) return false;
  return EmitText(msg) && EmitText(text ? text : "") && EmitNewLine();
}

bool EmitBytesSplit40(const char* bytes, int len) {
  if (len <= 0) return true;
  // Makes at most one forced break and, unlike EmitText, leaves RealComment alone.
  if (len > kLineWidth && !memchr(bytes, '\n', (size_t)len)) {
    if (!IsWrite && !PrinterPutTextPart(bytes, kLineWidth)) return false;
    if (!EmitRaw("\r\n", 2)) return false;
    bytes += kLineWidth;
    len -= kLineWidth;
  }
  return EmitBytes(bytes, len);
}

bool EmitWrapped(const char* text) {
  const char* s = text ? text : "";
  int len = Len(s), col = Col();
  while (len + col > kLineWidth) {
    int room = kLineWidth - col;
    int p = -1;
    // A blank exactly at the edge lets the whole room be used. Otherwise the last blank before it
    // is taken, down to index 1, as a break at 0 would leave an empty piece.
    if (s[room] == ' ') {
      p = room;
    } else {
      for (int i = room - 1; i >= 1; --i)
        if (s[i] == ' ') {
          p = i;
          break;
        }
    }
    if (p > 0) {
      if (!EmitBytesSplit40(s, p) || !EmitSpaces(kLineWidth - col - PrintedWidth(s, p))) return false;
      // The blank at the break is dropped. Of 50 characters with the break at 35, 35 are printed,
      // 5 blanks fill the line and 14 characters remain.
      s += p + 1;
      len -= p + 1;
    } else if (col != 0) {
      // No blank within the rest of an open line: it is filled, and the same text is tried again
      // on a full line. This happens at most once, since the column is 0 from then on.
      if (!EmitSpaces(kLineWidth - col)) return false;
    } else {
      // A word longer than a whole line is cut at the edge, so the loop moves forward.
      if (!EmitBytesSplit40(s, kLineWidth)) return false;
      s += kLineWidth;
      len -= kLineWidth;
    }
    if (!EmitNewLine()) return false;
    col = 0;
  }
  int before = RealComment;
  if (!EmitText(s)) return false;
  col += RealComment - before;  // the forced breaks of a long rest
  RealComment = before;
  // The last line is filled to the full width too; an empty text therefore prints a blank line.
  return EmitSpaces(kLineWidth - col - PrintedWidth(s, len)) && EmitNewLine();
}

bool EmitSerialDocNo(uint16_t number) {
  char serial[11], digits[8];
  RegField(kRegSerial, 10, serial);
  PutDec5(digits, number);
  const char* m39 = MsgText(39);
  int used = Len(m39) + Len(serial);
  // Puts the document number at column 28: 20 columns used give 8 blanks. When 28 or more are
  // used, it follows without a gap.
  int pad = 28 - used;
  if (!EmitText(m39) || !EmitText(serial)) return false;
  if (pad > 0 && !EmitSpaces(pad)) return false;
  return EmitText(MsgText(2)) && EmitText(digits);
}

bool EmitDateTimeLine() {
  char date[12], time[8];
  PutDateText(date, CmosW(kDocDate));
  PutTimeText(time, CmosW(kDocTime));
  int blanks = HostCmd() == 0x14 || HostCmd() == 0x73 ? 1 : 25;
  return EmitText(date) && EmitSpaces(blanks) && EmitText(time) && EmitNewLine();
}

bool EmitRegInnLine() {
  char reg[kRegNumberLen + 1], inn[kRegInnLen + 1];
  RegField(kRegNumberAt, kRegNumberLen, reg);
  RegField(kRegInnAt, kRegInnLen, inn);
  const char *m58 = MsgText(58), *m59 = MsgText(59);
  int left = Len(m58) + Len(reg), right = Len(m59) + Len(inn);
  int pad = kLineWidth - left - right;
  if (!EmitText(m58) || !EmitText(reg)) return false;
  // At least one blank has to separate the two. With 25 and 16 columns on a line of 40 the pad is
  // -1, so the second goes to the next line behind 24 blanks.
  if (pad < 1) {
    // Both do not fit one line: the taxpayer number goes on the next.
    if (!EmitNewLine()) return false;
    pad = kLineWidth - right;
  }
  return EmitSpaces(pad) && EmitText(m59) && EmitText(inn) && EmitNewLine();
}

bool EmitRegInnLineReport() { return EmitRegInnLine(); }

bool EmitHeaderLine(int n) {
  if (n < 0 || n >= (int)cmos::kHeaderLineCount) return true;
  const char* line = (const char*)CMOS + cmos::kHeaderLines + cmos::kLineLen * (unsigned)n;
  char text[41];
  size_t k = strnlen(line, 40);
  // An unused header line takes no paper and counts as success, as does a number out of range.
  if (k == 0) return true;
  memcpy(text, line, k);
  text[k] = 0;
  return EmitText(text) && EmitNewLine();
}

bool EmitLeftRightCp1251(const char* left, const char* right) {
  int col = Col() + (int)strnlen(left ? left : "", 49);
  if (!EmitTextCp1251(left)) return false;
  if (col < kLineWidth && !EmitSpaces(kLineWidth - col)) return false;
  if (!EmitNewLine()) return false;
  // The same limit of 49 as in EmitTextCp1251, so the width matches what is printed. The second
  // line is left open for the caller to end.
  int lr = (int)strnlen(right ? right : "", 49);
  return EmitSpaces(kLineWidth - lr) && EmitTextCp1251(right);
}

// ---- print operations ----

bool PrintPart(const char* text) { return EmitText(text) && JournalLine(ej::kLinePart, 0, text ? text : ""); }

bool PrintTextPart(const char* text) { return EmitText(text) && JournalLine(ej::kTextPart, 0, text ? text : ""); }

// A message is recorded by its number with no text, while free text is recorded with number 0.
bool PrintMsgPart(uint8_t m) { return EmitText(MsgText(m)) && JournalLine(ej::kLinePart, m, nullptr); }

bool PrintMsg(uint8_t m) { return EmitText(MsgText(m)) && EmitNewLine() && JournalLine(ej::kMessage, m, nullptr); }

bool PrintMsgLine(uint8_t m, const char* text) {
  return EmitMsgText(m, text) && JournalLine(ej::kLine, m, text ? text : "");
}

bool PrintMsgRight(uint8_t m, const char* text) {
  return EmitMsgTextRight(m, text) && JournalLine(ej::kLineRight, m, text ? text : "");
}

bool PrintMsgValue(uint8_t m, const char* value) {
  return EmitMsgValue(m, value) && JournalLine(ej::kLabelValue, m, value ? value : "");
}

bool PrintRight(const char* text) {
  // An empty text at the start of a line leaves neither a line nor a journal record. On an open
  // line it is used to fill and end it.
  if (Len(text) == 0 && Col() == 0) return true;
  return EmitRight(text) && JournalLine(ej::kLabelValue, 0, text ? text : "");
}

bool PrintWrapped(const char* text) { return EmitWrapped(text) && JournalLine(ej::kWrapped, 0, text ? text : ""); }

bool PrintMsgWrapped(uint8_t m) { return EmitWrapped(MsgText(m)) && JournalLine(ej::kWrapped, m, nullptr); }

bool PrintMsgNumber(uint8_t m, uint16_t number) {
  char t[8];
  WordToText(t, number);
  return PrintMsgValue(m, t);
}

bool PrintMsgNumberNz(uint8_t m, uint16_t number) {
  // Zero is left out when bit 0x04 of the first parameter word is set, and printed otherwise.
  if (number == 0 && Param1(0x04)) return true;
  return PrintMsgNumber(m, number);
}

bool PrintMsgNumber32(uint8_t m, uint32_t number) {
  char t[12];
  UInt32ToText(t, number);
  return PrintMsgValue(m, t);
}

bool PrintMsgNumberLine(uint8_t m, uint16_t number) {
  char t[8];
  WordToText(t, number);
  return PrintMsgLine(m, t);
}

bool PrintAmountRight(int64_t amount) {
  if (!PlaceAmount(kLineWidth - Col(), amount)) return false;
  // PlaceAmount has just filled BCDBuf, so the journal gets the digits without sign and currency.
  return JournalLine(ej::kAmount, 0, BCDBuf);
}

bool PrintMsgAmount(uint8_t m, int64_t amount) {
  const char* msg = MsgText(m);
  int r = kLineWidth - Col() - Len(msg);
  // A message that overruns the line leaves no room, and PlaceAmount then puts the amount on the
  // next line.
  if (r < 0) r = 0;
  if (!EmitText(msg) || !PlaceAmount(r, amount)) return false;
  return JournalLine(ej::kAmount, m, BCDBuf);
}

bool PrintMsgAmountNz(uint8_t m, int64_t amount) {
  if (amount == 0 && Param1(0x04)) return true;
  return PrintMsgAmount(m, amount);
}

bool PrintMsgAmountCentered(uint8_t m, int64_t amount) {
  const char* msg = MsgText(m);
  // Half of the free columns become the room. With a message of 10 on an empty line of 40 it is
  // 15, so an amount 10 wide follows 5 blanks.
  int r = ((kLineWidth - Len(msg) - Col()) & 0xFF) / 2;
  if (!EmitText(msg) || !PlaceAmount(r, amount)) return false;
  return JournalLine(ej::kAmount, m, BCDBuf);
}

bool PrintLabelValue(const char* label, const char* value) {
  // A label that starts with '-' is treated as absent.
  if (!label || label[0] == '-') label = "";
  if (!value) value = "";
  int l = Len(label), v = Len(value);
  // The comparison is strict, so at least one blank stays between label and value. The column is
  // not consulted: the caller has to be at the start of a line.
  if (l + v < kLineWidth) {
    return EmitText(label) && EmitSpaces(kLineWidth - l - v) && EmitText(value) && EmitNewLine();
  }
  if (l > 0) {
    // The last line of a long label is filled up: a label of 50 leaves 10 on it and gets 30
    // blanks.
    int rest = l % kLineWidth;
    if (!EmitText(label) || (rest && !EmitSpaces(kLineWidth - rest)) || !EmitNewLine()) return false;
  }
  if (v <= kLineWidth) return EmitSpaces(kLineWidth - v) && EmitText(value) && EmitNewLine();
  // Long value: lines of 40, broken at the last blank within them.
  const char* s = value;
  int n = v;
  while (n > kLineWidth) {
    int cut = kLineWidth, skip = 0;
    // Starts at the character just behind the line, which exists as n is larger than the width. A
    // blank at 33 gives a piece of 33 and 7 blanks, and 34 characters are used up; without a blank
    // the cut is at 40.
    for (int i = kLineWidth; i > 0; --i)
      if (s[i] == ' ') {
        cut = i;
        skip = 1;
        break;
      }
    if (!EmitBytes(s, cut) || !EmitSpaces(kLineWidth - cut) || !EmitNewLine()) return false;
    s += cut + skip;
    n -= cut + skip;
  }
  return EmitBytes(s, n) && EmitSpaces(kLineWidth - n) && EmitNewLine();
}

bool PrintCashierLine(const char* cashier) {
  // Leaves early because PrintWrapped would print a blank line for an empty name.
  if (!cashier || !cashier[0]) return true;
  return PrintWrapped(cashier);
}

bool PrintFieldWrapped(const char* field) {
  if (!field) return true;
  uint16_t len = FieldLength(field);
  // A length of 0xFFFF reports failure and becomes a link timeout error.
  if (len == 0xFFFF) {
    SetCmdError(KX_E_LINK_TIMEOUT, 3);
    return false;
  }
  char piece[41];
  // Each piece is wrapped and recorded by itself: 90 characters make pieces of 40, 40 and 10.
  for (uint16_t off = 0; off < len; off += kLineWidth) {
    uint16_t k = (uint16_t)(len - off < kLineWidth ? len - off : kLineWidth);
    memcpy(piece, field + off, k);
    piece[k] = 0;
    if (!PrintWrapped(piece)) return false;
  }
  return true;
}

bool PrintFieldText(unsigned k) {
  uint8_t mode = CMOS[cmos::kMonitorMode];
  if (mode == 2) return true;
  if (mode == 1) {
    // The command's last field, at most 40 characters, Cyrillic letters
    // turned from CP1251 to CP866.
    unsigned last = GFieldsCount ? GFieldsCount - 1u : 0u;
    if (last >= kCDataRecords || !CData[last].present || !CData[last].text) return true;
    char t[41];
    uint16_t n = FieldLength(CData[last].text);
    // In this mode a failed length counts as an empty text, not as an error as in mode 0.
    if (n == 0xFFFF) n = 0;
    if (n > kLineWidth) n = kLineWidth;
    for (uint16_t i = 0; i < n; ++i) {
      unsigned char c = (unsigned char)CData[last].text[i];
      // Two ranges move by clearing one bit: 0xC0 to 0xEF become 0x80 to 0xAF, and 0xF0 to 0xFF
      // become 0xE0 to 0xEF. Other bytes stay as they are.
      if (c >= 0xC0 && c <= 0xEF) c &= 0xBF;
      else if (c >= 0xF0) c &= 0xEF;
      t[i] = (char)c;
    }
    t[n] = 0;
    return PrintWrapped(t);
  }
  if (k >= kCDataRecords || !CData[k].present || !CData[k].text) return true;
  const char* text = CData[k].text;
  uint16_t len = FieldLength(text);
  if (len == 0xFFFF) {
    SetCmdError(KX_E_LINK_TIMEOUT, 4);
    return false;
  }
  if (len == 0) return true;
  // Applies to the last field while bit 0x02 of FMState[4] is set and 0x04 is clear. The seam gets
  // the address of the text pointer, so it can move the start of what is printed below.
  if ((FMState[4] & 0x06) == 0x02 && k == FieldCount) {
    if (!LayoutSeamBound(layout_seams.InlineTags) || !layout_seams.InlineTags(&text)) return false;
  }
  // The rest, split at '|'.
  for (;;) {
    uint16_t bar = FieldFindChar(text, '|');
    if (bar == 0xFFFF || text[bar] != '|') return PrintFieldWrapped(text);
    // A bar at the start of the rest ends a line: "A||B" prints A, an empty line and B.
    if (bar == 0) {
      if (!EmitNewLine()) return false;
    } else {
      char piece[41];
      for (uint16_t off = 0; off < bar; off += kLineWidth) {
        uint16_t n = (uint16_t)(bar - off < kLineWidth ? bar - off : kLineWidth);
        memcpy(piece, text + off, n);
        piece[n] = 0;
        if (!PrintWrapped(piece)) return false;
      }
    }
    text += bar + 1;
  }
}

bool PrintLastFieldText() { return PrintFieldText(FieldCount); }

bool PrintReceiptCancelled() { return PrintMsg(25) && EmitNewLine(); }

// ---- document parts ----

bool PrintHeaderLines() {
  if (Param2(0x02) && !EmitPrnCmd(cmdPrintHeader2)) return false;
  // The font is reset afterwards, since header lines may contain '~' escapes that change it.
  return HeaderLines(0, 5) && SelectNormalFont();
}

bool PrintHeader() { return PrintHeaderLines(); }

bool PrintHeaderAndCut(int start) {
  uint8_t mode = CMOS[cmos::kMonitorMode];
  // h true means the header belongs to the start of a document; false means it is printed at the
  // end of the one before, ready for the next. The two calls, with start set and with zero, must
  // see the same setting.
  bool h = mode == 0 ? Param1(0x10) : CMOS[kHeaderAtEnd] == 0;
  if (start) return !h || PrintHeader();
  if (h) {
    for (int i = 0; i < 5; ++i)
      if (!EmitNewLine()) return false;
    return CutPaper();
  }
  // With the stored header command in use, the cut comes first and the whole header follows it.
  if (Param2(0x02)) return CutPaper() && EmitPrnCmd(cmdPrintHeader2) && HeaderLines(0, 5);
  if (!EmitNewLine()) return false;
  for (int i = 0; i < CMOS[kLineFeeds]; ++i)
    if (!EmitNewLine()) return false;
  return HeaderLines(0, 2) && CutPaper() && HeaderLines(3, 5);
}

bool PrintDocHead() {
  if (!PrintHeaderAndCut(1)) return false;
  if (!LayoutSeamBound(layout_seams.CountDocumentHead)) return false;
  // Counted after the header has gone out, so a failure there leaves the count alone. This one
  // number serves both the printed line and the journal record.
  uint16_t number = layout_seams.CountDocumentHead();
  // Command 0x10 prints neither number nor date line here, but its start is still recorded in the
  // journal.
  bool receipt = HostCmd() == 0x10;
  if (!receipt && !(EmitSerialDocNo(number) && EmitNewLine())) return false;
  if (!JournalDocStart(number)) return false;
  return receipt || EmitDateTimeLine();
}

bool PrintRegInnEnd() { return EmitRegInnLine() && JournalDocEnd(); }

bool PrintDocTrailer() {
  if (!EmitPrnCmd(cmdRestorePrim) || !PrintRegInnEnd()) return false;
  // The journal's end record is already written at this point, inside PrintRegInnEnd, so message
  // 26 comes after it.
  if (!Registered() && !(FMState[4] & 0x04)) return PrintMsg(26);
  return true;
}

bool PrintTailLines() {
  uint8_t mode = CMOS[cmos::kMonitorMode];
  if (mode == 0 && Param1(0x01)) return true;
  if (mode == 1 && CMOS[kTailsInMode1] == 0) return true;
  static const char kDashes[] = "----------------------------------------";
  static_assert(sizeof kDashes == 41);
  // The dashes are printed even if all tail lines turn out empty; empty ones are skipped without a
  // line.
  if (!EmitText(kDashes) || !EmitNewLine()) return false;
  for (unsigned n = 0; n < cmos::kTailLineCount; ++n) {
    const char* line = (const char*)CMOS + cmos::kTailLines + cmos::kLineLen * n;
    char text[41];
    size_t k = strnlen(line, 40);
    if (k == 0) continue;
    memcpy(text, line, k);
    text[k] = 0;
    if (!EmitText(text) || !EmitNewLine()) return false;
  }
  return true;
}

// The trailer has to come first because it closes the journal document. Tail lines, header and cut
// go to the stream alone.
bool EndDocPrint() { return PrintDocTrailer() && PrintTailLines() && PrintHeaderAndCut(0); }

bool EndFiscalDocPrint(int full) {
  if (!PrintDocTrailer()) return false;
  // The footer comes after the journal's end record and before the tail lines. If it fails, the
  // tail lines and the cut are left out.
  if (!LayoutSeamBound(layout_seams.FiscalFooter) || !layout_seams.FiscalFooter(full)) return false;
  return PrintTailLines() && PrintHeaderAndCut(0);
}
