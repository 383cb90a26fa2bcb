// The packed receipt commands 0x73 and 0x75 (one handler).
//
// The order: the records are examined (tags, items, agent data, the found
// flags), the document starts, the payments, items, the receipt total and the
// 2D codes are checked and booked; only then does the drive get the receipt,
// and it is made last.  From that point on the receipt is committed: a
// failure of the print is answered apart, so that a client that retries never
// makes a second fiscal receipt.
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "barcodes.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_packed.h"
#include "docs_receipts.h"
#include "docs_totals.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_qr.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "layout_blocks.h"
#include "layout_stream.h"
#include "numbers.h"
#include "packed_internal.h"
#include "packed_reader.h"
#include "receipt_state.h"
#include "receipt_tags.h"
#include "storage.h"

using core::AgentItemsMask, core::AnswerAddHexWord, core::BarB, core::BarText, core::Bark, core::CData,
    core::CMOS, core::CmosDW, core::CmosMoney, core::CmosSetDW, core::CmosSetMoney, core::CmosSetW,
    core::CmosW, core::CurRecord, core::Document, core::EndCommandOk, core::EndCommandRollback, core::FMState,
    core::FieldLength, core::FlashHeader, core::IsWrite, core::ItemType, core::LayoutRecord, core::PBarCode,
    core::PayItemType, core::PaySum, core::PrintModeKeepOnly, core::Quantity, core::ReadClock,
    core::SetCmdError, core::SetStateWord, core::TaxIndex, core::WareType, core::WriteCmosFile,
    core::kLayoutCashier, core::kPackedBarText;
using namespace fn;

uint8_t FreePayType;

namespace packed {

bool FiscalMode() { return (FMState[4] & 0x06) == 0x02; }

unsigned TextLen(const char* text) {
  if (!text) return 0;
  unsigned short n = FieldLength(text);
  return n == 0xFFFF ? 0 : n;
}

bool Fail(uint8_t error, uint8_t sub) {
  if (CMOS[cmos::kCmdError] == 0) SetCmdError(error, sub);
  return false;
}

}  // namespace packed

using namespace packed;

