// Registration (fiscalisation and re-registration, 0x04) and certification
// (0x92): the registration-number check, the exchange with the drive, the
// registration record and the registration report.
#include <stdio.h>
#include <string.h>

#include <string>

#include "KxError.h"
#include "answer.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "docs_fiscal.h"
#include "docs_totals.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "fn_print.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "journal.h"
#include "layout_blocks.h"
#include "layout_text.h"
#include "storage.h"

using core::AnswerAddHexDword, core::CData, core::CDataRecord, core::CMOS, core::CheckShiftClosed,
    core::CmosDW, core::CmosSetW, core::CmosW, core::EndCommandCommit, core::EndCommandRollback,
    core::FMState, core::FlashHeader, core::FlashState, core::IncDocCounter, core::PrintModeOn,
    core::ReadClock, core::ReportsNum, core::SaveCmosRegion, core::SetCmdError, core::StorageWrite,
    core::kStorageFn;
using namespace fn;
using namespace fiscal;

namespace {

// Fields of 0x04.
enum : unsigned {
  // These are positions in CData. kFEmail and kFOrder also go to the host as error sub-codes, so
  // renumbering changes the answers as well as the parsing.
  kFDate = 0, kFTime = 1, kFUser = 2, kFInn = 3, kFTaxation = 4, kFRegNumber = 5, kFModes = 6, kFAutomat = 7,
  kFCashier = 9, kFAddress = 10, kFOfdInn = 11, kFOrder = 12, kFReason = 13, kFAgents = 15, kFOfdName = 16,
  kFEmail = 17, kFSite = 18, kFPlace = 19, kFReasons = 20,
};

// An absent field and an empty one both give an empty string, so callers that must tell them apart
// test present themselves.
std::string Text(unsigned i) {
  const CDataRecord& r = CData[i];
  if (!r.present || !r.text) return {};
  return std::string(r.text, r.len);
}
uint8_t Byte(unsigned i) { return CData[i].present ? CData[i].b : 0; }

// The length is bounded because a value that fills its field may have no NUL within len.
std::string RecordText(unsigned off, unsigned len) {
  return std::string((const char*)FlashHeader + off, strnlen((const char*)FlashHeader + off, len));
}
// Clears len + 1 bytes, so even a value cut to len stays NUL-ended. The field must therefore own
// that extra byte.
void SetRecordText(unsigned off, unsigned len, const std::string& s) {
  memset(FlashHeader + off, 0, len + 1);
  memcpy(FlashHeader + off, s.data(), s.size() < len ? s.size() : len);
}
// Keeps the first n characters of a longer value, whereas RightAligned keeps the last n.
std::string Padded(const std::string& s, size_t n, char pad = ' ') {
  std::string out = s.substr(0, n);
  out.resize(n, pad);
  return out;
}
std::string RightAligned(const std::string& s, size_t n, char pad) {
  if (s.size() >= n) return s.substr(s.size() - n);
  return std::string(n - s.size(), pad) + s;
}
// The address as the record keeps it: up to its first '|', '<' (or the end).
std::string AddressPart(const std::string& s) {
  size_t k = s.find_first_of("|<");
  return k == std::string::npos ? s : s.substr(0, k);
}
// Blank and all-zero values both count as no INN. An offline registration stores twelve zeros, so
// ChangeMask must not see a change between those and an empty field.
bool RealInn(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return !t.empty() && t.find_first_not_of('0') != std::string::npos;
}
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Fail(uint8_t error, uint8_t sub) {
  SetCmdError(error, sub);
  return false;
}
// A failure once the drive document is open: the document is cancelled, the
// host sees this command's error.
bool FailCancel(uint8_t error, uint8_t sub) {
  // For errors found here, with a code of their own; CancelKeep sets none and is used after a
  // failed drive or TLV call.
  SetCmdError(error, sub);
  FnCancelDocument(true);
  return false;
}
bool CancelKeep() {
  FnCancelDocument(true);
  return false;
}

// Bit 0x02 must be set and 0x04 clear. The answer is only as fresh as the last status query that
// filled FMState.
bool DriveFiscal() { return (FMState[4] & 0x06) == 0x02; }

// What 0x04 carries, taken once.
struct Request {
  uint16_t date, minutes;
  std::string user, inn, rn, automat, cashier, address, ofd_inn, order, ofd_name, email, site, place;
  uint8_t taxation, reason, agents;
  uint16_t modes;
  bool has_reasons;
  std::string reasons;
};

// The strings are copies, so the later steps work from this snapshot and do not read CData again.
Request TakeRequest() {
  Request q{};
  q.date = CData[kFDate].w;
  q.minutes = CData[kFTime].w;
  q.user = Text(kFUser);
  q.inn = Text(kFInn);
  q.taxation = Byte(kFTaxation);
  q.rn = Text(kFRegNumber);
  q.modes = CData[kFModes].present ? CData[kFModes].w : 0;
  q.automat = Text(kFAutomat);
  q.cashier = Text(kFCashier);
  q.address = Text(kFAddress);
  q.ofd_inn = Text(kFOfdInn);
  q.order = Text(kFOrder);
  q.reason = Byte(kFReason);
  q.agents = Byte(kFAgents);
  q.ofd_name = Text(kFOfdName);
  q.email = Text(kFEmail);
  q.site = Text(kFSite);
  q.place = Text(kFPlace);
  q.has_reasons = CData[kFReasons].present != 0;
  q.reasons = q.has_reasons ? Text(kFReasons) : std::string();
  return q;
}

// Bit 0x8000 wins over 0x4000: 0xC000 gives 1, 0x4000 gives 3 and 0 gives 2.
uint8_t VersionOf(uint16_t modes) {
  if (modes & 0x8000) return 1;
  return (modes & 0x4000) ? 3 : 2;
}

// Bits of the FFD 1.1 change mask: what the new fields change in the record.
uint32_t ChangeMask(const Request& q) {
  // The comparison needs the previous registration still in FlashHeader, so this must run before
  // RegisterWithFn sets the new version and FinishRegistration rewrites the fields.
  const uint8_t old_modes = FlashHeader[kModes], old_ext = FlashHeader[kModesExt];
  const uint16_t m = q.modes;
  uint32_t mask = 0;
  auto bit = [&](int b, bool on) {
    if (on) mask |= 1u << b;
  };
  std::string old_ofd = Trimmed(RecordText(kOfdInn, kOfdInnLen)), new_ofd = Trimmed(q.ofd_inn);
  bit(1, old_ofd != new_ofd && (RealInn(old_ofd) || RealInn(new_ofd)));
  // The new text is cut as SetRecordText will cut it; otherwise an unchanged but overlong name
  // would count as a change at each re-registration.
  bit(2, RecordText(kUser, kTextLen) != q.user.substr(0, kTextLen));
  bit(3, RecordText(kAddress, kTextLen) != AddressPart(q.address).substr(0, kTextLen) ||
             RecordText(kPlace, kTextLen) != q.place.substr(0, kTextLen));
  // Bits 4 and 5 form a pair for one flag: the first marks its removal, the second its setting,
  // and at most one of them is on.
  bit(4, (old_modes & 0x02) && !(m & 0x02));
  bit(5, !(old_modes & 0x02) && (m & 0x02));
  bit(7, FlashHeader[kTaxation] != q.taxation);
  bit(8, Trimmed(RecordText(kAutomat, kAutomatLen)) != Trimmed(q.automat));
  bit(9, (old_modes & 0x04) && !(m & 0x04));
  bit(10, (m & 0x04) && !(old_modes & 0x04));
  // This pair runs the other way round: bit 11 marks the flag being set and bit 12 its removal.
  bit(11, (m & 0x10) && !(old_modes & 0x10));
  bit(12, (old_modes & 0x10) && !(m & 0x10));
  bit(13, (old_modes & 0x20) && !(m & 0x20));
  bit(14, (m & 0x20) && !(old_modes & 0x20));
  // Only a move between zero and non-zero counts; going from one non-zero agent value to another
  // sets neither bit.
  bit(15, FlashHeader[kAgentFlags] != 0 && q.agents == 0);
  bit(16, q.agents != 0 && FlashHeader[kAgentFlags] == 0);
  // The record keeps the extended modes shifted down by eight, so 0x02 in old_ext answers to
  // 0x0200 in the request.
  bit(17, (old_ext & 0x02) && !(m & 0x0200));
  bit(18, (m & 0x0200) && !(old_ext & 0x02));
  bit(19, (old_ext & 0x04) && !(m & 0x0400));
  bit(20, (m & 0x0400) && !(old_ext & 0x04));
  bit(21, VersionOf(m) != FlashHeader[kFfd]);
  return mask;
}

bool ParseHex32(const std::string& s, uint32_t* out) {
  if (s.size() != 8) return false;
  // The digits are gathered high first and the bytes then reversed: "02000000" becomes 0x02000000
  // and then 2, which is bit 1.
  uint32_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = (v << 4) | (uint32_t)d;
  }
  // the reasons arrive low byte first
  *out = ((v >> 24) & 0xFF) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  return true;
}

