// The special printouts of the fiscal core: the start-up slip, the
// fatal-state slip and the clearing report, built on the text layout.
#pragma once

#include <stdint.h>

#include "layout_text.h"

// The four legacy correction totals the start-up slip shows when not zero.
extern int64_t PlusTotal[4];
// The start-up slip's lines of the drive's OFD exchange (messages not sent,
// the first of them): the fn rooms install them (null: left out).
extern bool (*LayoutStartSlipExchange)();

// Printed once after the core starts (print mode on and off inside).
bool PrintStartSlip();
// At start with fatal flags: the slip of every fatal register bit; with no
// flag " OK" on the host line and nothing printed.
bool PrintFatalState();
// The clearing report at a re-registration: its document start and the
// grand totals block come from the document handlers, which install them.
extern bool (*LayoutBeginDocument)(int kind);
extern bool (*LayoutGrandTotals)();
bool PrintClearingReport(uint16_t number);
