// The print of a packed receipt from its layout records: each record at its
// row and column in its own print mode, assembled in a line buffer; then the
// total, the tax lines, the fiscal footer with the QR code, the barcodes and
// the cut; the document's texts in the journal; further copies.
#include <stdio.h>
#include <string.h>

#include "KxError.h"
#include "barcodes.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_packed.h"
#include "docs_receipts.h"
#include "docs_totals.h"
#include "fn_print.h"
#include "fn_qr.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "hostline.h"
#include "journal.h"
#include "layout_blocks.h"
#include "layout_stream.h"
#include "layout_text.h"
#include "numbers.h"
#include "packed_internal.h"
#include "packed_reader.h"
#include "receipt_state.h"

using core::BCDTax, core::BarB, core::BarHh, core::BarJJ, core::BarText, core::Barf, core::Barh, core::Bark,
    core::Barw, core::CMOS, core::CmosMoney, core::CmosW, core::CurRecord, core::FirstCopy, core::FlashHeader,
    core::FlashState, core::HexPairToByte, core::IsWrite, core::LayoutRecord, core::MaxNJour,
    core::MoneyToText, core::PBarCode, core::ParseMoney, core::ParseQuantity, core::PaySum, core::PrintModeOn,
    core::PutDateText, core::PutTimeText, core::Quantity, core::Seam, core::SetCmdError, core::SetStateWord,
    core::TaxIndex, core::TestParam1, core::WareType, core::kCashierTextMax, core::kFieldSep,
    core::kLayoutCashier, core::kLayoutDate, core::kLayoutDepartment, core::kLayoutDocNumber,
    core::kLayoutInn, core::kLayoutKindNumber, core::kLayoutPayment, core::kLayoutSerial, core::kLayoutTime,
    core::kLayoutTotal, core::kPackedBarText, core::kPackedTextMax, core::seams;
using namespace packed;

// Turns the layout records in core::mem into print stream bytes and journal texts, one pass per
// copy. PrintPackedDocument runs the copies; a copy walks the records in order, feeds paper to a
// record's row, picks its text by kind or tag and hands it to PutLayoutField, which builds bytes
// in aaStr until WriteLine sends them. aaStr, ptrStr and DocHPos therefore describe one row in
// progress and must be reset before a copy. Parsing an item text leaves ItemName, Price, Quantity,
// Total and BCDTax behind for the amount fields, so an item's text record has to come before them.
// The journal is written during the first copy alone.
char aaStr[kLayoutLineSize];
uint8_t DocHPos = 1;
char ItemStr[kItemLineSize];

