// The command table and the lookup tables derived from it when the core is
// compiled (see cmd_table.h).
//
// Field lengths that would not fit the fixed places of the image are bounded
// by the descriptor itself: department names (0x60) take at most 19
// characters (20-byte slots), the OFD host (0x66) at most 63 (64 bytes).
#include "cmd_table.h"

#include <array>
#include <cstddef>
#include <utility>

namespace core {

namespace {

// Holds one row for each command code known here and, at compile time, turns the rows into packed
// descriptors, code lists and a 256-entry index. Derive walks kCommandTable once and fills
// kDerived; the exported constant arrays are copies of its parts or pointers into it. At run time
// SetCommandHandler puts handlers into Func, Tech or one of two single pointers, and the Find
// functions read them back by code. The code lists run parallel to their arrays: FuncId with Func,
// TechId with Tech, ListCommand with descOffsetArray. A row out of code order or with a malformed
// field text stops the build.
constexpr uint32_t kDocPrint = kCmdPrinting | kCmdContinuesDocument;

}  // namespace

// A null field text marks a code as known but not accepted, while "" is an accepted command with
// no field letters. The second column is copied into the descriptor as written, not worked out
// from the text. The handler name is not used to bind anything here; that is done by code in
// SetCommandHandler. A new accepted row also changes kCommandCount and, by its table,
// kOrdinaryCount or kServiceCount.
constexpr CommandEntry kCommandTable[] = {
    {0x01, 0, true, "", "DoStart", 0},
    {0x02, 5, false, "D T A[0..77] a[0..250] a[0..250]", "DoShiftOpen", kCmdPrinting | kCmdKeepsCopy},
    {0x03, 0, true, "", "DoGetResources", kCmdNoDocument},
    {0x04, 19, false, "D T A[1..255] A[1..12] B[1..63] A[1..20] W a[0..20] B[0..1] A[1..77] a[0..255] A[1..12] A[1..12] B[0..10] A[2..2] B[0..255] A[1..255] A[1..255] A[1..255] a[0..255]", "DoRegistration", kCmdPrinting | kCmdKeepsCopy},
    {0x05, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x06, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x07, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x08, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x10, 7, true, "B[0..133] A[0..77] a[0..15] a[0..15] B[1..255] B[0..255] a[0..32]", "DoReceiptOpen", kCmdPrinting | kCmdStartsReceipt | kCmdContinuesDocument},
    {0x11, 7, false, "A[0..128] a[0..20] M E A[0..3] A[8..10] a[0..20]", "DoReceiptItem", kCmdPrinting | kCmdItemLinesOn | kCmdContinuesDocument},
    {0x12, 0, false, "", "DoReceiptTotal", kCmdPrinting | kCmdItemLinesOff | kCmdContinuesDocument},
    {0x13, 3, false, "B[0..143] M a[0..40]", "DoReceiptTender", kDocPrint},
    {0x14, 0, false, "", "DoReceiptClose", kCmdPrinting | kCmdPrintsReceipt | kCmdContinuesDocument},
    {0x15, 3, false, "B[0..1] N M", "DoReceiptComission", kDocPrint},
    {0x16, 0, false, "", "DoReceiptSubtotal", kDocPrint},
    {0x17, 0, false, "", "DoReceiptCancel", kCmdRemovesReceipt | kCmdContinuesDocument},
    {0x18, 6, false, "B[1..64] B[0..255] M N A[0..3] a[0..20]", "DoReceiptDepItem", kDocPrint},
    {0x1A, 6, false, "B[0..74] B[0..3] B[0..1] B[0..255] B[2..6] A[1..80]", "DoReceiptBarcode", kDocPrint},
    {0x1B, 1, false, "B[0..7]", "DoReceiptTax", kDocPrint},
    {0x1C, 0, false, "", "DoReceiptComment", kDocPrint},
    {0x1D, 0, false, "", "DoPrintHeader", kCmdPrintsAtOnce},
    {0x1E, 4, false, "B[0..255] B[0..255] N a[0..255]", "DoSet2DCode", kCmdAnyLengthField3},
    {0x1F, 3, false, "B[1..5] B[1..10] B[0..1]", "DoPrint2DCode", kCmdPrinting | kCmdJoinsOpenDocument},
    {0x29, 0, false, "", "DoFNGetStatus", kCmdNoDocument},
    {0x2A, 0, false, "", "DoFNGetError", kCmdNoDocument},
    {0x2B, 0, false, "", "DoFNGetCommStatus", kCmdNoDocument},
    {0x30, 0, true, "", "DoShiftReportClose", kCmdPrinting},
    {0x31, 5, false, "D T A[0..77] a[0..250] a[0..250]", "DoShiftReportClose", kCmdPrinting | kCmdKeepsCopy},
    {0x32, 1, true, "M", "DoCashInOut", kCmdPrinting | kCmdKeepsCopy},
    {0x33, 1, true, "M", "DoCashInOut", kCmdPrinting | kCmdKeepsCopy},
    {0x34, 0, true, "", "DoGetMoney", 0},
    {0x35, 0, false, "", "DoGetCurCounters", 0},
    {0x36, 1, false, "B[0..15]", "DoGetMoney", 0},
    {0x37, 0, false, "", "DoGetReportExt", 0},
    {0x38, 2, false, "B[1..64] B[0..3]", "DoGetReportDep", 0},
    {0x39, 0, false, "", "DoGetWaitDocs", 0},
    {0x3A, 2, false, "H B[0..1]", "DoOFDGetTicket", kCmdPrinting},
    {0x3B, 0, false, "", "DoOFDGetPaymentState", kCmdPrinting | kCmdKeepsCopy},
    {0x3C, 14, true, "B[0..3] A[0..77] B[1..255] B[0..255] M M M M M M B[0..1] A[0..255] H A[0..32] B[0..5]", "DoCorrection", kCmdPrinting | kCmdKeepsCopy},
    {0x3D, 0, false, "", "DoGetDocCounters", 0},
    {0x40, 1, true, "A[0..4]", "DoSetPassword", 0},
    {0x41, 4, true, "A[0..38] A[0..38] A[0..38] A[0..38]", "DoSetHeader", 0},
    {0x42, 2, false, "D T", "DoSetDateTime", kCmdKeepsSetDayTime},
    {0x43, 0, false, "", "DoGetDateTime", kCmdNoDocument},
    {0x44, 3, false, "B[0..255] B[0..255] w", "DoSetDrawerPulse", 0},
    {0x45, 0, false, "", "DoGetDrawerPulse", kCmdNoDocument},
    {0x46, 4, true, "a[0..40] a[0..40] a[0..40] a[0..40]", "DoSetHeaderTail", 0},
    {0x47, 6, false, "A[0..15] A[0..15] A[0..15] A[0..15] A[0..15] A[0..15]", "DoSetHeaderTail", kCmdEtxAfterField3},
    {0x48, 1, false, "B[0..4]", "DoChangeSpecific", 0},
    {0x49, 0, false, "", "DoEJGetParam", kCmdNoDocument},
    {0x4A, 7, false, "B[0..15] a[0..19] B[0..1] B[0..1] B[0..2] B[0..7] M", "DoSetPayment", 0},
    {0x4B, 1, false, "B[0..15]", "DoGetPayment", kCmdNoDocument},
    {0x4C, 3, false, "W W w", "DoSetParams", 0},
    {0x4D, 0, false, "", "DoGetParams", kCmdLineSpacing | kCmdNoDocument},
    {0x4E, 6, false, "a[0..40] a[0..40] a[0..40] a[0..40] a[0..40] a[0..40]", "DoSetHeaderTail", 0},
    {0x4F, 3, false, "B[0..1] B[1..72] B[8..36]", "DoSetGraphHeader", kCmdSubstituted},
    {0x50, 0, false, "", "DoNonFiscalOpen", kCmdPrinting | kCmdStartsReceipt | kCmdContinuesDocument},
    {0x51, 1, false, "A[0..40]", "DoNonFiscalLines", kDocPrint},
    {0x52, 0, false, "", "DoNonFiscalClose", kCmdPrinting | kCmdPrintsReceipt | kCmdContinuesDocument},
    {0x56, 1, false, "L", "DoNonFiscalLines", kDocPrint},
    {0x58, 5, false, "B[0..7] a[0..17] N M B[0..1]", "DoSetTax", 0},
    {0x59, 1, false, "B[0..7]", "DoGetTax", kCmdNoDocument},
    {0x5A, 0, false, "", "DoFNReadOpen", 0},
    {0x5B, 2, false, "W W", "DoFNRead", 0},
    {0x5C, 0, false, "", "DoFNReadCancel", 0},
    {0x5D, 0, false, "", "DoFNReadClose", 0},
    {0x5E, 0, false, "", "DoFNSaveScript", 0},
    {0x5F, 1, false, "B[0..1]", "DoFNSetConnStatus", 0},
    {0x60, 32, false, "B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19] B[1..64] a[0..19]", "DoSetDepNames", kCmdEtxAfterPair},
    {0x61, 0, false, "", "DoGetDepNames", kCmdNoDocument},
    {0x63, 0, false, "", "DoNoOp6x", kCmdNoDocument},
    {0x64, 0, false, "", "DoNoOp6x", kCmdNoDocument},
    {0x65, 1, false, "B[0..1]", "DoOnOffUPD", 0},
    {0x66, 5, false, "W W W W A[1..63]", "DoOFDSetParam", 0},
    {0x67, 0, false, "", "DoOFDGetParam", kCmdNoDocument},
    {0x6A, 2, false, "W A[1..250]", "DoReceiptAddTLV", 0},
    {0x6B, 7, false, "B[0..1] B[0..1] H H H H H a[12..12]", "DoTcpIpSet", 0},
    {0x6C, 0, false, "", "DoTcpIpGet", kCmdNoDocument},
    {0x6D, 1, false, "A[1..100]", "DoOFDSetInfoUrl", 0},
    {0x6E, 0, false, "", "DoOFDGetInfoUrl", kCmdNoDocument},
    {0x70, 0, false, "", "DoNonFiscalFree", kCmdPrinting | kCmdSubstitute},
    {0x72, 0, false, "", "DoNoOp72", kCmdNoDocument},
    {0x73, 18, false, "B[0..5] B[0..15] B[0..255] B[1..255] B[1..2] B[1..3] W W B[0..255] P P P P P P P c R", "DoPackedReceipt", kCmdPrinting | kCmdKeepsCopy},
    {0x75, 23, false, "B[0..5] B[0..255] B[1..255] B[1..2] B[1..3] W W B[0..255] P P P P P P P P P P B[0..0] s S c R", "DoPackedReceipt", 0},
    {0x7C, 1, false, "W", "DoEJShiftCloseReport", kCmdPrinting},
    {0x7D, 2, false, "T T", "DoEJTimeReport", kCmdPrinting},
    {0x7E, 2, false, "W W", "DoEJNoReport", kCmdPrinting},
    {0x7F, 1, false, "W", "DoEJNoDoc", kCmdPrinting},
    {0x81, 2, false, "B[0..255] B[0..255]", "DoUserMemory", 0},
    {0x82, 2, false, "B[0..255] B[0..255]", "DoUserMemory", 0},
    {0x83, 0, false, "", "DoGetHardwareState", kCmdNoDocument},
    {0x84, 0, false, "", "DoEJPrint", kCmdPrinting},
    {0x85, 0, false, "", "DoEJErase", 0},
    {0x86, 1, false, "N", "DoEJReadBlock", kCmdNoDocument},
    {0x88, 1, false, "W", "DoGetRegParam", kCmdNoDocument},
    {0x89, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x8A, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x8B, 2, false, "H B[0..255]", "DoFNGetDoc", kCmdPrinting},
    {0x8C, 0, false, nullptr, nullptr, kCmdPrinting},  // not accepted by the core
    {0x8D, 1, false, "A[0..77]", "DoFNClose", kCmdPrinting | kCmdKeepsCopy},
    {0x8E, 2, false, "H", "DoGetTaxTotals", kCmdPrinting},
    {0x8F, 2, false, "", "DoFNGetTotal", kCmdPrinting},
    {0x92, 1, false, "A[1..10]", "DoCertification", 0},
    {0x93, 0, false, "", "DoStartMonitor", 0},
    {0x94, 6, false, "N B[0..1] B[0..1] C[32..255] B[0..1] B[0..1]", "DoSetBaudRate", kCmdSubstituted},
    {0x95, 0, false, "", "DoGetVersion", kCmdNoDocument},
    {0x96, 0, false, "", "DoGetSerialNo", kCmdNoDocument},
    {0x97, 0, false, "", "DoGetInfo", kCmdNoDocument},
    {0x9A, 0, false, "", "DoGetHeader", kCmdNoDocument},
    {0x9B, 0, false, "", "DoGetTail", kCmdNoDocument},
    {0x9F, 1, false, "B[0..3]", "DoSetLowPower", 0},
};
// Counts the rows that are not accepted too, so it is larger than kCommandCount and must not size
// the arrays of accepted commands.
constexpr unsigned kTableRows = sizeof kCommandTable / sizeof kCommandTable[0];
const unsigned kKnownCodes = kTableRows;

namespace {

// ---- descriptors from the fields' text ----
constexpr bool HasRange(char letter) {
  return letter == 'a' || letter == 'A' || letter == 'b' || letter == 'B' || letter == 'C';
}

// Bytes of a field text's letters (with their bounds); with out, writes them.
constexpr unsigned ParseFields(const char* s, uint8_t* out) {
  unsigned n = 0;
  // Moves the caller's i past the digits; with no digit it yields 0 and leaves i where it was.
  auto number = [&](unsigned& i) {
    unsigned v = 0;
    while (s[i] >= '0' && s[i] <= '9') v = v * 10 + (unsigned)(s[i++] - '0');
    return v;
  };
  for (unsigned i = 0; s[i];) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    char letter = s[i++];
    if (out) out[n] = (uint8_t)letter;
    ++n;
    if (HasRange(letter)) {
      if (s[i] != '[') throw "a bounded letter without [min..max]";
      ++i;
      unsigned lo = number(i);
      if (s[i] != '.' || s[i + 1] != '.') throw "bounds without ..";
      i += 2;
      unsigned hi = number(i);
      // Each bound is stored in one byte. Checking hi against 255 is enough, because lo is not
      // above hi.
      if (s[i] != ']' || lo > hi || hi > 255) throw "bad bounds";
      ++i;
      if (out) {
        out[n] = (uint8_t)lo;
        out[n + 1] = (uint8_t)hi;
      }
      n += 2;
    } else if (s[i] && s[i] != ' ') {
      throw "a letter followed by something else";
    }
  }
  return n;
}
// Three leading bytes, the letters with their bounds, and a closing zero: "B[0..15]" takes 3 + 3 +
// 1 = 7. The field text must not be null, so callers test Accepted first.
constexpr unsigned DescriptorLen(const CommandEntry& e) { return 3 + ParseFields(e.fields, nullptr) + 1; }

constexpr unsigned Count(bool (*pick)(const CommandEntry&)) {
  unsigned n = 0;
  for (const auto& e : kCommandTable) n += pick(e) ? 1 : 0;
  return n;
}
constexpr bool Accepted(const CommandEntry& e) { return e.fields != nullptr; }
constexpr bool Ordinary(const CommandEntry& e) { return Accepted(e) && TableOf(e.code) == kOrdinary; }
constexpr bool Service(const CommandEntry& e) { return Accepted(e) && TableOf(e.code) == kService; }

// Comparing neighbours with >= also rules out duplicates. With the first code not 0 and the rest
// rising, no row has code 0, which CommandIndex treats as no command and the code lists use as
// their end.
constexpr bool InCodeOrder() {
  for (unsigned i = 1; i < kTableRows; ++i)
    if (kCommandTable[i - 1].code >= kCommandTable[i].code) return false;
  return kCommandTable[0].code != 0;
}
static_assert(InCodeOrder(), "the command table lists each code once, in code order");
// These counts size the derived lists and the handler arrays. One too small would make Derive
// write past a list; one too large would leave zero codes among the entries.
static_assert(Count(Accepted) == kCommandCount && Count(Ordinary) == kOrdinaryCount &&
              Count(Service) == kServiceCount);

// The exact size of the packed descriptors, needed before Derived can be declared. It must add up
// the same lengths that Derive writes, or the last descriptors would not fit.
constexpr unsigned kDescriptorBytes = [] {
  unsigned n = 0;
  for (const auto& e : kCommandTable)
    if (Accepted(e)) n += DescriptorLen(e);
  return n;
}();

// Everything worked out from the table in one constant. The three code lists have one element more
// than their counts; Derive leaves it 0, which ends the list.
struct Derived {
  std::array<uint8_t, kDescriptorBytes> bytes{};
  // Positions in bytes, not pointers: Derive fills a local object, and pointers into it would not
  // be valid for the copy kept in kDerived.
  std::array<unsigned, kCommandCount> offset{};
  std::array<uint8_t, kCommandCount + 1> list{};
  std::array<uint8_t, kOrdinaryCount + 1> ordinary{};
  std::array<uint8_t, kServiceCount + 1> service{};
  std::array<uint8_t, 256> row{};  // row + 1 of each known code, 0 for none
};

// k, o and s count the entries of the three lists separately, while at is the next free descriptor
// byte. The row for 0x01 takes bytes 0 to 3 (0, 1, 0, 0), so 0x02 starts at 4; its 15 bytes put
// 0x03 at 19.
constexpr Derived Derive() {
  Derived d;
  unsigned at = 0, k = 0, o = 0, s = 0;
  for (unsigned r = 0; r < kTableRows; ++r) {
    const CommandEntry& e = kCommandTable[r];
    // Done before the Accepted test, so FindCommand also finds codes that are known but not
    // accepted. The + 1 frees 0 to mean unknown, and it fits a byte because distinct nonzero codes
    // allow at most 255 rows.
    d.row[e.code] = (uint8_t)(r + 1);
    if (!Accepted(e)) continue;
    d.offset[k] = at;
    d.list[k++] = e.code;
    d.bytes[at] = e.count;
    d.bytes[at + 1] = e.prefix ? 1 : 0;
    d.bytes[at + 2] = 0;
    at += 3 + ParseFields(e.fields, &d.bytes[at + 3]);
    // A reader cannot find this end by looking for the first zero, since a lower bound may be 0 as
    // well: it has to step over the two bounds of each bounded letter.
    d.bytes[at++] = 0;
    if (TableOf(e.code) == kOrdinary) d.ordinary[o++] = e.code;
    if (TableOf(e.code) == kService) d.service[s++] = e.code;
  }
  return d;
}
constexpr Derived kDerived = Derive();

// Expands to one address for each index I, in the order of ListCommand. The addresses are constant
// because kDerived has static storage.
template <std::size_t... I>
constexpr std::array<const uint8_t*, kCommandCount> DescriptorPointers(std::index_sequence<I...>) {
  return {{&kDerived.bytes[kDerived.offset[I]]...}};
}

}  // namespace

