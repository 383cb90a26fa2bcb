// The fiscal drive commands (see fn_drive.h).
#include "fn_drive.h"

#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_state.h"
#include "core_seams.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_tlv.h"
#include "storage.h"

using core::CMOS, core::CmosSetW, core::CmosW, core::FMState, core::FlashHeader, core::FlashState,
    core::ListSeams, core::ReadClock, core::SaveCmosRegion, core::SeamEntry, core::SetCmdError, core::seams;
using namespace fn;

// Wraps each drive command in a function that fills the shared request, sends it through the link
// and reads the shared answer buffer. Most go through Query or QueryData, which turn drive result
// 8 into a host error, and Keep then copies the answer into the globals below once enough bytes
// have arrived. The begin and make halves of a document are separate calls, with TLV data sent in
// between by 0x07. The globals hold the last good answers, so code that reads FMState or
// FMShiftState needs the matching query to have run first.
uint8_t fn::FMShiftState[5];
uint8_t fn::FMComm[13];
uint8_t fn::FMLive[5];
uint8_t fn::FMVersion[16];
uint8_t fn::FMDebug;
uint8_t fn::FMResource[8];
uint8_t fn::FMRegTotal[64];
uint8_t fn::FiscalNum;

namespace {

constexpr unsigned kCmosDocDate = 29230, kCmosDocTime = 29232;

// The data of an answer starts at byte 4 of the shared buffer, so the pointer shows whatever the
// last exchange left there.
const uint8_t* AnswerData() { return BufAnswerAKL + 4; }

// A command whose answer carries what the caller needs: "no data" is a
// failure with its error pair.
bool NeedData(uint8_t cmd) {
  // The sub-code is the command with its top bit flipped: 0x43 gives 0xC3, and 0xA3 gives 0x23.
  if (FMError == 8) {
    SetCmdError(kFnNoDataError, (uint8_t)(cmd ^ 0x80));
    return false;
  }
  return true;
}

// Sends cmd without data; the answer must carry data.
bool Query(uint8_t cmd) { return SendFnCommand(cmd) && NeedData(cmd); }

// Sends the appended data; the answer must carry data.
bool QueryData(uint8_t cmd) { return SendFnCommandData(cmd) && NeedData(cmd); }

// Copies min(n, what arrived) answer bytes; false (0x91) when fewer than need arrived.
bool Keep(uint8_t cmd, uint8_t* dst, unsigned n, unsigned need) {
  unsigned got = FnAnswerDataLen();
  // Checked before the copy, so a short answer leaves dst untouched. The sub-code is the arrived
  // length plus one: 3 bytes where 5 are needed give 4.
  if (got < need) {
    SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)(got + 1));
    (void)cmd;
    return false;
  }
  memcpy(dst, AnswerData(), got < n ? got : n);
  return true;
}

// Drive numbers come low byte first: 34 12 reads as 0x1234.
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

}  // namespace

void FnBeginHostCommand() { FnResetRequest(); }

namespace {
void ListFnDriveSeams(std::vector<SeamEntry>& out) {
  // The struct must be exactly one function pointer in size, so a new seam stops the build until
  // it is listed below.
  static_assert(sizeof(FnDriveSeams) == sizeof(void (*)()), "every entry of the drive's seams is listed here");
  out.push_back(KKT_SEAM_ENTRY("fn_drive", fn_drive_seams, AddReceiptTag));
}
}  // namespace

void RegisterFnDriveHandlers() {
  seams.CommandStart = FnBeginHostCommand;
  ListSeams(ListFnDriveSeams);
}

// ---- documents -------------------------------------------------------------

bool FnBeginRegReport(uint8_t version) {
  // No reset here, since it would drop the data the caller has already appended.
  return SendFnCommandData(version == 3 ? 0xA2 : 0x02);
}

bool FnMakeRegReport(uint8_t version) { return QueryData(version == 3 ? 0xA3 : 0x03); }

bool FnBeginCloseFiscalMode() { return SendFnCommand(0x04); }

bool FnCloseFiscalMode(bool use_clock) {
  FnResetRequest();
  // Without the clock, the date and time are the five bytes at FMState + 9, as the last status
  // left them.
  bool ok = use_clock ? FnPutDateTime() : FnPutBytes(FMState + 9, 5);
  // the registration number, blank-padded to 20 characters
  uint8_t rn[20];
  memset(rn, ' ', sizeof rn);
  // Copying stops at the first NUL, so a 16-character number keeps four blanks at its end.
  for (unsigned i = 0; i < 20 && FlashHeader[kRegNumber + i]; ++i) rn[i] = FlashHeader[kRegNumber + i];
  if (ok) FnPutBytes(rn, 20);  // a refused appender fails the send
  return QueryData(0x05);
}

