// The shift, cash and report commands of the fiscal core: the session start,
// the shift's opening and closing with their reports, cash put in and taken
// out, the date and time, the department names.
#pragma once

#include <stdint.h>

// Installs the handlers of the room's command codes (once at start-up).
void RegisterShiftsHandlers();
// The work the shifts call in the rooms above them: the journal of the
// closed shift (journal::nShift) printed after a Z report when option param1
// bit 0x4000 asks for it (the journal commands' room, bound by
// RegisterRooms(): that room does not see this one).  Not set: logged once,
// and the report fails.
struct ShiftsSeams {
  bool (*PrintJournal)() = nullptr;
};
extern ShiftsSeams shifts_seams;
