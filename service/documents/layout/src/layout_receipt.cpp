// The receipt blocks: receipt head, item block, agent label, discount or
// surcharge, tax line, total line and payment lines.
#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "hostline.h"
#include "frame_reader.h"
#include "journal.h"
#include "layout_blocks.h"
#include "numbers.h"
#include "receipt_state.h"

using core::BCDTax, core::CData, core::CMOS, core::CmosMoney, core::CmosW, core::Comission, core::CopyField,
    core::DecimalToText, core::DocState, core::Fixed3ToText, core::FlashHeader, core::ItemType,
    core::MoneyToText, core::PaySum, core::PayType, core::Percent, core::PutDec5, core::Quantity, core::Seam,
    core::SetCmdError, core::WareType, core::kCDataRecords, core::seams;
using namespace journal;


namespace {

// Builds the blocks of a receipt from the print operations, taking its data from CMOS, the command
// fields and the core's amount variables. A block puts its left-hand parts on an open line, and a
// right-hand text, an amount or a wrapped text then closes that line. The parts share the print
// column RealComment, so the order of calls decides where the closing text lands. Calls are
// chained on their results: the first failure ends the block with false, and what was already
// printed is not taken back.
constexpr uint8_t kMsgDocNo = 2, kMsgPercent = 6, kMsgWith = 7, kMsgTimes = 10, kMsgBlank = 50;
constexpr uint8_t kMsgTotal = 63, kMsgSubtotal = 64, kMsgChange = 65, kMsgDiscount = 73, kMsgSurcharge = 74;
constexpr uint8_t kMsgSum = 145, kMsgTaxBlank = 146, kMsgAgentItem = 155, kMsgOperations = 156;
constexpr uint8_t kMsgPayments = 166, kMsgTaxes = 183;

// Text of command field k (FS-ended) as a NUL-ended copy; "" when absent.
struct Field {
  char text[260];
  explicit Field(unsigned k) {
    text[0] = 0;
    // A negative result from CopyField empties the text, so a failed copy looks the same to
    // callers as an absent field.
    if (k < kCDataRecords && CData[k].present && CData[k].text && CopyField(text, sizeof text, CData[k].text) < 0)
      text[0] = 0;
  }
  bool empty() const { return text[0] == 0; }
};

// The first n characters of department d's name.
void DepartmentName(unsigned d, size_t n, char* out) {
  // Departments 1 to 64 map to messages 190 to 253; a number outside that range gives an empty
  // name. The caller's buffer needs n + 1 bytes.
  const char* name = d >= 1 && d <= 64 ? MsgText((uint8_t)(189 + d)) : "";
  size_t k = strnlen(name, n);
  memcpy(out, name, k);
  out[k] = 0;
}

uint8_t Mode() { return CMOS[cmos::kMonitorMode]; }


// Works in two steps: LookupTag gets the tag, then LookupTagLabel, which takes no argument, yields
// the label. If either gives nothing the command error is set, so callers just return false. A
// long label is cut to size - 1 characters.
bool TagLabel(uint16_t tag, char* out, size_t size) {
  // the FFD dictionary of the fn rooms, through the core's seams
  const char* l = Seam(seams.LookupTag, tag) ? Seam(seams.LookupTagLabel) : nullptr;
  if (!l) {
    SetCmdError(KX_E_TAG, 0);
    return false;
  }
  size_t k = strnlen(l, size - 1);
  memcpy(out, l, k);
  out[k] = 0;
  return true;
}

}  // namespace