namespace {

constexpr uint8_t ESC = 0x1B;
unsigned ptrStr;  // bytes in aaStr

// Name of the last item that parsed completely; a failed parse leaves the earlier name in place.
// Holds 128 bytes and the NUL.
char ItemName[129];

// All or nothing: when the bytes do not fit, the buffer stays as it was. aaStr has no terminating
// NUL, so ptrStr is its only length.
bool Append(const void* bytes, unsigned n) {
  if (ptrStr + n > kLayoutLineSize) return false;
  memcpy(aaStr + ptrStr, bytes, n);
  ptrStr += n;
  return true;
}
// The three bytes count against the buffer size but take no column, so DocHPos is left alone.
bool AppendFont(uint8_t font) {
  const uint8_t cmd[3] = {ESC, '!', font};
  return Append(cmd, 3);
}

// The line buffer out into the print stream; the column stays.
bool WriteLine() {
  bool ok = ptrStr == 0 || EmitRaw(aaStr, (int)ptrStr);
  // The buffer is emptied even when EmitRaw fails, so those bytes are dropped and not sent again.
  ptrStr = 0;
  return ok;
}

// A part of an item text up to its '|': false when it has none.
bool ItemPart(const char** p, const char* end, char* out, size_t size) {
  // On success *p moves behind the bar, ready for the next part; on failure it does not move. A
  // part needs room for its NUL, so a 32-byte buffer takes at most 31 characters.
  const char* bar = (const char*)memchr(*p, '|', (size_t)(end - *p));
  if (!bar) return false;
  size_t n = (size_t)(bar - *p);
  if (n >= size) return false;
  memcpy(out, *p, n);
  out[n] = 0;
  *p = bar + 1;
  return true;
}

// A setting that fills its whole field has no NUL, hence the limit. The caller's buffer needs most
// + 1 bytes.
const char* CmosText(unsigned off, unsigned most, char* out) {
  unsigned n = 0;
  while (n < most && CMOS[off + n]) ++n;
  memcpy(out, CMOS + off, n);
  out[n] = 0;
  return out;
}

const char* Money(int64_t amount, char* out) {
  MoneyToText(out, amount);
  return out;
}

// The document number printed in 5 digits, + 1 until the document is counted.
const char* Number5(uint16_t n, char* out) {
  // The counter runs modulo 50000: a stored 49999 prints as 00000 while the document is not yet
  // counted.
  if (!CMOS[cmos::kDocCounted]) n = (uint16_t)((n + 1u) % 50000u);
  snprintf(out, 8, "%05u", (unsigned)n);
  return out;
}

// A quantity with up to four decimals, trailing zeros dropped.
void QuantityText(int64_t q, char* out, size_t size) {
  bool neg = q < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t. The value is in
  // ten-thousandths: 12500 gives "1.25", and 10000 gives "1" with the point dropped too.
  uint64_t u = neg ? (uint64_t)0 - (uint64_t)q : (uint64_t)q;
  char frac[8];
  snprintf(frac, sizeof frac, "%04u", (unsigned)(u % 10000));
  int k = 4;
  while (k > 0 && frac[k - 1] == '0') --k;
  frac[k] = 0;
  snprintf(out, size, "%s%llu%s%s", neg ? "-" : "", (unsigned long long)(u / 10000), k ? "." : "", frac);
}

// The label of a tag from the dictionary ("" when it is not known).
const char* TagLabel(uint16_t tag) {
  // LookupTagLabel takes no tag and answers for the lookup just made, so the two calls must stay
  // together in this order.
  if (!Seam(seams.LookupTag, tag)) return "";
  return Seam(seams.LookupTagLabel);
}

// The lowest set bit wins: 0x0C gives 2. Zero gives 0, the same as bit 0.
unsigned BitNumber(uint8_t b) {
  for (unsigned k = 0; k < 8; ++k)
    if (b & (1u << k)) return k;
  return 0;
}

// Returning true without output leaves the field off the paper and lets the receipt go on. A case
// that breaks falls through to the general print of label and value below the switch.
bool PrintTagField(unsigned i) {
  const LayoutRecord& r = core::mem[i];
  const bool old_form = CMOS[cmos::kCmdCode] == 0x73;
  char buf[96];
  switch (r.tag) {
    case 1187: case 1009: case 1038: case 1042:
      return true;
    // Parsing here also sets the shared price, quantity, total and tax that later fields of the
    // item print.
    case 1059: {
      bool item = false;
      if (!ParsePackedItem(r.text, i, &item)) return false;
      return PutLayoutField(i, item ? ItemName : r.text, true);
    }
    case 1030: {
      bool item = false;
      if (!ParsePackedItem(r.text, i, &item)) return false;
      if (!item) return PutLayoutField(i, r.text, true);
      if (!FormatItemLine(r.text, i)) return false;
      return PutLayoutField(i, ItemStr, true);
    }
    case 1079: return PutLayoutField(i, Money(core::Price, buf), true);
    case 1200: return PutLayoutField(i, Money(BCDTax, buf), true);
    case 1043: return PutLayoutField(i, Money(core::Total, buf), true);
    case 1023:
      // 10000 is a quantity of exactly one; this setting leaves it off the paper.
      if (Quantity == 10000 && TestParam1(64)) return true;
      QuantityText(Quantity, buf, sizeof buf);
      return PutLayoutField(i, buf, true);
    case 1199: return PutLayoutField(i, MsgText((uint8_t)(183 + (TaxIndex & 7))), true);
    // Tax system labels are stored under 0x4000 plus the bit number, so a mask of 0x04 looks up
    // 0x4002. Command 0x73 prints the tag's own text instead.
    case 1055:
      if (old_form) break;
      return PutLayoutField(i, TagLabel((uint16_t)(0x4000 + BitNumber(CMOS[cmos::kDocTaxSystem]))), true);
    case 1057: {
      const char* label = TagLabel(1057);
      char name[64];
      snprintf(name, sizeof name, "%s", TagLabel((uint16_t)(0x4200 + BitNumber(CMOS[cmos::kDocAgentType]))));
      if (!name[0]) return Fail(KX_E_TAG, (uint8_t)i);
      if (label[0] == '-') label = "";
      int l = (int)strlen(label), n = (int)strlen(name);
      // Blanks fill the line to 40 columns: a 5-byte label and a 10-byte name get 25 between them.
      // The line is already full width, so it is placed without padding.
      int gap = 40 - l - n;
      if (gap < 1) gap = 1;
      snprintf(buf, sizeof buf, "%.40s%*s%s", label, gap, "", name);
      return PutLayoutField(i, buf, false);
    }
    case 1060: case 1115:
      if (old_form) break;
      return PutLayoutField(i, RegText(932, 65), true);
    default:
      break;
  }
  if (r.tag == 0) return PutLayoutField(i, r.text, false);
  // The product code and the like go to the drive, not to the paper, as in
  // every other print of a tag.
  if (TagValueNotPrinted(r.tag)) return true;
  // Another tag: its label and its value right-aligned in one line.
  const char* label = TagLabel(r.tag);
  char value[kPackedTextMax + 1];
  // The text ends at FS, not NUL, so it is copied and terminated before it can go through
  // snprintf.
  unsigned n = TextLen(r.text);
  if (n > kPackedTextMax) n = kPackedTextMax;
  memcpy(value, r.text, n);
  value[n] = 0;
  char line[2 * kPackedTextMax + 2];
  int l = (int)strlen(label);
  int gap = 40 - l - (int)n;
  if (gap < 1) gap = 1;
  snprintf(line, sizeof line, "%.64s%*s%s", label, gap, "", value);
  return PutLayoutField(i, line, false);
}

// The kind is checked first, then whether the record is a barcode's data, and what remains is
// printed by its tag. For command 0x73 several kinds return true with nothing printed.
bool PrintLayoutRecord(unsigned i) {
  const LayoutRecord& r = core::mem[i];
  const bool old_form = CMOS[cmos::kCmdCode] == 0x73;
  char buf[64];
  // The sixteen payment kinds are consecutive, so the distance from kLayoutPayment is the index
  // into PaySum and the payment names.
  if (r.kind >= kLayoutPayment && r.kind < kLayoutPayment + 16) {
    unsigned t = r.kind - kLayoutPayment;
    char name[32], amount[24];
    CmosText(PaymentSetting(t), 30, name);
    snprintf(buf, sizeof buf, "%s %s", name, Money(PaySum[t], amount));
    return PutLayoutField(i, buf, true);
  }
  switch (r.kind) {
    case kLayoutSerial:
      if (old_form) return true;
      memcpy(buf, FlashHeader, 10);
      buf[10] = 0;
      return PutLayoutField(i, buf, true);
    case kLayoutDocNumber:
      return PutLayoutField(i, Number5(CmosW(cmos::kLastDocNumber), buf), true);
    case kLayoutKindNumber:
      return PutLayoutField(i, Number5(CmosW(cmos::kDocKindCounts + 2 * CMOS[cmos::kDocKind]), buf), true);
    case kLayoutDate:
      if (old_form) return true;
      PutDateText(buf, CmosW(cmos::kDocDate));
      return PutLayoutField(i, buf, true);
    case kLayoutTime:
      if (old_form) return true;
      PutTimeText(buf, CmosW(cmos::kDocTime));
      return PutLayoutField(i, buf, true);
    case kLayoutInn: {
      if (old_form) return true;
      const char* inn = RegText(49, 13);
      snprintf(buf, 24, "%.23s", inn);
      return PutLayoutField(i, buf, true);
    }
    case kLayoutCashier: {
      unsigned n = TextLen(r.text);
      const char* bar = r.text ? (const char*)memchr(r.text, '|', n) : nullptr;
      // The part before the first '|' goes on paper.
      if (bar) n = (unsigned)(bar - r.text);
      char cashier[kCashierTextMax + 1];
      memcpy(cashier, r.text ? r.text : "", n);
      cashier[n] = 0;
      return PutLayoutField(i, cashier, true);
    }
    case kLayoutTotal:
      return PutLayoutField(i, Money(core::Summa, buf), true);
    case kLayoutDepartment: {
      char name[20];
      // A department outside 1 to 64 falls back to the first.
      unsigned dep = WareType >= 1 && WareType <= 64 ? WareType : 1;
      CmosText(DepartmentName(dep), 18, name);
      return PutLayoutField(i, name, true);
    }
    default:
      break;
  }
  // Barcode data is printed after the footer, so its record is passed over here. The test compares
  // pointers, not contents: another record with the same characters still prints.
  for (unsigned j = 0; j < BarB; ++j)
    if (r.text && r.text == PBarCode[j]) return true;
  return PrintTagField(i);
}

bool PrintLayoutRecordAt(unsigned* line, unsigned i) {
  if (core::mem[i].row != *line) {
    if (!FlushLayoutLine()) return false;
    while (*line < core::mem[i].row) {
      if (!EmitNewLine()) return false;
      ++*line;
    }
  }
  return PrintLayoutRecord(i);
}

// Barcode j into the print stream: printer barcode commands, or the block of
// the stored 2D code.
bool EmitStoredBarcode(unsigned j) {
  uint8_t k = Bark[j];
  if (k >= 74 && k <= 76) {
    static uint8_t block[kStoredCodeSize + 64];
    int n = Build2DBlock(Barw[j], Barh[j], block, sizeof block);
    if (n < 0) return Fail(KX_E_PDF417, 10);
    return EmitRaw(block, n);
  }
  // Room for five 3-byte commands, one length or end byte, and the data. The 'k' command goes last
  // because the data must follow it directly.
  uint8_t out[16 + kPackedBarText];
  unsigned n = 0;
  const uint8_t params[5][2] = {{'H', BarHh[j]}, {'f', Barf[j]}, {'h', Barh[j]}, {'w', Barw[j]}, {'k', k}};
  for (auto& p : params) out[n++] = 0x1D, out[n++] = p[0], out[n++] = p[1];
  const char* data = BarText[j];
  unsigned len = (unsigned)strnlen(data, kPackedBarText - 1);
  // The code type decides the framing: up to 6 the data ends with a NUL, up to 71 a length byte
  // precedes it, and above that the data is hex text sent as bytes.
  if (k <= 6) {
    memcpy(out + n, data, len), n += len;
    out[n++] = 0;
  } else if (k <= 71) {
    out[n++] = (uint8_t)len;
    memcpy(out + n, data, len), n += len;
  } else {
    uint8_t count = 0;
    // The count's place is reserved now and filled after the loop, since pairs that do not convert
    // are left out of it. "4142" sends the count 2, then 0x41 and 0x42; an odd last digit is
    // ignored.
    unsigned at = n++;
    for (unsigned i = 0; i + 1 < len; i += 2)
      if (HexPairToByte(data + i, &out[n])) ++n, ++count;
    out[at] = count;
  }
  return EmitRaw(out, (int)n);
}

// The records' texts into the journal, group by group.
bool JournalLayoutLines() {
  // Rescanning all records for each group keeps a group's texts together even when they are
  // scattered over the layout. Group 0 and groups above the limit are not journalled.
  unsigned last = MaxNJour > 255 ? 255 : MaxNJour;
  unsigned pending = 0;
  for (unsigned g = 1; g <= last; ++g) {
    for (unsigned i = 0; i < CurRecord; ++i) {
      const LayoutRecord& r = core::mem[i];
      if (r.group != g || !r.text) continue;
      char text[kPackedTextMax + 2];
      unsigned n = TextLen(r.text);
      if (n > kPackedTextMax) n = kPackedTextMax;
      memcpy(text, r.text, n);
      // The blank separates joined texts; one that exactly fills its 40-column lines needs none.
      // The buffer has two spare bytes for this blank and the NUL.
      if (n % 40) text[n++] = ' ';
      text[n] = 0;
      if (TestParam2(0x1000) || g == last) {
        if (!JournalAdd(ej::kWrapped, 0, text, (int)n)) return false;
        pending = 0;
      } else {
        // Joined parts stay within 63 bytes: with 41 pending, a part of 26 would make 67, so the
        // line is flushed first. The count carries over from group to group.
        if (pending && pending + n > 63) {
          if (!JournalFlush()) return false;
          pending = 0;
        }
        if (!JournalAdd(ej::kTextPart, 0, text, (int)n)) return false;
        pending += n;
      }
    }
  }
  return true;
}

// The steps follow the paper from top to bottom, and the first failure ends the copy where it
// stands.
bool PrintPackedDocumentCopy() {
  const bool old_form = CMOS[cmos::kCmdCode] == 0x73;
  if (TestParam2(0x0080) && !PrintHeaderAndCut(1)) return false;
  if (CurPage > 1) EmitPrnCmd(msgCopyR);
  CountDocument();
  // A copy that failed halfway may have left bytes and a column behind.
  ResetLayoutLine();
  unsigned line = 1;
  for (unsigned i = 0; i < CurRecord; ++i)
    if (!PrintLayoutRecordAt(&line, i)) return false;
  // The last row is still in the buffer, and no later record will push it out.
  if (!FlushLayoutLine() || !EmitNewLine()) return false;
  if (!SelectNormalFont()) return false;
  MoneyToText(BCDBuf, core::Summa);
  char op_name[32], pay_name[32], value[64];
  CmosText(924 + 30 * CMOS[cmos::kDocOperation], 30, op_name);
  // The mask keeps the index within the sixteen payment names. The loop below then trims the end,
  // so "CASH: " becomes "CASH" before an amount is put after it.
  CmosText(PaymentSetting(FreePayType & 0x0F), 30, pay_name);
  size_t pn = strlen(pay_name);
  while (pn && (pay_name[pn - 1] == ':' || pay_name[pn - 1] == ' ')) pay_name[--pn] = 0;
  // Further copies repeat the paper but not the journal, which holds the document once. Command
  // 0x75 records the department and each positive payment, 0x73 just the payment name.
  if (FirstCopy) {
    if (!JournalDocStart(CmosW(cmos::kLastDocNumber)) || !JournalLayoutLines()) return false;
    if (!old_form) {
      char dep[20];
      unsigned d = WareType >= 1 && WareType <= 64 ? WareType : 1;
      if (!JournalAdd(ej::kWrapped, 0, CmosText(DepartmentName(d), 18, dep))) return false;
      for (unsigned t = 0; t < 16; ++t) {
        if (PaySum[t] <= 0) continue;
        char name[32], amount[24], rec[64];
        snprintf(rec, sizeof rec, "%s %s", CmosText(PaymentSetting(t), 30, name), Money(PaySum[t], amount));
        if (!JournalAdd(ej::kWrapped, 0, rec)) return false;
      }
    } else if (!JournalAdd(ej::kWrapped, 0, pay_name)) {
      return false;
    }
    char rec[64];
    snprintf(rec, sizeof rec, "%s %s", op_name, BCDBuf);
    if (!JournalAdd(ej::kWrapped, 0, rec)) return false;
  }
  if (!SelectNormalFont()) return false;
  snprintf(value, sizeof value, "%s %s", pay_name, BCDBuf);
  if (!PrintLabelValue(op_name, value)) return false;
  for (unsigned t = 1; t < 8; ++t) {
    if (CmosW(DocTaxUsedReg(t)) == 0 || CmosMoney(DocTaxReg(t)) == 0) continue;
    // This overwrites the item's tax in BCDTax; a further copy gets it back by parsing its item
    // text again.
    BCDTax = CmosMoney(DocTaxReg(t));
    if (!PrintTaxLine(-1, t, true)) return false;
  }
  if (FirstCopy && !JournalDocEnd()) return false;
  if (FirstCopy && !FlushPrinter()) return false;
  char fdfp[41];
  FormatFdFp(fdfp, sizeof fdfp);
  if (!PrintFiscalFooter(fdfp, true)) return false;
  for (unsigned j = 0; j < BarB; ++j) {
    // cmdPrintFeed is an unfinished command whose argument is the byte BarJJ[j], so nothing may be
    // emitted between the two.
    if (!EmitStoredBarcode(j) || !EmitPrnCmd(cmdPrintFeed) || !EmitByte(BarJJ[j])) return false;
  }
  if (TestParam2(0x0080)) {
    if (!PrintHeaderAndCut(0)) return false;
  } else {
    for (int k = 0; k < 4; ++k)
      if (!EmitNewLine()) return false;
    if (!CutPaper()) return false;
  }
  return true;
}

}  // namespace

