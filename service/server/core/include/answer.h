// The answer frame of the fiscal core: a 29-byte header (packet id, command
// code, hard status, state word, error pair, printer status), the data fields
// added by the handler, ETX and the 16-bit sum as four hex digits, low byte
// first.  Built in AnswerBuffer; the same bytes are sent again on NAK.
#pragma once

#include <stdint.h>

namespace core {

constexpr unsigned kAnswerBufferSize = 2048;
constexpr unsigned kAnswerHeaderLen = 29;

extern uint8_t AnswerBuffer[kAnswerBufferSize];
// Length of header and data fields (where ETX goes); 0 before the first answer.
extern uint16_t AnswerLen;

// Packet id ' ', CurCmdState 'r', code 0, error pair 0/0, AnswerLen 29, CData cleared.
void ResetAnswer();

// Field builders: each adds one field and its FS, or returns false when the
// field was not added (it would not fit with ETX and the sum).
bool AnswerAddByte(uint8_t b);  // one byte, no FS; dropped when it does not fit
bool AnswerAddText(const char* text);
bool AnswerAddRaw(const void* data, unsigned n);     // error 36/1 when it does not fit
bool AnswerAddHex(const void* data, unsigned n);     // error 36/0 when it does not fit
bool AnswerAddHexByte(uint8_t b);
bool AnswerAddHexWord(uint16_t w);
bool AnswerAddHexDword(uint32_t v);
bool AnswerAddMoney(int64_t money);
bool AnswerAddFixed3(int32_t value);
bool AnswerAddClock(uint16_t date, uint16_t minutes);  // two fields DDMMYY, HHMM
bool AnswerAddFnDate(const uint8_t ymd[3]);
bool AnswerAddFnDateTime(const uint8_t ymdhm[5]);
bool AnswerAddTotals(unsigned n);  // four money fields of the totals record n

// The hard status byte as the header carries it.
uint8_t AnswerHardStatus();
// Completes the frame in AnswerBuffer and sends AnswerLen + 5 bytes.
void SendAnswer();
// Sends the last answer again (NAK); an empty answer when none was sent yet.
void ResendAnswer();

}  // namespace core