// The exchange with the drive; the version made in *made_version.
bool RegisterWithFn(const Request& q, uint8_t* made_version) {
  // The document is begun or resumed, filled with two batches of TLV data, and closed by a
  // fixed-order request that makes the report. The record's version changes only after that
  // request succeeds, because the checks on the way compare against the old one.
  const uint16_t m = q.modes;
  const uint8_t r = q.reason;
  if (!FnQueryStatus()) return false;
  const uint8_t open = FMState[5];
  // The version follows the modes word also when the drive document was
  // begun already (a registration tried again): the record must not get 0.
  const uint8_t v = (m & 0x4000) ? 3 : 2;
  bool unsent_found = false;
  const bool offline = (m & 0x02) != 0;
  if (open == 0x01 || open == 0x12 || open == 0x13) {
    // begun by an earlier attempt: go on with it
  } else {
    // Applies only when a fiscal drive goes from online to offline, that is, bit 0x02 is clear in
    // the record and set in the request. What it finds also blocks a change of version further
    // down.
    if (DriveFiscal() && !(FlashHeader[kModes] & 0x02) && offline) {
      uint16_t count = 0;
      if (!FnQueryUnsentCount(&count)) return false;
      for (uint32_t i = 1; i <= count; ++i) {
        if (!FnFindDocument(i)) return false;
        uint8_t type = BufAnswerAKL[4];
        if (type != 1 && type != 11) return Fail(KX_E_PARAMETERS_CONTRADICT, 4);
        unsent_found = true;
      }
    }
    if (m & 0x8000) return FailCancel(KX_E_DRIVE_PARAMETER, 6);
    if ((m & 0x03) == 0x03) return FailCancel(KX_E_FIELD_FORMAT, 4);
    // The request is emptied before the optional reason byte goes in. Reason 0 adds no byte, 1
    // adds 1 and any higher reason adds 2.
    FnResetRequest();
    if (r != 0) FnPutByte(r == 1 ? 1 : 2);
    if (!FnBeginRegReport(v)) return CancelKeep();
  }
  if (!TlvPutNonEmpty(1048, q.user.c_str())) return CancelKeep();
  // With bit 0x04 set the automat number is required and the cashier optional; without it the
  // cashier is required and the automat number is not sent.
  if (m & 0x04) {
    if (!q.cashier.empty() && !TlvPutSplitText(1021, 1203, q.cashier.c_str())) return CancelKeep();
    if (q.automat.empty()) return FailCancel(KX_E_FIELD_FORMAT, 5);
    // The tag is sent at a fixed 20 bytes, so a shorter number is filled with blanks and a longer
    // one cut.
    std::string a = Padded(q.automat, 20);
    if (!TlvPutBytes(1036, a.data(), 20)) return CancelKeep();
  } else {
    if (q.cashier.empty()) return FailCancel(KX_E_FIELD_FORMAT, 7);
    if (!TlvPutSplitText(1021, 1203, q.cashier.c_str())) return CancelKeep();
  }
  // The extra zero byte ends the text even when the serial number fills its whole field.
  char serial[kSerialLen + 1] = {};
  memcpy(serial, FlashHeader + kSerial, kSerialLen);
  if (!TlvPutText(1013, serial)) return CancelKeep();
  if (!TlvPutNonEmpty(1009, q.address.c_str())) return CancelKeep();
  if (!FnSendDocumentData()) return CancelKeep();

  // The same value serves both versions: version 2 sends it as tag 1017 below, version 3 as 12
  // bytes of the final request.
  std::string ofd_inn = offline ? std::string(12, '0') : Padded(q.ofd_inn, 12);
  if (!offline) {
    // An online registration needs all three texts; offline they are neither checked nor sent.
    if (q.ofd_name.empty() || q.email.empty() || q.site.empty()) return FailCancel(KX_E_FIELD_FORMAT, 177);
    if (!TlvPutText(1046, q.ofd_name.c_str()) || !TlvPutText(1117, q.email.c_str()) ||
        !TlvPutText(1060, q.site.c_str()))
      return CancelKeep();
  }
  if (v != 3 && !TlvPutText(1017, ofd_inn.c_str())) return CancelKeep();
  if (q.agents != 0 && !TlvPutByte(1057, q.agents)) return CancelKeep();
  // Bit 0x8000 is refused above only when a document is begun here, so a resumed one can still
  // arrive with it.
  if (!(m & 0x8000)) {
    // Version 2 passes the mode flags as tags through TlvPutRegFlags; version 3 carries the
    // extended modes as a byte of the final request.
    if (v == 2) {
      if (!TlvPutByte(1209, 2) || !TlvPutByte(1189, 2) || !TlvPutBytes(1188, "0110413", 7) || !TlvPutRegFlags(m))
        return CancelKeep();
    } else {
      if (!TlvPutByte(1189, v) || !TlvPutBytes(1188, "0110413", 7)) return CancelKeep();
      if (v != 3 && !TlvPutRegFlags(m)) return CancelKeep();
    }
    if (!TlvPutNonEmpty(1187, q.place.c_str())) return CancelKeep();
  }
  if (DriveFiscal()) {
    const uint8_t f = FlashHeader[kFfd];
    // The record still holds the previous version here, so a fiscal drive can keep or raise its
    // version but not lower it.
    if (v < f) return FailCancel(KX_E_PARAMETERS_CONTRADICT, 5);
    if (v != f && unsent_found) return FailCancel(KX_E_PARAMETERS_CONTRADICT, 6);
  }
  if (!FnSendDocumentData()) return CancelKeep();

  // The drive gets these values by position, without tags, so the order and the widths of 12 and
  // 20 must hold.
  FnResetRequest();
  std::string inn = Padded(q.inn, 12), rn = Padded(q.rn, 20);
  FnPutDateTime();
  FnPutBytes(inn.data(), 12);
  FnPutBytes(rn.data(), 20);
  FnPutByte(q.taxation);
  FnPutByte((uint8_t)(m & 0xFF));
  if (v == 3) {
    // Only the low four bits of the upper byte are passed: modes 0x4200 gives 0x02, without the
    // version bit 0x4000.
    FnPutByte((uint8_t)((m >> 8) & 0x0F));
    FnPutBytes(ofd_inn.data(), 12);
    if (r != 0) {
      uint32_t reasons = 0;
      if (!q.has_reasons || !ParseHex32(q.reasons, &reasons)) return FailCancel(KX_E_FIELD_FORMAT, 20);
      if (r >= 2) {
        // Bits 0, 6 and 31 are left out because ChangeMask never sets them. The other bits must
        // match exactly, in both directions.
        uint32_t given = reasons & ~((1u << 0) | (1u << 6) | (1u << 31));
        uint32_t mask = ChangeMask(q);
        if (given != mask) {
          SetCmdError(KX_E_PARAMETERS_CONTRADICT, 20);
          FnCancelDocument(true);
          // The host is told which bits disagree: given 0x04 against a computed 0x0C answers 0x08,
          // the address change that was not declared.
          AnswerAddHexDword(given ^ mask);
          return false;
        }
      }
      // The reasons go out as the host gave them, including the three bits left out of the
      // comparison.
      FnPutDword(reasons);
    }
  } else if (r > 1 && !(FlashState & 0x04)) {
    FnPutByte(r);
  }
  if (!FnMakeRegReport(v)) return CancelKeep();
  *made_version = v;
  // From here on nothing cancels or returns false, since the drive has made the report. A failed
  // query only leaves older values in place.
  FlashHeader[kFfd] = v;
  StoreFnNumber();
  if (FnQueryLifetime()) FiscalNum = FMLive[4];
  FlashState = (uint8_t)(FlashState & ~0x04);
  SetFiscalMemoryMark();
  FnQueryStatus();
  return true;
}

