// The receipt commands: open (0x10), items (0x11, 0x18), subtotal (0x16),
// total (0x12), discount or surcharge (0x15), tender (0x13), close (0x14),
// cancel (0x17), the tax query (0x1B), a comment (0x1C), the header (0x1D)
// and the linear barcode (0x1A).
//
// Every check of a command runs before the first fiscal drive command that
// cannot be undone: a refused command leaves the receipt record, the pending
// item, the registers and the drive as they were.  Once the drive has made
// the receipt, the registers are committed whatever the printer does; a
// printing fault is answered apart, the document booked.
#include <string.h>

#include "KxError.h"
#include "barcodes.h"
#include "cmos.h"
#include "core_thread.h"
#include "core_seams.h"
#include "core_state.h"
#include "hostline.h"
#include "dispatcher.h"
#include "docs_receipts.h"
#include "docs_totals.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_qr.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "journal.h"
#include "layout_stream.h"
#include "layout_text.h"
#include "numbers.h"
#include "answer.h"
#include "layout_blocks.h"
#include "receipt_internal.h"

using core::AgentItemsMask, core::AnswerAddFixed3, core::AnswerAddHexByte, core::AnswerAddHexDword,
    core::AnswerAddHexWord, core::AnswerAddMoney, core::AnswerAddText, core::BCDTax, core::CData,
    core::CDataRecord, core::CMOS, core::CheckDocState, core::CmosDW, core::CmosMoney, core::CmosSetDW,
    core::CmosSetMoney, core::CmosSetW, core::CmosW, core::Comission, core::DocState, core::Document,
    core::EndCommandCommit, core::EndCommandOk, core::EndCommandRollback, core::FMState, core::FirstCopy,
    core::FlashHeader, core::IsWrite, core::ItemTextLength, core::ItemType, core::MoneyAdd, core::ParseDec3,
    core::PayItemType, core::PaySum, core::PayType, core::Percent, core::PrintModeKeepOnly, core::PrintModeOn,
    core::PrinterPutRaw, core::Quantity, core::SetCmdError, core::SetStateWord, core::SettlementWaits,
    core::TaxArray, core::TaxIndex, core::WareType, core::WasSubTotal, core::WriteCmosFile, core::kFieldSep;
using namespace fn;

// The card text of the last non-cash tender (param2 bit 8).
char FldKarta[256];

