// State and steps shared inside the shifts room.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cmos.h"
#include "core_state.h"

// The shift's money by operation type, summed by the report body.
extern int64_t TotalOp[8];
// Operation types in use.
constexpr unsigned kMaxWareOperation = 8;
// Cash-in and cash-out document counts of the shift.
constexpr unsigned kCashInCount = 17114, kCashOutCount = 17116;
// Number of the drive document at the start of the command / the last one.
constexpr unsigned kFnDocAtStart = 30600, kFnLastDoc = 30616;
// Fatal-state byte whose bit 0x20 forbids a shift opening.
constexpr unsigned kFatalState = 30589;

// The report body and its blocks (report_body.cpp).
bool PrintShiftReportBody();
bool PrintDepartmentReport();
bool PrintGrandTotals();

// The drive is in its fiscal mode; the core is fiscalised.
inline bool DriveFiscalMode() { return (core::FMState[4] & 0x06) == 0x02; }
inline bool CoreFiscalized() { return (core::FlashState & 0x04) == 0; }

// Field n: a name, optionally '|' and the INN, into iCashier and iINN.
bool ParseCashierField(unsigned n);
extern char ShiftCashier[65];
extern char ShiftInn[13];

// ---- the fiscal drive (shifts_drive.cpp) ----
// The drive's shift-open and shift-close sequences; false with the error set
// (a failed close cancels the drive's document, keeping the error).
bool DriveOpenShift();
// The drive's shift is open (drive command 0x10); false when it cannot be asked.
bool DriveShiftOpen(bool* open);
bool DriveCloseShift();
// The drive's expiry date as a packed date word and the registrations left.
bool DriveLifetime(uint16_t* expiry, uint8_t* left);
uint8_t DriveRegistrationsLeft();
// The exchange status: unsent documents and the first one's date and time.
bool DriveExchange(uint16_t* unsent, char* when, size_t size);
// The drive's document printed (shift open or close), and the fiscal footer.
bool PrintDriveDocument(uint32_t number);
bool PrintDriveFooter();

// The handlers of the shift, cash and report codes (shift_reports.cpp).
void RegisterShiftReportHandlers();
