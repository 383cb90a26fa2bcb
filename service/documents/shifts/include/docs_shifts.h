// The shift, cash and report commands of the fiscal core: the session start,
// the shift's opening and closing with their reports, cash put in and taken
// out, the date and time, the department names.
#pragma once

#include <stdint.h>

// Installs the handlers of the room's command codes (once at start-up).
void RegisterShiftsHandlers();
// The journal of the closed shift (journal::nShift) printed after a Z report
// when option param1 bit 0x4000 asks for it: the journal commands' room
// installs it at start-up (null: not printed).
extern bool (*ShiftsPrintJournal)();