namespace {

bool FiscalMode() { return (FMState[4] & 0x06) == 0x02; }

// The number of date-and-time prefix fields of the open command.
unsigned PrefixCount() { return CMOS[cmos::kPrefixCount] == 2 ? 2 : 0; }

// Field n's text (FS-ended), or an empty field.
const char* FieldText(unsigned n) {
  static const char kEmpty[] = "\x1C";
  const CDataRecord& r = CData[n];
  return r.present && r.text ? r.text : kEmpty;
}

bool Fail(uint8_t error, uint8_t sub) {
  if (CMOS[cmos::kCmdError] == 0) SetCmdError(error, sub);
  return false;
}

// A receipt opened as not printed (its no-print mark) is laid out all the
// same, and its close's print block is handed as kept only: the
// server prints none of it and keeps it as the receipt waiting and as the
// kept copy, for a print on request.  So the receipt's commands lay out as
// usual; only what the server prints at once (the header) and the codes
// stay out of such a receipt.
void LayOutReceipt() { IsWrite = 0; }
bool ReceiptNotPrinted() { return CMOS[cmos::kDocNoPrint] != 0; }

// Ends the command with roll-back; the error pair set on the way is answered.
void Refuse() { EndCommandRollback(); }
void Refuse(uint8_t error, uint8_t sub) {
  Fail(error, sub);
  EndCommandRollback();
}

uint8_t State() { return (uint8_t)(CMOS[cmos::kStateWord] & 0x0F); }

// The operation of the operation byte's low four bits (255: none).
uint8_t OperationOf(uint8_t byte) {
  static const uint8_t kMap[16] = {0, 255, 1, 255, 2, 3, 4, 5, 6, 7, 255, 255, 255, 255, 255, 255};
  return kMap[byte & 0x0F];
}

// The tags of trailing text n that its printing will read (in fiscal mode,
// outside the monitor): checked before the pending item goes to the drive.
bool PrintedTagsOk(unsigned n) {
  if (!FiscalMode() || CMOS[cmos::kMonitorMode] != 0) return true;
  return CheckInlineTags(FieldText(n));
}

// The item finished: its tax booked, its tax line printed and, in fiscal
// mode, its STLV sent to the drive.
bool FinishPending() {
  if (!Pending.pending) return true;
  unsigned rate = Pending.rate & 7;
  int64_t saved_price = core::Price, saved_total = core::Total;
  Pending.unit_tax = TaxAtIndex(Pending.price, rate, true);
  Pending.tax = TaxAtIndex(Pending.total, rate, true);
  BCDTax = Pending.tax;
  int64_t reg = CmosMoney(DocTaxReg(rate));
  MoneyAdd(&reg, Pending.tax);
  CmosSetMoney(DocTaxReg(rate), reg);
  CmosSetW(DocTaxUsedReg(rate), 1);
  core::Price = saved_price, core::Total = saved_total;
  if (rate != 0 && !PrintTaxLine(-1, rate, false)) return false;
  if (FiscalMode()) {
    size_t n = strlen(Pending.name);
    if (n >= sizeof BCD_Item.name) n = sizeof BCD_Item.name - 1;
    memcpy(BCD_Item.name, Pending.name, n);
    BCD_Item.name[n] = 0;
    BCD_Item.price = Pending.price;
    BCD_Item.quantity = Pending.quantity;
    BCD_Item.cost = Pending.total;
    BCD_Item.vat = Pending.tax;
    BCD_Item.tax = Pending.rate;
    BCD_Item.method = Pending.method;
    BCD_Item.object = Pending.subject;
    BCD_Item.agent = Pending.agent;
    if (!TlvPutItem() || !FnSendItemData()) return false;
  }
  memset(&Pending, 0, sizeof Pending);
  memset(&BCD_Item, 0, sizeof BCD_Item);
  return true;
}

// The item-detail texts of the drive's item record given before the item
// became pending are kept with it: only the computed part is replaced.
void MakePending(const char* name, unsigned dep) {
  memset(&Pending, 0, sizeof Pending);
  Pending.price = core::Price;
  Pending.quantity = Quantity;
  Pending.total = core::Total;
  Pending.rate = TaxIndex;
  Pending.agent = AgentItemType;
  Pending.method = PayItemType;
  Pending.subject = ItemType;
  Pending.pending = 1;
  if (name) {
    unsigned n = 0;
    while (n < sizeof Pending.name - 1 && name[n] && name[n] != kFieldSep) ++n;
    memcpy(Pending.name, name, n);
  } else if (dep >= 1 && dep <= 64) {
    memcpy(Pending.name, CMOS + DepartmentName(dep), 18);
    Pending.name[18] = 0;
  }
}

}  // namespace

bool StorePendingItem(const char* name, unsigned dep, bool finish_only) {
  if (!finish_only && (TestParam2(0x0100) || CMOS[cmos::kCmdCode] == 0x18) && !DepartmentProgrammed(dep))
    return Fail(KX_E_NO_DEPARTMENT, (uint8_t)dep);
  if (!FinishPending()) return false;
  if (finish_only) return true;
  MakePending(name, dep);
  return true;
}

bool CheckInlineTags(const char* text) {
  const char* p = text;
  for (unsigned guard = 0; guard < 1024 && *p && *p != kFieldSep; ++guard) {
    uint16_t len = 0, tag = 0;
    if (!ParseInlineTag(p, &len, &tag, true)) return false;
    if (len == 0) {
      while (*p && *p != kFieldSep && *p != '|') ++p;
    } else {
      p += len;
    }
    if (*p == '|') ++p;
  }
  return true;
}

// ---- 0x10 ----------------------------------------------------------------

bool ParseCashierText(const char* f, unsigned n) {
  unsigned name_len = ItemTextLength(f);
  if (name_len == 0xFFFF || f[0] == '|') return Fail(KX_E_FIELD_FORMAT, (uint8_t)n);
  char inn[13] = "";
  if (f[name_len] == '|') {
    const char* v = f + name_len + 1;
    unsigned len = 0;
    while (len < 13 && v[len] && v[len] != kFieldSep) ++len;
    if (len > 12) return Fail(KX_E_FIELD_SIZE, (uint8_t)n);
    for (unsigned i = 0; i < len; ++i)
      if (v[i] < '0' || v[i] > '9') return Fail(KX_E_FIELD_FORMAT, (uint8_t)n);
    memset(inn, ' ', 12);
    memcpy(inn, v, len);
    inn[12] = 0;
  }
  bool has_colon = memchr(f, ':', name_len) != nullptr;
  if (name_len == 0 || name_len >= 65 || (!has_colon && name_len >= 57)) return Fail(KX_E_FIELD_FORMAT, (uint8_t)n);
  // "Кассир: " (CP866) unless the name brings its own label.
  static const char kLabel[] = "\x8A\xA0\xE1\xE1\xA8\xE0: ";
  size_t at = 0;
  if (!has_colon) {
    memcpy(iCashier, kLabel, sizeof kLabel - 1);
    at = sizeof kLabel - 1;
  }
  memcpy(iCashier + at, f, name_len);
  iCashier[at + name_len] = 0;
  memcpy(iINN, inn, sizeof inn);
  return true;
}