constexpr std::array<uint8_t, kCommandCount + 1> ListCommand = kDerived.list;
// Element i describes the command ListCommand[i]; CommandDescriptor depends on the two sharing
// their order.
constexpr std::array<const uint8_t*, kCommandCount> descOffsetArray =
    DescriptorPointers(std::make_index_sequence<kCommandCount>{});
constexpr std::array<uint8_t, kOrdinaryCount + 1> FuncId = kDerived.ordinary;
constexpr std::array<uint8_t, kServiceCount + 1> TechId = kDerived.service;
// Slot i belongs to FuncId[i] and stays null until SetCommandHandler fills it.
CommandHandler Func[kOrdinaryCount];
CommandHandler Tech[kServiceCount];
CommandHandler DoStartHandler = nullptr;         // 0x01 DoStart
CommandHandler DoRegistrationHandler = nullptr;  // 0x04 DoRegistration

// Takes one lookup and no search. A code that is known but not accepted, such as 0x05, gives a row
// whose fields are null, so a result that is not null does not yet mean the command can run. 0x09
// has no row and gives null.
const CommandEntry* FindCommand(uint8_t code) {
  uint8_t r = kDerived.row[code];
  return r ? &kCommandTable[r - 1] : nullptr;
}

// 0 can mean an unknown code or a command without flags; a caller that must tell them apart needs
// FindCommand.
uint32_t CommandFlags(uint8_t code) {
  const CommandEntry* e = FindCommand(code);
  return e ? e->flags : 0;
}

