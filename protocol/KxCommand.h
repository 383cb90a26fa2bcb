// KxCommand: one frame of the fiscal command protocol.
//
// Command frame: STX, transfer password, packet id (0x20..0x7F), command code
// as two upper-case hex digits, FS, fields each ended by FS, ETX, and the
// 16-bit byte sum of STX..ETX as four hex digits, low byte first.  Answer
// frames have the same outer layout with a 3-character header (packet id,
// code): field 1 hard status, 2 dynamic status, 3 main and sub error, 4 the
// printer status bytes, data from field 5 on.
//
// Builders return the frame length (> 0) or -1; a frame whose building failed
// is incomplete and must not be sent.  Readers return -1 or 0 for a missing
// field as each one says.  Text fields travel in CP866; the applications work
// in CP1251 (MakeString and GetFieldString convert).
#pragma once

#include <stdint.h>
#include <time.h>

#include <atomic>

#include "KxService.h"

// Holds one frame in a private heap buffer and serves both directions. To build, MakeHeader drops
// the old frame and starts a new one, the encoders append fields, and MakeTail closes it with ETX
// and the sum; without a header the encoders return -1. To read, SetPacket checks a received frame
// and puts it in place of the old one, after which fields are found by number, the header being
// field 0. The packet id of the last command survives SetPacket, so one object can build a
// command, take in its answer and match the two with IsCmdId.
class KxCommand {
 public:
  // Entry of CmdSetDepNames: a department number and its name (CP1251).
  struct _department_name_tag {
    unsigned char number;
    // The structure only points to the text and does not release it.
    const char* name;
  };

  // The default transfer password.
  static const char PREFIX[5];
  // The password in use (the text itself is kept, not a copy); at start the
  // configured password (KxTransferPassword()).
  static const char* cmdPrefix;
  // Packet counter of the process, shared by all objects.
  static std::atomic<unsigned char> cmdId;

  // A new object has no buffer; the first allocation happens in MakeHeader or SetPacket.
  KxCommand();
  // Copying is ruled out because the object owns its buffer through a raw pointer: two copies
  // would free the same block. Moving is not available either.
  KxCommand(const KxCommand&) = delete;
  KxCommand& operator=(const KxCommand&) = delete;

  // ---- buffer and fields ---------------------------------------------------
  virtual int ReserveBuffer(unsigned n);
  // Returns a pointer into the frame, without a terminator, and null for a missing field; len may
  // be null. The pointer goes stale as soon as the buffer is replaced, by MakeHeader, SetPacket or
  // an encoder that has to grow it.
  virtual const char* GetField(unsigned n, unsigned* len);
  // Virtual, so that an object of a derived class can be deleted through a pointer to this one. It
  // frees the frame, and with it whatever GetField and GetBuffer returned.
  virtual ~KxCommand();
  // Counts the fields of a finished frame afresh and returns the number without storing it. The
  // result is meaningless before MakeTail, since the last five bytes are taken to be ETX and the
  // sum.
  virtual int CalcFields();