bool CheckTaxSystem(uint8_t value, uint8_t* bit, unsigned sub) {
  uint8_t registered = FlashHeader[14];
  uint8_t b;
  if (value == 0)
    b = registered;
  else if (value == 1)
    b = 1;
  else if (value <= 8)
    b = (uint8_t)(1u << (value - 1));
  else
    b = 0;
  if (b == 0 || (b & (b - 1)) != 0 || (b & registered) != b) return Fail(KX_E_FIELD_FORMAT, (uint8_t)sub);
  *bit = b;
  return true;
}

namespace {

// Field n: the cashier's name, optionally '|' and the taxpayer number.
bool ParseCashierField(unsigned n) { return ParseCashierText(FieldText(n), n); }

bool BeginReceipt(uint8_t op_byte, bool print_head) {
  // The printer's readiness is not asked for a receipt not printed; from
  // here on it is laid out all the same.
  if (!BeginDocument(0)) return false;
  LayOutReceipt();
  uint8_t op = OperationOf(op_byte);
  CMOS[cmos::kDocOperation] = op;
  FirstCopy = 1;
  if (!CheckOperationType()) return false;
  CMOS[cmos::kDocKind] = op <= 3 ? 0 : 6;
  memset(Document, 0, sizeof Document);
  if (print_head) {
    if (!PrintReceiptHead(iCashier)) return false;
    SetStateWord(1);
  }
  if (CMOS[cmos::kMonitorMode] == 1) {
    CMOS[cmos::kMonitorOperation] = op_byte;
    CMOS[cmos::kRefusalCode] = 8;
  }
  return true;
}

// Abandons a failed open: the drive's open document is cancelled (the error
// pair kept) and the receipt is gone, its no-print mark with it (the open
// found no document: the mark was this receipt's).
void FailOpen() {
  if (FMState[5] != 0) FnCancelDocument(true);
  SetStateWord(0);
  IsWrite = 0;
  CMOS[cmos::kDocNoPrint] = 0;
  EndCommandRollback();
}

}  // namespace

void DoReceiptOpen() {
  unsigned k = PrefixCount();
  CmosSetDW(cmos::kFnLastDocCopy, CmosDW(cmos::kFnLastDoc));
  if (CmosW(cmos::kShiftStartDate) == 0) return Refuse(KX_E_OPEN_SHIFT, 0);
  if (!RequireNoDocument()) return Refuse();
  CMOS[cmos::kDocOperator] = 1;
  tg_1117 = 0;
  tg_1174 = 0;
  DoubleTeg = 0;
  DoubleSimulateTeg = 0;
  if (CMOS[cmos::kFatalBits] & 0x20) return Refuse(KX_E_DOCUMENTS_FORBIDDEN, 0);
  if (!ParseCashierField(k + 1)) return Refuse();
  Pages = CData[k + 4].b ? CData[k + 4].b : 1;
  uint8_t tax = CData[k + 5].b;
  if (FiscalMode() && !CheckTaxSystem(tax, &tax, k + 5)) return Refuse();
  uint8_t op_byte = CData[k].b;
  if ((op_byte & 0x0F) == 1 || (op_byte & 0x0F) == 3) return Refuse(KX_E_FIELD_FORMAT, (uint8_t)k);
  IsWrite = (op_byte & 0x80) ? 1 : 0;
  const char* trailing = FieldText(k + 7);
  if (!CheckInlineTags(trailing)) return Refuse();
  CMOS[cmos::kDocNoPrint] = IsWrite;
  if (!FnQueryShift()) return FailOpen();
  t1009[0] = 0;
  t1187[0] = 0;
  if (!BeginReceipt(op_byte, true)) return FailOpen();
  uint16_t number = (uint16_t)(FMShiftState[3] | (FMShiftState[4] << 8));
  AnswerAddHexWord((uint16_t)(number + 1));
  memset(&Pending, 0, sizeof Pending);
  memset(&BCD_Item, 0, sizeof BCD_Item);
  NeedCancel = 0;
  CMOS[cmos::kDocTaxSystem] = tax;
  ItemType = 0;
  if (FiscalMode() && !FnBeginReceipt(CMOS[cmos::kDocOperation] > 3)) return FailOpen();
  if (!PrintLastFieldText()) return FailOpen();
  if (FiscalMode() && !(TlvPutByte(1055, tax) && TlvPutDocCommon(true) && FnSendDocumentData()))
    return FailOpen();
  EndCommandCommit();
}

