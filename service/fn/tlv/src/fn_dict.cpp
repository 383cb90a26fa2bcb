// Lookup, value texts, the TLV walk and its filters, dates (see fn_dict.h).
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "fn_dict.h"
#include "fn_tlv.h"
#include "numbers.h"

using core::AnswerAddHexWord, core::AnswerAddText, core::CMOS, core::FlashHeader, core::PackDate,
    core::PutDec2, core::PutDec5, core::SetCmdError, core::UInt32ToText, core::kFieldSep, core::seams;
using namespace fn;

namespace {

// Deepest STLV nesting followed; deeper lists are refused (a drive document
// nests at most three levels: document, counters, their totals).
constexpr int kMaxDepth = 8;

// UTF-8 of the table's texts into CP1251 (Cyrillic, ASCII; anything else '?').
size_t Utf8ToCp1251(const char* in, char* out, size_t size) {
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)in;
  // One byte of out is kept back for the NUL, so a longer name is cut to size - 1 characters. Each
  // source character gives one output byte.
  while (*p && n + 1 < size) {
    unsigned c = *p++;
    if (c >= 0x80) {
      unsigned cp = 0;
      // Two-byte sequences are decoded here. A longer one has its continuation bytes skipped in
      // the other branch, so it yields a single '?' rather than one per byte.
      if ((c & 0xE0) == 0xC0 && (*p & 0xC0) == 0x80) {
        cp = ((c & 0x1F) << 6) | (*p++ & 0x3F);
      } else {
        while ((*p & 0xC0) == 0x80) ++p;
      }
      // CP1251 keeps these 64 letters in Unicode order from 0xC0: bytes D0 90 decode to 0x410 and
      // give 0xC0, and 0x44F gives 0xFF. The letters at 0x401 and 0x451 lie outside the run and
      // need their own cases.
      if (cp >= 0x410 && cp <= 0x44F)
        c = cp - 0x410 + 0xC0;
      else if (cp == 0x401)
        c = 0xA8;
      else if (cp == 0x451)
        c = 0xB8;
      else
        c = '?';
    }
    out[n++] = (char)c;
  }
  out[n] = 0;
  return n;
}

void PutTagDigits(char* out, uint16_t tag) {
  char five[8];
  // The five-digit form loses its first digit: 1059 is written as "01059" and copied as "1059".
  // out needs five bytes.
  PutDec5(five, tag);
  memcpy(out, five + 1, 4);
  out[4] = 0;
}

// size must be at least 1, because size - 1 is the text limit and one byte is kept for the NUL.
size_t CopyCut(char* out, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = 0;
  return n;
}

}  // namespace

void RegisterFnTlvHandlers() {
  seams.LookupTag = LookupTag;
  seams.LookupTagLabel = LookupTagLabel;
}

const TagDictionaryRow* FindTagRow(uint16_t tag) {
  for (unsigned i = 0; i < kTagDictionarySize; ++i)
    if (TLV_Structs11[i].tag == tag) return &TLV_Structs11[i];
  return nullptr;
}

// The result lives in the shared OEMBuf, so the next call overwrites it; copy it first, as
// LookupTag does. A null text gives an empty string.
const char* Cp1251ToOem(const char* text) {
  size_t n = 0;
  const unsigned char* p = (const unsigned char*)text;
  for (; p && p[n] && n < sizeof OEMBuf - 1; ++n) {
    unsigned char c = p[n];
    if (c == 0xB8)
      c = 0xF1;
    else if (c == 0xA8)
      c = 0xF0;
    else if (c >= 0xC0 && c <= 0xEF)
      c = (unsigned char)(c - 0x40);
    else if (c >= 0xF0)
      c = (unsigned char)(c - 0x10);
    // The second step folds small Cyrillic letters into capitals: CP1251 0xE0 became 0xA0 above
    // and becomes 0x80 here, the same code that 0xC0 gets. ASCII letters keep their case.
    if (c >= 0xA0 && c <= 0xAF)
      c = (unsigned char)(c - 0x20);
    else if (c >= 0xE0 && c <= 0xEF)
      c = (unsigned char)(c - 0x50);
    else if (c == 0xF1)
      c = 0xF0;
    OEMBuf[n] = (char)c;
  }
  OEMBuf[n] = 0;
  return OEMBuf;
}

