// The drive's information commands, the OFD message path, the OFD, network
// and tax-site settings and the receipt TLV command (see docs_fninfo.h).
#include <string.h>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_state.h"
#include "dispatcher.h"
#include "docs_fninfo.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "fn_link.h"
#include "fn_tlv.h"
#include "fninfo_internal.h"
#include "frame_reader.h"
#include "numbers.h"
#include "receipt_tags.h"

using core::AnswerAddFnDate, core::AnswerAddFnDateTime, core::AnswerAddHex, core::AnswerAddHexByte,
    core::AnswerAddHexDword, core::AnswerAddHexWord, core::AnswerAddText, core::CData, core::CMOS,
    core::CmosDW, core::CmosSetDW, core::CmosW, core::CommandHandler, core::EndCommandCommit,
    core::EndCommandRollback, core::FMState, core::FieldLength, core::FlashHeader, core::HexPairToByte,
    core::SaveCmosRegion, core::SetCmdError, core::SetCommandHandler, core::TestDocState, core::kCDataRecords,
    core::kFieldSep;
using namespace fn;

namespace fninfo {

// ---- small helpers -----------------------------------------------------------

uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
const uint8_t* AnswerData() { return BufAnswerAKL + 4; }

bool HasText(unsigned field) {
  return field < kCDataRecords && CData[field].present && CData[field].len > 0 && CData[field].text;
}
unsigned TextLen(unsigned field) { return HasText(field) ? CData[field].len : 0u; }

bool AddBoundedText(const uint8_t* bytes, unsigned n) {
  char t[260];
  if (n > sizeof t - 1) n = sizeof t - 1;
  unsigned i = 0;
  for (; i < n && bytes[i]; ++i) t[i] = (char)bytes[i];
  t[i] = 0;
  return AnswerAddText(t);
}

void End(bool ok) {
  if (!ok) return EndCommandRollback();
  EndCommandCommit();
}

namespace {

// ---- the drive's state ----------------------------------------------------------

// 0x29: the resource query first (its failure only gives FFFFFFFF as the two
// last fields: an older drive has no such command), then the status, the
// lifetime, the version and the shift, stopping at the first failure.
void DoFNGetStatus() {
  bool resource = FnQueryResource() && FMError == 0;
  SetCmdError(KX_E_NONE, 0);
  if (!FnQueryStatus()) return End(false);
  bool ok = true;
  for (unsigned i = 4; i <= 8 && ok; ++i) ok = AnswerAddHexByte(FMState[i]);
  ok = ok && AnswerAddFnDateTime(FMState + 9) && AddBoundedText(FMState + 14, 16) &&
       AnswerAddHexDword(Le32(FMState + 30));
  if (!ok) return End(false);
  if (!FnQueryLifetime() || !AnswerAddFnDate(FMLive)) return End(false);
  if (!FnQueryVersion() || !AddBoundedText(FMVersion, 16) || !AnswerAddHexByte(FMDebug)) return End(false);
  if (!FnQueryShift()) return End(false);
  ok = AnswerAddHexWord(Le16(FMShiftState + 1)) && AnswerAddHexWord(Le16(FMShiftState + 3)) &&
       AnswerAddHexByte(0) && AnswerAddHexByte(0);
  uint32_t days = resource ? Le32(FMResource) : 0xFFFFFFFFu;
  uint32_t places = resource ? Le32(FMResource + 4) : 0xFFFFFFFFu;
  End(ok && AnswerAddHexDword(days) && AnswerAddHexDword(places));
}

// 0x2A: the data of the drive's last-errors answer as one hex field.
void DoFNGetError() {
  if (!FnQueryLastErrors()) return End(false);
  End(AnswerAddHex(AnswerData(), FnAnswerDataLen()));
}

// 0x2B: the exchange status.
void DoFNGetCommStatus() {
  if (!FnQueryExchange()) return End(false);
  End(AnswerAddHexByte(FMComm[0]) && AnswerAddHexByte(FMComm[1]) && AnswerAddHexWord(Le16(FMComm + 2)) &&
      AnswerAddHexDword(Le32(FMComm + 4)) && AnswerAddFnDate(FMComm + 8));
}

// 0x39: documents the OFD has not confirmed.
void DoGetWaitDocs() {
  uint16_t count = 0;
  if (!FnQueryUnsentCount(&count)) return End(false);
  End(AnswerAddHexWord(count));
}

// 0x3C: not supported by this register.
void DoCorrection() {
  SetCmdError(KX_E_COMMAND_CODE, 0);
  EndCommandRollback();
}

// ---- the OFD message path ----------------------------------------------------------

void DoFNReadOpen() {
  uint16_t length = 0;
  if (!FnBeginOfdMessage(&length)) return End(false);
  End(AnswerAddHexWord(length));
}

// 0x5B: a block of the message.  Never more bytes than the drive answered
// (a shorter last block is answered as it came), and never more than asked.
void DoFNRead() {
  uint16_t offset = CData[0].w, length = CData[1].w, got = 0;
  if (!FnReadOfdBlock(offset, length, &got)) return End(false);
  End(AnswerAddHex(AnswerData(), got < length ? got : length));
}

void DoFNReadCancel() { End(FnCancelOfdMessage()); }

void DoFNReadClose() { End(FnEndOfdMessage()); }

// 0x5E: the OFD's answer (hex text) to the drive; the drive's result byte and
// the message it has for the OFD, if any (bounded by what it answered).
void DoFNSaveScript() {
  const char* hex = HasText(0) ? CData[0].text : "";
  if (!FnSendOfdTicketHex(hex, TextLen(0))) return End(false);
  uint16_t n = FnAnswerDataLen();
  uint8_t result = n >= 1 ? AnswerData()[0] : 0;
  unsigned msg = n >= 5 ? Le16(AnswerData() + 3) : 0;
  if (msg > (unsigned)n - 1) msg = n >= 1 ? (unsigned)n - 1 : 0;
  bool ok = AnswerAddHexByte(result);
  ok = ok && (msg ? AnswerAddHex(AnswerData() + 1, msg) : AnswerAddText(""));
  End(ok);
}

void DoFNSetConnStatus() { End(FnSetOfdLinkState(CData[0].b)); }

// ---- settings ------------------------------------------------------------------------

void DoOnOffUPD() { EndCommandCommit(); }

void DoOFDGetParam() {
  End(AnswerAddHexWord(CmosW(cmos::kOfdPort)) && AnswerAddHexWord(CmosW(cmos::kOfdWord2)) &&
      AnswerAddHexWord(CmosW(cmos::kOfdWord3)) && AnswerAddHexWord(CmosW(cmos::kOfdWord4)) &&
      AddBoundedText(CMOS + cmos::kOfdHost, cmos::kOfdHostLen - 1));
}

// The network block: two flags, five words (kept low byte first, in the
// order of their offsets, not of the fields) and the hardware address.
constexpr unsigned kNetFlag1 = 3489, kNetFlag2 = 3490, kNetMac = 3511;
constexpr unsigned kNetWordAt[5] = {3491, 3503, 3507, 3499, 3495};  // fields 2..6
static_assert(kNetMac + 6 == cmos::kTcpIp + cmos::kTcpIpLen, "the network block ends with the address");

void DoTcpIpSet() {
  uint8_t mac[6];
  bool good = TextLen(7) == 12;
  for (unsigned i = 0; good && i < 6; ++i) good = HexPairToByte(CData[7].text + 2 * i, &mac[i]);
  if (!good) {
    SetCmdError(KX_E_FIELD_FORMAT, 7);
    return EndCommandRollback();
  }
  CMOS[kNetFlag1] = CData[0].b;
  CMOS[kNetFlag2] = CData[1].b;
  for (unsigned i = 0; i < 5; ++i) CmosSetDW(kNetWordAt[i], CData[2 + i].dw);
  memcpy(CMOS + kNetMac, mac, 6);
  SaveCmosRegion(0);
  EndCommandCommit();
}

void DoTcpIpGet() {
  bool ok = AnswerAddHexByte(CMOS[kNetFlag1]) && AnswerAddHexByte(CMOS[kNetFlag2]);
  static const unsigned kByOffset[5] = {3491, 3495, 3499, 3503, 3507};
  for (unsigned off : kByOffset) ok = ok && AnswerAddHexDword(CmosDW(off));
  End(ok && AnswerAddHex(CMOS + kNetMac, 6));
}

// The tax-service site (FFD 1060): up to 100 characters and its NUL, inside
// the settings region.
static_assert(cmos::kTaxSite + cmos::kTaxSiteLen + 1 <= cmos::kSettingsLen, "the site text and its NUL fit");

void DoOFDSetInfoUrl() {
  unsigned n = TextLen(0);
  if (n == 0 || n > cmos::kTaxSiteLen) {
    SetCmdError(KX_E_FIELD_FORMAT, 0);
    return EndCommandRollback();
  }
  memset(CMOS + cmos::kTaxSite, 0, cmos::kTaxSiteLen + 1);
  memcpy(CMOS + cmos::kTaxSite, CData[0].text, n);
  SaveCmosRegion(0);
  EndCommandCommit();
}

void DoOFDGetInfoUrl() { End(AddBoundedText(CMOS + cmos::kTaxSite, cmos::kTaxSiteLen)); }

// ---- the receipt TLV command ------------------------------------------------------------

constexpr unsigned kRegAgentKinds = 20;
constexpr uint8_t kModeAutonomous = 0x02;

bool Refuse(uint8_t error, uint8_t sub) {
  SetCmdError(error, sub);
  return false;
}

// The value up to the first '|', FS, NUL or '<' into a receipt text.
void KeepReceiptText(char* dst, const char* value, uint16_t n) {
  unsigned k = 0;
  while (k < n && k < 255 && value[k] != '|' && value[k] != kFieldSep && value[k] != 0 && value[k] != '<') ++k;
  memcpy(dst, value, k);
  dst[k] = 0;
}

// 0x6A: a tag for the open receipt.
void DoReceiptAddTLV() {
  if (TestDocState(1)) {
    SetCmdError(KX_E_DOCUMENT_STATE, 0);
    return EndCommandRollback();
  }
  const char* value = HasText(1) ? CData[1].text : "";
  End(AddReceiptTagText(CData[0].w, value));
}

}  // namespace

}  // namespace fninfo

