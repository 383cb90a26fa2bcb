// The shift, cash and report commands of the fiscal core: the session start,
// the shift's opening and closing with their reports, cash put in and taken
// out, the date and time, the department names.
#pragma once

#include <stdint.h>

// Installs the handlers of the room's command codes (once at start-up).
void RegisterShiftsHandlers();