// The core's side of a registration the drive has made, then its report.
// False when a print failed (the registration stands all the same).
bool FinishRegistration(const Request& q) {
  bool printed = true;
  if (q.reason < 2) {
    // a new registration or a new drive: the clearing report, grand totals
    // and the journal start again
    printed = PrintClearingReport(FlashHeader[kRegCount]);
    // The totals are cleared even if the clearing report did not print; that failure is only
    // remembered in printed.
    memset(CMOS + cmos::kCashInDrawer, 0, 8);
    memset(CMOS + cmos::kGrandTotals, 0, cmos::kGrandTotalsLen);
    JournalInit(true);
  }
  FlashHeader[kModes] = (uint8_t)(q.modes & 0xFF);
  FlashHeader[kTaxation] = q.taxation;
  // The extended modes the drive was given (under FFD 1.05 as the flags
  // 1207, 1193, 1126 and 1221), as the start-up check reads them back: the
  // excise check of the items and the change mask of the next
  // re-registration need them before a restart too.
  FlashHeader[kModesExt] = (uint8_t)((q.modes >> 8) & 0x0F);
  SetRecordText(kAutomat, kAutomatLen, q.automat);
  SetRecordText(kUser, kTextLen, q.user);
  // Offline the record gets the twelve zeros the drive was sent, whatever INN the request carried.
  SetRecordText(kOfdInn, kOfdInnLen, (q.modes & 0x02) ? std::string(12, '0') : Trimmed(q.ofd_inn));
  SetRecordText(kSite, kSiteLen, q.site);
  SetRecordText(kAddress, kTextLen, AddressPart(q.address));
  SetRecordText(kPlace, kTextLen, q.place);
  SetRecordText(kEmail, kEmailLen, q.email);
  FlashHeader[kAgentFlags] = q.agents;
  FlashHeader[kModeBit4] = (q.modes & 0x10) ? 1 : 0;
  // The registration document's number is kept low byte first: 300 is stored as 2C 01 00 00.
  const uint32_t fd = CmosDW(cmos::kFnLastDoc);
  for (int i = 0; i < 4; ++i) FlashHeader[kRegDoc + i] = (uint8_t)(fd >> (8 * i));
  FnQueryLifetime();
  FlashHeader[kRegCount] = (uint8_t)(FlashHeader[kRegCount] + 1);
  IncDocCounter = 1;
  PrintModeOn();
  // After a failed clearing report the remaining printing is skipped, but the steps on the record
  // and the counters below still run.
  printed = printed && PrintDocHead() && PrintFnDocument(false, fd);
  if (printed) printed = EndDocPrint();
  bool shift = FnQueryShift();
  CMOS[cmos::kOperatorRole] = FlashHeader[kRoleByte];
  // If the shift query fails the stored count stays as it was. ReportsNum is then taken from the
  // stored value, so the two agree either way.
  if (shift) CmosSetW(cmos::kZReportCount, (uint16_t)(FMShiftState[1] | (FMShiftState[2] << 8)));
  ReportsNum = CmosW(cmos::kZReportCount);
  SaveCmosRegion(0);
  if (FnQueryLifetime()) FiscalNum = FMLive[4];
  return printed;
}

}  // namespace

