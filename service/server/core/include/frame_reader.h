// The host frame reader of the fiscal core: a state machine driven by the
// bytes of the receive ring.  It checks the header (transfer password, packet
// id, command code), parses every field against the command's descriptor,
// stores the fields in CData, checks ETX and the frame sum and hands the code
// to the executor (CMOS 30569).  Any fault is answered at once with an error
// pair and a header-only answer.
//
// Every byte of the frame in work is also kept in FrameText from its STX on,
// and text fields point there: a field is never torn by the ring's wrap and
// never overwritten by bytes the host line receives later.
#pragma once

#include <stdint.h>

namespace core {

constexpr unsigned kCDataRecords = 1500;
constexpr unsigned kFrameTextSize = 4096;

// One parsed field.  Text fields: `text` points at the field inside FrameText
// (ended by FS, which is followed by nothing the handler may rely on), `len`
// its length, `ring` its ring index.  Numeric fields: the value by letter.
struct CDataRecord {
  uint8_t present;  // 1 present, 0 empty or absent
  uint8_t letter;   // descriptor letter that read it (0 for extra fields)
  uint16_t len;
  uint16_t ring;
  union {
    const char* text;
    uint8_t b;
    uint16_t w;
    uint32_t dw;
    int32_t n3;
    int64_t money;  // money (hundredths) and quantity (ten-thousandths)
  };
};
extern CDataRecord CData[kCDataRecords];
void ClearCData();

// The frame in work, from its STX.
extern char FrameText[kFrameTextSize + 8];
extern uint16_t FrameLen;

// Reader state.
using ReaderState = void (*)();
extern ReaderState ReadCommand;
extern uint16_t StartPos, CurPos, CurCount, CommandBCC, bcc;
extern const uint8_t* Descriptor;
extern uint16_t FieldCount, FieldNo;
extern uint8_t DTCheck, Min, Max, HighB;
extern uint8_t CurCode;  // the code being read
extern bool IsReset;
extern uint8_t CurRecord, CurFld, IsWrite, IsPay;
extern int64_t PaySum[16];
extern uint16_t GFieldsCount, MaxNJour, StndFldCount;

// States (the current byte is ReceiveBuffer[BPos]).
void WaitCommand();
void WaitFrameStart();
void ReadFrameHeader();
void ReadFrameTail();
void ReadExtraFields();
void ReadTextField();
void ReadByteField();
void ReadCharField();
void ReadDateField();
void ReadWordField();
void ReadMoneyField();
void ReadNumberField();
void ReadTimeField();
void ReadLinesField();
void ReadDwordField();
void ReadQuantityField();
// Packed-document letters (P, c, R, s, S): packed_reader.h.
void ReadLayoutField();
void ReadRecordCount();
void ReadItemRecord();
void ReadPaymentCount();
void ReadPaymentRecord();

extern const char ListTFld[];
extern const ReaderState ListReadFunc[25];

// Empties the ring (both indexes 0), clears StartPos and CurCount, sets IsReset.
void ResetReceiver();
// Takes the next unread ring byte's index (for handlers reading raw bytes).
bool ReceiveNextPos(uint16_t* pos);
// The error exit of every state.
void AnswerError(uint8_t error, uint8_t sub);
void SendHostByte(uint8_t b);
void ExpectFrameTail();

// Feeds one byte as the core thread does: the byte is stored at BPos, the
// current state runs, and BPos moves on unless the state reset the ring.
// Used by the core loop (the byte is already in the ring) and by tests.
void ReaderStep();

}  // namespace core