// ---- 0x11, 0x18 ----------------------------------------------------------

namespace {

// The item globals hold the last accepted item (the department item, the
// discounts and the next item's subject check read them): a refused item
// puts them back.
struct ItemGlobals {
  int64_t price = core::Price, quantity = Quantity, total = core::Total;
  uint8_t kind = ItemType, pay = PayItemType, agent = AgentItemType, agents = AgentItemsMask;
  uint8_t ware = WareType, tax = TaxIndex;
  void Restore() const {
    core::Price = price, Quantity = quantity, core::Total = total;
    ItemType = kind, PayItemType = pay, AgentItemType = agent, AgentItemsMask = agents;
    WareType = ware, TaxIndex = tax;
  }
  // The item refused (with the error pair given, or the one set): the
  // globals go back first.
  template <class... Error>
  void Refuse(Error... error) const {
    Restore();
    ::Refuse(error...);
  }
};

// Repeated item-detail tags are looked for within one item only.
void ForgetRepeatedTags() {
  DoubleTeg = 0;
  DoubleSimulateTeg = 0;
}

// Steps 8 to 13 of an item, after its own checks; false: refused.
bool FinishItem(const char* name, unsigned dep) {
  auto refuse = [] {
    Refuse();
    return false;
  };
  ComputeItemTotal();
  if (!CheckItemTotals(core::Total) || !CheckDepartmentRegisters(dep, core::Total)) return refuse();
  if (!StorePendingItem(name, dep, false)) return refuse();
  MoveDepartmentRegisters(dep, core::Total, Quantity);
  CmosSetMoney(cmos::kDocLastPrice, core::Price);
  CmosSetMoney(cmos::kDocDiscountBase, core::Price);
  CmosSetMoney(cmos::kDocTotal, CmosMoney(cmos::kDocTotal) + core::Total);
  CmosSetMoney(cmos::kDocItemsSum, CmosMoney(cmos::kDocItemsSum) + core::Total);
  if (!PrintItemBlock()) return refuse();
  AnswerAddMoney(core::Total);
  AnswerAddMoney(CmosMoney(cmos::kDocTotal));
  BCDTax = 0;
  ForgetRepeatedTags();
  SetStateWord(2);
  WasSubTotal = 0;
  EndCommandCommit();
  return true;
}

}  // namespace

void DoReceiptItem() {
  if (NeedCancel) return Refuse(KX_E_DOCUMENT_STATE, KX_SUB_CANCEL_OWED);
  LayOutReceipt();
  if (!CheckPrinterReady() || !CheckDocState(0x06)) return Refuse();
  const ItemGlobals kept;
  core::Price = CData[2].money;
  Quantity = CData[3].money;
  if (Quantity < 0) return kept.Refuse(KX_E_FIELD_FORMAT, 3);
  if (ItemType == 6 || ItemType == 8) return kept.Refuse(KX_E_DOCUMENT_STATE, 7);
  ForgetRepeatedTags();
  isHasM = 0;
  if (!ParseItemAttributes(5, FieldText(5))) return kept.Refuse();
  PrintModeOn();
  if (!CheckInlineTags(FieldText(7))) return kept.Refuse();
  if (!FinishItem(FieldText(0), WareType)) kept.Restore();
}

void DoReceiptDepItem() {
  LayOutReceipt();
  if (!CheckPrinterReady() || !CheckDocState(0x06)) return Refuse();
  unsigned dep = CData[0].b;
  if (!DepartmentProgrammed(dep)) return Refuse(KX_E_NO_DEPARTMENT, (uint8_t)dep);
  const ItemGlobals kept;
  ForgetRepeatedTags();
  // The quantity comes in thousandths: ten-thousandths for the arithmetic.
  int64_t q = (int64_t)CData[3].n3 * 10;
  if (q < 0) return Refuse(KX_E_FIELD_FORMAT, 3);  // nothing has moved yet
  WareType = (uint8_t)dep;
  CMOS[cmos::kDocLastDep] = (uint8_t)dep;
  core::Price = CData[2].money;
  Quantity = q;
  // The trailing text is printed with the item, after the pending item has
  // gone to the drive: its tags are checked before anything moves.
  if (!PrintedTagsOk(6)) return kept.Refuse();
  PrintModeOn();
  if (!FinishItem(nullptr, dep)) kept.Restore();
}

// ---- 0x12, 0x16 ----------------------------------------------------------