bool PrintReceiptHead(const char* cashier) {
  if (!PrintDocHead()) return false;
  uint8_t op = CMOS[cmos::kDocOperation];
  bool strict = FlashHeader[18] != 0;
  // Operations up to 3 use one pair of tags and higher ones another. Operation 5 with
  // FlashHeader[18] set gives tag 41, and below its name is message 156 + (5 & 3) = 157.
  uint16_t tag = op <= 3 ? (strict ? 4 : 3) : (strict ? 41 : 31);
  char label[64];
  if (!TagLabel(tag, label, sizeof label)) return false;
  char* colon = strrchr(label, ':');
  // Cuts the label at its last colon and puts a slash there, so the operation's name follows
  // directly. The slash and its NUL fit, because the colon and the old terminator take at least
  // two bytes.
  if (colon) strcpy(colon, "/");
  if (!PrintTextPart(label) || !PrintMsgPart((uint8_t)(kMsgOperations + (op & 3)))) return false;
  char number[24];
  size_t n = strlen(MsgText(kMsgDocNo));
  memcpy(number, MsgText(kMsgDocNo), n);
  // The number shown is one above the stored one; the cast wraps 65535 to 0.
  PutDec5(number + n, (uint16_t)(CmosW(cmos::kDocNumber) + 1u));
  if (!PrintRight(number) || !PrintCashierLine(cashier)) return false;
  unsigned p = CMOS[cmos::kPrefixCount];
  // The fields are counted from behind the command's prefix fields: with one prefix they are 3, 4
  // and 7.
  Field place(p + 2), seat(p + 3), account(p + 6);
  uint8_t role = CMOS[cmos::kOperatorRole];
  if (!place.empty() && role >= 2 && role <= 4) {
    // Indexed by role - 2, so role 2 takes message 104, role 3 takes 103 and role 4 takes 105. The
    // range check above keeps the index within the table.
    static const uint8_t kRoleMsg[] = {104, 103, 105};
    if (!PrintMsgPart(kRoleMsg[role - 2]) || !PrintTextPart(place.text)) return false;
    if (role == 4) {
      // Role 4 has no seat; the empty right-hand text fills and ends the line that is still open.
      if (!PrintRight("")) return false;
    } else {
      char right[300];
      snprintf(right, sizeof right, "%s%s", MsgText(106), seat.text);
      if (!PrintRight(right)) return false;
    }
  }
  if (!account.empty() && !(PrintMsgPart(107) && PrintWrapped(account.text))) return false;
  return true;
}

bool PrintAgentLabel(uint8_t flags) {
  // The scan below needs a set bit to stop at, so zero has to leave first. PrintItemBlock tests
  // the flags before it calls.
  if (flags == 0) return false;
  // Finds the lowest set bit; higher ones are ignored. Flags 0x0C give k = 2 and tag 0x4202.
  int k = 0;
  while (!(flags >> k & 1)) ++k;
  char label[64];
  return TagLabel((uint16_t)(0x4200 + k), label, sizeof label) && PrintTextPart(label) && PrintWrapped(" ");
}

bool PrintItemBlock() {
  char text[64];
  uint8_t code = CMOS[cmos::kCmdCode];
  if (Mode() == 1 || Mode() == 2) {
    DepartmentName(WareType, 17, text);
    if (text[0] && !PrintRight(text)) return false;
    if (!PrintLastFieldText()) return false;
    MoneyToText(text, core::Price);
    if (!PrintTextPart(text) || !PrintMsgPart(kMsgTimes)) return false;
    MoneyToText(text, Quantity);
    return PrintTextPart(text) && PrintAmountRight(core::Total);
  }
  // With bit 0x02 of the first parameter word clear, a line break sets the item off from what is
  // above it.
  if (!(CmosW(cmos::kParam1) & 0x02) && !EmitNewLine()) return false;
  Field left(code == 0x18 ? 5 : 1);
  if (!PrintTextPart(left.text)) return false;
  if ((CmosW(cmos::kParam2) & 0x100) || code == 0x18) {
    DepartmentName(WareType, 18, text);
    if (!PrintRight(text)) return false;
  } else {
    Field right(6);
    if (!PrintRight(right.text)) return false;
  }
  if (!LayoutSeamBound(layout_seams.CurrentItemMarks)) return false;
  ItemMarks marks = layout_seams.CurrentItemMarks();
  char name[270] = "";
  if (code != 0x18) {
    Field f0(0);
    snprintf(name, sizeof name, "%s%s", marks.marked ? "[M] " : "", f0.text);
  }
  const char* follows = name;
  Field unit(4);
  // Quantity carries four decimals, so 10000 is one unit. One unit with bit 0x40 set puts the name
  // on the line of the total. Otherwise the name gets its own lines, and price, quantity and unit
  // precede the total: 15000, one and a half units, takes this path whatever the bit says.
  if ((Quantity != 10000 && Quantity != -10000) || !(CmosW(cmos::kParam1) & 0x40)) {
    if (name[0] && !PrintWrapped(name)) return false;
    MoneyToText(text, core::Price);
    if (!PrintTextPart(text) || !PrintMsgPart(kMsgTimes)) return false;
    DecimalToText(text, Quantity, 4);
    if (!PrintTextPart(text) || !PrintSpace()) return false;
    follows = unit.text;
  }
  if (!PrintTextPart(follows) || !PrintAmountRight(core::Total)) return false;
  if (marks.agent && !PrintAgentLabel(marks.agent)) return false;
  if (ItemType == 11 && !PrintMsgValue(kMsgAgentItem, "")) return false;
  // Method 4 gets no line of its own. The others map onto consecutive tags, 1 to 0x4B00 and 7 to
  // 0x4B06.
  if (marks.method >= 1 && marks.method <= 7 && marks.method != 4 && FlashHeader[21] > 1) {
    if (!LayoutSeamBound(layout_seams.TagText) || !layout_seams.TagText((uint16_t)(0x4AFF + marks.method), ""))
      return false;
  }
  return PrintLastFieldText();
}