// The position among accepted codes only: 0x10 gives 4, after 0x01 to 0x04, while 0x05 gives -1
// although it has a row.
int CommandIndex(uint8_t code) {
  if (code == 0) return -1;
  for (unsigned i = 0; i < kCommandCount; ++i)
    if (ListCommand[i] == code) return (int)i;
  return -1;
}

const uint8_t* CommandDescriptor(uint8_t code) {
  int i = CommandIndex(code);
  return i < 0 ? nullptr : descOffsetArray[i];
}

// Null has two causes the caller cannot tell apart: the code is not in this table, or no handler
// has been bound to it yet.
CommandHandler FindOrdinaryHandler(uint8_t code) {
  for (unsigned i = 0; i < kOrdinaryCount; ++i)
    if (FuncId[i] == code) return Func[i];
  return nullptr;
}

CommandHandler FindServiceHandler(uint8_t code) {
  for (unsigned i = 0; i < kServiceCount; ++i)
    if (TechId[i] == code) return Tech[i];
  return nullptr;
}

// The start and registration codes have their own pointers and are tested before TableOf chooses a
// table. The result may be null and must be tested before the call.
CommandHandler FindHandler(uint8_t code) {
  if (code == kCodeStart) return DoStartHandler;
  if (code == kCodeRegistration) return DoRegistrationHandler;
  return TableOf(code) == kService ? FindServiceHandler(code) : FindOrdinaryHandler(code);
}