// All four bars are required once there is one. An empty price, quantity or attributes part keeps
// the value already in the shared state: "Tea|12.50||" plus a final bar sets Price to 1250 and
// leaves Quantity. Price and Quantity are stored as they are read, so a later failure does not
// undo them.
bool ParsePackedItem(const char* value, unsigned index, bool* item) {
  *item = false;
  if (!value) return true;
  unsigned n = TextLen(value);
  const char* end = value + n;
  if (!memchr(value, '|', n)) return true;
  const char* p = value;
  char name[sizeof ItemName], price[32], quantity[32], attributes[64];
  if (!ItemPart(&p, end, name, sizeof name)) return Fail(KX_E_TAG, (uint8_t)index);
  if (!ItemPart(&p, end, price, sizeof price) || !ItemPart(&p, end, quantity, sizeof quantity) ||
      !ItemPart(&p, end, attributes, sizeof attributes))
    return Fail(KX_E_TAG, (uint8_t)index);
  int64_t v;
  if (price[0]) {
    if (!ParseMoney(price, &v)) return Fail(KX_E_FIELD_FORMAT, 1);
    core::Price = v;
  }
  if (quantity[0]) {
    if (!ParseQuantity(quantity, &v) || v < 0) return Fail(KX_E_FIELD_FORMAT, 2);
    Quantity = v;
  }
  if (attributes[0]) {
    uint8_t error = CMOS[cmos::kCmdError];
    if (!ParseItemAttributes(3, attributes)) {
      // Fail keeps an error that is already set. Clearing the one the attribute parser may have
      // left lets the record's index be reported, while an error from before the call stays.
      if (error == 0) SetCmdError(KX_E_NONE, 0);
      return Fail(KX_E_TAG, (uint8_t)index);
    }
  }
  memcpy(ItemName, name, sizeof ItemName);
  ComputeItemTotal();
  BCDTax = TaxAtIndex(core::Price, TaxIndex & 7, false);
  *item = true;
  return true;
}