  // ---- encoders --------------------------------------------------------------
  virtual int MakeHeader(unsigned char code);
  // Same as passing null to the overload below. A derived class that overrides just one of the two
  // hides the other by C++ name lookup unless it adds a using declaration; this holds for the
  // other overloaded members too.
  virtual int MakeDate();
  // Writes day, month and two-digit year as one field of six decimal digits.
  virtual int MakeDate(const struct tm* t);  // null: the current local time
  virtual int MakeTime();
  // Writes hours and minutes as one field of four digits, without seconds: 9:07 becomes 0907. Null
  // means the current local time here as well.
  virtual int MakeTime(const struct tm* t);
  // Writes two hex digits and FS, so the frame grows by three bytes.
  virtual int MakeHexB(unsigned char v);
  // Low byte first: 0x1234 is written as 3412. GetFieldHexW reads the same order back.
  virtual int MakeHexW(unsigned short v);
  // Eight digits, low byte first: 0x12345678 becomes 78563412.
  virtual int MakeHexDW(unsigned int v);
  // Copies the text as it is, with no change of code page. Null or an empty string gives an empty
  // field, which still takes its place in the numbering.
  virtual int MakeValue(const char* text);
  // Like MakeValue, but the copy in the frame is turned from CP1251 into CP866. An FS inside the
  // text would split the field in two for whoever reads the frame.
  virtual int MakeString(const char* text);
  // Puts both parts into one field with a bar between them: "A" and "12" give A|12. Without an inn
  // the bar is left out as well; with a null name the field is empty and the inn is ignored.
  virtual int MakeCashier(const char* name, const char* inn);
  // Writes the bytes as hex digits in one field, up to 2047 bytes. Null data or a zero length
  // gives an empty field.
  virtual int MakeBin(const unsigned char* data, unsigned n);
  // Must be the last call of a frame, since the sum covers what has been written so far. A frame
  // with a four-character password and no further fields is 14 bytes long: 9 for the header and 5
  // for the tail.
  virtual int MakeTail();
  // Writes three separate fields. If one fails, those before it stay in the buffer, so the caller
  // has to give up the whole frame; the three composite encoders below behave the same way.
  virtual int MakeGField(unsigned short w1, unsigned short w2, unsigned char b);
  // The fields of MakeGField followed by a fourth, the text, which is converted to CP866.
  virtual int MakeGFieldExt(unsigned short w1, unsigned short w2, unsigned char b, const char* text);
  // Six fields in the order of the arguments: two words, three bytes and the converted text.
  virtual int MakeGFieldFree(unsigned short w1, unsigned short w2, unsigned char b1, unsigned char b2,
                             unsigned char b3, const char* text);
  // Nine fields in the order of the arguments: six single bytes, two words and the last byte. They
  // add 31 bytes to the frame: seven fields of 3 and two of 5.
  virtual int MakeFiscalDoc(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                            unsigned char b5, unsigned char b6, unsigned short w1, unsigned short w2,
                            unsigned char b7);

