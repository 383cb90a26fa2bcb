// The packed-document field readers (letters P, s, S, c and R).
#include "packed_reader.h"

#include <string.h>

#include "KxError.h"
#include "KxFrame.h"
#include "answer.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "frame_reader.h"
#include "frame_reader_internal.h"
#include "hostline.h"
#include "numbers.h"
#include "receipt_state.h"

namespace core {

// Kept sorted by row, then column, by InsertRecord; the first CurRecord entries are in use.
LayoutRecord mem[kLayoutRecords];
int64_t Summa;
uint16_t GFieldsC;
uint8_t BarB;
// Points into the text handed to InsertRecord, not at a copy, so it holds only while that text
// does; BarText has its own copy of the data.
const char* PBarCode[kPackedBarcodes];
uint8_t BarHh[kPackedBarcodes], Barf[kPackedBarcodes], Barh[kPackedBarcodes], Barw[kPackedBarcodes],
    Bark[kPackedBarcodes], BarJJ[kPackedBarcodes], BarJ[kPackedBarcodes], BarR[kPackedBarcodes],
    BarCol[kPackedBarcodes];
char BarText[kPackedBarcodes][kPackedBarText];

namespace {

using reader::CountFrameByte, reader::CurByte, reader::NextFieldLetter;

constexpr uint8_t kErrLayout = 31, kErrPayment = 32, kErrCount = 12;
// Standard field number (0x75) to record kind.
constexpr uint8_t kTabFields[10] = {0, 1, 10, 2, 3, 4, 11, 12, 8, 9};

// Payment records still to come (0x75).
uint8_t PayFieldsLeft;

struct Position {
  uint16_t row, column;
  uint8_t font;
};

bool IsHex(char c) { return kx::HexValue((unsigned char)c) >= 0; }

// A sub-field's length up to its FS.
unsigned TextLen(const char* text) {
  unsigned short n = text ? FieldLength(text) : 0;
  return n == 0xFFFF ? 0 : n;
}

// Valid once PackedSubField has returned true and until FieldNo moves on.
const CDataRecord& Sub(unsigned i) { return CData[FieldNo + i]; }

// Sub-field i as a byte of exactly two hex digits.
bool SubByte(unsigned i, uint8_t* v) {
  const CDataRecord& r = Sub(i);
  unsigned char b;
  if (r.len != 2 || !IsHex(r.text[0]) || !IsHex(r.text[1]) || !ParseHexByte(r.text, &b)) return false;
  *v = b;
  return true;
}

// Sub-field i as a word of four hex digits, low byte first.
bool SubWord(unsigned i, uint16_t* v) {
  const CDataRecord& r = Sub(i);
  unsigned short w;
  for (unsigned k = 0; k < r.len; ++k)
    if (!IsHex(r.text[k])) return false;
  if (r.len != 4 || !ParseHexWord(r.text, &w)) return false;
  *v = w;
  return true;
}

// Sub-field i as a non-empty money amount.
bool SubMoney(unsigned i, int64_t* v) {
  const CDataRecord& r = Sub(i);
  // ParseMoney accepts an empty text as 0, so the length test is what refuses a missing amount.
  return r.len != 0 && ParseMoney(r.text, v);
}

// Sub-fields 0..2: row 1..255, column 0..40 (0 is 1), font byte.
bool ParseRecordPosition(Position* p) {
  uint16_t row, column;
  uint8_t font;
  if (!SubWord(0, &row) || !SubWord(1, &column) || !SubByte(2, &font)) return false;
  if (row < 1 || row > 255 || column > 40) return false;
  p->row = row;
  p->column = column ? column : 1;
  p->font = font;
  return true;
}

// The bound comes first, as kind indexes the CMOS table; a first byte of zero means the kind has
// no name.
bool PaymentNamed(unsigned kind) { return kind < 16 && CMOS[cmos::kPayments + cmos::kPaymentLen * kind] != 0; }
bool DepartmentNamed(unsigned dep) {
  return dep >= 1 && dep <= 64 && CMOS[cmos::kDepartments + cmos::kDepartmentLen * (dep - 1)] != 0;
}

// Takes the byte in work into a packed field of count sub-fields; true once
// its last sub-field has ended (they are CData[FieldNo ..]).  A control byte
// other than FS refuses the frame.
bool PackedSubField(unsigned count) {
  // Runs once per byte in work: false means either that more is to come or that the frame was
  // refused, and the readers just return in both cases. FieldNo stays put, so the caller advances
  // it after using the records.
  uint8_t b = CurByte();
  if (!CountFrameByte(b)) return false;
  if (b != kx::FS) {
    AnswerError(KX_E_FIELD_FORMAT, (uint8_t)FieldNo);
    return false;
  }
  unsigned at = FieldNo + CurFld;
  if (at >= kCDataRecords) {
    AnswerError(KX_E_FIELD_FORMAT, (uint8_t)FieldNo);
    return false;
  }
  CDataRecord& r = CData[at];
  r.letter = 0;
  // The count includes the FS just taken, so an empty sub-field has CurCount 1 and length 0.
  r.len = (uint16_t)(CurCount - 1u);
  r.ring = (uint16_t)((StartPos + CurPos) & (kReceiveRingSize - 1));
  r.text = FrameText + CurPos;
  r.present = r.len != 0;
  CurCount = 0;
  CurPos = FrameLen;
  if (++CurFld < count) return false;
  CurFld = 0;
  return true;
}

// Barcode parameters of a free record's text; false when the record is no barcode.
bool TakeBarcode(const char* text, uint16_t column) {
  uint8_t h = FindBarcodeParam(text, 'H'), f = FindBarcodeParam(text, 'f'), hh = FindBarcodeParam(text, 'h'),
          w = FindBarcodeParam(text, 'w'), k = FindBarcodeParam(text, 'k');
  // 255 stands for a missing parameter, so all five must be there, and a written FF counts as
  // missing too.
  if (h == 255 || f == 255 || hh == 255 || w == 255 || k == 255) return false;
  unsigned n = TextLen(text);
  const char* t = (const char*)memchr(text, 'T', n);
  if (!t) return false;
  const char* data = t + 1;
  unsigned len = (unsigned)(text + n - data);
  bool fits;
  // The kind k decides which data lengths are accepted: kind 2 takes 12 or 13 characters, kinds 74
  // to 76 take even none, and an unknown kind makes the record no barcode.
  switch (k) {
    case 0: case 1: case 65: case 66: fits = len == 11 || len == 12; break;
    case 2: case 67: fits = len == 12 || len == 13; break;
    case 3: case 68: fits = len == 7 || len == 8; break;
    case 4: case 5: case 6: case 69: case 70: case 71: fits = len >= 1; break;
    case 72: fits = len >= 2; break;
    case 73: fits = len >= 4; break;
    case 74: case 75: case 76: fits = true; break;
    default: return false;
  }
  if (!fits) return false;
  unsigned j = BarB;
  // No bounds are checked here: InsertRecord has made sure that a slot is free and that the data
  // and its closing zero fit.
  memcpy(BarText[j], data, len);
  BarText[j][len] = 0;
  uint8_t feed = FindBarcodeParam(text, 'j'), just = FindBarcodeParam(text, 'J'), rel = FindBarcodeParam(text, 'R');
  BarHh[j] = h, Barf[j] = f, Barh[j] = hh, Barw[j] = w, Bark[j] = k;
  BarJJ[j] = feed == 255 ? 10 : feed;
  BarJ[j] = just == 255 ? 2 : just;
  BarR[j] = rel == 255 ? 0 : rel;
  BarCol[j] = (uint8_t)column;
  PBarCode[j] = text;
  ++BarB;
  return true;
}

// The barcode data of a text: the characters after its first 'T'.  True when
// they fit the data buffer (or there are none).
bool BarcodeDataFits(const char* text) {
  unsigned n = TextLen(text);
  const char* t = (const char*)memchr(text, 'T', n);
  return !t || (unsigned)(text + n - t - 1) < kPackedBarText;
}

bool InsertRecord(uint8_t kind, const Position& p, uint8_t group, uint8_t flags, const char* text) {
  if (CurRecord >= kLayoutRecords) {
    AnswerError(kErrCount, (uint8_t)FieldNo);
    return false;
  }
  const uint8_t index = CurRecord;
  // Finds the place from the end and shifts the later records up. Only strictly later positions
  // are passed, so records at the same row and column keep the order in which they came.
  unsigned at = CurRecord;
  while (at > 0 && (mem[at - 1].row > p.row || (mem[at - 1].row == p.row && mem[at - 1].column > p.column))) --at;
  memmove(&mem[at + 1], &mem[at], (CurRecord - at) * sizeof mem[0]);
  LayoutRecord& r = mem[at];
  r = LayoutRecord{};
  r.kind = kind;
  r.font = (uint8_t)(p.font ^ 1);
  r.group = group;
  r.flags = flags;
  r.row = p.row;
  r.column = p.column;
  ++CurRecord;
  if (kind >= kLayoutPayment && kind < kLayoutPayment + 16) return true;
  // Only records with a group can be barcodes; once all slots are used, further ones are kept as
  // text only.
  if (kind >= kLayoutText && group != 0 && BarB < kPackedBarcodes) {
    // A barcode whose data outgrows its buffer is refused, never cut.
    if (!BarcodeDataFits(text)) {
      AnswerError(kErrLayout, index);
      return false;
    }
    TakeBarcode(text, p.column);
  }
  if (text) {
    uint16_t tag = 0;
    uint8_t number = 0;
    // ParseTagPrefix reports trouble through the command error, so the error already there is set
    // aside, cleared to see the new one, and put back.
    uint8_t kept_error = CMOS[cmos::kCmdError], kept_sub = CMOS[cmos::kCmdSubError];
    SetCmdError(KX_E_NONE, 0);
    bool prefix = Seam(seams.ParseTagPrefix, text, &tag, &number);
    uint8_t error = CMOS[cmos::kCmdError], sub = CMOS[cmos::kCmdSubError];
    SetCmdError(kept_error, kept_sub);
    if (prefix) {
      if (error) {
        AnswerError(error, sub);
        return false;
      }
      r.tag = tag;
      r.number = number;
      // The value starts after the prefix's '>'.
      const char* gt = (const char*)memchr(text, '>', TextLen(text));
      if (gt) text = gt + 1;
    }
  }
  r.text = text;
  return true;
}

}  // namespace

uint8_t FindBarcodeParam(const char* text, char letter) {
  unsigned n = TextLen(text);
  const char* at = (const char*)memchr(text, letter, n);
  // Only the first occurrence of the letter counts, and two characters must follow it within the
  // field. h64 gives 100; a missing or malformed value gives 255.
  if (!at || (unsigned)(at - text) + 2 >= n) return 255;
  if (!IsHex(at[1]) || !IsHex(at[2])) return 255;
  unsigned char v;
  if (!ParseHexByte(at + 1, &v)) return 255;
  return v;
}

bool AddLayoutRecord(uint8_t kind) {
  Position p{};
  if (!ParseRecordPosition(&p)) return false;
  return InsertRecord(kind, p, 0, 3, nullptr);
}

// Empties the tables by resetting their counters; the old entries stay in memory but are no longer
// in use.
void ResetPackedReader() {
  CurRecord = 0;
  CurFld = 0;
  BarB = 0;
  Summa = 0;
  GFieldsC = 0;
  PayFieldsLeft = 0;
}

// ---- P ----------------------------------------------------------------------

void ReadLayoutField() {
  // Code 0x73 has fewer standard fields and uses their numbers as record kinds; otherwise
  // kTabFields maps them, so field 2 becomes kind 10. The fourth sub-field, where there is one,
  // holds a value such as a department, text or amount.
  bool old_form = CurCode == 0x73;
  unsigned number = StndFldCount;
  unsigned count = (old_form ? number >= 8 : number >= 6) ? 4 : 3;
  if (number > 9) {
    AnswerError(kErrLayout, CurRecord);
    return;
  }
  if (!PackedSubField(count)) return;
  auto refuse = [] { AnswerError(kErrLayout, CurRecord); };
  Position p{};
  if (!ParseRecordPosition(&p)) return refuse();
  const char* text = count == 4 ? Sub(3).text : nullptr;
  if (number == 8) {
    unsigned len = Sub(3).len;
    // Bit 2 of FlashHeader[16] allows an empty text here; otherwise at least one character is
    // needed.
    unsigned least = (FlashHeader[16] & 0x04) ? 0 : 1;
    if (len < least || len > kCashierTextMax) return refuse();
  } else if (number == 9) {
    int64_t total;
    if (!SubMoney(3, &total)) return refuse();
    Summa = total;
  } else if (!old_form && number == 6) {
    uint8_t dep;
    if (!SubByte(3, &dep)) return refuse();
    if (!DepartmentNamed(dep)) {
      AnswerError(KX_E_NO_DEPARTMENT, dep);
      return;
    }
    WareType = dep;
    CMOS[cmos::kDocLastDep] = dep;
  } else if (!old_form && number == 7) {
    if (Sub(3).len == 0) return refuse();
  }
  uint8_t kind = old_form ? (uint8_t)number : kTabFields[number];
  if (!InsertRecord(kind, p, 0, 3, text)) return;
  FieldNo = (uint16_t)(FieldNo + (number == 8 || number == 9 ? 4 : 3));
  // Code 0x73 has no fields 5 to 7, so it goes from 4 straight to 8.
  StndFldCount = (uint16_t)(old_form && number == 4 ? 8 : number + 1);
  NextFieldLetter();
}

// ---- s, S ------------------------------------------------------------------

void ReadPaymentCount() {
  if (!PackedSubField(1)) return;
  uint8_t n;
  if (!SubByte(0, &n) || n < 1 || n > 16) {
    AnswerError(kErrCount, (uint8_t)FieldNo);
    return;
  }
  // ReadPaymentRecord counts this down to know when to hand over; the range check keeps it from
  // starting at 0 and wrapping.
  PayFieldsLeft = n;
  IsPay = 1;
  ++FieldNo;
  NextFieldLetter();
}

void ReadPaymentRecord() {
  if (!PackedSubField(5)) return;
  auto refuse = [] { AnswerError(kErrPayment, (uint8_t)FieldNo); };
  Position p{};
  uint8_t kind;
  int64_t amount;
  if (!ParseRecordPosition(&p) || !SubByte(3, &kind) || !PaymentNamed(kind) || !SubMoney(4, &amount)) return refuse();
  PaySum[kind] += amount;
  if (!InsertRecord((uint8_t)(kLayoutPayment + kind), p, 0, 3, nullptr)) return;
  FieldNo = (uint16_t)(FieldNo + 5);
  // After the last payment the next bytes go to ReadRecordCount, which expects a fresh sub-field;
  // hence the new count and start.
  if (--PayFieldsLeft == 0) {
    CurCount = 0;
    CurPos = FrameLen;
    ReadCommand = ReadRecordCount;
  }
}

// ---- c, R ------------------------------------------------------------------

void ReadRecordCount() {
  if (!PackedSubField(1)) return;
  uint8_t n;
  // The sums are made in int, so they can't wrap at 255. Both the standard fields and the records
  // already stored must leave room for n more.
  if (!SubByte(0, &n) || n + StndFldCount > kLayoutRecords || CurRecord + n > kLayoutRecords) {
    AnswerError(kErrCount, (uint8_t)FieldNo);
    return;
  }
  GFieldsC = n;
  GFieldsCount = 0;
  BarB = 0;
  ++FieldNo;
  if (n == 0) {
    ExpectFrameTail();
    return;
  }
  CurCount = 0;
  CurPos = FrameLen;
  ReadCommand = ReadItemRecord;
}

void ReadItemRecord() {
  if (!PackedSubField(6)) return;
  auto refuse = [] { AnswerError(kErrLayout, CurRecord); };
  Position p{};
  uint8_t flags, group;
  if (!ParseRecordPosition(&p) || !SubByte(3, &flags) || flags < 1 || flags > 3 || !SubByte(4, &group))
    return refuse();
  const CDataRecord& t = Sub(5);
  if (t.len > kPackedTextMax) return refuse();
  uint8_t kind = kLayoutText;
  // With code 0x73 the high bit of group marks special text. 0x80 to 0x8F name payment kinds 0 to
  // 15 and the text must be an amount: 0x85 adds it to PaySum[5]. Higher values are group text
  // without an amount.
  if (CurCode == 0x73 && (group & 0x80)) {
    kind = kLayoutGroupText;
    if (group <= 0x8F) {
      unsigned pay = group - 0x80u;
      int64_t amount;
      if (!PaymentNamed(pay) || !SubMoney(5, &amount)) return refuse();
      PaySum[pay] += amount;
      IsPay = 1;
      kind = kLayoutPayText;
    }
  }
  if (group > MaxNJour) MaxNJour = group;
  if (!InsertRecord(kind, p, group, flags, t.text)) return;
  FieldNo = (uint16_t)(FieldNo + 6);
  // The announced count, not the content, ends the records; after the last one the frame's tail is
  // expected.
  if (++GFieldsCount >= GFieldsC) ExpectFrameTail();
}

}  // namespace core