bool FormatItemLine(const char* value, unsigned index) {
  bool item = false;
  if (!ParsePackedItem(value, index, &item)) return false;
  char name[kItemLineSize];
  size_t nl = item ? strnlen(ItemName, sizeof name - 1) : 0;
  memcpy(name, ItemName, nl);
  name[nl] = 0;
  char t[24];
  int tl = MoneyToText(t, core::Total);
  int n = (int)strlen(name);
  // Name, one blank and total must fit the 99 characters of ItemStr, so the name gives way.
  if (n + 1 + tl > 99) n = 99 - 1 - tl > 0 ? 99 - 1 - tl : 0;
  name[n] = 0;
  // Short lines come to 38 columns, leaving two for the blanks of a padded field: "Tea" and
  // "25.00" get 30 blanks between them.
  if (n + tl < 38) {
    snprintf(ItemStr, sizeof ItemStr, "%s%*s%s", name, 38 - n - tl, "", t);
  } else {
    // r is the room left on the name's last line, counting the padded field's leading blank. A
    // 50-byte name leaves 29 columns, so a 5-byte total follows after 23 blanks and ends at column
    // 79, with the closing blank at 80.
    int r = 40 - ((n + 1) % 40);
    if (tl + 2 < r)
      snprintf(ItemStr, sizeof ItemStr, "%s%*s%s", name, r - 1 - tl, "", t);
    else
      snprintf(ItemStr, sizeof ItemStr, "%s%*s%*s%s", name, r, "", 39 - tl, "", t);
  }
  return true;
}

