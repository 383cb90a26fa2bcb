// The command table of the fiscal core: the 104 accepted codes with their
// field descriptors and handlers.
//
// A descriptor is a field-count byte, a prefix flag byte (a leading date and
// time field is allowed), a byte nothing reads, then one letter per field (the
// letters 'a', 'A', 'b', 'B' and 'C' followed by a minimum and a maximum
// byte) and a NUL.  A handler reads CData, adds its answer fields and ends
// with EndCommandRollback, EndCommandCommit or EndCommandOk.  A code whose
// handler is not built yet has no entry in the handler tables and is refused
// as an unknown code (6/1 ordinary, 6/2 service).
#pragma once

#include <stdint.h>

namespace core {

using CommandHandler = void (*)();

enum HandlerTable : uint8_t { kOrdinary, kService, kDirect };

struct CommandEntry {
  uint8_t code;
  uint8_t count;      // declared field count
  bool prefix;        // date-and-time prefix allowed
  const char* fields; // letters with [min..max], blank separated
  HandlerTable table;
  const char* name;   // the handler's name
};

constexpr unsigned kCommandCount = 104;
constexpr unsigned kOrdinaryCount = 78;
constexpr unsigned kServiceCount = 24;

extern const CommandEntry kCommandTable[kCommandCount];
// The accepted codes, NUL-ended, and one descriptor per code in the same order.
extern const uint8_t ListCommand[kCommandCount + 1];
extern const uint8_t* const descOffsetArray[kCommandCount];
// Ordinary codes (below 0x7C except 0x01 and 0x04) and service codes (0x7C
// and above) with their handlers, in the same order; a null handler is a
// code whose handler is not built yet.
extern const uint8_t FuncId[kOrdinaryCount + 1];
extern CommandHandler Func[kOrdinaryCount];
extern const uint8_t TechId[kServiceCount + 1];
extern CommandHandler Tech[kServiceCount];

// Index of code in ListCommand, or -1 (0x00 is never a code).
int CommandIndex(uint8_t code);
const uint8_t* CommandDescriptor(uint8_t code);
// The handler of an ordinary / service code, or null.
CommandHandler FindOrdinaryHandler(uint8_t code);
CommandHandler FindServiceHandler(uint8_t code);
// Installs a handler for a code of either table (false: no such slot).
bool SetCommandHandler(uint8_t code, CommandHandler handler);

// Handlers the core answers itself without a frame (SO and 0x1F).
void DoGetVersion();
void DoGetHardwareState();
// The handlers of codes 0x01 and 0x04, called by the executor directly.
extern CommandHandler DoStartHandler;
extern CommandHandler DoRegistrationHandler;

}  // namespace core
