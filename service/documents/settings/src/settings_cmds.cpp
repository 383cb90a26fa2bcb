// The commands that program the device's settings: transfer password,
// receipt header and tail, operator role and title, payment types, option
// words, cash-drawer pulses, host-line speed, low-power flag, user data.
//
// The settings region lies outside the command's transaction (a roll-back
// restores only the registers), so every handler checks all its fields
// before it changes a byte, and a refused command leaves the settings as
// they were.
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "docs_settings.h"
#include "frame_reader.h"
#include "hostline.h"
#include "numbers.h"
#include "settings_text.h"

using core::AnswerAddFixed3, core::AnswerAddHexByte, core::AnswerAddHexWord, core::AnswerAddMoney,
    core::AnswerAddText, core::CData, core::CMOS, core::CheckShiftClosed, core::ClearStateWord, core::CmosDW,
    core::CmosSetW, core::CmosW, core::CommandHandler, core::CurMonState, core::EndCommandCommit,
    core::EndCommandOk, core::EndCommandRollback, core::HexPairToByte, core::HostSetBaud, core::ParseHexWord,
    core::PrintModeOn, core::RefreshMessages, core::ResetCommandState, core::SaveCmosRegion, core::Seam,
    core::SetCmdError, core::SetCommandHandler, core::SleepMs, core::WriteCmosFile, core::is_cmdLowPower,
    core::kStDefaultBaud, core::seams;
using namespace settings;

// This table and kBaudTexts run in parallel: the index kept in CMOS picks the number compared in
// DoSetBaudRate and the text handed to HostSetBaud. A speed added to one must be added at the same
// place in the other, and kBaudCount raised. Index 4, 115200, is also the fallback there.
const uint32_t kBaudRates[kBaudCount] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
const char* const kBaudTexts[kBaudCount] = {"9600", "19200", "38400", "57600", "115200", "230400", "460800"};

namespace {

// A payment record holds the name in bytes 0 to 28, a NUL at 29, four flag bytes at 30 to 33 and
// this tag word at 34. DoSetPayment writes that layout and DoGetPayment reads it back.
constexpr unsigned kPaymentTagOffset = 34;
constexpr uint16_t kElectronicTag = 1081;
// 17 characters and the added ": " make 19 bytes, so the last byte of the 20-byte title stays NUL.
constexpr unsigned kMaxTitle = 17;
const char kIncludedMark[] = "\x82 \x92.\x97. ";  // В Т.Ч.

// Saves the settings region; a failed write is the image write error.
bool SaveSettings() {
  // Region 0 is the settings region.
  if (SaveCmosRegion(0)) return true;
  SetCmdError(KX_E_FLASH_WRITE, 1);
  return false;
}

// The last step of handlers that only store values. The save comes before the answer is ended, so
// a failed write is answered as an error and not as success.
void EndSetting() {
  if (!SaveSettings()) return EndCommandRollback();
  EndCommandOk();
}

// A 41-byte header or tail slot filled with one line.
void PutLine(unsigned slot, const uint8_t* text, unsigned len) {
  // Clearing the whole slot first removes the rest of a longer old line and leaves byte 40 as the
  // closing NUL, which the copy of at most 40 bytes never reaches.
  memset(CMOS + slot, 0, cmos::kLineLen);
  if (len > 40) len = 40;
  memcpy(CMOS + slot, text, len);
}

// The header printed in advance after its change.
void PrintNewHeader() {
  // Callers save the settings before this, so a header reaches the paper only after its write has
  // succeeded.
  PrintModeOn();
  Seam(seams.RestorePrinterMode);
  Seam(seams.PrintHeaderAndCut, 0);
}

// Stores a new transfer password of exactly four characters. The field index moves with the
// date-and-time prefix: field 2 when the prefix is on, field 0 when it is off.
void DoSetPassword() {
  unsigned f = PrefixFields();
  if (!CheckShiftClosed()) return EndCommandRollback();
  // Four characters a client can type: printable ASCII without the blank,
  // what the client library's own password setting takes.
  bool typable = TextLen(f) == cmos::kPasswordLen;
  // The length is tested first, so the loop reads the text only when all four characters are
  // there; it stops at the first bad one.
  for (unsigned i = 0; typable && i < cmos::kPasswordLen; ++i) {
    uint8_t c = (uint8_t)CData[f].text[i];
    typable = c >= 0x21 && c <= 0x7E;
  }
  if (!typable) {
    // The reported field number counts the prefix fields and starts from 1: with a prefix count of
    // 2 an unusable password is reported as field 3.
    SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)(CMOS[cmos::kPrefixCount] + 1));
    return EndCommandRollback();
  }
  CopyText(CMOS + cmos::kPassword, cmos::kPasswordLen, f);
  EndSetting();
}

