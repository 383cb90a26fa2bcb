// The fiscal drive commands: one operation per drive command on top of the
// drive link's exchange, the status family (query, number check, cancel of an
// open document), the readers of registration parameters, the settlement
// report and the OFD message path through the drive.
//
// Every operation returns true on success and false on failure; a false
// always leaves the host command's error pair set (a drive error through the
// link's map, a "no data" answer (drive result 8) as 0x78 with the command's
// sub-code).  Each command starts from an empty request unless it says that
// the caller appends its data first.
//
// Fiscal core thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- what the answers leave ------------------------------------------------
namespace fn {
extern uint8_t FMShiftState[5];  // 0x10: open (1), shift number (2), receipt number (2)
extern uint8_t FMComm[13];       // 0x20: status, reading, count (2), first FD (4), its date-time (5)
extern uint8_t FMLive[5];        // 0x32: expiry YY MM DD, registrations left, done
extern uint8_t FMVersion[16];    // 0x33: firmware version text
extern uint8_t FMDebug;          // 0x33: version kind (0 test drive)
extern uint8_t FMResource[8];    // 0x3D
extern uint8_t FMRegTotal[64];   // 0x43
extern uint8_t FiscalNum;        // the current registration (FMLive byte 4)
}  // namespace fn

// Host error of a drive answer "no data" to a command that needed data.
constexpr uint8_t kFnNoDataError = 0x78;

// Every host command begins with an empty drive request: what a failed
// command appended is never sent by the next one.
void FnBeginHostCommand();
// Installs FnBeginHostCommand at the start of every host command (the
// core's seam).
void RegisterFnDriveHandlers();

// ---- documents -------------------------------------------------------------
// Registration: the caller appends the make data (and sends the TLVs with
// FnSendDocumentData in between).  version 3: the FFD 1.1 commands.
bool FnBeginRegReport(uint8_t version);
bool FnMakeRegReport(uint8_t version);
bool FnBeginCloseFiscalMode();
bool FnCloseFiscalMode(bool use_clock);
// 0x07 with the TLVs appended; true without an exchange when nothing was
// appended (and nothing was refused).
bool FnSendDocumentData();
bool FnSendItemData();
bool FnBeginOpenShift();
bool FnOpenShift();
bool FnBeginCloseShift();
bool FnCloseShift();
bool FnBeginReceipt(bool correction);
// type 1..4, total in hundredths (its low 40 bits are sent).
bool FnMakeReceipt(uint8_t type, int64_t total);
bool FnSettlementReport();
bool FnEraseTestFn();

// ---- queries ---------------------------------------------------------------
bool FnQueryShift();
bool FnQueryExchange();
bool FnQueryLifetime();
bool FnQueryVersion();
bool FnQueryLastErrors();
bool FnQueryResource();
bool FnFindDocument(uint32_t number);
// The caller appends the document number.
bool FnQueryTicket();
bool FnQueryUnsentCount(uint16_t* count);
bool FnQueryRegTotals(uint8_t registration);
bool FnQueryRegParam(uint8_t registration, uint16_t tag);
// Opens a document for TLV reading: its type and the length of its TLVs.
bool FnQueryDocumentTlv(uint32_t number, uint16_t* type, uint16_t* length);
// The next TLV of the open document into the answer (FnAnswerTlv); true with
// FMError 8 after the last one.
bool FnReadDocumentTlv();
// The TLV of the last 0x46 or 0x44 answer, bounded by what arrived.
const uint8_t* FnAnswerTlv(uint16_t* size);

// ---- status family ---------------------------------------------------------
// FnQueryStatus is the link's.
bool FnProbeStatus();
bool FnCheckNumber();
bool StoreFnNumber();
// Cancels a document open in the drive; with keep_errors the host sees the
// error the caller had before.
bool FnCancelDocument(bool keep_errors);
bool SetSystemClock(uint16_t date, uint16_t minutes);

// ---- registration parameters ------------------------------------------------
bool FnGetRegParamByte(uint8_t registration, uint16_t tag, uint8_t* out);
bool FnGetCurRegParamByte(uint16_t tag, uint8_t* out);
// The value as a NUL-ended text (size bytes with the NUL; a longer value is
// cut); for 1084 the value of its 1086.
bool FnGetRegParamText(uint8_t registration, uint16_t tag, char* out, size_t size);
bool FnGetCurRegParamText(uint16_t tag, char* out, size_t size);
bool FnQueryCurRegParam(uint16_t tag);

// ---- the OFD message path --------------------------------------------------
bool FnSetOfdLinkState(uint8_t state);
bool FnBeginOfdMessage(uint16_t* length);
// A block of the message: its bytes in BufAnswerAKL from DATA 0, *got of them.
bool FnReadOfdBlock(uint16_t offset, uint16_t length, uint16_t* got);
bool FnCancelOfdMessage();
bool FnEndOfdMessage();
// The OFD's answer (caller appended) to the drive; result byte in the answer.
bool FnSendOfdTicket();
// The OFD's answer as hex text (two characters a byte): checked against the
// request's room first, all or nothing; too long is error 0x02/0.
bool FnSendOfdTicketHex(const char* hex, size_t n);
