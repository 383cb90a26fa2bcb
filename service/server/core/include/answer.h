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

// Field builders: each adds one whole field and its FS, or returns false and
// adds nothing.  A field that would not fit with ETX and the sum refuses the
// answer: error 36 (sub-error 0 for the hex builders, 1 for the others), the
// answer cut back to its header, and every later builder returns false
// without adding anything until the next ResetAnswer.  SendAnswer never sends
// such an answer without an error.
bool AnswerAddByte(uint8_t b);  // one byte, no FS (it keeps room for the FS)
bool AnswerAddText(const char* text);
bool AnswerAddRaw(const void* data, unsigned n);
bool AnswerAddHex(const void* data, unsigned n);
bool AnswerAddHexByte(uint8_t b);
bool AnswerAddHexWord(uint16_t w);
bool AnswerAddHexDword(uint32_t v);
bool AnswerAddMoney(int64_t money);
bool AnswerAddFixed3(int32_t value);
bool AnswerAddClock(uint16_t date, uint16_t minutes);  // two fields DDMMYY, HHMM (both or neither)
bool AnswerAddFnDate(const uint8_t ymd[3]);
bool AnswerAddFnDateTime(const uint8_t ymdhm[5]);
bool AnswerAddTotals(unsigned n);  // four money fields of the totals record n

// True once a field did not fit this answer.
bool AnswerOverflowed();

// A place in the answer, for a handler that tries a group of fields and, when
// they do not fit, leaves them for its next answer: AnswerBackTo drops the
// fields added after the mark and forgets an overflow (and its error) since.
struct AnswerMark {
  uint16_t len;
  uint8_t error, sub;
  bool overflowed;
};
AnswerMark AnswerMarkHere();
void AnswerBackTo(const AnswerMark& mark);

// The hard status byte as the header carries it.
uint8_t AnswerHardStatus();
// Completes the frame in AnswerBuffer and sends AnswerLen + 5 bytes.
void SendAnswer();
// Sends the last answer again (NAK); an empty answer when none was sent yet.
void ResendAnswer();

}  // namespace core