namespace {

// The total (is_total) or subtotal; as_command: the command's own answer and commit.
bool PrintReceiptTotal(bool is_total, bool as_command) {
  LayOutReceipt();
  if (!CheckPrinterReady() || !CheckDocState(0x44)) return false;
  if (!CheckInlineTags(FieldText(0))) return false;
  if (is_total) {
    if (!CheckReceiptTotal()) return false;
  } else {
    int64_t t = CmosMoney(cmos::kDocTotal);
    if (t < 0 || (uint64_t)t > kLimitAmount) return Fail(KX_E_AMOUNT_TOO_BIG, 12);
  }
  PrintModeOn();
  if (State() != 6 && !StorePendingItem(nullptr, 0, true)) return false;
  if (!PrintTotalLine(is_total)) return false;
  if (as_command) AnswerAddMoney(CmosMoney(cmos::kDocTotal));
  WasSubTotal = 1;
  if (is_total) SetStateWord(3);
  return true;
}

}  // namespace

void DoReceiptTotal() {
  if (!PrintReceiptTotal(true, true)) return Refuse();
  EndCommandCommit();
}

void DoReceiptSubtotal() {
  if (!PrintReceiptTotal(false, true)) return Refuse();
  EndCommandCommit();
}

// ---- 0x15 ----------------------------------------------------------------

void DoReceiptComission() {
  LayOutReceipt();
  if (!CheckPrinterReady() || !CheckDocState(0x4C)) return Refuse();
  uint8_t state = State();
  core::Sign = CData[0].b;
  Percent = CData[1].present ? CData[1].n3 : 0;
  Comission = CData[2].present ? CData[2].money : 0;
  PrintModeOn();
  bool percent_given = CData[1].present != 0;
  if (!ApplyCommission(percent_given, CData[2].present != 0)) return Refuse();
  if (!PrintDiscountBlock(percent_given && Percent != 0, Pending.pending ? Pending.total : CmosMoney(cmos::kDocTotal), true))
    return Refuse();
  AnswerAddFixed3(Percent);
  AnswerAddMoney(Comission);
  AnswerAddMoney(CmosMoney(cmos::kDocTotal));
  if (state == 3) SetStateWord(6);
  EndCommandCommit();
}

// ---- 0x13 ----------------------------------------------------------------

namespace {

// The checks of a tender, before anything moves or goes to the drive.
bool CheckTender(unsigned t) {
  if (t > 15) return Fail(KX_E_PAYMENT_KIND, 0);
  return CheckPayment(t, false);
}

bool RegisterPayment(unsigned t, bool first) {
  if (!CheckDocState(0x58)) return Fail(KX_E_DOCUMENT_STATE, 0x58);
  if (first) {
    CmosSetMoney(cmos::kDocToPay, CmosMoney(cmos::kDocTotal));
    CmosSetMoney(cmos::kDocFirstPayTotal, CmosMoney(cmos::kDocTotal));
  }
  if (!CheckPayment(t, true)) return false;
  int64_t amount = PaySum[t];
  int64_t to_pay = CmosMoney(cmos::kDocToPay) - amount;
  int64_t change = 0;
  if (to_pay < 0) {
    change = -to_pay;
    to_pay = 0;
  }
  if (TestParam2(0x0008) && t != 0) {
    int n = 0;
    const char* s = FieldText(3);
    while (n < 255 && s[n] && s[n] != kFieldSep) ++n;
    memcpy(FldKarta, s, (size_t)n);
    FldKarta[n] = 0;
  }
  core::Total = PaySum[t];
  int64_t first_total = CmosMoney(cmos::kDocFirstPayTotal);
  if (change > 0) {
    CmosSetMoney(DocPaidReg(t), CmosMoney(DocPaidReg(t)) - change);
    if (CMOS[PaymentSetting(t) + 31]) {
      CmosSetMoney(cmos::kDocToPay, change);
      AnswerAddMoney(0);
      AnswerAddMoney(change);
    } else {
      PaySum[t] -= change;
      CmosSetMoney(cmos::kDocToPay, 0);
      AnswerAddMoney(0);
      AnswerAddMoney(0);
    }
    AnswerAddMoney(first_total);
  } else {
    CmosSetMoney(cmos::kDocToPay, to_pay);
    AnswerAddMoney(to_pay);
    AnswerAddMoney(0);
    AnswerAddMoney(first_total);
  }
  for (unsigned i = 0; i < 8; ++i)
    if (TaxArray[i] != 0) {
      AnswerAddHexByte((uint8_t)i);
      AnswerAddMoney(TaxArray[i]);
    }
  SetStateWord(to_pay > 0 ? 4 : 5);
  if ((t == 0 || (t >= 2 && t <= 4)) && !PrintPaymentLines()) return false;
  return true;
}

}  // namespace