// Discards the row without sending it, unlike FlushLayoutLine.
void ResetLayoutLine() {
  ptrStr = 0;
  DocHPos = 1;
}

bool FlushLayoutLine() {
  bool ok = WriteLine();
  DocHPos = 1;
  return ok;
}

// A failed write also returns false. A record without flag bit 0 is skipped as a success and
// leaves the column unchanged.
bool PutLayoutField(unsigned i, const char* text, bool padded) {
  const LayoutRecord& r = core::mem[i];
  if (!(r.flags & 1)) return true;
  if (!text) text = "";
  unsigned n = 0;
  while (n < 1010 && text[n] && text[n] != kFieldSep) ++n;
  if (n >= 1010) return false;
  const unsigned c = r.column;
  const bool blanks = padded && (FlashState & 0x04);
  // Worst-case bytes for this field, recomputed at each call because n and DocHPos are captured by
  // reference. From column 1 to 11, a 20-byte text with blanks needs 3 + 10 + 3 + 20 + 2 = 38.
  auto need = [&] { return (DocHPos < c ? 3u + (c - DocHPos) : 0u) + 3u + n + (blanks ? 2u : 0u); };
  if (ptrStr + need() > kLayoutLineSize && !WriteLine()) return false;
  // A text longer than a whole line buffer is cut to what fits.
  if (need() > kLayoutLineSize) n = kLayoutLineSize - (need() - n);
  if (DocHPos < c) {
    // The gap is sent in mode 0 so that one blank is one column, whatever mode the field uses. A
    // field whose column is already passed starts directly behind the previous one.
    if (!AppendFont(0)) return false;
    while (DocHPos < c) {
      if (!Append(" ", 1)) return false;
      ++DocHPos;
    }
  }
  const uint8_t font = (uint8_t)(r.font ^ 1);
  if (!AppendFont(font)) return false;
  if (blanks && !Append(" ", 1)) return false;
  if (!Append(text, n)) return false;
  if (blanks && !Append(" ", 1)) return false;
  unsigned w = padded ? n + 2 : n;
  // With bit 0 set, characters are 9 units wide against 12 for a normal column: 10 characters
  // count as 85 / 12 = 7 columns, or 14 in double width. The test for zero keeps the unsigned 9 *
  // w - 5 from wrapping.
  unsigned cols = (font & 0x01) ? (w ? (9 * w - 5) / 12 : 0) : w;
  if (font & 0x20) cols *= 2;
  // The column fits one byte, so it stops at 255.
  DocHPos = (uint8_t)(DocHPos + cols > 255 ? 255 : DocHPos + cols);
  // A long line goes out now; the next field of this row still lands at its column.
  if (ptrStr > 100 && !WriteLine()) return false;
  return true;
}

// A failure in the first copy fails the print; a later copy's failure just ends the loop. The
// final flush counts for all of them. Printer mode and state word are restored on either outcome.
bool PrintPackedDocument() {
  FirstCopy = 1;
  SetStateWord(5);
  if (!IsWrite) PrintModeOn();
  bool ok = true;
  for (CurPage = 1; CurPage <= Pages; ++CurPage) {
    bool copy = PrintPackedDocumentCopy();
    if (!copy) {
      if (CurPage == 1) ok = false;
      break;
    }
    FirstCopy = 0;
    // Leaving before the increment keeps the counter from passing 255, where a byte would wrap to
    // 0 and never exceed Pages.
    if (CurPage == 255) break;
  }
  if (ok && !FlushPrinter()) ok = false;
  RestorePrinterMode();
  // Clears an error that a further copy may have set, since the receipt itself was printed.
  if (ok) SetCmdError(KX_E_NONE, 0);
  SetStateWord(0);
  return ok;
}