namespace {
// Holds the pointers given to SetCommandHandler, not copies of the text, so a name must live as
// long as its binding.
const char* g_bound_names[256];
}  // namespace

const char* BoundHandlerName(uint8_t code) { return g_bound_names[code]; }

// Refuses codes that are not accepted. Binding again replaces the earlier handler, and a null
// handler unbinds the code and clears its name. The search follows the same order as FindHandler:
// the two single pointers first, then the tables.
bool SetCommandHandler(uint8_t code, CommandHandler handler, const char* name) {
  if (CommandIndex(code) < 0) return false;
  g_bound_names[code] = handler ? name : nullptr;
  if (code == kCodeStart) { DoStartHandler = handler; return true; }
  if (code == kCodeRegistration) { DoRegistrationHandler = handler; return true; }
  for (unsigned i = 0; i < kOrdinaryCount; ++i)
    if (FuncId[i] == code) { Func[i] = handler; return true; }
  for (unsigned i = 0; i < kServiceCount; ++i)
    if (TechId[i] == code) { Tech[i] = handler; return true; }
  return false;
}

// The tables above are ready at compile time, but bindings are made at run time, so this must run
// before FindHandler is asked for these two codes.
void RegisterCoreHandlers() {
  BindCommandHandler(kCodeHardwareState, DoGetHardwareState);
  BindCommandHandler(kCodeGetVersion, DoGetVersion);
}

}  // namespace core