// The expected registration number: the order number, the INN and the
// terminal serial number in a 42-character check string, its CRC-16 as six
// digits over characters 10..15; characters 0..15.
std::string ExpectedRegistrationNumber(const std::string& order, const std::string& inn, const std::string& serial) {
  // The string starts as all zeros, so the unused places to the left of each value need no
  // padding: order in 0..9, INN in 10..21, serial number in 22..41.
  std::string s(42, '0');
  auto put_right = [&](const std::string& v, size_t at, size_t width) {
    // A value wider than its place keeps its last characters. "123" at 0 with width 10 is written
    // at 7, giving "0000000123".
    std::string t = v.size() > width ? v.substr(v.size() - width) : v;
    s.replace(at + width - t.size(), t.size(), t);
  };
  put_right(order, 0, 10);
  put_right(inn, 10, 12);
  // The serial number ends at its first blank; without one, find returns npos and the whole text
  // is used.
  std::string sn = serial.substr(0, serial.find(' '));
  put_right(sn, 22, 20);
  uint16_t crc = Crc16Update(s.data(), s.size(), 0xFFFF);
  char digits[8];
  // The CRC is taken before its digits overwrite the start of the INN. A 16-bit value has at most
  // five digits, so the result is always six characters, for example 65535 as "065535".
  snprintf(digits, sizeof digits, "%06u", (unsigned)crc);
  s.replace(10, 6, digits);
  return s.substr(0, 16);
}

