// The command table of the fiscal core: every command code the service knows,
// written once: its field descriptor, its handler's name and what the
// server, the frame reader and the dispatcher do with it besides running the
// handler (its flags).  The tables the reader and the executor look codes up
// in (ListCommand, descOffsetArray, FuncId, TechId) are derived from it when
// the core is compiled; the handler tables Func and Tech are filled by the
// rooms' registration functions at start-up.
//
// A descriptor is a field-count byte, a prefix flag byte (a leading date and
// time field is allowed), a byte nothing reads, then one letter per field (the
// letters 'a', 'A', 'b', 'B' and 'C' followed by a minimum and a maximum
// byte) and a NUL.  The table writes it as text: the letters with [min..max],
// blank separated.  A handler reads CData, adds its answer fields and ends
// with EndCommandRollback, EndCommandCommit or EndCommandOk.  A code whose
// handler is not bound is refused as an unknown code (6/1 ordinary, 6/2
// service).
#pragma once

#include <stdint.h>

#include <array>

namespace core {

using CommandHandler = void (*)();

// Which handler table a code's handler is in: the start (0x01) and the
// registration (0x04) are run by the executor directly; 0x7C and above are
// service codes.
enum HandlerTable : uint8_t { kOrdinary, kService, kDirect };
// Codes the core names in its own steps.
constexpr uint8_t kCodeStart = 0x01;           // run before the work-started check
constexpr uint8_t kCodeRegistration = 0x04;    // run before the blocked check
constexpr uint8_t kCodeSubstitute = 0x70;      // the server's substitute frame
constexpr uint8_t kCodeHardwareState = 0x83;   // also answered to US outside a frame
constexpr uint8_t kCodeGetVersion = 0x95;      // also answered to SO outside a frame
constexpr uint8_t kFirstServiceCode = 0x7C;
constexpr HandlerTable TableOf(uint8_t code) {
  return code == kCodeStart || code == kCodeRegistration ? kDirect
         : code >= kFirstServiceCode                      ? kService
                                                          : kOrdinary;
}

// What is done with a code besides running its handler.
enum CommandFlag : uint32_t {
  // The server asks the printer before the frame reaches the core; a printer
  // that is not ready answers with a printer error instead.
  kCmdPrinting = 1u << 0,
  // The server does not pass the frame on: the core gets the substitute (0x70).
  kCmdSubstituted = 1u << 1,
  // The substitute frame: its answer goes back under the client's own code
  // and packet id, with the printer's error if there was one.
  kCmdSubstitute = 1u << 2,
  // An answer without error prints the receipt file (and keeps its copy).
  kCmdPrintsReceipt = 1u << 3,
  // An answer without error removes the receipt files.
  kCmdRemovesReceipt = 1u << 4,
  // A new document: the receipt files are removed before the frame is passed on.
  kCmdStartsReceipt = 1u << 5,
  // Receipt item lines begin (left out of the receipt file in cheque mode) / end.
  kCmdItemLinesOn = 1u << 6,
  kCmdItemLinesOff = 1u << 7,
  // Its print data continues the document in work (collected in the receipt file).
  kCmdContinuesDocument = 1u << 8,
  // Its print data is printed at once, outside any document.
  kCmdPrintsAtOnce = 1u << 9,
  // The printed document keeps a copy for a repeat print.
  kCmdKeepsCopy = 1u << 10,
  // Its answer carries the print parameters: the line spacing is taken from it.
  kCmdLineSpacing = 1u << 11,
  // The date-and-time check of the last 0x42 stays set across it.
  kCmdKeepsSetDayTime = 1u << 12,
  // Reader exceptions: the frame may end (ETX) after an empty third text
  // field; the third text field has no length bounds; the frame may end
  // after an empty field that would start a new pair.
  kCmdEtxAfterField3 = 1u << 13,
  kCmdAnyLengthField3 = 1u << 14,
  kCmdEtxAfterPair = 1u << 15,
  // Neither makes nor changes a document or a register, nor reads the
  // registers: it runs while a document the last run left unfinished waits
  // for the drive (the others are refused until it is settled).
  kCmdNoDocument = 1u << 16,
  // Its print data continues the document in work when one is open (a
  // receipt or free document, as the state word of the last answer says);
  // with none open it is printed at once from the receipt file.
  kCmdJoinsOpenDocument = 1u << 17,
};

struct CommandEntry {
  uint8_t code;
  uint8_t count;       // declared field count
  bool prefix;         // date-and-time prefix allowed
  const char* fields;  // letters with [min..max], blank separated; null: not accepted by the core
  const char* name;    // the handler's name
  uint32_t flags;      // CommandFlag bits
};

// Every known code, in code order.
extern const CommandEntry kCommandTable[];
extern const unsigned kKnownCodes;  // rows of kCommandTable

// Counts of the accepted codes (derived from the table).
constexpr unsigned kCommandCount = 104;
constexpr unsigned kOrdinaryCount = 78;
constexpr unsigned kServiceCount = 24;

// The accepted codes, NUL-ended, and one descriptor per code in the same order.
extern const std::array<uint8_t, kCommandCount + 1> ListCommand;
extern const std::array<const uint8_t*, kCommandCount> descOffsetArray;
// Ordinary codes (below 0x7C except 0x01 and 0x04) and service codes (0x7C
// and above) with their handlers, in the same order; a null handler is a
// code whose handler is not bound.
extern const std::array<uint8_t, kOrdinaryCount + 1> FuncId;
extern CommandHandler Func[kOrdinaryCount];
extern const std::array<uint8_t, kServiceCount + 1> TechId;
extern CommandHandler Tech[kServiceCount];
// The handlers of codes 0x01 and 0x04, called by the executor directly.
extern CommandHandler DoStartHandler;
extern CommandHandler DoRegistrationHandler;

// The row of a known code, or null.
const CommandEntry* FindCommand(uint8_t code);
// The flags of a code (0 for a code the table does not know).
uint32_t CommandFlags(uint8_t code);
inline bool CommandHas(uint8_t code, uint32_t flag) { return (CommandFlags(code) & flag) != 0; }
// Index of an accepted code in ListCommand, or -1 (0x00 is never a code).
int CommandIndex(uint8_t code);
const uint8_t* CommandDescriptor(uint8_t code);
// The handler of an ordinary / service / direct code, or null.
CommandHandler FindOrdinaryHandler(uint8_t code);
CommandHandler FindServiceHandler(uint8_t code);
CommandHandler FindHandler(uint8_t code);
// Binds a handler to an accepted code of any table (null unbinds it; false:
// the core does not accept the code).  The rooms bind theirs with
// BindCommandHandler, which keeps the function's own name beside it: the
// command table's row names the handler it expects, and a test compares.
bool SetCommandHandler(uint8_t code, CommandHandler handler, const char* name = nullptr);
#define BindCommandHandler(code, handler) ::core::SetCommandHandler((code), (handler), #handler)
// The name the code's handler was bound with (nullptr: none, or bound
// without a name).
const char* BoundHandlerName(uint8_t code);

// Handlers the core answers itself, also without a frame (SO and US).
void DoGetVersion();
void DoGetHardwareState();
// Binds the core runtime's own handlers (called by the start-up).
void RegisterCoreHandlers();

}  // namespace core