  // ---- command builders (97) -------------------------------------------------
  virtual int CmdFiles(const char* name, unsigned char mode);                                // 0x00
  virtual int CmdStart();                                                                    // 0x01
  virtual int CmdShiftOpen(const char* name, const char* inn, const char* t1, const char* t2,
                           const char* t3);                                                  // 0x02
  // The two overloads share a command code and are told apart by the number of arguments, so
  // passing a null pointer for the time does not make the call ambiguous.
  virtual int CmdShiftOpen(const struct tm* t, const char* name, const char* inn, const char* t1,
                           const char* t2, const char* t3);                                  // 0x02
  virtual int CmdGetResources();                                                             // 0x03
  virtual int CmdGetSerialNo();                                                              // 0x96
  virtual int CmdGetInfo();                                                                  // 0x97
  virtual int CmdFNGetStatus();                                                              // 0x29
  virtual int CmdGetWaitDocs();                                                              // 0x39
  virtual int CmdOFDGetTicket(unsigned int number, unsigned char print);                     // 0x3A
  virtual int CmdOFDGetPaymentState();                                                       // 0x3B
  // Many neighbouring arguments have the same type, so the compiler accepts two of them swapped;
  // check calls against this list by position.
  virtual int CmdCorrection(unsigned char type, const char* name, const char* inn, unsigned char copies,
                            unsigned char taxSystem, const char* total, const char* cash,
                            const char* nonCash, const char* advance, const char* credit,
                            const char* counter, unsigned char kind, const char* comment,
                            unsigned int date, const char* order, unsigned char taxIndex);   // 0x3C
  virtual int CmdToCash(const char* amount, const char* cashier);                            // 0x32
  virtual int CmdFromCash(const char* amount, const char* cashier);                          // 0x33
  virtual int CmdShiftReport();                                                              // 0x30
  virtual int CmdShiftClose(const char* name, const char* inn, const char* t1, const char* t2,
                            unsigned char flag);                                             // 0x31
  virtual int CmdShiftClose(const struct tm* t, const char* name, const char* inn, const char* t1,
                            const char* t2, unsigned char flag);                             // 0x31
  virtual int CmdReceiptOpen(unsigned char kind, const char* name, const char* inn, const char* table,
                             const char* place, unsigned char copies, unsigned char taxSystem,
                             const char* account, const char* tagText);                      // 0x10
  virtual int CmdReceiptOpen(const struct tm* t, unsigned char kind, const char* name, const char* inn,
                             const char* table, const char* place, unsigned char copies,
                             unsigned char taxSystem, const char* account, const char* tagText);  // 0x10
  virtual int CmdReceiptItem(const char* name, const char* code, const char* price, const char* quantity,
                             const char* unit, unsigned char taxIndex, unsigned char method,
                             unsigned char object, unsigned char agent, unsigned char department,
                             const char* depName, const char* tagText);                      // 0x11
  virtual int CmdReceiptBarcode(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,
                                unsigned char b5, const char* text);                         // 0x1A
  virtual int CmdReceiptSubtotal(const char* text);                                          // 0x16
  virtual int CmdReceiptTotal(const char* text);                                             // 0x12
  virtual int CmdReceiptTender(unsigned char index, const char* amount, const char* extra,
                               const char* comment);                                         // 0x13
  virtual int CmdReceiptClose();                                                             // 0x14
  virtual int CmdReceiptCancel();                                                            // 0x17
  virtual int CmdReceiptComission(unsigned char sign, const char* percent, const char* amount,
                                  const char* name);                                         // 0x15
  virtual int CmdReceiptTax(unsigned char taxIndex, const char* text);                       // 0x1B
  virtual int CmdReceiptComment(const char* text);                                           // 0x1C
  virtual int CmdReceiptAddTLV(unsigned short tag, const char* text);                        // 0x6A
  virtual int CmdPrintHeader();                                                              // 0x1D
  virtual int CmdEJPrint(unsigned short shift);                                              // 0x84
  virtual int CmdEJShiftCloseReport(unsigned short shift);                                   // 0x7C
  virtual int CmdEJNoDoc(unsigned short number, unsigned char over);                         // 0x7F
  virtual int CmdEJErase();                                                                  // 0x85
  virtual int CmdEJNoReport(unsigned short first, unsigned short last, unsigned char over);  // 0x7E
  virtual int CmdEJTimeReport(const char* from, const char* to, const char* date);           // 0x7D
  virtual int CmdEJGetParam();                                                               // 0x49
  virtual int CmdFNGetDoc(unsigned int number, unsigned char mode);                          // 0x8B
  virtual int CmdFNClose(const char* name, const char* inn);                                 // 0x8D
  virtual int CmdFNClose(const char* name, const char* inn, unsigned char flag);             // 0x8D
  virtual int CmdFNGetTotal();                                                               // 0x8F
  virtual int CmdFNGetTotal(unsigned short number, unsigned short flag);                     // 0x8F
  virtual int CmdFNGetError();                                                               // 0x2A
  virtual int CmdFNGetCommStatus();                                                          // 0x2B
  virtual int CmdGetRegParam(unsigned short tag);                                            // 0x88
  // The registration builders all use one command code, so GetCmdCode cannot tell which of them
  // made a frame. The long run of text arguments makes a swapped pair easy to miss.
  virtual int CmdRegistration_1_05(const char* user, const char* userInn, unsigned char taxSystems,
                                   const char* regNumber, unsigned short mode, const char* automat,
                                   const char* cashier, const char* cashierInn, const char* address,
                                   const char* ofdInn, const char* sequence, unsigned char reason,
                                   unsigned char total, unsigned char agent, const char* ofdName,
                                   const char* email, const char* site, const char* place);  // 0x04
  virtual int CmdRegistration_1_05(const struct tm* t, const char* user, const char* userInn,
                                   unsigned char taxSystems, const char* regNumber, unsigned short mode,
                                   const char* automat, const char* cashier, const char* cashierInn,
                                   const char* address, const char* ofdInn, const char* sequence,
                                   unsigned char reason, unsigned char total, unsigned char agent,
                                   const char* ofdName, const char* email, const char* site,
                                   const char* place);                                       // 0x04
  virtual int CmdRegistration_1_1(const char* user, const char* userInn, unsigned char taxSystems,
                                  const char* regNumber, unsigned short mode, const char* automat,
                                  const char* cashier, const char* cashierInn, const char* address,
                                  const char* ofdInn, const char* sequence, unsigned char reason,
                                  unsigned char total, unsigned char agent, const char* ofdName,
                                  const char* email, const char* site, const char* place,
                                  unsigned int reasonMask);                                  // 0x04
  virtual int CmdRegistration_1_1(const struct tm* t, const char* user, const char* userInn,
                                  unsigned char taxSystems, const char* regNumber, unsigned short mode,
                                  const char* automat, const char* cashier, const char* cashierInn,
                                  const char* address, const char* ofdInn, const char* sequence,
                                  unsigned char reason, unsigned char total, unsigned char agent,
                                  const char* ofdName, const char* email, const char* site,
                                  const char* place, unsigned int reasonMask);               // 0x04
  virtual int CmdCertification(const char* number);                                         // 0x92
  virtual int CmdCertification(const char* number, const char* code);                       // 0x92
  virtual int CmdGetHeader();                                                                // 0x9A
  virtual int CmdGetTail();                                                                  // 0x9B
  virtual int CmdSetHeader(const char* const* lines, unsigned int count);                    // 0x41
  virtual int CmdSetHeaderExt(const char* const* lines, unsigned int count);                 // 0x4E
  virtual int CmdSetTail(const char* const* lines, unsigned int count);                      // 0x46
  virtual int CmdSetGraphHeader(unsigned char b1, unsigned char b2, unsigned char b3);       // 0x4F
  virtual int CmdChangeSpecific(unsigned char value, const char* text);                      // 0x48
  virtual int CmdSetDateTime(const char* date, const char* time);                            // 0x42
  virtual int CmdSetDateTime();                                                              // 0x42
  virtual int CmdGetDateTime();                                                              // 0x43
  virtual int CmdSetPayment(unsigned char index, const char* name, unsigned char secondLine,
                            unsigned char change, unsigned char currency, unsigned char mask,
                            const char* rate);                                               // 0x4A
  virtual int CmdGetPayment(unsigned char index);                                            // 0x4B
  virtual int CmdSetParams(unsigned short w1, unsigned short w2, unsigned short w3);         // 0x4C
  // The compiler checks neither the number nor the types of the arguments after count. Small
  // integers passed there arrive as int through the default promotions.
  virtual int CmdSetParamsEx(unsigned int count, ...);                                       // 0x4C
  virtual int CmdGetParams();                                                                // 0x4D
  virtual int CmdSetTax(unsigned char index, const char* name, const char* rate, const char* value,
                        unsigned char flag, unsigned short word);                            // 0x58
  virtual int CmdGetTax(unsigned char index);                                                // 0x59
  // Takes an array of pointers to entries, not an array of entries, so each element has to be the
  // address of its own structure.
  virtual int CmdSetDepNames(_department_name_tag* const* entries, unsigned int count);      // 0x60
  virtual int CmdGetDepNames();                                                              // 0x61
  virtual int CmdStartMonitor();                                                             // 0x93
  virtual int CmdOnOffUPD(unsigned char on);                                                 // 0x65
  virtual int CmdOFDSetParam(const char* host, unsigned short port, unsigned short sleep,
                             unsigned short readTimeout, unsigned short writeTimeout);       // 0x66
  virtual int CmdOFDGetParam();                                                              // 0x67
  virtual int CmdTcpIpSet(unsigned char b1, unsigned char b2, unsigned int d1, unsigned int d2,
                          unsigned int d3, unsigned int d4, unsigned int d5, const char* text);  // 0x6B
  virtual int CmdTcpIpGet();                                                                 // 0x6C
  virtual int CmdOFDSetInfoUrl(const char* url);                                             // 0x6D
  virtual int CmdOFDGetInfoUrl();                                                            // 0x6E
  virtual int CmdNonFiscalOpen();                                                            // 0x50
  virtual int CmdNonFiscalLine(const char* line);                                            // 0x51
  virtual int CmdNonFiscalLines(const char* const* lines, unsigned int count);               // 0x56
  // Uses the same command code as CmdNonFiscalOpen, so the code read back from a frame does not
  // tell opening from closing.
  virtual int CmdNonFiscalClose();                                                           // 0x50
  virtual int CmdGetMoney();                                                                 // 0x34
  virtual int CmdGetCurCounters();                                                           // 0x35
  virtual int CmdGetDocCounters();                                                           // 0x3D
  virtual int CmdGetReportPayment(unsigned char index);                                      // 0x36
  virtual int CmdGetReportExt();                                                             // 0x37
  virtual int CmdGetReportDep(unsigned char department, unsigned char index);                // 0x38
  virtual int CmdNonFiscalFree();                                                            // 0x70
  virtual int CmdFNReadOpen();                                                               // 0x5A
  virtual int CmdFNRead(unsigned short offset, unsigned short length);                       // 0x5B
  virtual int CmdFNReadCancel();                                                             // 0x5C
  virtual int CmdFNReadClose();                                                              // 0x5D
  virtual int CmdFNSaveScript(const unsigned char* data, unsigned int len);                  // 0x5E
  virtual int CmdFNSetConnStatus(unsigned char connected);                                   // 0x5F
  virtual int CmdSetReceiptTotalMax(const char* value);                                      // 0x8C

