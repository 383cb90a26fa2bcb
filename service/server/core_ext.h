// What the core runtime calls in the parts of the fiscal core that are built
// elsewhere: the fiscal-drive start-up and consistency check, the electronic
// journal, the registration archive, the FFD dictionary, the print stream, the
// document printouts and the technological monitor.
//
// Until a part is built its functions here are minimal and honest: they do
// what needs nothing of the missing part, and report failure where the real
// work would be needed ("no drive link yet"), never a made-up success.  The
// part's own work replaces the bodies in core_ext.cpp (and moves them to its
// own files) without changing these names.
#pragma once

#include <stdint.h>

// ---- fiscal drive start-up and recovery ----
// Reloads the registration record and shift count from the drive.
bool FnSyncState(int reset, int automatic);
// Core-thread start-up check of the drive.
bool FnStartupCheck();
// Compares drive and core; false while no drive link exists.
bool FnCheckConsistency(int reset);
// Fiscal drive status record (36 bytes) of the last status query.
extern uint8_t FMState[36];

// ---- registration archive ----
extern uint8_t FlashState;
extern uint8_t FlashHeader[1192];
extern uint16_t ReportsNum;
// true when bit 0x10 of FlashState is set; with report, error 0x33/0 otherwise.
bool CheckZReportRoom(bool report);

// ---- electronic journal ----
bool JournalInit(bool erase);
bool WriteJournalShiftEnd();

// ---- FFD dictionary ----
// Fills the current tag's label; false when the tag is not known.
bool LookupTag(uint16_t tag);
// Label of the last LookupTag (CP866, NUL-ended).
const char* LookupTagLabel();

// ---- print stream and document layout (service/documents/layout) ----
bool RestorePrinterMode();
bool PrinterCoverOpen();
bool OpenCashDrawer();
// Writes bytes unchanged into the print ring (only in print mode).
bool PrinterPutRaw(const void* bytes, uint16_t len);
bool CutPaper();
bool EmitNewLine();
bool PrintStartSlip();
bool PrintFatalState();
bool PrintMsgLine(uint8_t m, const char* text);
bool PrintHeader();
bool PrintMsgNumberLine(uint8_t m, uint16_t number);
bool PrintMsgAmount(uint8_t m, int64_t amount);
bool PrintMsgNumber(uint8_t m, uint16_t number);
bool PrintDocTrailer();
bool PrintTailLines();
bool PrintHeaderAndCut(int start);

// ---- journal printouts and totals (fiscal documents) ----
bool PrintJournalDocuments(int selection);
bool ClearShiftTotals();
bool RestoreDocFromFn();
bool TestParam1(uint16_t bit);
// Date and time given by a command: with the core fiscalised the date may not
// be earlier than the clock's date (error 43/1).
bool CheckAndSetDateTime(uint16_t date, uint16_t minutes, bool check_order, bool keep);
// Keeps the date word and minutes at CMOS 96..99.
void StoreDateTime(uint16_t date, uint16_t minutes);
void SetOperatorTitle();
extern int64_t bcd1[2];
extern uint16_t LastZNoA;
extern uint8_t FirstCopy;
extern uint8_t IncDocCounter;
extern uint8_t WasSetDayTime;
extern uint8_t WaitCoverClose;
extern uint8_t WriteGSaOn;

// ---- technological monitor ----
// Sends a NUL-ended text on the host line and sets HBfinish.
void HostSendText(const char* text);
// The console loop; returns when the technician leaves it.
int RunMonitor();
