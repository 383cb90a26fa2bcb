// The start-up of the fiscal service: binds the rooms and starts the core.
#pragma once

#include "server_main.h"

// Calls every room's registration function (handlers and the core's seams),
// once; later calls do nothing.  The core's start-up calls it first; tests
// that run the core in their own process call it in their set-up.
void RegisterRooms();

// The real fiscal core as the server process starts it (RegisterRooms at
// once): the CMOS image, the journal, the command state and the fiscal
// drive's state on the core thread before its main (a silent drive is given
// its five status attempts once a start), then the core thread's main.
const ServerCoreHooks* ServerRealCore();