bool FnSendDocumentData() {
  // A refused appender leaves the request empty: that is a failure, not
  // "nothing to send".
  if (FnRequestRefused()) return SendFnCommandData(0x07);
  if (FnRequestDataLen() == 0) return true;
  // Result 8 counts as a failure here too, with sub-code 0x87.
  return SendFnCommandData(0x07) && NeedData(0x07);
}

bool FnSendItemData() { return FnSendDocumentData(); }

bool FnBeginOpenShift() {
  FnResetRequest();
  FnPutDateTime();
  return SendFnCommandData(0x11);
}

bool FnOpenShift() { return Query(0x12); }

bool FnBeginCloseShift() {
  FnResetRequest();
  FnPutDateTime();
  return SendFnCommandData(0x13);
}

bool FnCloseShift() { return Query(0x14); }

bool FnBeginReceipt(bool correction) {
  FnResetRequest();
  FnPutDateTime();
  return SendFnCommandData(correction ? 0x17 : 0x15);
}

bool FnMakeReceipt(uint8_t type, int64_t total) {
  FnResetRequest();
  uint16_t date, minutes;
  // Only host command 0x14 reads the clock, and it stores the date and time in CMOS. Under any
  // other command code the receipt takes the stored pair, which must therefore be set already.
  if (CMOS[cmos::kCmdCode] == 0x14) {
    char d[2], t[2];
    ReadClock(d, t);
    date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
    minutes = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
    CmosSetW(kCmosDocDate, date);
    CmosSetW(kCmosDocTime, minutes);
  } else {
    date = CmosW(kCmosDocDate);
    minutes = CmosW(kCmosDocTime);
  }
  uint8_t amount[5];
  // Five bytes, low byte first: a total of 12345 (0x3039) is sent as 39 30 00 00 00.
  for (int i = 0; i < 5; ++i) amount[i] = (uint8_t)((uint64_t)total >> (8 * i));
  FnPutPackedDateTime(date, minutes);
  FnPutByte(type);
  FnPutBytes(amount, 5);
  return QueryData(0x16);
}

bool FnSettlementReport() {
  FnResetRequest();
  FnPutDateTime();
  if (!SendFnCommandData(0x18)) return false;
  // The date sent with 0x18 must not end up in front of the TLVs that follow.
  FnResetRequest();
  const uint8_t ffd = RegFfdVersion();
  // With version 3 neither tag is appended, so FnSendDocumentData returns true without an exchange
  // and 0x19 follows directly. The shift number comes from FMShiftState, which is not queried
  // again here.
  if (ffd == 2) TlvPutByte(1209, 2);
  if (ffd != 3 && FMState[7]) TlvPutDword(1038, Le16(FMShiftState + 1));
  if (!FnSendDocumentData()) return false;
  return Query(0x19);
}

bool FnEraseTestFn() {
  FnResetRequest();
  FnPutByte(0x16);
  return SendFnCommandData(0x60);
}

// ---- queries ---------------------------------------------------------------

bool FnQueryShift() { return Query(0x10) && Keep(0x10, FMShiftState, 5, 5); }

bool FnQueryExchange() { return Query(0x20) && Keep(0x20, FMComm, 13, 13); }

bool FnQueryLifetime() { return Query(0x32) && Keep(0x32, FMLive, 5, 5); }

bool FnQueryVersion() {
  if (!Query(0x33)) return false;
  // The answer goes through a local buffer because its 17th byte, the version kind, belongs in
  // FMDebug. An answer of 16 bytes is accepted and sets FMDebug to 0. FMVersion has no room for a
  // NUL after 16 characters.
  uint8_t tmp[17] = {};
  if (!Keep(0x33, tmp, 17, 16)) return false;
  memcpy(FMVersion, tmp, 16);
  FMDebug = FnAnswerDataLen() >= 17 ? tmp[16] : 0;
  return true;
}

bool FnQueryLastErrors() { return Query(0x35); }

bool FnQueryResource() {
  // Sent without Query, so that result 1 can be told apart before the "no data" check. In that
  // case FMResource keeps its earlier contents.
  if (!SendFnCommand(0x3D)) return false;
  if (FMError == 1) return true;  // an older drive without the command
  return NeedData(0x3D) && Keep(0x3D, FMResource, 8, 8);
}

bool FnFindDocument(uint32_t number) {
  FnResetRequest();
  FnPutDword(number);
  return QueryData(0x40);
}