using namespace fninfo;

namespace {

constexpr ReceiptTagRow kReceiptTags[] = {
    {1008, 64},  {1117, 64},  {1074, 19},  {1083, 19},  {1119, 19},  {1075, 19},  {1073, 19},
    {1082, 19},  {1044, 24},  {1045, 24},  {1026, 64},  {1005, 255}, {1016, 12},  {1084, 255},
    {1038, 2},   {1055, 1},   {1042, 2},   {1036, 12},  {1057, 2},   {1171, 19},  {1162, 32},
    {1225, 255}, {1226, 12},  {1009, 255}, {1187, 255}, {1229, 16},  {1230, 3},   {1231, 32},
    {1227, 255}, {1228, 12},  {1173, 2},   {1177, 255}, {1178, 6},   {1179, 32},
};
static_assert(sizeof kReceiptTags / sizeof kReceiptTags[0] == 34, "the receipt tag list");

}  // namespace

const ReceiptTagRow* FindReceiptTag(uint16_t tag) {
  for (const ReceiptTagRow& t : kReceiptTags)
    if (t.tag == tag) return &t;
  return nullptr;
}

bool AddReceiptTagToDrive(uint16_t tag, const char* value, uint16_t n) {
  if (!value) n = 0;
  if (tag == 1057) {
    uint8_t b = 0;
    if (n % 2) b = (uint8_t)(value[0] & 0x0F);
    else if (n) b = (uint8_t)(((value[0] & 0x0F) << 4) | (value[1] & 0x0F));
    if (!(b & FlashHeader[kRegAgentKinds])) return Refuse(KX_E_TAG, 0x65);
    if (!TlvPutByte(1057, b)) return false;
    CMOS[cmos::kDocAgentType] = b;
    if (AgentItemType) return Refuse(KX_E_PARAMETERS_CONTRADICT, 3);
    return FnSendDocumentData();
  }
  const ReceiptTagRow* row = FindReceiptTag(tag);
  bool autonomous = (FlashHeader[kRegModes] & kModeAutonomous) != 0;
  if (!row || n > row->max || (autonomous && (tag == 1060 || tag == 1008 || tag == 1117))) return Refuse(KX_E_TAG, 0);
  if (tag == 1009 || tag == 1187) {
    KeepReceiptText(tag == 1009 ? t1009 : t1187, value, n);
    return true;
  }
  if (tag == 1084) {
    char attr[256];
    memcpy(attr, value, n);
    attr[n] = 0;
    if (!TlvPutUserAttr(attr)) return false;
  } else if (!TlvPutBytes(tag, value, n)) {
    return false;
  }
  return FnSendDocumentData();
}

