// The fiscal client layer of the cashier application: every exchange with
// the fiscal service, under the application's fiscal-service mutex, with the
// user-facing texts; the cached fiscal state; printing through the service;
// the drive's OFD data; the clocks; the drive's start checks; the guards
// (battery, interrupted-operation flag) and the status-line fields.
//
// Results: 0 success; a negative client code of KxInterface (-1..-8) when the
// transport failed; a main error 1..255 of the answer; other negatives as
// each call says.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "KxCommand.h"
#include "KxService.h"
#include "fr_ports.h"
#include "ofd_drive.h"

// ---- results beyond the client's codes ----------------------------------------
// FR_RunPrintCommand: the cashier gave up waiting for the answer of a printing
// command; it was sent once and may or may not have taken effect (the caller
// settles it from the drive; it is never sent again here).
#define FR_E_OUTCOME_UNKNOWN (-1001)
// FR_PrintBitmap: the user closed the dialog.
#define FR_E_CLOSED (-1000)
// The main error of a printing command whose printer has no paper.
#define FR_MAIN_PAPER_OUT 25

// ---- cached state ------------------------------------------------------------
struct FrShiftInfo {
  uint32_t nextShift;   // number of the next (or current) shift
  uint32_t lastShift;   // shift number as reported
  uint32_t dateFlag;    // 1 when the reported shift date is not "000000"
  char date[7];         // DDMMYY
  char time[5];         // HHMM
};

struct FiscalState {
  char ctrlDate[7], ctrlTime[5];
  FrShiftInfo shift;
  uint8_t hardStatus;
  uint16_t dynStatus;
  uint16_t ffdVersion;     // 2 FFD 1.05, 3 FFD 1.1
  char serial[16];
  char regNumber[24];
  char termDate[7], termTime[5];
  char fnDate[7], fnTime[5];
  char enteredTime[5], enteredDate[7];
  uint16_t paramFlags;     // bit 0x10: the header before a non-fiscal printout
  uint16_t firmwareBuild;
  uint16_t firmwareCode;
  char inn[16];
  char firmware[16];
  uint32_t agentFlags;
  char fnNumber[20];
  uint16_t waitDocs;
};

// Hard status bits.
#define FR_HS_CTRL_FAULT 0x01
#define FR_HS_CTRL_MEMORY 0x02
#define FR_HS_FN_FAULT 0x04
#define FR_HS_REGISTERED 0x08
#define FR_HS_FN_NEAR_FULL 0x10
#define FR_HS_FN_FULL 0x20
#define FR_HS_FN_REREG_OVER 0x40
// Dynamic status bits.
#define FR_DS_RECEIPT_OPEN 0x0007
#define FR_DS_SHIFT_24H 0x0010
#define FR_DS_STARTED 0x0100
#define FR_DS_SHIFT_OPEN 0x0800
#define FR_DS_RPKU_NEAR_FULL 0x4000
#define FR_DS_RPKU_FULL 0x8000

// The state itself (tests and the shell's status line read it).
FiscalState* FR_State();
// Back to zero (start, test fixtures).
void FR_ResetState();

// ---- the mutex and single commands ------------------------------------------------
void FR_Lock();
void FR_Unlock();
// Runs a built command: the wait box (unless `hidefrcommands`), the exchange
// under the mutex, the statuses stored, the error boxes.  See the results
// above.
int FR_RunCommand(FrNotifier* ui, KxCommand& cmd, unsigned timeout_ms);

const char* FR_GetSerialNo();
const char* FR_GetRegNumber();
const char* FR_GetFnNumber();
const char* FR_GetFirmwareText();
unsigned FR_GetFirmwareBuild();
unsigned FR_GetFirmwareCode();
unsigned FR_GetParamFlags();
void FR_SetParamFlags(unsigned flags);
unsigned FR_GetFfdVersion();
unsigned FR_GetHardStatus();
void FR_SetHardStatus(unsigned s);
unsigned FR_GetDynStatus();
void FR_SetDynStatus(unsigned s);
unsigned FR_GetAgentFlags();
FrShiftInfo* FR_GetShiftInfo();
unsigned FR_GetLastWaitDocs();

// The short state text of the status line (CP1251).
const char* FR_StatusName();
// Registration parameter 1209 (under the mutex); the stored value, 0 unknown.
unsigned FR_ReadFfdVersion();
// The shift record from GetResources: 0, or -1.
int FR_GetResources(FrNotifier* ui);
// Documents waiting for the OFD (0 also on failure); stored.
unsigned FR_CountWaitDocs();