namespace {

// Tags the drive gets with the items or the document itself, never as receipt tags.
bool SentApart(uint16_t tag) {
  static const uint16_t kApart[] = {1030, 1059, 1199, 1038, 1055, 1115, 1060, 1042, 1079, 1198,
                                    1023, 1200, 1043, 1222, 1223, 1162, 1196, 1009, 1187};
  if (tag >= 1102 && tag <= 1107) return true;
  for (uint16_t t : kApart)
    if (t == tag) return true;
  return false;
}

const ItemDetailRow* DetailRow(uint16_t tag, unsigned* index) {
  for (unsigned i = 0; i < kItemDetailRows; ++i)
    if (ItemDetails[i].tag == tag) {
      if (index) *index = i;
      return &ItemDetails[i];
    }
  return nullptr;
}

bool IsAgentTag(uint16_t tag) {
  static const uint16_t kAgent[] = {1044, 1005, 1016, 1026, 1171, 1225, 1073, 1074, 1075};
  for (uint16_t t : kAgent)
    if (t == tag) return true;
  return false;
}

// Two digits, each taken by its low four bits.
bool TwoDigitByte(const char* value, uint8_t* b) {
  if (TextLen(value) != 2) return false;
  *b = (uint8_t)(((value[0] & 0x0F) << 4) | (value[1] & 0x0F));
  return true;
}
bool SingleBit(uint8_t b) { return b != 0 && (b & (b - 1)) == 0; }

void CopyText(char* out, size_t size, const char* value) {
  size_t n = TextLen(value);
  if (n >= size) n = size - 1;
  memcpy(out, value, n);
  out[n] = 0;
}

// What the examination of the records found.
struct Examined {
  uint8_t found = 0;        // 1: 1038, 2: 1055, 4: 1042, 8: 1060/1115
  bool items = false, tax_known = false, agent_known = false, agent_data = false;
  bool numbered = false, last_item_text = false;
  uint8_t field_mask = 0;
  uint16_t item_number = 0;  // the item the numbered item tags belong to
  int64_t items_sum = 0;
  int tax_record = -1;
  uint32_t agent_rows = 0;
  int loose_code = -1;  // a product code without an item number, waiting for its item
};

// The item tags given by number and the bit each one sets in the item's field mask.
int NumberedBit(uint16_t tag) {
  switch (tag) {
    case 1043: return 0;
    case 1200: return 1;
    case 1199: return 2;
    case 1023: return 3;
    case 1079: return 4;
    case 1222: case 1223: return 5;
    case 1162: return 8;
    default: return -1;
  }
}

bool ExamineRecords(bool old_form, Examined* x) {
  x->found = old_form ? 8 : 0;
  for (unsigned i = 0; i < CurRecord; ++i) {
    LayoutRecord& r = core::mem[i];
    const uint8_t idx = (uint8_t)i;
    if (r.kind == kLayoutCashier) {
      if (!ParseCashierText(r.text, 0)) return false;
      continue;
    }
    if (r.tag == 0) continue;
    const char* v = r.text;
    int bit = r.number ? NumberedBit(r.tag) : -1;
    if (r.tag == 1187) {
      CopyText(t1187, sizeof t1187, v);
    } else if (r.tag == 1009) {
      CopyText(t1009, sizeof t1009, v);
    } else if (r.tag == 1059 || r.tag == 1030) {
      r.font &= 0x0E;
      r.flags = 3;
      bool item = false;
      if (!ParsePackedItem(v, idx, &item)) return false;
      x->last_item_text = item;
      if (item) {
        x->loose_code = -1;
        ComputeItemTotal();
        x->items_sum += core::Total;
        x->tax_known = true;
      }
      if (AgentItemType) x->agent_known = true;
      if (r.tag == 1059 && r.number) {
        x->item_number = r.number;
        x->field_mask = 0;
        x->numbered = true;
      }
      x->items = true;
    } else if (bit >= 0) {
      if (x->item_number == 0) x->item_number = r.number;
      if (r.number != x->item_number) return Fail(KX_E_TAG, idx);
      if (bit < 8) x->field_mask = (uint8_t)(x->field_mask | (1u << bit));
      x->numbered = true;
    } else if (r.tag == 1162) {
      // A product code without a number belongs to the item that follows it.
      if (x->loose_code >= 0) return Fail(KX_E_TAG, idx);
      x->loose_code = (int)i;
    } else if (IsAgentTag(r.tag)) {
      unsigned row = 0;
      if (DetailRow(r.tag, &row)) {
        if (x->agent_rows & (1u << row)) return Fail(KX_E_TAG, idx);
        x->agent_rows |= 1u << row;
      }
      x->agent_data = true;
    } else if (r.tag == 1038) {
      r.flags |= 1;
      x->found |= 1;
    } else if (r.tag == 1042) {
      r.flags |= 1;
      x->found |= 4;
    } else if (r.tag == 1060 || r.tag == 1115) {
      r.flags |= 1;
      x->found |= 8;
    } else if (r.tag == 1055) {
      uint8_t b;
      if (TwoDigitByte(v, &b)) {
        if (FiscalMode() && (!SingleBit(b) || (b & FlashHeader[14]) != b)) return Fail(KX_E_TAG, idx);
        CMOS[cmos::kDocTaxSystem] = b;
        r.flags |= 1;
        x->found |= 2;
      }
    } else if (r.tag == 1057) {
      uint8_t b;
      if (!TwoDigitByte(v, &b) || !SingleBit(b) || (FlashHeader[20] != 255 && (b & FlashHeader[20]) == 0))
        return Fail(KX_E_TAG, idx);
      r.column = 1;
      CMOS[cmos::kDocAgentType] = b;
      x->agent_known = true;
    } else if (r.tag == 1199) {
      unsigned char t;
      if (TextLen(v) != 2 || v[0] < '0' || v[0] > '9' || v[1] < '0' || v[1] > '9') return Fail(KX_E_TAG, idx);
      t = (unsigned char)((v[0] - '0') * 10 + (v[1] - '0'));
      if (t > 5) return Fail(KX_E_FIELD_RANGE, idx);
      TaxIndex = t;
      r.column = 1;
      x->tax_record = (int)i;
      x->tax_known = true;
    } else if (r.tag >= 1102 && r.tag <= 1107) {
      r.column = 1;
      x->tax_record = (int)i;
      x->tax_known = true;
    } else if (!IsReceiptTag(r.tag)) {
      return Fail(KX_E_TAG, idx);
    }
  }
  // A product code with no item after it would be lost.
  if (x->loose_code >= 0) return Fail(KX_E_TAG, (uint8_t)x->loose_code);
  return true;
}

bool FinalChecks(const Examined& x) {
  bool address = t1009[0] || RegText(kRegAddress, 257)[0];
  bool place = t1187[0] || RegText(kRegPlace, 257)[0];
  if (!address || !place) return Fail(KX_E_TAG_MISSING, 85);
  if (x.numbered && x.field_mask != (AgentItemType ? 0x3F : 0x1F)) return Fail(KX_E_TAG, 170);
  if (x.agent_data && !x.agent_known && CMOS[cmos::kDocAgentType] == 0) return Fail(KX_E_TAG_MISSING, 144);
  if (x.last_item_text) {
    core::Summa = x.items_sum;
    if (x.tax_record >= 0) {
      core::mem[x.tax_record].flags = 0;
      core::mem[x.tax_record].tag = 0;
    }
  }
  if (x.items && x.tax_known && x.found == 15) return true;
  if (x.found == 15) return Fail(KX_E_TAG_MISSING, 143);
  if (!x.items) return Fail(KX_E_TAG_MISSING, 2);
  return Fail(KX_E_TAG_MISSING, 1);
}

// The 2D barcodes of the document must name the stored code's type.
bool Check2DBarcodes() {
  for (unsigned j = 0; j < BarB; ++j) {
    if (Bark[j] < 74 || Bark[j] > 76) continue;
    static const int32_t kType[3] = {1, 0, 2};  // PDF417, QR Code, Data Matrix
    if (PDFState == 0 || saveBarcodeType != kType[Bark[j] - 74]) return Fail(KX_E_PDF417, 10);
  }
  return true;
}

// The linear barcodes of the document must be data the printer can encode:
// a barcode it cannot draw would end the print before the fiscal footer and
// the cut of a receipt the drive already holds.  Refused with the index of
// the barcode's record.
bool CheckLinearBarcodes() {
  for (unsigned j = 0; j < BarB; ++j) {
    if (Bark[j] >= 74 && Bark[j] <= 76) continue;
    const unsigned len = (unsigned)strnlen(BarText[j], kPackedBarText - 1);
    if (LinearBarcodeDataEncodable(Bark[j], BarText[j], len)) continue;
    uint8_t idx = 0;
    for (unsigned i = 0; i < CurRecord; ++i) {
      const LayoutRecord& r = core::mem[i];
      if (r.text >= PBarCode[j] && r.text <= PBarCode[j] + 8) idx = (uint8_t)i;  // past a tag prefix
    }
    return Fail(KX_E_TAG, idx);
  }
  return true;
}

// The item of record i with its detail records into the drive's item record:
// the records of its number, and its product code (record code, or one of
// its number).  False with the error set.
bool FillItem(unsigned i, int code) {
  memset(&BCD_Item, 0, sizeof BCD_Item);
  isHasM = 0;
  const LayoutRecord& r = core::mem[i];
  if (r.number) {
    for (unsigned k = 0; k < CurRecord; ++k) {
      const LayoutRecord& d = core::mem[k];
      if (d.number != r.number || k == i) continue;
      const ItemDetailRow* row = DetailRow(d.tag, nullptr);
      if (!row) continue;
      unsigned n = TextLen(d.text), most = d.tag == 1162 ? 2u * row->max_len : row->max_len;
      if (n > most) return Fail(KX_E_TAG_SIZE, (uint8_t)k);
      if (d.tag == 1162) {
        if (code >= 0) return Fail(KX_E_TAG, (uint8_t)k);  // two codes for one item
        code = (int)k;
        continue;
      }
      memcpy(row->dest, d.text, n);
      row->dest[n] = 0;
    }
  }
  if (code >= 0) {
    const LayoutRecord& c = core::mem[code];
    unsigned n = TextLen(c.text);
    if (n > 2u * DetailRow(1162, nullptr)->max_len) return Fail(KX_E_TAG_SIZE, (uint8_t)code);
    if (!ProductCodeToCounted(c.text, (uint16_t)n, BCD_Item.t1162)) return false;
  }
  return true;
}

// The product code waiting for the next item: record i when it is one.
void NoteLooseCode(unsigned i, int* code) {
  if (core::mem[i].tag == 1162 && core::mem[i].number == 0) *code = (int)i;
}

// Record i read as an item: false on a fault; *item says whether it is one,
// and then BCD_Item holds it with the loose product code seen before it.
bool TakeItem(unsigned i, int* code, bool* item) {
  const LayoutRecord& r = core::mem[i];
  NoteLooseCode(i, code);
  *item = false;
  if (r.tag != 1059 && r.tag != 1030) return true;
  if (!ParsePackedItem(r.text, i, item)) return false;
  if (!*item) return true;
  bool filled = FillItem(i, *code);
  *code = -1;
  return filled;
}

// Books every item of the receipt into the document's registers (tax sums,
// departments, the items sum): no drive work.
bool BookItems() {
  int code = -1;
  unsigned codes = 0;
  for (unsigned i = 0; i < CurRecord; ++i) {
    bool item = false;
    if (!TakeItem(i, &code, &item)) return false;
    if (!item) continue;
    if (BCD_Item.t1162[0] | BCD_Item.t1162[1]) {
      // the registration may limit a receipt to 10 product codes
      if ((FlashHeader[kRegModes] & 0x02) && codes >= 10) return Fail(KX_E_TAG_SIZE, 98);
      ++codes;
    }
    if (!CheckItemTotals(core::Total) || !CheckDepartmentRegisters(WareType, core::Total)) return false;
    MoveDepartmentRegisters(WareType, core::Total, Quantity);
    unsigned rate = TaxIndex & 7;
    int64_t tax = TaxAtIndex(core::Total, rate, true);
    CmosSetMoney(DocTaxReg(rate), CmosMoney(DocTaxReg(rate)) + tax);
    CmosSetW(DocTaxUsedReg(rate), 1);
    CmosSetMoney(cmos::kDocItemsSum, CmosMoney(cmos::kDocItemsSum) + core::Total);
  }
  return true;
}

// The items to the drive, each sent at once with its details.
bool SendItems() {
  int code = -1;
  for (unsigned i = 0; i < CurRecord; ++i) {
    bool item = false;
    if (!TakeItem(i, &code, &item)) return false;
    if (!item) continue;
    const LayoutRecord& r = core::mem[i];
    unsigned n = TextLen(r.text);
    const char* bar = (const char*)memchr(r.text, '|', n);
    if (bar) n = (unsigned)(bar - r.text);
    if (n >= sizeof BCD_Item.name) n = sizeof BCD_Item.name - 1;
    memcpy(BCD_Item.name, r.text, n);
    BCD_Item.name[n] = 0;
    BCD_Item.price = core::Price;
    BCD_Item.quantity = Quantity;
    BCD_Item.cost = core::Total;
    BCD_Item.vat = TaxAtIndex(core::Total, TaxIndex & 7, true);
    BCD_Item.tax = TaxIndex;
    BCD_Item.method = PayItemType;
    BCD_Item.object = ItemType;
    BCD_Item.agent = AgentItemType;
    if (!TlvPutItem() || !FnSendItemData()) return false;
  }
  memset(&BCD_Item, 0, sizeof BCD_Item);
  return true;
}

// The drive's part: the receipt begun, its tags, items, tax sums and
// payments sent, the receipt made.  made: the drive holds it.
bool RegisterInDrive(uint8_t op, bool* made) {
  *made = false;
  if (!FnBeginReceipt(op > 3)) return false;
  if (!TlvPutByte(1055, CMOS[cmos::kDocTaxSystem]) || !TlvPutDocCommon(true)) return false;
  for (unsigned i = 0; i < CurRecord; ++i) {
    const LayoutRecord& r = core::mem[i];
    if (r.tag == 0 || r.number != 0 || SentApart(r.tag)) continue;
    if (!AddReceiptTag(r.tag, r.text, (uint16_t)TextLen(r.text))) return false;
  }
  if (!SendItems()) return false;
  if (!FnSendDocumentData()) return false;
  for (unsigned t = 0; t < 8; ++t) {
    if (CmosW(DocTaxUsedReg(t)) == 0) continue;
    uint16_t tag = CmosW(TaxSetting(t) + 28);
    if (tag != 0 && !TlvPutVln(tag, CmosMoney(DocTaxReg(t)))) return false;
  }
  int64_t electronic = 0;
  for (unsigned t = 1; t < 16; ++t)
    if (CmosW(PaymentSetting(t) + 34) == 1081) electronic += PaySum[t];
  if (!TlvPutVln(1081, electronic)) return false;
  for (unsigned t = 0; t <= 4; ++t)
    if (CmosW(PaymentSetting(t) + 34) != 1081 && !TlvPutPaymentSum(t, PaySum[t])) return false;
  if (!FnSendDocumentData()) return false;
  // an answer lost or damaged: the drive's status says whether it made it
  if (!FnMakeReceipt((uint8_t)(op + 1), core::Summa) && !ReceiptMadeWithoutAnswer()) return false;
  *made = true;
  return true;
}

void Refuse() {
  SetStateWord(0);
  IsWrite = 0;
  EndCommandRollback();
}
void Refuse(uint8_t error, uint8_t sub) {
  Fail(error, sub);
  Refuse();
}

}  // namespace