void DoReceiptTender() {
  LayOutReceipt();
  uint16_t kept_state = CmosW(cmos::kStateWord);
  auto fail = [&] {
    CmosSetW(cmos::kStateWord, kept_state);
    DocState = (uint8_t)(1u << (kept_state & 7));
    EndCommandRollback();
  };
  if (!CheckPrinterReady()) return fail();
  uint8_t state = State();
  if (state != 3 && state != 4 && state != 6) {
    Fail(KX_E_DOCUMENT_STATE, 0x58);
    return fail();
  }
  unsigned t = CData[0].b & 0x7F;
  PaySum[t & 15] = CData[1].money;
  // Every check of the tender before its first effect: a refused tender
  // neither prints nor sends the receipt's taxes to the drive.
  if (state != 6 && !CheckInlineTags(FieldText(3))) return fail();
  if (!CheckTender(t)) return fail();
  bool first = state == 3 || state == 6;
  if (state == 6) {
    // The total printed again; its own refusal is not the tender's answer.
    uint8_t e = CMOS[cmos::kCmdError], s = CMOS[cmos::kCmdSubError];
    PrintReceiptTotal(true, false);
    CMOS[cmos::kCmdError] = e;
    CMOS[cmos::kCmdSubError] = s;
    SetStateWord(3);
  }
  if (first) {
    CmosSetMoney(cmos::kDocToPay, CmosMoney(cmos::kDocTotal));
    if (CData[0].b & 0x80) {
      int64_t total = CmosMoney(cmos::kDocTotal);
      int64_t c = total % 100;
      CmosSetMoney(cmos::kDocTotal, total - c);
      CmosSetMoney(cmos::kDocToPay, total - c);
      core::Sign = 1;
      Comission = -c;
      if (!PrintDiscountBlock(false, total - c, false)) return fail();
    }
  }
  PayType = (uint8_t)t;
  PrintModeOn();
  if (first) {
    memset(TaxArray, 0, sizeof TaxArray);
    for (unsigned i = 0; i < 8; ++i) {
      if (CMOS[TaxSetting(i)] == 0 || CmosW(DocTaxUsedReg(i)) == 0) continue;
      int64_t sum = CmosMoney(DocTaxReg(i));
      if (FiscalMode()) {
        VlnBuf vln;
        EncodeVln(sum, vln);
        if (!TlvPutVlnBuf(CmosW(TaxSetting(i) + 28), vln) || !FnSendDocumentData()) return fail();
      }
      TaxArray[i] = sum;
      BCDTax = sum;
      if (!PrintTaxLine(-1, i, true)) return fail();
    }
  }
  if (!RegisterPayment(t, first)) return fail();
  CMOS[cmos::kDocPaymentTaken] = 1;
  EndCommandOk();
}

// ---- 0x14 ----------------------------------------------------------------

namespace {

// The fiscal part of the close.  Every check and the booking come first;
// the drive makes the receipt last.  made: the drive holds the receipt.
bool CloseReceiptFiscal(bool* made) {
  *made = false;
  if (!CheckPrinterReady()) return false;
  FirstCopy = 1;
  if (!FlushPrinter() || !CheckReceiptTotal() || !BookReceiptTotals()) return false;
  CMOS[cmos::kCmdPhase] = 8;
  // The image is saved with the booking in its live copy and the state
  // before the close in its backup: a start after a power cut from here on
  // finds phase 8 and settles the receipt with the drive.  Without that
  // save the drive is not asked to make it.
  if (!WriteCmosFile()) return Fail(KX_E_FLASH_WRITE, 1);
  if (FiscalMode()) {
    uint8_t op = CMOS[cmos::kDocOperation];
    if (op > 3 && t1173[0]) {
      unsigned char v = 0;
      if (!ParseDec3(t1173, &v) || !TlvPutByte(1173, v) || !TlvPutCorrectionBasis()) return false;
    }
    int64_t electronic = 0;
    for (unsigned t = 1; t < 16; ++t)
      if (CmosW(PaymentSetting(t) + 34) == 1081) MoneyAdd(&electronic, CmosMoney(DocPaidReg(t)));
    if (!TlvPutVln(1081, electronic)) return false;
    for (unsigned t = 1; t <= 4; ++t)
      if (CmosW(PaymentSetting(t) + 34) != 1081 && !TlvPutPaymentSum(t, CmosMoney(DocPaidReg(t)))) return false;
    int64_t cash = CmosMoney(DocPaidReg(0)), total = CmosMoney(cmos::kDocTotal);
    if (!TlvPutPaymentSum(0, cash < total ? cash : total)) return false;
    if (!FnSendDocumentData()) return false;
    if (!FnMakeReceipt((uint8_t)((op & 3) + 1), total) && !ReceiptMadeWithoutAnswer()) return false;
  }
  *made = true;
  return true;
}

}  // namespace