// ---- printing ---------------------------------------------------------------------
// A print-stream text file printed by the service (time-out 0: 10000 ms).
int FR_PrintText(const char* path, unsigned timeout_ms, KX_PRN_ANSWER* answer);
int FR_PrintData(const char* data, unsigned len, unsigned timeout_ms, KX_PRN_ANSWER* answer);
int FR_PrintTextWithHeader(const char* path, unsigned timeout_ms, KX_PRN_ANSWER* answer);
int FR_PrintDataWithHeader(const char* data, unsigned len, unsigned timeout_ms, KX_PRN_ANSWER* answer);
// A monochrome BMP on the terminal's printer: > 0 done, -6 failed, or the
// client's code.
int FR_PrintBitmap(FrNotifier* ui, const char* path, const char* text, KX_PRN_ANSWER* answer);
// A printing command (receipt close): 0; -1 refused at the battery question;
// a client code; the main error; FR_E_OUTCOME_UNKNOWN.  Paper out: the
// paper box and the command again.
int FR_RunPrintCommand(FrNotifier* ui, KxCommand& cmd);
// A printing command with the print dialog (journal, X and Z reports); -1
// also when the user cancelled or the dialog could not be loaded.
int FR_RunPrintDialog(FrNotifier* ui, KxCommand& cmd, bool cancellable);
// Asks the printer for the last job's result and offers a reprint.
void FR_CheckPrintJob(FrNotifier* ui);
// How long FR_RunPrintCommand waits before it asks the cashier (ms).
void FR_SetPrintWaitBound(unsigned ms);

// ---- OFD data through the drive ---------------------------------------------------
// > 0 a message of that many bytes in buf; 0 nothing waits; < 0 failure
// (err says what).  err holds at least 128 bytes.
int FR_ReadOfdMessage(FrNotifier* ui, char* err, unsigned char* buf, unsigned size, unsigned* length);
// 0 stored; < 0 failure.  answerText holds 384 bytes.
int FR_WriteOfdAnswer(FrNotifier* ui, char* err, char* answerText, const unsigned char* data, unsigned len);

// ---- clocks -------------------------------------------------------------------
int FR_ReadClock(FrNotifier* ui);
// 0 when the controller took the time (and the terminal was set), -1 when not
// (its box says why).
int FR_SetClock(FrNotifier* ui, const char* date, const char* time);
void FR_SetDateTime(FrNotifier* ui);
// Key code 1: the terminal pair into the inputs; 2: the controller pair.
// 2 (redraw) after them, else 0.
int FR_DateTimeKeyHandler(int key, FrDateTimeForm* form);
int FR_SyncTerminalClock(FrNotifier* ui);
int FR_CheckShiftDuration(FrNotifier* ui);
int FR_ClockDrift();
// |minutes(date1 time1) - minutes(date2 time2)|; -1 for a month outside 1..12.
int MinutesBetween(const char* date1, const char* time1, const char* date2, const char* time2);
// Minutes since 01.01.2000 00:00 (year - 2000).
long MinutesSince2000(int year, int month, int day, int hour, int minute);
// A real calendar date (year 4 digits): true when it exists.
bool FR_DateIsValid(unsigned day, unsigned month, unsigned year);
// The terminal's wall clock as this layer reads it (null: time()); a test seam.
void FR_SetWallClockSource(time_t (*source)(void));
// The build date "Mmm dd yyyy".
const char* Info_GetBuildDate();

// ---- drive start and checks ---------------------------------------------------
int FR_InitFn(FrNotifier* ui);
int FR_StartChecks(FrNotifier* ui);
void FR_ShowFnWarnings(FrNotifier* ui);
void FR_InspectorService(FrNotifier* ui, int mode);
// Bounds FR_InitFn's loop for tests (0: for ever, the default).
void FR_SetInitLoopLimit(unsigned rounds);

// ---- guards ---------------------------------------------------------------------
// The interrupted-operation flag file "/data/tmp/fiscal_flag".
#define FR_FLAG_PRINT 0      // a receipt or cash document is being printed
#define FR_FLAG_SHIFT_CLOSE 2
#define FR_RECEIPT_RECORD_SIZE 202748u
int Guard_CheckBattery(FrNotifier* ui);
// Writes the flag file and syncs it and its folder: 0, or -1 (not written).
int Guard_SetFlagFile(unsigned code, const void* data, unsigned len);
int Guard_CheckFlagFile();
void Guard_ClearFlagFile();

// ---- status line and battery ------------------------------------------------------
void StatusLine_UpdateWait(FrNotifier* ui);
void StatusLine_UpdateStatus(FrNotifier* ui);
void StatusLine_UpdateAuth(FrNotifier* ui);
// Low byte the level (0..255, every bit of it); 0x1000 too weak for fiscal
// work; 0x2000 no battery check (power connected).
#define BATTERY_TOO_WEAK 0x1000u
#define BATTERY_NO_CHECK 0x2000u
unsigned Battery_GetStatus();
void Battery_SetStatus(unsigned status);
// The indicator's text and colour (0xRRGGBB) for a status word: the level in
// white, red when too weak, no text without a battery check.
void Battery_Text(unsigned status, char* text, size_t size, uint32_t* colour);
