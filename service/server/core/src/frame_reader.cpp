// The host frame reader.
#include "KxFrame.h"
#include "frame_reader.h"
#include "frame_reader_internal.h"

#include <string.h>

#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "hostline.h"
#include "numbers.h"
#include "packed_reader.h"
#include "KxError.h"

namespace core {

// A byte-driven state machine turns host bytes into a checked command. ReaderStep runs the state
// held in ReadCommand on the byte at BPos and then moves BPos on. After STX the header is checked
// and the command's descriptor letters choose a state for each field, which parses FrameText and
// stores its value in CData at FieldNo. ReadFrameTail compares the sum and only then publishes the
// code in CMOS, where the executor reads it. Refusals go through AnswerError, which outside
// monitor mode also returns the machine to WaitCommand.
CDataRecord CData[kCDataRecords];
// The frame copied out of the ring in one piece, so a field that wraps around the ring's end can
// still be parsed as plain text.
char FrameText[kFrameTextSize + 8];
uint16_t FrameLen;

ReaderState ReadCommand = WaitCommand;
// StartPos is the ring index of the frame's STX, while CurPos indexes FrameText. CurCount includes
// the control byte that ends a field. CommandBCC is the running 16-bit sum of the frame's bytes
// and bcc the sum received.
uint16_t StartPos, CurPos, CurCount, CommandBCC, bcc;
const uint8_t* Descriptor;
uint16_t FieldCount, FieldNo;
uint8_t DTCheck, Min, Max, HighB;
uint8_t CurCode;
bool IsReset;
uint8_t CurRecord, CurFld, IsWrite, IsPay;
int64_t PaySum[16];
uint16_t GFieldsCount, MaxNJour, StndFldCount;

// The position of a letter here is its index in ListReadFunc, so both must change together: 'D' is
// at 6, and entry 6 is ReadDateField. The last five entries have no letter.
const char ListTFld[] = "aAbBCcDwWMNTPRLsSHhE";
const ReaderState ListReadFunc[25] = {
    ReadTextField,   ReadTextField,     ReadByteField,    ReadByteField,     ReadCharField,
    ReadRecordCount, ReadDateField,     ReadWordField,    ReadWordField,     ReadMoneyField,
    ReadNumberField, ReadTimeField,     ReadLayoutField,  ReadItemRecord,    ReadLinesField,
    ReadPaymentCount, ReadPaymentRecord, ReadDwordField,  ReadDwordField,    ReadQuantityField,
    ReadFrameHeader, ReadFrameTail,     ReadExtraFields,  WaitCommand,       WaitFrameStart,
};

namespace {
using kx::ENQ, kx::ETX, kx::FS, kx::NAK, kx::SO, kx::STX, kx::US;
constexpr unsigned kMaxText = 1009;

using reader::CountFrameByte, reader::CurByte, reader::NextFieldLetter;

// Ring index of FrameText position p of the frame in work.
inline uint16_t RingOf(unsigned p) { return (uint16_t)((StartPos + p) & (kReceiveRingSize - 1)); }

const char* FieldText() { return FrameText + CurPos; }
// The ending control byte is not part of the field: "12" and FS give CurCount 3 and length 2.
unsigned FieldLen() { return CurCount ? CurCount - 1u : 0u; }

bool IsHex(char c) { return kx::HexValue((unsigned char)c) >= 0; }
bool AllHex(const char* t, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (!IsHex(t[i])) return false;
  return true;
}
bool AllDigits(const char* t, unsigned n) {
  for (unsigned i = 0; i < n; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// The next record of CData, or null after refusing the frame when CData is full.
CDataRecord* NextRecord() {
  // Tested before the record is touched, since FieldNo grows with the fields the host sends.
  if (FieldNo >= kCDataRecords) {
    AnswerError(KX_E_FIELD_FORMAT, (uint8_t)FieldNo);
    return nullptr;
  }
  return &CData[FieldNo];
}

// Takes the byte in work into the frame; true when it ends the field (a
// control byte).  False on a field byte, or when the frame was refused.
bool FieldByte(uint8_t* b) {
  *b = CurByte();
  return CountFrameByte(*b);
}

// Takes the byte in work; at the byte that ends the field, the record for the
// field.  Null on a field byte, or when the frame was refused.
CDataRecord* FieldEnd(uint8_t* b) {
  if (!FieldByte(b)) return nullptr;
  return NextRecord();
}

void StoreText(CDataRecord* r, uint8_t letter, bool present) {
  r->letter = letter;
  r->len = (uint16_t)FieldLen();
  r->ring = RingOf(CurPos);
  r->text = FieldText();
  r->present = present ? 1 : 0;
}

void FieldError() { AnswerError(KX_E_FIELD_FORMAT, (uint8_t)FieldNo); }

// The field is stored: the next one starts, read by the same state.
void NextField() {
  ++FieldNo;
  CurCount = 0;
  CurPos = FrameLen;
}

// The field is stored: move to the next letter.
void FieldDone() {
  ++FieldNo;
  NextFieldLetter();
}

// An ETX that ends the frame inside the field list: the ETX is counted.
void EndFrameAtEtx() {
  // The tail reader expects ETX as its byte number 1. CountFrameByte has already added this ETX to
  // the sum, so it must not pass through the tail reader again.
  CurCount = 1;
  CurPos = (uint16_t)(FrameLen - 1);
  ReadCommand = ReadFrameTail;
}

void StartFrame() {
  // STX is placed by hand: it belongs to the frame text and the sum but not to the first field, so
  // CurCount starts at 0 and CurPos at 1.
  StartPos = BPos.load(std::memory_order_relaxed);
  FrameLen = 0;
  FrameText[FrameLen++] = (char)STX;
  CurPos = 1;
  CurCount = 0;
  CurRecord = CurFld = IsWrite = IsPay = 0;
  CurCode = 0;
  for (auto& s : PaySum) s = 0;
  ResetPackedReader();
  CommandBCC = STX;
  ReadCommand = ReadFrameHeader;
  ResetAnswer();
}

// SO and 0x1F: a command answered without a frame.
void AnswerDirect(uint8_t code, CommandHandler handler, uint8_t error) {
  ResetAnswer();
  CMOS[cmos::kCmdCode] = code;
  CMOS[cmos::kCmdError] = error;
  if (handler) {
    CurCmdState = (uint8_t)(CurCmdState | 0x04);
    handler();
  } else {
    // Without a handler nobody else would answer the host, so the refusal is sent from here.
    SetCmdError(KX_E_COMMAND_CODE, 2);
    SendAnswer();
  }
  CMOS[cmos::kCmdCode] = 0;
  ResetReceiver();
}

// Bit 0 of parameter 4 selects six-digit times with seconds instead of four-digit ones.
bool Param4Seconds() { return (CmosW(cmos::kParam4) & 0x0001) != 0; }

}  // namespace

namespace reader {

uint8_t CurByte() { return ReceiveBuffer[BPos.load(std::memory_order_relaxed)]; }

// Counts a frame byte; true on a control byte.  A frame that would outgrow
// the frame buffer is refused as a field error of the field in work.
bool CountFrameByte(uint8_t b) {
  if (FrameLen >= kFrameTextSize) {
    AnswerError(KX_E_FIELD_FORMAT, (uint8_t)FieldNo);
    return false;
  }
  FrameText[FrameLen++] = (char)b;
  ++CurCount;
  // Each byte restarts timer 0, so it measures the gap between bytes and not the length of the
  // frame.
  TimerStart(0, 2000);
  CommandBCC = (uint16_t)(CommandBCC + b);
  return b < 0x20;
}

void NextFieldLetter() {
  CurCount = 0;
  CurPos = FrameLen;
  // The zero that ends a descriptor must be caught before strchr, which would match the terminator
  // of ListTFld and select entry 20, the header state. Descriptor is not moved past the zero, so
  // later calls end here too.
  uint8_t letter = Descriptor ? *Descriptor : 0;
  if (letter == 0) {
    ReadCommand = ReadExtraFields;
    return;
  }
  // Capitals lie below 0x60: 'B' (0x42) sets HighB and 'b' (0x62) clears it. The byte and hex
  // readers accept an empty field only when HighB is 0.
  HighB = letter <= 0x60 ? 1 : 0;
  const char* at = strchr(ListTFld, letter);
  // These five letters are followed by two limit bytes, so they take three descriptor bytes. Min
  // and Max bound the length for text and the value for the others.
  if (letter == 'a' || letter == 'A' || letter == 'b' || letter == 'B' || letter == 'C') {
    Min = Descriptor[1];
    Max = Descriptor[2];
    Descriptor += 3;
  } else {
    Descriptor += 1;
  }
  ReadCommand = at ? ListReadFunc[at - ListTFld] : ReadExtraFields;
}
}  // namespace reader

void ClearCData() { memset(CData, 0, sizeof CData); }

// Empties the ring. The lock keeps RingPut from storing a byte between the two resets, so a caller
// must not already hold it.
void ResetReceiver() {
  HostLinkLock();
  OldPos.store(0, std::memory_order_release);
  BPos.store(0, std::memory_order_release);
  HostLinkUnlock();
  StartPos = 0;
  CurCount = 0;
  // Stops ReaderStep from advancing BPos afterwards. With OldPos 0 and BPos 1 the empty ring would
  // look almost full of old bytes.
  IsReset = true;
}

// Takes one position out of the ring without running a reader state; false leaves pos unwritten.
bool ReceiveNextPos(uint16_t* pos) {
  uint16_t b = BPos.load(std::memory_order_relaxed);
  if (OldPos.load(std::memory_order_acquire) == b) return false;
  *pos = b;
  BPos.store((uint16_t)((b + 1) & (kReceiveRingSize - 1)), std::memory_order_release);
  return true;
}

void SendHostByte(uint8_t b) { HostSendBlock(&b, 1); }

// For a caller that has not yet consumed the ETX: the tail reader counts it and adds it to the
// sum.
void ExpectFrameTail() {
  CurCount = 0;
  ReadCommand = ReadFrameTail;
}

// Refuses a command from the reader or the executor. The error must be stored before SendAnswer,
// and the code is cleared only after the answer.
void AnswerError(uint8_t error, uint8_t sub) {
  TimerClear(0);
  // A code already being executed is kept; during reading it is still 0, so the code from the
  // header is used, or 0 when the header gave none.
  if (CMOS[cmos::kCmdCode] == 0) CMOS[cmos::kCmdCode] = CurCode;
  SetCmdError(error, sub);
  if (CMOS[cmos::kMonitorMode] == 0) {
    ResetReceiver();
    ReadCommand = WaitCommand;
    SendAnswer();
  }
  CMOS[cmos::kCmdCode] = 0;
}

void WaitCommand() {
  uint8_t b = CurByte();
  switch (b) {
    case STX:
      StartFrame();
      return;
    case ENQ:
      Seam(seams.OpenCashDrawer);
      ResetReceiver();
      return;
    case SO:
      AnswerDirect(kCodeGetVersion, FindServiceHandler(kCodeGetVersion), (PrinterStatus[1].load() & 0x40) ? KX_E_PRINTER_FAULT : KX_E_NONE);
      return;
    // No reset here: ReaderStep steps over the NAK, and bytes queued behind it are still read.
    case NAK:
      ResendAnswer();
      return;
    case US:
      AnswerDirect(kCodeHardwareState, FindServiceHandler(kCodeHardwareState), 0);
      return;
    default:
      // With bit 0x4000 of parameter 2 a stray byte empties the ring and single-byte requests stay
      // active. Otherwise the reader moves to WaitFrameStart, where ENQ, SO and 0x1F are discarded
      // like noise until STX or NAK arrives.
      if (CmosW(cmos::kParam2) & 0x4000)
        ResetReceiver();
      else
        ReadCommand = WaitFrameStart;
      return;
  }
}

void WaitFrameStart() {
  uint8_t b = CurByte();
  if (b == STX) {
    StartFrame();
  } else if (b == NAK) {
    ResendAnswer();
    ReadCommand = WaitCommand;
    ResetReceiver();
  } else {
    ResetReceiver();
  }
}

void ReadFrameHeader() {
  uint8_t b;
  if (!FieldByte(&b)) return;
  // Eight bytes in all: the password, the packet id at 4, two hex digits of the code at 5 and 6,
  // and the FS.
  if (b != FS || CurCount != 8) {
    SetStateWord(kStRefused | kStNotCommitted);
    AnswerError(KX_E_COMMAND_FORMAT, (uint8_t)(CurCount - 16));
    return;
  }
  const char* h = FrameText + CurPos;
  if (memcmp(h, CmosTransferPassword(), cmos::kPasswordLen) != 0) {
    SetStateWord(kStRefused | kStNotCommitted);
    AnswerError(KX_E_PASSWORD, 0);
    return;
  }
  // Stored only once the password has matched, but before the code is checked.
  CMOS[cmos::kPacketId] = (uint8_t)h[4];
  unsigned char code;
  if (!IsHex(h[5]) || !IsHex(h[6]) || !ParseHexByte(h + 5, &code)) {
    SetStateWord(kStRefused | kStNotCommitted);
    AnswerError(KX_E_COMMAND_CODE, 0);
    return;
  }
  CurCode = code;
  Descriptor = CommandDescriptor(code);
  if (!Descriptor) {
    SetStateWord(kStRefused | kStNotCommitted);
    AnswerError(KX_E_COMMAND_CODE, 3);
    return;
  }
  // A descriptor opens with the field count, the date-time flag and one byte not used here; its
  // letters start at index 3.
  FieldCount = Descriptor[0];
  DTCheck = Descriptor[1];
  Descriptor += 3;
  FieldNo = 0;
  CurCount = 0;
  CurPos = FrameLen;
  // Command 0x93 keeps these counters from the frame before it; any other command starts them at
  // zero.
  if (code != 0x93) {
    GFieldsCount = 0;
    MaxNJour = 0;
    StndFldCount = 0;
  }
  // The prefix is a date and a time ahead of the descriptor's own fields. DTCheck stays set until
  // the time is read and leads from one to the other without taking a letter.
  if (DTCheck && CMOS[cmos::kPrefixCount] != 0) {
    FieldCount = (uint16_t)(FieldCount + CMOS[cmos::kPrefixCount]);
    ReadCommand = ReadDateField;
  } else {
    DTCheck = 0;
    NextFieldLetter();
  }
}

void ReadTextField() {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  unsigned len = FieldLen();
  // Such a command may end before its field 3, but only when no text stands before the ETX.
  if (b == ETX && CommandHas(CurCode, kCmdEtxAfterField3) && FieldNo == 3 && len == 0) {
    EndFrameAtEtx();
    return;
  }
  if (b != FS) {
    FieldError();
    return;
  }
  // Lifts Min and Max for field 3; kMaxText still applies.
  bool any_length = CommandHas(CurCode, kCmdAnyLengthField3) && FieldNo == 3;
  if (len > kMaxText || (!any_length && (len < Min || len > Max))) {
    FieldError();
    return;
  }
  StoreText(r, HighB ? 'A' : 'a', len != 0);
  FieldDone();
}

void ReadByteField() {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  unsigned len = FieldLen();
  // At an even FieldNo the pairs read so far are complete, so the list may end here but not
  // between the two halves of a pair.
  if (b == ETX && CommandHas(CurCode, kCmdEtxAfterPair) && (FieldNo % 2) == 0 && len == 0) {
    EndFrameAtEtx();
    return;
  }
  if (b != FS) {
    FieldError();
    return;
  }
  r->letter = HighB ? 'B' : 'b';
  // An empty optional byte is marked absent and r->b is not written, so present must be tested
  // first.
  if (len == 0 && !HighB) {
    r->present = 0;
    FieldDone();
    return;
  }
  unsigned char v;
  const char* t = FieldText();
  // Exactly two digits are needed: "1F" gives 31, which must then lie within Min and Max.
  if (len != 2 || !AllHex(t, 2) || !ParseHexByte(t, &v) || v < Min || v > Max) {
    FieldError();
    return;
  }
  r->b = v;
  r->present = 1;
  FieldDone();
}

void ReadCharField() {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  // For an empty field this reads the control byte itself; the length test below refuses it.
  uint8_t c = (uint8_t)FieldText()[0];
  if (b != FS || FieldLen() != 1 || c < Min || c > Max) {
    FieldError();
    return;
  }
  r->letter = 'C';
  r->b = c;
  r->present = 1;
  FieldDone();
}

void ReadDateField() {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  unsigned short date;
  const char* t = FieldText();
  if (b != FS || FieldLen() != 6 || !AllDigits(t, 6) || !ParseDate(t, &date)) {
    FieldError();
    return;
  }
  r->letter = 'D';
  r->w = date;
  // Dates and times are stored with present 0 although w is valid, so present does not tell
  // whether they were read.
  r->present = 0;
  if (DTCheck) {
    // The time of the prefix has no descriptor letter, so its state is set by hand instead of
    // through FieldDone.
    NextField();
    ReadCommand = ReadTimeField;
    return;
  }
  FieldDone();
}

void ReadTimeField() {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  const char* t = FieldText();
  unsigned short minutes;
  bool ok;
  if (Param4Seconds())
    ok = b == FS && FieldLen() == 6 && AllDigits(t, 6) && ParseTimeSec(t, &minutes);
  else
    ok = b == FS && FieldLen() == 4 && AllDigits(t, 4) && ParseTime(t, &minutes);
  if (!ok) {
    FieldError();
    return;
  }
  r->letter = 'T';
  r->w = minutes;
  r->present = 0;
  // In seconds mode the first two records also set the clock, except for commands 0x42 and 0x31. A
  // refused pair is reported under the number of the field before the time.
  if (Param4Seconds() && CurCode != 0x42 && CurCode != 0x31 && FieldNo >= 1) {
    if (!CheckAndSetDateTime(CData[0].w, CData[1].w, true, true)) {
      AnswerError(KX_E_FIELD_FORMAT, (uint8_t)(FieldNo - 1));
      return;
    }
    StoreDateTime(CData[0].w, CData[1].w);
  }
  DTCheck = 0;
  FieldDone();
}

namespace {
// Hex fields of a fixed width: 'w'/'W' (4 digits), 'h'/'H' (8 digits).
void ReadHexField(unsigned width) {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  if (b != FS) {
    FieldError();
    return;
  }
  unsigned len = FieldLen();
  r->letter = width == 4 ? (HighB ? 'W' : 'w') : (HighB ? 'H' : 'h');
  // Unlike an empty optional byte, an empty optional hex field counts as present with the value 0.
  if (len == 0 && !HighB) {
    r->dw = 0;
    r->present = 1;
    FieldDone();
    return;
  }
  const char* t = FieldText();
  if (len != width || !AllHex(t, width)) {
    FieldError();
    return;
  }
  if (width == 4) {
    unsigned short v;
    if (!ParseHexWord(t, &v)) return FieldError();
    r->w = v;
  } else {
    uint32_t v;
    if (!ParseHexDword(t, &v)) return FieldError();
    r->dw = v;
  }
  r->present = 1;
  FieldDone();
}
}  // namespace

void ReadWordField() { ReadHexField(4); }
void ReadDwordField() { ReadHexField(8); }

namespace {
// Decimal amounts kept in the money slot: 'M' (sums), 'E' (quantities).
void ReadAmountField(uint8_t letter, bool (*parse)(const char*, int64_t*)) {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  int64_t v;
  // The parser gets a pointer and no length; the FS kept in FrameText marks where the amount
  // stops.
  if (b != FS || FieldLen() == 0 || !parse(FieldText(), &v)) {
    FieldError();
    return;
  }
  r->letter = letter;
  r->money = v;
  r->present = 1;
  FieldDone();
}
}  // namespace

void ReadMoneyField() { ReadAmountField('M', ParseMoney); }

void ReadNumberField() {
  uint8_t b;
  CDataRecord* r = FieldEnd(&b);
  if (!r) return;
  if (b != FS || FieldLen() == 0) {
    FieldError();
    return;
  }
  int32_t v = 0;
  // Command 0x94 accepts a number that does not parse; v starts at 0 so that the record is never
  // filled from an unset variable.
  if (!ParseNumber3(FieldText(), &v) && CurCode != 0x94) {
    FieldError();
    return;
  }
  r->letter = 'N';
  r->n3 = v;
  r->present = 1;
  FieldDone();
}

void ReadQuantityField() { ReadAmountField('E', ParseQuantity); }

void ReadLinesField() {
  uint8_t b;
  if (!FieldByte(&b)) return;
  // ETX is tested before a record is requested, so a list that exactly fills CData can still end.
  if (b == ETX) {
    EndFrameAtEtx();
    return;
  }
  CDataRecord* r = NextRecord();
  if (!r) return;
  if (b != FS || FieldLen() > 40) {
    FieldError();
    return;
  }
  StoreText(r, 'L', true);
  r->present = 1;
  NextField();
}

// Collects fields beyond the descriptor as text with letter 0, whatever their number, until ETX or
// a full CData.
void ReadExtraFields() {
  uint8_t b;
  if (!FieldByte(&b)) return;
  if (b == FS) {
    CDataRecord* r = NextRecord();
    if (!r) return;
    StoreText(r, 0, true);
    NextField();
    return;
  }
  if (b == ETX) {
    // The last extra field may end at the ETX without an FS of its own. Otherwise the record after
    // the last field is marked absent, so an old value there does not look like a sent one.
    if (FieldLen() > 0) {
      CDataRecord* r = NextRecord();
      if (!r) return;
      StoreText(r, 0, true);
      ++FieldNo;
    } else if (FieldNo < kCDataRecords) {
      CData[FieldNo].present = 0;
    }
    EndFrameAtEtx();
    return;
  }
  FieldError();
}

void ReadFrameTail() {
  uint8_t b = CurByte();
  if (FrameLen < kFrameTextSize) FrameText[FrameLen++] = (char)b;
  ++CurCount;
  TimerStart(0, 2000);
  if (CurCount == 1 && b == ETX) {
    CommandBCC = (uint16_t)(CommandBCC + ETX);
    return;
  }
  // The ETX is byte 1 and the four sum digits are bytes 2 to 5. ETX and "01A3" reach count 5 and
  // give 0x01A3; a space or control byte earlier ends the tail as too short. The digits are not
  // added to CommandBCC.
  if (b >= 0x21 && CurCount < 5) return;
  TimerClear(0);
  if (CurCount <= 4) {
    AnswerError(KX_E_FRAME_SUM, 0);
    return;
  }
  const char* sum = FrameText + FrameLen - 4;
  unsigned short received;
  if (!AllHex(sum, 4) || !ParseHexWord(sum, &received)) {
    AnswerError(KX_E_FRAME_SUM, 1);
    return;
  }
  bcc = received;
  if (bcc != CommandBCC) {
    AnswerError(KX_E_FRAME_SUM, 2);
    return;
  }
  ReadCommand = WaitCommand;
  uint8_t phase = CMOS[cmos::kCmdPhase];
  // (a document that waits for the drive keeps its phase; the executor
  // settles it or refuses what would touch it)
  if (phase != 0 && phase != 2 && !SettlementDue()) {
    AnswerError(KX_E_DOCUMENT_STATE, 2);
    return;
  }
  // Set last, after every check has passed, because a nonzero code hands the command to the
  // executor.
  CMOS[cmos::kCmdCode] = CurCode;
  CMOS[cmos::kCmdSubError] = 0;
}

// The ring must hold a byte, as the states do not test for an empty one. BPos moves after the
// state has run, so CurByte stays valid during it.
void ReaderStep() {
  IsReset = false;
  ReadCommand();
  if (!IsReset) BPos.store((uint16_t)((BPos.load(std::memory_order_relaxed) + 1) & (kReceiveRingSize - 1)), std::memory_order_release);
}

}  // namespace core