// Fills the shared Teg for the caller. An unknown tag also overwrites it, with kind 0 and an empty
// label, so nothing of the previous lookup survives.
bool LookupTag(uint16_t tag) {
  const TagDictionaryRow* row = FindTagRow(tag);
  Teg.tag = tag;
  Teg.kind = row ? (uint8_t)row->type : 0;
  Teg.label[0] = 0;
  if (row) {
    // Command 0x8B takes the long names, but tags from 0x5000 up keep the short label even there.
    bool full = CMOS[cmos::kCmdCode] == 0x8B && tag < 0x5000;
    char cp1251[256];
    Utf8ToCp1251(full ? row->full_name : row->short_label, cp1251, sizeof cp1251);
    CopyCut(Teg.label, sizeof Teg.label, Cp1251ToOem(cp1251));
  }
  if (tag < 0x4000) {
    // In this mode the digits replace the name, and an unknown tag returns false without setting a
    // command error, unlike the path at the end.
    if (Teg_Format) {
      PutTagDigits(Teg.label, tag);
      return row != nullptr;
    }
    if (row) {
      size_t n = strlen(Teg.label);
      // The colon is added when both it and the NUL fit; a label that already fills the buffer
      // goes without it.
      if (n < sizeof Teg.label - 1) {
        Teg.label[n] = ':';
        Teg.label[n + 1] = 0;
      }
    }
  }
  if (!row) {
    SetCmdError(KX_E_TAG, 0);
    AnswerAddHexWord(tag);
    return false;
  }
  return true;
}

const char* LookupTagLabel() { return Teg.label; }

// ---- value texts -----------------------------------------------------------

uint32_t TagValueNumber(const uint8_t* v, uint16_t len) {
  // Low byte first: 10 27 gives 10000. A length other than 2 or 4 yields the first byte alone, and
  // an empty value yields 0.
  if (len == 4) return (uint32_t)v[0] | ((uint32_t)v[1] << 8) | ((uint32_t)v[2] << 16) | ((uint32_t)v[3] << 24);
  if (len == 2) return (uint32_t)(v[0] | (v[1] << 8));
  return len ? v[0] : 0;
}

uint32_t FiscalSignValue(const uint8_t* v, uint16_t len) {
  if (len < 6) return 0;
  // The first two bytes are skipped and the next four are read high byte first, the reverse of
  // TagValueNumber: 00 00 00 01 00 02 gives 65538.
  return ((uint32_t)v[2] << 24) | ((uint32_t)v[3] << 16) | ((uint32_t)v[4] << 8) | v[5];
}

int TrimTrailingBlanks(char* text) {
  // The trim stops at one character, so a text of blanks alone keeps a single blank and does not
  // become empty.
  int n = (int)strlen(text);
  while (n > 1 && text[n - 1] == ' ') text[--n] = 0;
  return n;
}

int FormatTagValue(uint16_t tag, uint8_t kind, const uint8_t* v, uint16_t len, char* out, size_t size) {
  char tmp[48];
  out[0] = 0;
  if (size == 0) return 0;
  switch (kind) {
    case kKindU8:
    case kKindU16:
    case kKindFlag:
    case kKindBits8:
    case kKindBits32:
      UInt32ToText(tmp, TagValueNumber(v, len));
      return (int)CopyCut(out, size, tmp);
    case kKindMoney:
      VlnMoneyToText(tmp, v, len);
      return (int)CopyCut(out, size, tmp);
    case kKindQuantity:
      FvlnToText(tmp, v, len);
      return (int)CopyCut(out, size, tmp);
    case kKindUnixTime:
      FormatUnixTime(TagValueNumber(v, len), tmp);
      return (int)CopyCut(out, size, tmp);
    case kKindSign:
      UInt32ToText(tmp, FiscalSignValue(v, len));
      return (int)CopyCut(out, size, tmp);
    case kKindStlv:
      return 0;
    case kKindString:
    default: {
      // Product codes are binary and may hold zero bytes, so they are shown as hex although their
      // kind may be a string.
      if (tag == 1162 || kind != kKindString) {
        // hex pairs (product code, or a value of unknown kind)
        static const char kHex[] = "0123456789ABCDEF";
        size_t n = 0;
        // The bound leaves room for a whole pair and the NUL, so a cut never splits a byte's two
        // digits.
        for (uint16_t i = 0; i < len && n + 2 < size; ++i) {
          out[n++] = kHex[v[i] >> 4];
          out[n++] = kHex[v[i] & 15];
        }
        out[n] = 0;
        return (int)n;
      }
      size_t n = len < size - 1 ? len : size - 1;
      memcpy(out, v, n);
      out[n] = 0;
      // a NUL inside the value ends the text
      return TrimTrailingBlanks(out);
    }
  }
}

// ---- the walk --------------------------------------------------------------