  // ---- reading ---------------------------------------------------------------
  virtual int SetPacket(const char* data, unsigned size);
  // Gives 0 to 255, or -1 when field 3 is missing or is not four characters long. A 0 is therefore
  // an actual value from the frame, not a sign of a missing field.
  virtual int GetMainError();
  virtual int GetSubError();
  // Works on both kinds of frame, a command built here and an answer taken in, because the
  // header's length shows whether a password stands in front. Returns -1 if there is no usable
  // header.
  virtual int GetCmdCode();
  // Reads the id out of the frame now held, whereas GetPacketId gives the id of the last command
  // built.
  virtual int GetCmdId();
  // Returns 1 when the frame held carries the id of the last command built by this object,
  // otherwise 0, also when there is no header. Right after MakeHeader it compares the command with
  // itself, so it says something only once SetPacket has taken an answer.
  virtual int IsCmdId();
  // Returns 0 for a missing field as well as for an empty one; GetField tells them apart.
  virtual int GetFieldLen(unsigned n);
  // Returns the full length of the field, not the number of characters copied, so a result of size
  // or more means the text was cut. A field of 5 characters read with size 4 gives 3 characters, a
  // terminator and the result 5. With size 0 nothing is written, but dst must still not be null.
  virtual int GetFieldValue(unsigned n, char* dst, unsigned size);
  virtual int GetFieldString(unsigned n, char* dst, unsigned size);
  // Returns the number of bytes the field holds and writes them only if they all fit. The caller
  // must compare the result with size before using out, which is otherwise untouched.
  virtual int GetFieldBin(unsigned n, unsigned char* out, unsigned size);
  // Needs exactly eight digits and gives 0 for anything else. Values from 0x80000000 up come back
  // negative, so cast the result to unsigned for the original number.
  virtual int GetFieldHexDW(unsigned n);
  // Takes four digits, low byte first, or two digits as a single byte. Any other length gives 0,
  // the same as a real zero.
  virtual int GetFieldHexW(unsigned n);
  virtual int GetFieldHexB(unsigned n);
  virtual int GetFieldFlagW(unsigned n);
  virtual int GetHardStatus();
  virtual int GetDinamicStatus();

