// The fiscal drive link: request and answer frames on the drive's serial
// line, the one request buffer and its appenders, one exchange with its
// time-outs, the answer check and the map of drive errors onto the error pair
// of the host protocol, the drive status record and the small globals every
// drive command shares.
//
// Frame (both directions, numbers little-endian):
//   0x04, LEN (2: CODE + DATA), CODE, DATA (LEN - 1), CRC-16 (2, low first)
// CRC-16/CCITT-FALSE over LEN, CODE and DATA.  A frame is at most 1200 bytes;
// the status answer (0x30) is exactly 36.
//
// Everything here runs on the fiscal core thread (or on the server thread at
// start-up, before the core thread exists); nothing is locked.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "KxError.h"
#include "cmos.h"
#include "core_state.h"  // core::FMState, the whole status answer (0x30)

constexpr unsigned kFnFrameMax = 1200;
// DATA room of a request: the frame less start byte, LEN, CODE and CRC.
constexpr unsigned kFnDataMax = kFnFrameMax - 6;
constexpr uint8_t kFnStart = 0x04;
constexpr uint8_t kFnCmdStatus = 0x30;

// Where the last drive document's fiscal sign (FP) and number (FD) are kept
// in the CMOS image (32-bit each).
constexpr unsigned kCmosFnFp = cmos::kFnLastSign;
constexpr unsigned kCmosFnFd = cmos::kFnLastDoc;

// Error pair given when an appender does not fit the request (or gets a bad
// hex pair): the host protocol's field error.
constexpr uint8_t kFnBadFieldError = KX_E_FIELD_FORMAT;
// Error pair given when the drive does not answer or the line cannot be
// written ("no answer from the drive").
constexpr uint8_t kFnNoAnswerError = KX_E_NO_DRIVE_ANSWER;

// ---- buffers and globals -------------------------------------------------
namespace fn {
extern uint8_t BufReceiveAKL[kFnFrameMax];  // the request being built and sent
extern uint8_t BufAnswerAKL[kFnFrameMax];   // the answer of every command but 0x30
extern uint16_t TLVBufCount;                // TLV bytes appended; 0 after every exchange
extern uint8_t FMError;                     // result of the last answer (bits 0..6)
extern uint8_t FMErrorEx;                   // whole result code of the last CRC-good answer
extern uint8_t NeedCancel;                  // 1 after drive error 16
// Code of the last archive failure (registration archive).
extern uint8_t FlashError;
}  // namespace fn

// ---- CRC -----------------------------------------------------------------
extern const uint16_t Crc16Table[256];
uint16_t Crc16Update(const void* data, size_t n, uint16_t crc);
// Stores the CRC of the request behind its data.
void SetFnRequestCrc();
// True when the stored CRC of the frame equals the computed one (the frame
// must hold at least LEN + 5 bytes).
bool CheckFnAnswerCrc(const uint8_t* frame);

// ---- the request ---------------------------------------------------------
// Number of DATA bytes appended so far.
uint16_t FnRequestDataLen();
// Room left for DATA.
uint16_t FnRequestRoom();
// Empties the request (also forgets a refused appender).
void FnResetRequest();
// The link's state as at the program's start: no cancel owed to the drive
// (NeedCancel 0), the request empty (FnResetRequest).  Fixtures call it.
void FnLinkResetState();
// True when an appender refused since the request was last emptied; the
// next send then fails without an exchange.
bool FnRequestRefused();
// (A sender that skips the exchange when nothing was appended must ask
// FnRequestRefused first: a refused first appender leaves the request empty.)

