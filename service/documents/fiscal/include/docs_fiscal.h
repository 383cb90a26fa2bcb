// The registration archive of the fiscal core and the fiscal drive's
// start-up check and recovery.
//
// The archive: the registration record `FlashHeader` (core_state.h; byte
// positions below), the archive state `FlashState` with its counters, the
// terminal serial number and the fiscalisation mark (byte 48 of
// "/home/user0/kx/fn.txt": 0xFF blank, 'F' set).  The drive is the authority:
// at every start the record is cleared and filled again from it.
//
// The start-up check brings the core's memory and the drive together: the
// registration record and the shift count are reloaded at the server's
// start (FnSyncState), the drive number, the terminal serial number and the
// shift number are checked when the core thread starts (FnStartupCheck), a
// half-made drive document is cancelled, and after a reset of the image the
// day and shift totals are rebuilt from the documents the drive holds.
//
// Fiscal core thread only, except FnSyncState at the server's start, which
// runs before the core thread exists.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// ---- the registration record: byte positions in FlashHeader ----------------
namespace fiscal {
constexpr unsigned kSerial = 0, kSerialLen = 10;
constexpr unsigned kRegCount = 12;      // registrations made; the clearing report's number
constexpr unsigned kRoleByte = 13;      // copied to the operator role
constexpr unsigned kTaxation = 14;      // taxation systems (bit set)
constexpr unsigned kModes = 16;         // operating modes, low byte
constexpr unsigned kModesExt = 17;      // operating modes, extended byte
constexpr unsigned kModeBit4 = 18;      // bit 4 of the modes
constexpr unsigned kClearedFlag = 19;   // 1 after the record is cleared
constexpr unsigned kAgentFlags = 20;    // tag 1057
constexpr unsigned kFfd = 21;           // 1 = FFD 1.0, 2 = 1.05, 3 = 1.1
constexpr unsigned kRegDoc = 24;        // FD of the registration (32-bit)
constexpr unsigned kRegNumber = 28, kRegNumberLen = 20;
constexpr unsigned kInn = 49, kInnLen = 12;
constexpr unsigned kAutomat = 62, kAutomatLen = 20;
constexpr unsigned kOfdInn = 83, kOfdInnLen = 12;
constexpr unsigned kPlace = 96, kAddress = 353, kUser = 610, kTextLen = 256;
constexpr unsigned kEmail = 867, kEmailLen = 64;
constexpr unsigned kSite = 932, kSiteLen = 259;
constexpr unsigned kRecordLen = 1192;
static_assert(kSite + kSiteLen + 1 == kRecordLen);
static_assert(kEmail + kEmailLen + 1 == kSite);
static_assert(kUser + kTextLen + 1 == kEmail);

// Closed shifts the archive holds: nearly full above the first, full at the
// second.
constexpr unsigned kArchiveNearlyFull = 8162, kArchiveFull = 8192;

// Byte of fn.txt that holds the fiscalisation mark.
constexpr unsigned kMarkByte = 48;
constexpr uint8_t kMarkSet = 'F';
}  // namespace fiscal

// ---- archive state ---------------------------------------------------------
// (FlashState, FlashHeader, ReportsNum: core_state.h; FlashError, FiscalNum:
// the drive rooms.)
extern uint16_t LastDate;  // packed date of the last archive entry / drive document
extern uint8_t AddrZNo;
extern uint8_t UPD_Params[2];
// The shift-close record being booked: shift number (2), date word (2),
// income (8), expense (8).
extern uint8_t zReport[20];

// ---- the totals rebuilt from the drive's documents ---------------------------
// Index: settlement type - 1 for receipts (0..3), + 3 for corrections (4..7).
extern int64_t ttmpBCD[8];     // documents of earlier shifts
extern int64_t ttmpDayBCD[8];  // documents of the current shift
extern uint16_t ttmpDayCount[2];  // receipts, correction receipts of the shift

// ---- the archive -------------------------------------------------------------
// Empties the registration record: all zero, flag byte 1, the INN field and
// the first 12 bytes of the registration number 'x'; FlashState 0xFF; the
// archive counters 0.
void ClearFlashHeader();
// The terminal serial number from the platform into the record: cut to 10
// characters and padded on the left with '0' (an empty number stays empty).
bool GetTerminalSerial();
// Reads the fiscalisation mark: blank, nothing changes; set, FlashState
// 0xF8 (fiscalised) and, with write, 'F' written again.  False only when
// fn.txt cannot be read or written.
bool CheckFiscalMemoryMark(bool write);

// Sets the mark (registration); FlashState loses bit 0x04.  False when
// fn.txt cannot be written.
bool SetFiscalMemoryMark();

// Books a closed shift (zReport filled by the shift close: its date word at
// bytes 2..3): no room for Z reports 0x33/10, a date before the last entry
// 0x31/22 (FlashError set, false); else command phase 5, the closed-shift
// counter (CMOS 1274) + 1 with the settings saved, ReportsNum + 1, LastDate
// and zReport's number; after 8,162 closes FlashState 0xF0, from 8,192 0xE0.
bool WriteZReportRecord();

// ---- registration --------------------------------------------------------------
// The registration number a registration expects: the order number (up to
// 10 digits), the INN (up to 12) and the terminal serial number (up to its
// first blank) right-aligned in a 42-character string of '0', its CRC-16
// (0x1021, start 0xFFFF) as six decimal digits over characters 10..15;
// characters 0..15.
std::string ExpectedRegistrationNumber(const std::string& order, const std::string& inn, const std::string& serial);
// The check of field 5: 0 when good, else the error (0x66: differs from the
// stored number (sub 0) or not digits (sub 1); 0x64: wrong check digits).
uint8_t CheckRegistrationNumber(const std::string& rn, const std::string& order, const std::string& inn,
                                const std::string& serial, uint8_t* sub);
// 0x04, 0x92 and 0x8D (closing of the drive's fiscal mode).
void DoRegistration();
void DoCertification();
void DoFNClose();

// ---- the start-up check ------------------------------------------------------
bool FnSyncState(int reset, int automatic);
bool FnStartupCheck();
bool FnCheckConsistency(int reset);
bool RestoreDayTotals(int reset);
bool RebuildShiftTotals(uint32_t fd);

// The technician's console of a reset that is not automatic: the answer to
// "automatic (Y/N)" and the amounts of a manual recovery, each shown with its
// prompt (the core's console routines; a test may put others in their place).
// Bound by RegisterFiscalHandlers(); not set: logged once and the reset fails.
struct FiscalSeams {
  int (*MonReadChar)() = nullptr;
  bool (*MonReadAmount)(int64_t* amount, const char* prompt) = nullptr;
};
extern FiscalSeams fiscal_seams;
// The console's own routines the entries are bound to.
int FnConsoleAnswer();

// Binds 0x04, 0x8D and 0x92 and sets the core's seams of this room (the start-up check).
void RegisterFiscalHandlers();