  // ---- the frame held --------------------------------------------------------
  const char* GetBuffer() const { return reinterpret_cast<const char*>(buffer_); }
  // Use this length when passing on GetBuffer, which has no terminator and is null when no frame
  // is held.
  unsigned GetLength() const { return length_; }
  // Includes the header, so the highest field number is one less than this.
  int GetFieldCount() const { return fieldCount_; }
  unsigned char GetPacketId() const { return packetId_; }

  // ---- static helpers ----------------------------------------------------------
  static unsigned short CalcBCC(const char* data, unsigned n);
  static void ByteToHex(const unsigned char* data, unsigned n, char* out);
  static char ByteToHexNibble(unsigned char b, int low);
  // Reads n digits, not n bytes, and returns out. It needs room for (n + 1) / 2 bytes and does not
  // stop at a terminator.
  static unsigned char* HexToByte(const char* text, unsigned n, unsigned char* out);
  // Reads two characters without checking for the end of the text, so both must be there.
  static unsigned char HexToByte(const char* text);
  static unsigned short HexToWord(const char* text);
  static unsigned int HexToDWord(const char* text);
  static int DecToInt(const char* text);
  // Works in place on n bytes and never changes the length, as both code pages use one byte per
  // character. Null is ignored.
  static void CP1251toCP866(char* text, unsigned n);
  static void CP866toCP1251(char* text, unsigned n);
  // Reads the main error from a raw frame without needing an object. Returns -1 if the frame fails
  // CheckPacket or the error field is too short.
  static int GetPacketMainError(const char* data, unsigned size);
  // The caller must keep the text alive for as long as frames are built or their headers read. The
  // setting applies to all objects.
  static void SetPrefix(const char* password);
  // The checks of SetPacket on a raw frame (STX, length, ETX, sum): 1 valid, 0 not.
  static int CheckPacket(const char* data, unsigned size);