bool PrintDiscountBlock(bool percent, int64_t new_total, bool with_text) {
  RealComment = 0;
  if (!PrintMsgPart(core::Sign == 1 ? kMsgDiscount : kMsgSurcharge)) return false;
  if (percent) {
    char p[24];
    Fixed3ToText(p, Percent);
    if (!PrintTextPart(p) || !PrintMsgPart(kMsgPercent)) return false;
  }
  // One blank and the amount, on the stream only; the column takes both.
  char amount[40];
  int w = AmountText(Comission, amount);
  if (!EmitSpaces(1)) return false;
  // AmountText marks the fiscal sign with a leading 0xFF. It is sent as a printer command and the
  // rest as text.
  if (amount[0] == '\xFF') {
    if (!EmitPrnCmd(msgsymFiscal) || !EmitText(amount + 1)) return false;
  } else if (!EmitText(amount)) {
    return false;
  }
  // EmitSpaces and EmitText leave the column where it was, so it is moved by hand. For an amount
  // 10 wide that is 11 columns; without them PrintAmountRight would pad too far and overrun the
  // line.
  RealComment += 1 + w;
  if (!PrintAmountRight(new_total)) return false;
  return !with_text || PrintLastFieldText();
}

bool PrintTaxLine(int field, unsigned t, bool with_sum) {
  if (t > 7) return true;
  char text[80];
  snprintf(text, sizeof text, "%s%s%s%s", with_sum ? MsgText(kMsgSum) : "", with_sum && t == 1 ? MsgText(kMsgWith) : "",
           MsgText((uint8_t)(kMsgTaxes + t)), MsgText(kMsgBlank));
  uint8_t code = CMOS[cmos::kCmdCode];
  // For command codes above 0x70 with a field given, the text and the bare digits go to PutField
  // as parts 0 and 1, and nothing is printed here.
  if (field != -1 && code > 0x70) {
    char amount[40];
    AmountText(BCDTax, amount);  // its digits in BCDBuf
    return LayoutSeamBound(layout_seams.PutField) && layout_seams.PutField(field, 0, text) &&
           layout_seams.PutField(field, 1, BCDBuf);
  }
  if (!with_sum && t == 1) return PrintWrapped(text);
  return PrintTextPart(text) && PrintMsgAmount(kMsgTaxBlank, BCDTax);
}

bool PrintTotalLine(bool total) {
  if (!EmitPrnCmd(cmHiFont)) return false;
  if (!PrintMsgAmountCentered(total ? kMsgTotal : kMsgSubtotal, CmosMoney(cmos::kDocTotal))) return false;
  if (!EmitPrnCmd(cmLoFont)) return false;
  return Mode() != 0 || PrintLastFieldText();
}

bool PrintPaymentLines() {
  int64_t change = CmosMoney(cmos::kDocToPay);
  if (Mode() == 0) {
    // A type outside the 16 payment slots falls back to slot 0, which keeps PaySum and the record
    // address in range.
    unsigned k = PayType < 16 ? PayType : 0;
    const uint8_t* rec = CMOS + cmos::kPayments + cmos::kPaymentLen * k;
    if (!PrintMsgAmount((uint8_t)(kMsgPayments + k), PaySum[k])) return false;
    Field second(2);
    if (!second.empty() && rec[30] && !PrintWrapped(second.text)) return false;
    if (!PrintLastFieldText()) return false;
    // In mode 0 a zero change is left out here; in the other modes PrintMsgAmountNz decides by the
    // parameter bit.
    if ((DocState & 0x20) && rec[31] && change != 0) return PrintMsgAmountNz(kMsgChange, change);
    return true;
  }
  if (!PrintLastFieldText()) return false;
  for (unsigned k = 0; k < 16; ++k)
    if (PaySum[k] != 0 && !PrintMsgAmount((uint8_t)(kMsgPayments + k), PaySum[k])) return false;
  if ((DocState & 0x20) || Mode() == 1) return PrintMsgAmountNz(kMsgChange, change);
  return true;
}