// The make went unanswered (the drive gave no error: the line failed): the
// drive may have made the receipt all the same.  Its own last document
// number says so; then the receipt is the drive's and the close goes on, so
// the core never rolls back a receipt the drive holds.
// A drive that does not answer its status either (its power lost) leaves
// the receipt undecided: it waits in phase 8, its booking neither committed
// nor rolled back, for the next command the drive answers or the next start.
bool ReceiptMadeWithoutAnswer() {
  if (FMError != 0) return false;
  uint8_t error = CMOS[cmos::kCmdError], sub = CMOS[cmos::kCmdSubError];
  uint32_t before = CmosDW(cmos::kFnLastDocCopy);
  if (!FnQueryStatus() || FMError != 0) {
    SetCmdError(error, sub);
    SettlementWaits();
    return false;
  }
  if (CmosDW(cmos::kFnLastDoc) == before || FMState[5] != 0) {
    SetCmdError(error, sub);  // the make's own failure is answered
    return false;
  }
  KeepDriveDocument(CmosDW(cmos::kFnLastDoc));
  SetCmdError(KX_E_NONE, 0);
  return true;
}

void DoReceiptClose() {
  auto fail = [] {
    IsWrite = 0;
    CMOS[cmos::kDocNoPrint] = 0;
    EndCommandRollback();
  };
  if (NeedCancel) {
    Fail(KX_E_DOCUMENT_STATE, KX_SUB_CANCEL_OWED);
    return fail();
  }
  const bool keep_only = ReceiptNotPrinted();
  LayOutReceipt();
  if (State() != 5) {
    Fail(KX_E_DOCUMENT_STATE, 0x81);
    return fail();
  }
  PrintModeOn();
  bool made = false;
  if (!CloseReceiptFiscal(&made)) return fail();
  // The drive holds the receipt: nothing from here on undoes it.
  uint8_t print_error = 0, print_sub = 0;
  int64_t electronic = CmosMoney(DocPaidReg(1));
  for (unsigned t = 5; t < 16; ++t) MoneyAdd(&electronic, CmosMoney(DocPaidReg(t)));
  bool printed = true;
  if (electronic != 0) {
    printed = PrintMsgAmount(167, electronic);
    for (unsigned t = 5; printed && t < 16; ++t)
      if (CmosMoney(DocPaidReg(t)) != 0) printed = PrintMsgAmount((uint8_t)(166 + t), CmosMoney(DocPaidReg(t)));
  }
  if (printed) BuildReceiptQr(bufQR);
  printed = printed && EndFiscalDocPrint(1) && FlushPrinter();
  if (printed && Pages > 1) printed = PrintExtraCopies();
  if (keep_only) PrintModeKeepOnly();
  if (!printed) {
    print_error = CMOS[cmos::kCmdError] ? CMOS[cmos::kCmdError] : uint8_t{KX_E_PRINTER_FAULT};
    print_sub = CMOS[cmos::kCmdSubError];
  }
  SetCmdError(KX_E_NONE, 0);
  EndDocumentCounters(true);
  IsWrite = 0;
  CMOS[cmos::kDocNoPrint] = 0;
  AnswerAddHexDword(CmosDW(cmos::kFnLastDoc));
  AnswerAddText(bufQR);
  if (print_error) SetCmdError(print_error, print_sub);
  EndCommandOk();
  CmosSetDW(cmos::kFnLastDocCopy, CmosDW(cmos::kFnLastDoc));
}

// ---- 0x17 ----------------------------------------------------------------

namespace {

bool CancelReceipt() {
  if (!CheckPrinterReady()) return false;
  if (State() == 0 && FMState[5] == 0) return Fail(KX_E_DOCUMENT_STATE, 0);
  SetCmdError(KX_E_NONE, 0);
  if (FiscalMode() && FMState[5] != 0 && !FnCancelDocument(false)) return false;
  if (!PrintReceiptCancelled() || !EndDocPrint()) return false;
  EndDocumentCounters(false);
  memset(Document, 0, sizeof Document);
  // The whole record, the no-print mark included: it belonged to the
  // cancelled receipt, and the next document prints.
  memset(CMOS + cmos::kDoc, 0, cmos::kDocLen);
  memset(&Pending, 0, sizeof Pending);
  memset(&BCD_Item, 0, sizeof BCD_Item);
  return true;
}

}  // namespace

void DoReceiptCancel() {
  PrintModeOn();
  if (!CancelReceipt()) return Refuse();
  NeedCancel = 0;
  AgentItemType = 0;
  PayItemType = 0;
  ItemType = 0;
  AgentItemsMask = 0;
  EndCommandCommit();
}