bool FnQueryTicket() { return QueryData(0x41); }

bool FnQueryUnsentCount(uint16_t* count) {
  if (!Query(0x42)) return false;
  if (FnAnswerDataLen() < 2) {
    SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)(FnAnswerDataLen() + 1));
    return false;
  }
  if (count) *count = Le16(AnswerData());
  return true;
}

bool FnQueryRegTotals(uint8_t registration) {
  FnResetRequest();
  FnPutByte(registration);
  if (!QueryData(0x43)) return false;
  // Answers of 48 to 64 bytes are accepted. Clearing first keeps the last 16 bytes of an earlier
  // registration's totals from showing behind a 48-byte answer.
  memset(FMRegTotal, 0, sizeof FMRegTotal);
  return Keep(0x43, FMRegTotal, 64, 48);
}

bool FnQueryRegParam(uint8_t registration, uint16_t tag) {
  FnResetRequest();
  FnPutByte(registration);
  FnPutWord(tag);
  return QueryData(0x44);
}

bool FnQueryDocumentTlv(uint32_t number, uint16_t* type, uint16_t* length) {
  FnResetRequest();
  FnPutDword(number);
  // a missing document: false, error 0x78, and FMError 8 for the caller
  if (!QueryData(0x45)) return false;
  // Both words must have arrived before either is read; on failure the caller's variables stay as
  // they were.
  if (FnAnswerDataLen() < 4) {
    SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)(FnAnswerDataLen() + 1));
    return false;
  }
  if (type) *type = Le16(AnswerData());
  if (length) *length = Le16(AnswerData() + 2);
  return true;
}

// Query is not used, because result 8 marks the end of the document here and must not set an
// error.
bool FnReadDocumentTlv() { return SendFnCommand(0x46); }

const uint8_t* FnAnswerTlv(uint16_t* size) {
  uint16_t n = FnAnswerDataLen();
  // A TLV needs its four header bytes, tag and length, before its length can be read.
  if (FMError != 0 || n < 4) {
    *size = 0;
    return nullptr;
  }
  uint16_t len = Le16(AnswerData() + 2);
  *size = (uint16_t)((unsigned)len + 4 <= n ? len + 4 : n);
  // Points into the shared answer buffer, not to a copy. A TLV that declares 10 value bytes has
  // size 14, but if only 9 bytes arrived the size is 9.
  return AnswerData();
}

// ---- status family ---------------------------------------------------------

bool FnProbeStatus() {
  if (!FnQueryStatus()) return false;
  // Bit 0 of FlashState is cleared only once the drive has answered the status query.
  FlashState = (uint8_t)(FlashState & ~0x01);
  return true;
}

namespace {
const uint8_t* StatusNumber() { return FMState + 14; }
}  // namespace

bool FnCheckNumber() {
  if (!FnQueryStatus()) return false;
  const uint8_t* n = StatusNumber();
  // The drive's number is blank-padded, so the first blank ends the comparison.
  for (unsigned i = 0; i < cmos::kFnNumberLen; ++i) {
    if (n[i] == ' ') break;
    if (CMOS[cmos::kFnNumber + i] != n[i]) return false;
  }
  return true;
}

bool StoreFnNumber() {
  // Works from the FMState already in memory, so a status query must come first.
  const uint8_t* n = StatusNumber();
  unsigned k = 0;
  while (k < cmos::kFnNumberLen && n[k] != ' ' && n[k] != 0) ++k;
  // One byte more than the number is cleared, so the stored text ends in a NUL even at full
  // length.
  memset(CMOS + cmos::kFnNumber, 0, cmos::kFnNumberLen + 1);
  memcpy(CMOS + cmos::kFnNumber, n, k);
  SaveCmosRegion(0);
  return true;
}

bool FnCancelDocument(bool keep_errors) {
  // Saved before the first exchange, since the status queries and the cancel can each overwrite
  // the pair.
  uint8_t e = CMOS[cmos::kCmdError], s = CMOS[cmos::kCmdSubError];
  bool ok = FnQueryStatus();
  if (ok) {
    // 0x06 is sent only when the status shows an open document. The second query refreshes FMState
    // afterwards; its result is ignored, so the return value is that of the cancel.
    if (FMState[5] != 0) ok = SendFnCommand(0x06);
    FnQueryStatus();
  }
  if (keep_errors) {
    CMOS[cmos::kCmdError] = e;
    CMOS[cmos::kCmdSubError] = s;
  }
  return ok;
}

bool SetSystemClock(uint16_t, uint16_t) { return true; }