void DoSetHeader() {
  unsigned f = PrefixFields();
  if (!CheckShiftClosed()) return EndCommandRollback();
  for (unsigned l = 0; l < cmos::kHeaderLineCount; ++l) {
    unsigned slot = cmos::kHeaderLines + l * cmos::kLineLen;
    if (l == 0 || l == 5) {
      memset(CMOS + slot, '*', 40);
    } else if (HasText(f + l - 1)) {
      // Blanks first, then an asterisk at 0 and 39, leave 38 places for the text; a longer text is
      // cut by CopyText so it cannot run over the right border.
      memset(CMOS + slot, ' ', 40);
      CMOS[slot] = '*';
      CopyText(CMOS + slot + 1, 38, f + l - 1);
      CMOS[slot + 39] = '*';
    }
    // Written for kept lines too, so each slot ends with a NUL after its 40 characters.
    CMOS[slot + 40] = 0;
  }
  if (!SaveSettings()) return EndCommandRollback();
  PrintNewHeader();
  EndCommandCommit();
}

// 0x46 the tail, 0x4E the whole header, 0x47 refused.
void DoSetHeaderTail() {
  uint8_t code = CMOS[cmos::kCmdCode];
  // This code shares the handler but is turned away before the shift check, so its answer is the
  // same with a shift open or closed.
  if (code == 0x47) {
    SetCmdError(KX_E_COMMAND_CODE, 0);
    return EndCommandRollback();
  }
  if (!CheckShiftClosed()) return EndCommandRollback();
  bool header = code == 0x4E;
  // The whole-header command has no date-and-time prefix, so its lines start at field 0; the tail
  // command skips the prefix when it is on.
  unsigned f = header ? 0 : PrefixFields();
  unsigned base = header ? cmos::kHeaderLines : cmos::kTailLines;
  unsigned count = header ? cmos::kHeaderLineCount : cmos::kTailLineCount;
  // All lines are cleared before the copy, so an empty field gives an empty line here, whereas
  // DoSetHeader keeps the old one.
  memset(CMOS + base, 0, count * cmos::kLineLen);
  for (unsigned l = 0; l < count; ++l)
    if (HasText(f + l)) PutLine(base + l * cmos::kLineLen, (const uint8_t*)CData[f + l].text, TextLen(f + l));
  if (!SaveSettings()) return EndCommandRollback();
  if (header) PrintNewHeader();
  EndCommandCommit();
}

// The title is checked first: a refused command changes neither the role
// nor the title.
void DoChangeSpecific() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  unsigned title_len = TextLen(1);
  if (title_len > kMaxTitle) {
    SetCmdError(KX_E_FIELD_FORMAT, 1);
    return EndCommandRollback();
  }
  // The role goes in before the title because SetDefaultOperatorTitle reads it back from CMOS to
  // choose the text.
  CMOS[cmos::kOperatorRole] = CData[0].b;
  if (title_len == 0) {
    SetDefaultOperatorTitle();
  } else {
    uint8_t* t = CMOS + cmos::kOperatorTitle;
    // The zero fill ends the title: "SENIOR" takes bytes 0 to 5, ": " bytes 6 and 7, and the rest
    // stay NUL.
    memset(t, 0, cmos::kOperatorTitleLen);
    CopyText(t, kMaxTitle, 1);
    memcpy(t + title_len, ": ", 2);
  }
  RefreshMessages();
  EndSetting();
}