// Returns 0 when the number is accepted, 0x66 when it differs from the stored one or is malformed
// (the latter with sub 1), and 0x64 when the check digits do not match.
uint8_t CheckRegistrationNumber(const std::string& rn, const std::string& order, const std::string& inn,
                                const std::string& serial, uint8_t* sub) {
  *sub = 0;
  // An 'x' at the start of the stored number skips the comparison. Otherwise the new number must
  // begin with the stored one.
  if (FlashHeader[fiscal::kRegNumber] != 'x') {
    std::string stored = RecordText(fiscal::kRegNumber, kRegNumberLen);
    if (rn.compare(0, stored.size(), stored) != 0 || rn.size() < stored.size()) return 0x66;
  }
  std::string full = RightAligned(rn, 20, '0');
  // The length is tested on rn itself, because RightAligned has already cut a longer number down
  // to its last 20 characters.
  if (rn.size() > 20 || full.find_first_not_of("0123456789") != std::string::npos) {
    *sub = 1;
    return 0x66;
  }
  // The first four of the 20 digits are not compared; the remaining 16 must equal the computed
  // order number and CRC digits.
  if (full.substr(4) != ExpectedRegistrationNumber(order, inn, serial)) return 0x64;
  return 0;
}

bool SetFiscalMemoryMark() {
  const uint8_t f = kMarkSet;
  // The mark is written first, so a failed write returns without this function touching bit 0x04.
  if (StorageWrite(kStorageFn, (int)kMarkByte, &f, 1) != 1) return false;
  FlashState = (uint8_t)(FlashState & ~0x04);
  return true;
}