// Appenders: each appends at the end of the request DATA and grows LEN; none
// sends anything.  An appender whose bytes do not fit appends nothing, sets
// the error pair kFnBadFieldError/0, marks the request refused and returns
// false (FnPutString instead cuts its text to the room left).
bool FnPutByte(uint8_t b);
bool FnPutWord(uint16_t w);
bool FnPutDword(uint32_t d);
bool FnPutBytes(const void* src, uint16_t n);
bool FnPutBytesByteLen(const void* src, uint8_t n);
// The characters of a NUL-ended text, cut to the room left; the number of
// bytes appended.
uint16_t FnPutString(const char* text);
// n decimal digit characters as n / 2 bytes 0..99 (tens first; only the low
// four bits of each character count).
bool FnPutDecimalPairs(const char* digits, uint16_t n);
// The current clock as 5 bytes YY MM DD hh mm.
bool FnPutDateTime();
// A packed date word and minutes since midnight as the same 5 bytes.
bool FnPutPackedDateTime(uint16_t date, uint16_t minutes);
// Two hex characters (either case) as one byte.  A pair that is not hex
// appends nothing and refuses the request (error kFnBadFieldError/0).
bool FnPutHexByte(const char* two);
// A hex text of n characters (an odd last character is dropped) as n / 2
// bytes, all or nothing: the relay of an OFD answer into the request.
bool FnPutHexText(const char* hex, size_t n);

// ---- the exchange --------------------------------------------------------
// Empties the request, sends the command without data.
bool SendFnCommand(uint8_t cmd);
// Sends the data already appended.
bool SendFnCommandData(uint8_t cmd);
// The exchange and the status bookkeeping after it.
bool ExecuteFnCommand(uint8_t cmd);
// One whole exchange: true when an answer came in time and passed the check.
bool ExchangeFnFrame(uint8_t cmd);
// The answer check and the error map.
bool CheckFnAnswer(uint8_t cmd, const uint8_t* frame);
// Writes the request (LEN + 5 bytes); true when all were written.
bool WriteFnRequest();
// Reads one answer into area (size bytes): 1 read, 0 incomplete, -1 an
// answer whose LEN does not fit the area (nothing read past its end).
int ReadFnAnswer(uint8_t* area, unsigned size);
// DATA bytes of the last answer in BufAnswerAKL (0 when there is none): the
// bound for every reader of the answer.
uint16_t FnAnswerDataLen();
// Host error of a drive error N (N not 0, 8; 1 only for commands but 0x3D).
uint8_t MapFnError(uint8_t n);

// Time-outs of one exchange: the status query, every other command, and each
// read on the line.  The defaults are 10,000, 30,000 and 5,000 ms; tests make
// them short.
void FnSetTimeouts(unsigned short status_ms, unsigned short command_ms, unsigned read_ms);
void FnDefaultTimeouts();

// ---- the status ----------------------------------------------------------
// Sends 0x30; drive errors become error 0x70 with the drive error as sub-code.
// With the extended flag and warning bit 1 or 2: state bit 0x4000 and
// FlashState 0xF0 (nearly full), unless the archive is full already; a core
// that is not fiscalised (FlashState bit 0x04) stays so (0xF4).
bool FnQueryStatus();
// FlashState of a full archive: no room for another shift close.
constexpr uint8_t kFlashArchiveFull = 0xE0;

// ---- conversions of drive fields ------------------------------------------
// 3 bytes YY MM DD into the core's packed date word.
uint16_t PackFnDate(const uint8_t* p);
// 5 bytes YY MM DD hh mm into the packed date and the minutes since midnight.
void PackFnDateTime(uint16_t* date, uint16_t* minutes, const uint8_t* p);
// 3 bytes into "DDMMYY" (7 bytes with the NUL).
void FormatFnDate(const uint8_t* p, char* out);
// 5 bytes into "DD-MM-YY HH:MM" (15 bytes with the NUL).
void FormatFnDateTime(const uint8_t* p, char* out);
// A 5-byte little-endian amount.
void LoadAmount40(int64_t* out, const uint8_t* p);
// Warning bit 2 of the status sets FlashState 0xF0 (a full archive stays full,
// the not-fiscalised bit 0x04 stays).
void ApplyFnWarnings();
// Turns a failed drive state into the command's error, by FMError.
void ReportFnFailure();
void ReportFnFailureState(uint8_t state);
