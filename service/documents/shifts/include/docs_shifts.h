// The shift, cash and report commands of the fiscal core: the session start,
// the shift's opening and closing with their reports, cash put in and taken
// out, the date and time, the department names.
#pragma once

#include <stdint.h>

// Installs the handlers of the room's command codes (once at start-up) and
// binds the core's seam of the shift-close recovery.
void RegisterShiftsHandlers();
// Settles a shift close the last run left cut (command phase 5 or 7) by the
// drive's shift, read in the status at the start: still open, the core's
// half-made changes go back and the shift stays open; closed, the core closes
// its side, prints the close's paper and commits.  Nothing is decided while
// the drive's status is not known (the close stays cut).  False when a print
// step failed (the shift is closed all the same).  The core's start pass and
// the settlement of a waiting document call it (core::seams.RecoverShiftClose).
bool RecoverShiftClose();
// The work the shifts call in the rooms above them: the journal of the
// closed shift (journal::nShift) printed after a Z report when option param1
// bit 0x4000 asks for it (the journal commands' room, bound by
// RegisterRooms(): that room does not see this one).  Not set: logged once,
// and the report fails.
struct ShiftsSeams {
  bool (*PrintJournal)() = nullptr;
};
extern ShiftsSeams shifts_seams;