// Programs one payment type from seven fields: type, name, four flag bytes and a coefficient. The
// record is touched only after all three checks have passed.
void DoSetPayment() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  uint8_t type = CData[0].b;
  // Types 0 to 4 are fixed and cannot be reprogrammed; they share error field 4 with a flag in
  // field 3 that equals 1.
  if (type <= 4 || (CData[3].present && CData[3].b == 1)) {
    SetCmdError(KX_E_FIELD_FORMAT, 4);
    return EndCommandRollback();
  }
  if (CData[4].present && CData[4].b == 1) {
    SetCmdError(KX_E_FIELD_FORMAT, 5);
    return EndCommandRollback();
  }
  // The amount is held in hundredths, so 100 is 1.00, the only coefficient accepted. That is why
  // DoGetPayment can answer a constant "1.00".
  if (CData[6].money != 100) {
    SetCmdError(KX_E_FIELD_FORMAT, 6);
    return EndCommandRollback();
  }
  uint8_t* rec = CMOS + cmos::kPayments + type * cmos::kPaymentLen;
  // With no name the record stays all zero, which is how a payment type is removed.
  memset(rec, 0, cmos::kPaymentLen);
  if (HasText(1)) {
    char name[64] = {0};
    unsigned n = 0;
    unsigned len = TextLen(1);
    bool marked = false;
    // Looks for the mark anywhere in the name, so it is not added twice. Its length is 7 without
    // the NUL; adding it to i, rather than subtracting it from len, keeps names shorter than 7
    // from wrapping the unsigned value.
    for (unsigned i = 0; i + sizeof kIncludedMark - 1 <= len && !marked; ++i)
      marked = memcmp(CData[1].text + i, kIncludedMark, sizeof kIncludedMark - 1) == 0;
    if (!marked) {
      memcpy(name, kIncludedMark, sizeof kIncludedMark - 1);
      n = sizeof kIncludedMark - 1;
    }
    memcpy(name + n, CData[1].text, len);
    n += len;
    if (n > 30) n = 30;
    name[n] = 0;
    // A name without a colon gets one. "CARD" with the mark is 11 bytes and becomes 12. A total of
    // exactly 19 has its last character replaced, so "ABCDEFGHIJKL" loses its L. From 29 bytes on
    // the colon takes byte 28, the last one that is stored.
    if (!memchr(name, ':', n)) {
      if (n == 19)
        name[18] = ':';
      else if (n < 29)
        name[n++] = ':';
      else
        name[28] = ':';
    }
    memcpy(rec, name, n < 29 ? n : 29);
    rec[29] = 0;
    for (unsigned k = 0; k < 4; ++k) rec[30 + k] = CData[2 + k].present ? CData[2 + k].b : 0;
    // The tag is written only for a named type, so a removed one reads back as 0000.
    CmosSetW(cmos::kPayments + type * cmos::kPaymentLen + kPaymentTagOffset, kElectronicTag);
  }
  RefreshMessages();
  EndSetting();
}