void DoPackedReceipt() {
  const bool old_form = CMOS[cmos::kCmdCode] == 0x73;
  // A document marked as not printed is registered and journalled, and
  // nothing of it goes to the paper.
  IsWrite = CMOS[cmos::kDocNoPrint];
  ItemType = 1;
  AgentItemType = 0;
  PayItemType = 4;
  AgentItemsMask = 0;
  t1009[0] = 0;
  t1187[0] = 0;
  if (CmosW(cmos::kShiftStartDate) == 0) return Refuse(KX_E_OPEN_SHIFT, 0);
  if (!FnQueryShift()) return Refuse();
  const uint8_t op_code = CData[0].b;
  if (op_code > 5 || op_code == 1 || op_code == 3) return Refuse(KX_E_FIELD_FORMAT, 0);
  static const uint8_t kOperation[6] = {0, 0, 1, 1, 2, 3};
  const uint8_t op = kOperation[op_code];
  if ((FMState[4] & 0x02) && (FMState[4] & 0x06) != 0x02) return Refuse(KX_E_UNKNOWN_COMMAND, 0x40);
  for (unsigned j = 0; j < BarB; ++j)
    if (Bark[j] == 74) savePDFRatio = PDFRatio, savePDFOptions = PDFOptions, savePDFColumn = PDFColumn;
  memset(&BCD_Item, 0, sizeof BCD_Item);
  Quantity = 10000;
  core::Price = core::Summa;
  CMOS[cmos::kDocLastDep] = 0;
  WareType = 1;
  Pages = CData[old_form ? 3 : 2].b ? CData[old_form ? 3 : 2].b : 1;
  CMOS[cmos::kDocTaxSystem] = 0;
  CMOS[cmos::kDocAgentType] = 0;

  Examined x;
  if (!ExamineRecords(old_form, &x) || !FinalChecks(x) || !CheckLinearBarcodes()) return Refuse();
  if (AgentItemType && CMOS[cmos::kDocAgentType]) return Refuse(KX_E_PARAMETERS_CONTRADICT, 5);
  if ((CMOS[cmos::kStateWord] & 0x0F) != 0) return Refuse(KX_E_DOCUMENT_STATE, 1);
  if (CMOS[cmos::kFatalBits] & 0x20) return Refuse(KX_E_DOCUMENTS_FORBIDDEN, 0);
  uint8_t tax_system = CMOS[cmos::kDocTaxSystem], agent_type = CMOS[cmos::kDocAgentType];
  if (!BeginDocument(0)) return Refuse();
  CMOS[cmos::kDocOperation] = 0;
  if (!CheckOperationType()) return Refuse();
  CMOS[cmos::kDocTaxSystem] = tax_system;
  CMOS[cmos::kDocAgentType] = agent_type;
  CMOS[cmos::kDocKind] = 0;
  memset(Document, 0, sizeof Document);

  if (!core::IsPay) {
    uint8_t t = CData[1].b & 0x0F;
    PaySum[t] = core::Summa;
    FreePayType = t;
  } else {
    FreePayType = 0;
  }
  int64_t paid = 0;
  for (unsigned t = 0; t < 16; ++t) {
    if (!CheckPayment(t, true)) return Refuse();
    paid += PaySum[t];
  }
  if (paid != core::Summa) return Refuse(KX_E_AMOUNT_TOO_BIG, 6);
  if (TestParam2(0x0100) && !DepartmentProgrammed(1)) return Refuse(KX_E_NO_DEPARTMENT, 1);
  if (x.items_sum == 0) {
    core::Price = core::Summa;
    Quantity = 10000;
  }
  // Everything that can refuse the receipt, before the drive hears of it.
  bool fiscal = FiscalMode();
  if (fiscal && (!SingleBit(tax_system) || (tax_system & FlashHeader[14]) != tax_system))
    return Refuse(KX_E_FIELD_FORMAT, 130);
  if (!Check2DBarcodes()) return Refuse();
  if ((uint64_t)core::Summa > kLimitAmount) return Refuse(KX_E_AMOUNT_TOO_BIG, 8);
  CMOS[cmos::kDocOperation] = op;
  CmosSetMoney(cmos::kDocTotal, core::Summa);
  if (!BookItems() || !CheckReceiptTotal() || (!IsWrite && !CheckPrinterReady())) return Refuse();
  if (!BookReceiptTotals()) return Refuse();
  char d[2], t[2];
  ReadClock(d, t);
  CmosSetW(cmos::kDocDate, (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8)));
  CmosSetW(cmos::kDocTime, (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8)));
  CmosSetW(cmos::kDocNumber, CmosW(cmos::kLastDocNumber));
  CmosSetDW(cmos::kFnLastDocCopy, CmosDW(cmos::kFnLastDoc));
  // Counted with the booking, so that a receipt the drive made before a power
  // cut keeps its number when the start-up settles it.
  CountDocument();
  CMOS[cmos::kCmdPhase] = 8;
  // From here a start after a power cut finds phase 8 and settles the
  // receipt with the drive.
  WriteCmosFile();
  if (fiscal) {
    bool made = false;
    if (!RegisterInDrive(op, &made)) {
      if (FMState[5] != 0) FnCancelDocument(true);
      memset(Document, 0, sizeof Document);
      return Refuse();
    }
  }
  // The receipt is made: nothing below undoes it.
  BuildReceiptQr(bufQR);
  // A receipt not to be printed now is laid out all the same and marked as
  // kept only: the server keeps it for a print on request and prints
  // nothing, so the receipt waiting and the kept copy are this receipt.
  const bool keep_only = IsWrite != 0;
  IsWrite = 0;
  bool printed = PrintPackedDocument();
  if (keep_only) PrintModeKeepOnly();
  uint8_t print_error = 0, print_sub = 0;
  if (!printed) {
    print_error = CMOS[cmos::kCmdError] ? CMOS[cmos::kCmdError] : uint8_t{KX_E_PRINTER_FAULT};
    print_sub = CMOS[cmos::kCmdSubError];
  }
  SetCmdError(KX_E_NONE, 0);
  CountDocument();
  EndDocumentCounters(true);
  IsWrite = 0;
  CMOS[cmos::kDocNoPrint] = 0;
  AnswerAddHexWord(CmosW(cmos::kLastDocNumber));
  if (print_error) SetCmdError(print_error, print_sub);
  EndCommandOk();
  CmosSetDW(cmos::kFnLastDocCopy, CmosDW(cmos::kFnLastDoc));
}

namespace {

// A receipt block placed into the layout line: the text (part 0) as it is,
// the amount (part 1) padded.
bool PutBlockField(int field, int part, const char* text) {
  return field >= 0 && PutLayoutField((unsigned)field, text, part != 0);
}

}  // namespace

void RegisterPackedHandlers() {
  layout_seams.PutField = PutBlockField;
  core::seams.ParseTagPrefix = ParseTagPrefix;
  BindCommandHandler(0x73, DoPackedReceipt);
  BindCommandHandler(0x75, DoPackedReceipt);
}