// The checks run from the core's state through the clock and the drive to the request's fields,
// all before BeginDocument. Errors roll back until RegisterWithFn succeeds; after that the record
// is updated and the command commits.
void DoRegistration() {
  auto fail = [] { EndCommandRollback(); };
  // Fail records the error, the comma drops its result, and the void fail() rolls the command
  // back.
  if (FlashState & 0x01) return Fail(KX_E_DRIVE_INIT_NEEDED, 0), fail();
  if (FlashState & 0x02) return Fail(KX_E_CERTIFICATION_NEEDED, 0), fail();
  if (!(FlashState & 0x10)) return Fail(KX_E_NO_REPORT_ROOM, 0), fail();
  char d[2], t[2];
  ReadClock(d, t);
  // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the other half.
  const uint16_t today = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
  const uint16_t now = (uint16_t)((uint8_t)t[0] | ((uint8_t)t[1] << 8));
  if (today < LastDate) return Fail(KX_E_TIME, 0), fail();
  if (!FnQueryLifetime()) return fail();
  // A drive with no registrations made yet passes even if its remaining count reads 0.
  if (FMLive[4] != 0 && FMLive[3] == 0) return Fail(KX_E_NO_REGISTRATIONS_LEFT, 0), fail();
  Request q = TakeRequest();
  if (q.date != today) return Fail(KX_E_TIME, 0), fail();
  // The time must equal the clock's exactly, so a request that arrives after the clock has moved
  // on is refused.
  if (q.minutes != now) return Fail(KX_E_CLOCK_SYNC_NEEDED, 0), fail();
  // the fields kept in fixed places of the record are refused when longer
  if (q.email.size() > kEmailLen) return Fail(KX_E_FIELD_FORMAT, kFEmail), fail();
  if (q.order.size() > 10) return Fail(KX_E_FIELD_FORMAT, kFOrder), fail();
  if (!CheckShiftClosed()) return fail();
  if (!BeginDocument(7)) return fail();
  uint8_t sub = 0;
  // The serial number comes from the record, not from the request, so a number issued for another
  // terminal fails the check.
  uint8_t e = CheckRegistrationNumber(q.rn, q.order, q.inn, RecordText(kSerial, kSerialLen), &sub);
  if (e) return Fail(e, sub), fail();
  uint8_t version = 0;
  if (!RegisterWithFn(q, &version)) return fail();
  // The drive holds the registration: from here the core keeps it.
  FlashState = (uint8_t)(FlashState & ~0x07);
  LastDate = q.date;
  // The INN and the number enter the record only now, because the number check above needed the
  // stored one and a refused registration must leave both unchanged.
  SetRecordText(kInn, kInnLen, q.inn);
  SetRecordText(fiscal::kRegNumber, kRegNumberLen, q.rn);
  bool printed = FinishRegistration(q);
  // The print error is saved before the command's error is cleared. It is reported again below,
  // yet the command still commits, since the drive already holds the registration.
  uint8_t print_error = CMOS[cmos::kCmdError] ? CMOS[cmos::kCmdError] : uint8_t{KX_E_PRINTER_FAULT};
  uint8_t print_sub = CMOS[cmos::kCmdSubError];
  SetCmdError(KX_E_NONE, 0);
  if (!printed) SetCmdError(print_error, print_sub);
  EndCommandCommit();
}

// No path here commits: when the shift is closed and the document begins, bit 0x01 of FlashState
// only chooses between errors 4 and 7, and the command is rolled back.
void DoCertification() {
  std::string serial = RightAligned(Text(0), 10, '0');
  (void)serial;
  if (!CheckShiftClosed() || !BeginDocument(7)) return EndCommandRollback();
  if (FlashState & 0x01) {
    FlashError = 4;
    SetCmdError(KX_E_DRIVE_INIT_NEEDED, 4);
  } else {
    FlashError = 7;
    SetCmdError(KX_E_ALREADY_CERTIFIED, 7);
  }
  EndCommandRollback();
}