bool TlvFiltered(uint16_t tag) {
  // Decides by the command in progress and the enclosing CurSTLVId. A true result hides the TLV,
  // but WalkTlv still reports its size, so the list goes on behind it.
  const uint8_t cmd = CMOS[cmos::kCmdCode];
  if (cmd == 0x31 && (tag == 1012 || tag == 1018 || tag == 1037 || tag == 1040 || tag == 1041 || tag == 1077))
    return true;
  if (tag == 1179 && (cmd == 0x10 || cmd == 0x3C)) return true;
  if ((tag == 1203 || tag == 1209) && cmd != 0x8B) return true;
  if (tag == 1084 && CurSTLVId != 3 && CurSTLVId != 4) return true;
  // For commands other than 0x04 and 0x8B, tag 1002 shows when bit 0x02 of the registered modes is
  // set.
  if (tag == 1002 && cmd != 0x04 && cmd != 0x8B && !(FlashHeader[kRegModes] & 0x02)) return true;
  if ((tag == 1009 || tag == 1048 || tag == 1187) && cmd != 0x8B && !Teg_Format &&
      (cmd == 0x04 || cmd == 0x3C || CurSTLVId == 1 || CurSTLVId == 11))
    return true;
  return false;
}

// Handles one TLV and, through WalkTlvList, the contents of an STLV. On success *used is header
// plus value, which the list loop adds to its offset; a skipped TLV succeeds too.
bool WalkTlv(const uint8_t* p, size_t avail, bool answer, bool short_flag, TlvPrinter print, TlvListEnd end,
             void* ctx, size_t* used, int depth) {
  *used = avail;
  if (avail < 4) {
    SetCmdError(KX_E_TAG, KX_SUB_TLV_LIST);
    return false;
  }
  uint16_t tag = (uint16_t)(p[0] | (p[1] << 8));
  uint16_t len = (uint16_t)(p[2] | (p[3] << 8));
  // The sum is taken in size_t, so a length near 65535 cannot wrap round and pass the check.
  if ((size_t)len + 4 > avail) {
    SetCmdError(KX_E_TAG, KX_SUB_TLV_LIST);
    return false;
  }
  *used = (size_t)len + 4;
  // Must be set before the value is formatted: UnixTimeToDate reads it to choose between a bare
  // date and date with time.
  CurTLVId = tag;
  // Skipping an STLV here skips everything inside it as well, since the descent comes later.
  if (len == 0 || TlvFiltered(tag)) return true;
  const uint8_t* v = p + 4;

  TlvItem it{};
  it.tag = tag;
  it.len = len;
  it.value = v;
  it.depth = depth;
  const TagDictionaryRow* row = FindTagRow(tag);
  char number_label[8];
  if (row) {
    // The label taken from Teg stays valid until the next lookup, and each known nested tag does
    // one.
    if (!LookupTag(tag)) return false;
    it.known = true;
    it.kind = Teg.kind;
    it.label = Teg.label;
  } else {
    // a tag the dictionary lacks: its number and its value, and go on
    PutTagDigits(number_label, tag);
    strcat(number_label, Teg_Format ? "" : ":");
    it.known = false;
    it.kind = 0;
    it.label = number_label;
  }
  // Holds 1200 value bytes as hex pairs plus the NUL; longer values are cut. Each nesting level
  // has its own copy on the stack, so the depth limit bounds stack use too.
  char text[1200 * 2 + 1];
  // Kind 0 makes an unknown value print as hex. The item is relabelled as a string afterwards, so
  // the printer receives the ready text as one.
  FormatTagValue(tag, it.known ? it.kind : 0, v, len, text, sizeof text);
  it.text = text;
  if (!it.known) it.kind = kKindString;

  if (answer) {
    char field[sizeof text + 8];
    // The host field is built as "<1020>123.45". For an STLV the text is empty, so its bare
    // "<1059>" precedes the fields of its contents.
    field[0] = '<';
    PutTagDigits(field + 1, tag);
    field[5] = '>';
    size_t n = CopyCut(field + 6, sizeof field - 6, text);
    // control bytes of a drive text must not end the host field or frame
    for (size_t i = 6; i < 6 + n; ++i)
      if ((unsigned char)field[i] < 0x20) field[i] = ' ';
    if (!AnswerAddText(field)) return false;
  } else if (print && !print(it, short_flag, ctx)) {
    return false;
  }

  if (it.known && it.kind == kKindStlv) {
    // Set before the contents are walked, so that nested items are printed under the right
    // operation: 1129 to 1132 give 0 to 3, thus 1131 gives 2.
    switch (tag) {
      case 1129: case 1130: case 1131: case 1132: operationType = tag - 1129; break;
      case 1145: operationType = 0; break;
      case 1146: operationType = 2; break;
      case 1232: operationType = 1; break;
      case 1233: operationType = 3; break;
      default: break;
    }
    // In the short form the heading of these two has been output already, but their contents and
    // the end callback are left out.
    if (short_flag && (tag == 1084 || tag == 1069)) return true;
    if (depth + 1 > kMaxDepth) {
      SetCmdError(KX_E_TAG, KX_SUB_TLV_LIST);
      return false;
    }
    if (!WalkTlvList(v, len, answer, short_flag, print, end, ctx, depth + 1)) return false;
    if (!answer && end && !end(it, short_flag, ctx)) return false;
  }
  return true;
}