// ---- registration parameters ------------------------------------------------

namespace {

// The value of the TLV answered by 0x44 (bounded by what arrived).
const uint8_t* RegParamValue(uint16_t* len) {
  uint16_t size;
  const uint8_t* t = FnAnswerTlv(&size);
  // A non-null TLV is at least 4 bytes long, so the subtraction below cannot wrap.
  if (!t) {
    *len = 0;
    return nullptr;
  }
  *len = (uint16_t)(size - 4);
  return t + 4;
}

}  // namespace

bool FnGetRegParamByte(uint8_t registration, uint16_t tag, uint8_t* out) {
  if (!FnQueryRegParam(registration, tag)) return false;
  uint16_t len;
  const uint8_t* v = RegParamValue(&len);
  // An empty value has no byte to give, so it fails like a missing one, with 0x78/0xC4.
  if (!v || len < 1) {
    SetCmdError(kFnNoDataError, 0x44 ^ 0x80);
    return false;
  }
  *out = v[0];
  return true;
}

bool FnGetCurRegParamByte(uint16_t tag, uint8_t* out) { return FnGetRegParamByte(FiscalNum, tag, out); }

bool FnGetRegParamText(uint8_t registration, uint16_t tag, char* out, size_t size) {
  // Done before the query, so every failure leaves an empty text.
  if (size) out[0] = 0;
  if (!FnQueryRegParam(registration, tag)) return false;
  uint16_t len;
  const uint8_t* v = RegParamValue(&len);
  if (!v) {
    SetCmdError(kFnNoDataError, 0x44 ^ 0x80);
    return false;
  }
  if (tag == 1084) {
    // the value of the nested 1086, walked by the nested lengths
    const uint8_t* p = v;
    uint16_t rest = len;
    const uint8_t* found = nullptr;
    uint16_t flen = 0;
    // Each step skips header and value: a nested TLV of 6 bytes moves p by 10. A length that runs
    // past the rest ends the walk.
    while (rest >= 4) {
      uint16_t t = Le16(p), l = Le16(p + 2);
      if ((unsigned)l + 4 > rest) break;
      if (t == 1086) {
        found = p + 4;
        flen = l;
        break;
      }
      p += 4 + l;
      rest = (uint16_t)(rest - 4 - l);
    }
    v = found;
    len = flen;
  }
  // Must come before size - 1, which would wrap for a size of 0.
  if (size == 0) return true;
  // One byte is kept for the NUL. A 1084 without a 1086 gives an empty text and still returns
  // true.
  size_t n = v ? (len < size - 1 ? len : size - 1) : 0;
  if (n) memcpy(out, v, n);
  out[n] = 0;
  return true;
}

bool FnGetCurRegParamText(uint16_t tag, char* out, size_t size) {
  return FnGetRegParamText(FiscalNum, tag, out, size);
}

bool FnQueryCurRegParam(uint16_t tag) { return FnQueryRegParam(FiscalNum, tag); }

// ---- the OFD message path --------------------------------------------------

bool FnSetOfdLinkState(uint8_t state) {
  FnResetRequest();
  FnPutByte(state);
  return SendFnCommandData(0x21);
}

bool FnBeginOfdMessage(uint16_t* length) {
  if (!Query(0x22)) return false;
  if (FnAnswerDataLen() < 2) {
    SetCmdError(KX_E_DRIVE_ANSWER_LENGTH, (uint8_t)(FnAnswerDataLen() + 1));
    return false;
  }
  if (length) *length = Le16(AnswerData());
  return true;
}

bool FnReadOfdBlock(uint16_t offset, uint16_t length, uint16_t* got) {
  FnResetRequest();
  FnPutWord(offset);
  FnPutWord(length);
  if (!QueryData(0x23)) return false;
  if (got) *got = FnAnswerDataLen();
  return true;
}

bool FnCancelOfdMessage() { return SendFnCommand(0x24); }

bool FnEndOfdMessage() { return SendFnCommand(0x25); }

bool FnSendOfdTicket() { return QueryData(0x26); }

bool FnSendOfdTicketHex(const char* hex, size_t n) {
  FnResetRequest();
  // Two characters make one byte. The room is measured on the emptied request, so 100 characters
  // need 50 free bytes.
  if (n / 2 > FnRequestRoom()) {
    SetCmdError(KX_E_FIELD_FORMAT, 0);
    return false;
  }
  if (!FnPutHexText(hex, n)) {
    // Bytes appended before the bad character must not go out with a later command.
    FnResetRequest();
    return false;
  }
  return FnSendOfdTicket();
}