bool AddReceiptTagText(uint16_t tag, const char* value) {
  return AddReceiptTagToDrive(tag, value, value ? FieldLength(value) : 0);
}

void RegisterFnInfoHandlers() {
  static const struct {
    uint8_t code;
    CommandHandler handler;
    const char* name;
  } kHandlers[] = {
      {0x29, DoFNGetStatus, "DoFNGetStatus"},    {0x2A, DoFNGetError, "DoFNGetError"},      {0x2B, DoFNGetCommStatus, "DoFNGetCommStatus"}, {0x39, DoGetWaitDocs, "DoGetWaitDocs"},
      {0x3C, DoCorrection, "DoCorrection"},     {0x5A, DoFNReadOpen, "DoFNReadOpen"},      {0x5B, DoFNRead, "DoFNRead"},          {0x5C, DoFNReadCancel, "DoFNReadCancel"},
      {0x5D, DoFNReadClose, "DoFNReadClose"},    {0x5E, DoFNSaveScript, "DoFNSaveScript"},    {0x5F, DoFNSetConnStatus, "DoFNSetConnStatus"}, {0x65, DoOnOffUPD, "DoOnOffUPD"},
      {0x67, DoOFDGetParam, "DoOFDGetParam"},    {0x6A, DoReceiptAddTLV, "DoReceiptAddTLV"},   {0x6B, DoTcpIpSet, "DoTcpIpSet"},        {0x6C, DoTcpIpGet, "DoTcpIpGet"},
      {0x6D, DoOFDSetInfoUrl, "DoOFDSetInfoUrl"},  {0x6E, DoOFDGetInfoUrl, "DoOFDGetInfoUrl"},
  };
  for (auto& h : kHandlers) SetCommandHandler(h.code, h.handler, h.name);
  RegisterArchiveHandlers();
  fn_drive_seams.AddReceiptTag = AddReceiptTagToDrive;
}