// An empty list succeeds. Every successful WalkTlv uses at least the four header bytes, so the
// loop advances; one to three leftover bytes fail there as a broken list.
bool WalkTlvList(const uint8_t* p, size_t n, bool answer, bool short_flag, TlvPrinter print, TlvListEnd end,
                 void* ctx, int depth) {
  size_t off = 0;
  while (off < n) {
    size_t used;
    if (!WalkTlv(p + off, n - off, answer, short_flag, print, end, ctx, &used, depth)) return false;
    off += used;
  }
  return true;
}

// ---- dates -----------------------------------------------------------------

namespace {
bool Leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

uint32_t DateToUnixTime(unsigned year, unsigned month, unsigned day, bool seconds) {
  uint32_t days = 0;
  unsigned y = 2000 + year;
  // year counts from 2000. For 1 March 2024 the years give 19723 days and January and February 60
  // more, so the result is 19783 days, or 1709251200 seconds.
  for (unsigned k = 1970; k < y; ++k) days += Leap(k) ? 366 : 365;
  for (unsigned m = 1; m < month && m <= 12; ++m) days += kMonthDays[m - 1] + (m == 2 && Leap(y) ? 1 : 0);
  if (day > 0) days += day - 1;
  return seconds ? days * 86400u : days;
}

uint32_t ParseDateToUnix(const char* text) {
  if (!text) return 0;
  int digits[6];
  int n = 0;
  for (int i = 0; text[i] && text[i] != kFieldSep && n < 6; ++i) {
    char c = text[i];
    // A dot is passed over after the second or fourth digit, so "01.03.24" and "010324" read
    // alike. Reading ends at the sixth digit.
    if (c == '.' && (n == 2 || n == 4)) continue;
    if (c < '0' || c > '9') return 0;
    digits[n++] = c - '0';
  }
  if (n != 6) return 0;
  int d = digits[0] * 10 + digits[1], m = digits[2] * 10 + digits[3], y = digits[4] * 10 + digits[5];
  // The day is checked against its own month, with 29 February allowed in leap years. Every
  // refusal returns 0, which FormatUnixTime prints as "00.00.00".
  if (m < 1 || m > 12 || d < 1 || d > kMonthDays[m - 1] + (m == 2 && Leap(2000 + (unsigned)y) ? 1 : 0)) return 0;
  return DateToUnixTime((unsigned)y, (unsigned)m, (unsigned)d, true);
}

void UnixTimeToDate(uint32_t seconds, char* text, uint16_t* date, uint16_t* minutes) {
  uint32_t mins = seconds / 60, hours = mins / 60, days = hours / 24;
  unsigned year = 1970;
  uint32_t rest = days;
  while (rest >= (Leap(year) ? 366u : 365u)) rest -= Leap(year++) ? 366u : 365u;
  unsigned month = 1;
  // Stopping at 12 leaves the remaining days to December, so the month table is not read past its
  // end.
  for (; month < 12; ++month) {
    unsigned md = kMonthDays[month - 1] + (month == 2 && Leap(year) ? 1 : 0);
    if (rest < md) break;
    rest -= md;
  }
  unsigned day = rest + 1;
  unsigned mod = (unsigned)(mins - 1440u * days);
  // This shared year is updated on every call, even when the caller asks for no text.
  parceYear = (uint8_t)(year % 100);
  if (date) *date = PackDate((int)day, (int)month, (int)year);
  if (minutes) *minutes = (uint16_t)mod;
  if (text) {
    PutDec2(text, day);
    text[2] = '.';
    PutDec2(text + 3, month);
    text[5] = '.';
    PutDec2(text + 6, year % 100);
    text[8] = 0;
    // These tags carry a day without a time, so text ends after 8 characters. Otherwise it takes
    // 14 and the NUL, and the caller must provide 15 bytes.
    bool date_only = CurTLVId == 1098 || (CurTLVId == 1178 && (CurSTLVId == 31 || CurSTLVId == 41));
    if (!date_only) {
      text[8] = ' ';
      PutDec2(text + 9, mod / 60);
      text[11] = ':';
      PutDec2(text + 12, mod % 60);
      text[14] = 0;
    }
  }
}

void FormatUnixTime(uint32_t seconds, char* text) {
  if (seconds == 0) {
    strcpy(text, "00.00.00");
    return;
  }
  UnixTimeToDate(seconds, text, nullptr, nullptr);
}