// ---- 0x1B, 0x1C, 0x1D ----------------------------------------------------

void DoReceiptTax() {
  if (!CheckPrinterReady() || !CheckDocState(0x0C)) return Refuse();
  unsigned i = CData[0].b & 7;
  if (CMOS[TaxSetting(i)] == 0) return Refuse(KX_E_FIELD_RANGE, 1);
  if (State() != 3) {
    int64_t tax = 0;
    if (Pending.pending && Pending.rate == i) {
      int64_t b = ScaleByQuantity(CmosMoney(cmos::kDocDiscountBase));
      tax = TaxAtIndex(b, i, true);
    }
    AnswerAddMoney(tax);
    AnswerAddMoney(CmosMoney(DocTaxReg(i)) + tax);
  } else {
    for (unsigned j = 0; j < 8; ++j)
      if (CMOS[TaxSetting(j)] != 0 && CmosW(DocTaxUsedReg(j)) != 0) {
        AnswerAddHexByte((uint8_t)j);
        AnswerAddMoney(CmosMoney(DocTaxReg(j)));
      }
  }
  EndCommandCommit();
}

void DoReceiptComment() {
  LayOutReceipt();
  if (!CheckPrinterReady() || !CheckDocState(0x7E)) return Refuse();
  PrintModeOn();
  // The text's tags are checked before the pending item goes to the drive.
  if (!PrintedTagsOk(0)) return Refuse();
  if (State() == 2 && !StorePendingItem(nullptr, 0, true)) return Refuse();
  if (!PrintLastFieldText()) return Refuse();
  EndCommandCommit();
}

void DoPrintHeader() {
  IsWrite = CMOS[cmos::kDocNoPrint];
  PrintModeOn();
  if (!PrintHeader()) return Refuse();
  EndCommandCommit();
}

// ---- 0x1A ----------------------------------------------------------------

static_assert(kBarTextSize == kLinearBarcodeText + 1, "a barcode's text and its NUL");

void DoReceiptBarcode() {
  PrintModeOn();
  if (CMOS[cmos::kDocNoPrint]) {
    if (State() == 2 && !StorePendingItem(nullptr, 0, true)) return Refuse();
    EndCommandOk();
    return;
  }
  uint8_t m = CData[0].b;
  const char* data = FieldText(5);
  unsigned len = 0;
  while (len < kBarTextSize && data[len] && data[len] != kFieldSep) ++len;
  if ((m >= 7 && m <= 64) || m >= 74) return Refuse(KX_E_FIELD_FORMAT, 1);
  unsigned lo = 1, hi = 255;
  static const uint8_t kMin[7] = {11, 11, 12, 7, 1, 1, 1}, kMax[7] = {12, 12, 13, 8, 255, 255, 255};
  if (m <= 6) {
    lo = kMin[m], hi = kMax[m];
  } else if (m <= 71) {
    lo = kMin[m - 65], hi = kMax[m - 65];
  } else {
    lo = m == 72 ? 2 : 4;
    hi = kBarTextSize - 1;
  }
  // The data text is bounded by its buffer whatever the symbology allows.
  if (len < lo || len > hi || len >= kBarTextSize) return Refuse(KX_E_FIELD_FORMAT, 6);
  // Data the printer cannot encode would stop the printing of the document.
  if (!LinearBarcodeDataEncodable(m, data, len)) return Refuse(KX_E_FIELD_FORMAT, 6);
  const LinearBarcode code{CData[1].b, CData[2].b, CData[3].b, CData[4].b, m};
  uint8_t out[kLinearBarcodeBytes];
  int n = LinearBarcodeCommands(code, data, len, out);
  if (n < 0) return Refuse(KX_E_FIELD_FORMAT, 6);
  if (State() == 0) return Refuse(KX_E_DOCUMENT_STATE, 0);
  // The printer before the pending item goes to the drive: a refusal after
  // it would take the item's tax out of a receipt the drive has it in.
  if (!CheckPrinterReady()) return Refuse();
  if (State() == 2 && !StorePendingItem(nullptr, 0, true)) return Refuse();
  char rec[5 + kBarTextSize];
  rec[0] = (char)CData[1].b, rec[1] = (char)CData[3].b, rec[2] = (char)m, rec[3] = (char)CData[4].b,
  rec[4] = (char)CData[2].b;
  memcpy(rec + 5, data, len);
  rec[5 + len] = 0;
  if (!JournalLine(ej::kBarcode, 0, rec, (int)(5 + len))) return Refuse();
  PrinterPutRaw(out, (uint16_t)n);
  if (LinearBarcodeNeedsModeRestore(m)) RestorePrinterMode();
  EndCommandOk();
}