 private:
  int Begin(unsigned char code);  // MakeHeader, -1 on failure
  int AppendRaw(const char* data, unsigned n);
  int EndField();
  int AppendText(const char* text, bool recode);            // -1 when it does not fit
  int HexField(const unsigned char* bytes, unsigned n);      // the bytes in hex, then FS
  int DigitPairsField(const unsigned* values, unsigned n);  // two decimal digits each, then FS
  // Goes through the virtual function, so overriding ReserveBuffer affects the encoders that add
  // fields and the tail. MakeHeader allocates its first chunk by itself.
  int Reserve(unsigned n) { return ReserveBuffer(n); }
  // Finds the id and the two code digits in field 0 and returns pointers into the frame. They are
  // set only when the result is 0.
  int HeaderInfo(const char** id, const char** code);
  int DateTimeFields(const struct tm* t);
  int BuildSetLines(unsigned char code, bool dateTime, unsigned fields, const char* const* lines,
                    unsigned count);

  // Owned by the object and obtained with malloc, so it must be released with free. Null means
  // there is no frame to add to or read from.
  unsigned char* buffer_ = nullptr;
  // Bytes in use, never more than capacity_.
  unsigned length_ = 0;
  // Grows in whole chunks while a frame is built, but is the exact frame size after SetPacket.
  unsigned capacity_ = 0;
  // Set by MakeHeader alone; it stays 0, which no built frame uses as its id, until then.
  unsigned char packetId_ = 0;
  // Kept up to date by the encoders and counted afresh by MakeTail and SetPacket. GetField relies
  // on it as the bound for field numbers.
  int fieldCount_ = 0;
};