// Answers eight fields: type, name, four flags, the constant coefficient and the tag. The && chain
// stops at the first field that does not fit and the command is then rolled back.
void DoGetPayment() {
  uint8_t type = CData[0].b;
  unsigned off = cmos::kPayments + type * cmos::kPaymentLen;
  CmosText name(off, 29);
  bool ok = AnswerAddHexByte(type) && AnswerAddText(name.text);
  for (unsigned k = 0; k < 4 && ok; ++k) ok = AnswerAddHexByte(CMOS[off + 30 + k]);
  ok = ok && AnswerAddText("1.00") && AnswerAddHexWord(CmosW(off + kPaymentTagOffset));
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

// Four hex digits, low byte first, in an extra field; false otherwise.
bool ExtraWord(unsigned field, uint16_t* value) {
  if (TextLen(field) != 4) return false;
  char t[5];
  // The copy gives the parser a NUL-ended string of exactly four characters. The low byte comes
  // first: "0100" is 0x0001.
  memcpy(t, CData[field].text, 4);
  t[4] = 0;
  for (int i = 0; i < 4; ++i) {
    char c = t[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  unsigned short v;
  if (!ParseHexWord(t, &v)) return false;
  *value = v;
  return true;
}

// Stores the option words. Only param1 can be refused, so it is handled first and a refusal leaves
// the other words alone.
void DoSetParams() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  if (!SetParam1Word(CData[0].w, 0)) return EndCommandRollback();
  CmosSetW(cmos::kParam2, CData[1].w);
  if (CData[2].present) CmosSetW(cmos::kParam3, CData[2].w);
  // Bit 0x0200 is added whatever was sent: 0x0000 is stored as 0x0200.
  CmosSetW(cmos::kParam1, (uint16_t)(CmosW(cmos::kParam1) | 0x0200));
  uint16_t w;
  // The two extra words are optional; one that is missing or not four hex digits leaves its stored
  // word unchanged and is no error.
  if (ExtraWord(3, &w)) CmosSetW(cmos::kParam4, w);
  if (ExtraWord(4, &w)) CmosSetW(cmos::kParam5, w);
  // A set bit switches the prefix flag on; a clear bit leaves the flag as it was.
  if (CmosW(cmos::kParam4) & 0x0001) CMOS[cmos::kPrefixSetting] = 1;
  EndSetting();
}

void DoGetParams() {
  bool ok = AnswerAddHexWord(CmosW(cmos::kParam1)) && AnswerAddHexWord(CmosW(cmos::kParam2)) &&
            AnswerAddHexWord(CmosW(cmos::kParam3)) && AnswerAddHexWord(CmosW(cmos::kParam4)) &&
            AnswerAddHexWord(CmosW(cmos::kParam5));
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

void DoSetDrawerPulse() {
  if (!CheckShiftClosed()) return EndCommandRollback();
  // The option word is checked and stored before the pulses, so a refused word leaves both pulses
  // unchanged. Unlike DoSetParams, nothing is added to the word.
  if (CData[2].present && !SetParam1Word(CData[2].w, 2)) return EndCommandRollback();
  CMOS[cmos::kDrawerPulse1] = CData[0].b;
  CMOS[cmos::kDrawerPulse2] = CData[1].b;
  EndSetting();
}

void DoGetDrawerPulse() {
  bool ok = AnswerAddHexByte(CMOS[cmos::kDrawerPulse1]) && AnswerAddHexByte(CMOS[cmos::kDrawerPulse2]) &&
            AnswerAddHexWord(CmosW(cmos::kParam1));
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

// The tax table cannot be changed by command: the code is refused as 0x47 is, whatever its fields
// hold.
void DoSetTax() {
  SetCmdError(KX_E_COMMAND_CODE, 0);
  EndCommandRollback();
}

// The tax record has its name at bytes 0 to 18, a flag byte at 19, the rate in thousandths at 20,
// an amount at 24 and the tag word at 28. The answer puts the flag byte after the two numbers, not
// in record order.
void DoGetTax() {
  uint8_t t = CData[0].b;
  unsigned off = cmos::kTaxes + t * cmos::kTaxLen;
  CmosText name(off, 19);
  bool ok = AnswerAddHexByte(t) && AnswerAddText(name.text) && AnswerAddFixed3((int32_t)CmosDW(off + 20)) &&
            AnswerAddMoney((int32_t)CmosDW(off + 24)) && AnswerAddHexByte(CMOS[off + 19]) &&
            AnswerAddHexWord(CmosW(off + 28));
  if (!ok) return EndCommandRollback();
  EndCommandOk();
}

// 0x81 writes, 0x82 reads the user data bytes.  A bad data byte of 0x81 ends
// the command with the field error; the bytes before it stay written (and
// are kept in the image file).
void DoUserMemory() {
  unsigned offset = CData[0].b, count = CData[1].b;
  // The sum is taken in unsigned int, so two byte values cannot wrap: 0xFF + 0xFF is 510 and is
  // refused. Offset 0xFF with count 1 gives 256 and is the last place that fits.
  if (offset + count > cmos::kUserDataLen) {
    SetCmdError(KX_E_FIELD_RANGE, 2);
    return EndCommandRollback();
  }
  uint8_t* data = CMOS + cmos::kUserData + offset;
  if (CMOS[cmos::kCmdCode] == 0x82) {
    for (unsigned i = 0; i < count; ++i)
      if (!AnswerAddHexByte(data[i])) return EndCommandRollback();
    return EndCommandOk();
  }
  for (unsigned i = 0; i < count; ++i) {
    unsigned f = 2 + i;
    unsigned char v;
    char t[3] = {0, 0, 0};
    // The buffer stays empty unless the field has exactly two characters, so a missing, short or
    // long field fails the same test as bad hex digits.
    if (TextLen(f) == 2) memcpy(t, CData[f].text, 2);
    if (!t[0] || !HexPairToByte(t, &v)) {
      SetCmdError(KX_E_FIELD_FORMAT, (uint8_t)f);
      // Bytes already changed in memory are written out even though the command fails, so that
      // memory and image file agree. With i at 0 nothing has changed and there is nothing to
      // write.
      if (i > 0 && !WriteCmosFile()) SetCmdError(KX_E_FLASH_WRITE, 1);
      return EndCommandRollback();
    }
    data[i] = v;
  }
  EndCommandOk();
}

// The answer goes first (the host switches its line after it); a speed that
// is not in the table keeps the present one.
void DoSetBaudRate() {
  // The fields are taken into locals before the answer is ended, so the steps after the wait do
  // not depend on the command fields.
  int32_t speed = CData[0].n3;
  uint8_t date_flag = CData[4].present ? CData[4].b : 0;
  uint8_t second_flag = CData[5].present ? CData[5].b : 0;
  EndCommandOk();
  SleepMs(0, 1000);
  // Starts from the present speed; a stored index outside the table falls back to 4, 115200.
  uint8_t index = CMOS[cmos::kBaudIndex] < kBaudCount ? CMOS[cmos::kBaudIndex] : 4;
  // The speed arrives in thousandths: "9600.000" is 9600000, which divides to 9600 with no
  // remainder. A fraction, a negative number or an unlisted speed such as 12345 matches nothing
  // and leaves the index alone.
  for (unsigned i = 0; i < kBaudCount; ++i)
    if (speed >= 0 && (uint32_t)speed / 1000 == kBaudRates[i] && speed % 1000 == 0) index = (uint8_t)i;
  CMOS[cmos::kPrefixSetting] = date_flag;
  // PrefixFields tests this count, so it decides from which field later commands read their own
  // data.
  CMOS[cmos::kPrefixCount] = date_flag ? 2 : 0;
  CMOS[cmos::kSetting94] = second_flag;
  CMOS[cmos::kBaudIndex] = index;
  if (CmosW(cmos::kParam4) & 0x0001) CMOS[cmos::kPrefixSetting] = 1;
  // The settings are saved before the line changes speed, and the switch itself is the last step.
  SaveCmosRegion(0);
  ClearStateWord(kStDefaultBaud);
  HostSetBaud(kBaudTexts[index]);
}

// The OFD connection: port and three periods, and the host name in its own
// 64-byte field only (a longer name is the field error; the TCP/IP block and
// the tax-site text after the field are never touched).
void DoOFDSetParam() {
  unsigned len = TextLen(4);
  // At most 63 characters are taken, which leaves a closing NUL in the 64-byte field; an empty
  // name is refused too. The check comes before the four words are stored.
  if (len == 0 || len > cmos::kOfdHostLen - 1) {
    SetCmdError(KX_E_FIELD_FORMAT, 4);
    return EndCommandRollback();
  }
  static const unsigned kWords[4] = {cmos::kOfdPort, cmos::kOfdWord2, cmos::kOfdWord3, cmos::kOfdWord4};
  for (unsigned i = 0; i < 4; ++i) CmosSetW(kWords[i], CData[i].w);
  memset(CMOS + cmos::kOfdHost, 0, cmos::kOfdHostLen);
  CopyText(CMOS + cmos::kOfdHost, cmos::kOfdHostLen - 1, 4);
  EndSetting();
}

void DoSetLowPower() {
  // Only bit 0 counts: 03 switches the flag on, 02 switches it off. The flag is not in CMOS, so
  // nothing is saved.
  is_cmdLowPower.store((uint8_t)(CData[0].b & 1));
  EndCommandOk();
}

// The answer is ended before the monitor runs, since the monitor keeps this thread until it is
// left. Afterwards the command state and the error byte are reset so that the next frame starts
// afresh.
void DoStartMonitor() {
  CurMonState = (uint8_t)(CurMonState | 0x08);
  CMOS[cmos::kCmdPhase] = 0;
  EndCommandOk();
  Seam(seams.RunMonitor);
  ResetCommandState();
  CMOS[cmos::kCmdError] = 0;
}

}  // namespace

void SetDefaultOperatorTitle() {
  static const char* const kTitles[3] = {
      "\x8A\xA0\xE1\xE1\xA8\xE0: ",          // Кассир:
      "\x8E\xAF\xA5\xE0\xA0\xE2\xAE\xE0: ",  // Оператор:
      "\x8F\xAE\xE0\xE2\xEC\xA5: ",          // Портье:
  };
  uint8_t role = CMOS[cmos::kOperatorRole];
  // Roles other than 1 and 2 use the first title, so 0, 3 and 4 share it.
  const char* t = kTitles[role == 1 ? 1 : role == 2 ? 2 : 0];
  memset(CMOS + cmos::kOperatorTitle, 0, cmos::kOperatorTitleLen);
  memcpy(CMOS + cmos::kOperatorTitle, t, strlen(t));
}

bool SetParam1Word(uint16_t value, uint8_t field) {
  // Only both bits together are refused; either one alone passes. The caller gives the field
  // number because the word is field 0 in one command and field 2 in another.
  if ((value & 0x0300) == 0x0300) {
    SetCmdError(KX_E_FIELD_FORMAT, field);
    return false;
  }
  CmosSetW(cmos::kParam1, value);
  return true;
}

// Some codes share a handler, which then tells them apart by the command code in CMOS: 0x46, 0x47
// and 0x4E for header and tail, 0x81 and 0x82 for the user data.
void RegisterSettingsHandlers() {
  static const struct {
    uint8_t code;
    CommandHandler handler;
    const char* name;
  } kHandlers[] = {
      {0x40, DoSetPassword, "DoSetPassword"},   {0x41, DoSetHeader, "DoSetHeader"},      {0x44, DoSetDrawerPulse, "DoSetDrawerPulse"}, {0x45, DoGetDrawerPulse, "DoGetDrawerPulse"},
      {0x46, DoSetHeaderTail, "DoSetHeaderTail"}, {0x47, DoSetHeaderTail, "DoSetHeaderTail"},  {0x48, DoChangeSpecific, "DoChangeSpecific"}, {0x4A, DoSetPayment, "DoSetPayment"},
      {0x4B, DoGetPayment, "DoGetPayment"},    {0x4C, DoSetParams, "DoSetParams"},      {0x4D, DoGetParams, "DoGetParams"},      {0x4E, DoSetHeaderTail, "DoSetHeaderTail"},
      {0x58, DoSetTax, "DoSetTax"},        {0x66, DoOFDSetParam, "DoOFDSetParam"},        {0x59, DoGetTax, "DoGetTax"},         {0x81, DoUserMemory, "DoUserMemory"},     {0x82, DoUserMemory, "DoUserMemory"},
      {0x93, DoStartMonitor, "DoStartMonitor"},  {0x94, DoSetBaudRate, "DoSetBaudRate"},    {0x9F, DoSetLowPower, "DoSetLowPower"},
  };
  for (auto& h : kHandlers) SetCommandHandler(h.code, h.handler, h.name);
  RegisterInfoHandlers();
  // Lets the core set the default title through the seam without calling this room directly.
  seams.SetOperatorTitle = SetDefaultOperatorTitle;
}
