// The TLV request builder (see fn_tlv.h).
#include "fn_tlv.h"

#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_state.h"
#include "fn_dict.h"
#include "fn_link.h"
#include "frame_reader.h"
#include "numbers.h"

using core::CData, core::CMOS, core::CmosW, core::DecimalToText, core::FlashHeader, core::HexPairToByte,
    core::MoneyToText, core::ParseMoney, core::SetCmdError, core::kFieldSep;
using namespace fn;

char fn::iCashier[65];
char fn::iINN[13];
char fn::t1009[256];
char fn::t1187[256];
ItemRecord fn::BCD_Item;
char fn::t1173[3];
char fn::t1178[9];
char fn::t1179[33];

namespace {

// Tax table: the FFD tag word of tax t.
constexpr unsigned kTaxTagWord = 1902;
// Option word of command 0x4C whose bit 0x08 leaves the VAT amount out.
constexpr unsigned kParamVat = cmos::kParam4;

// Host fields are not NUL-ended one by one, so the separator ends them as well. A null field
// counts as empty.
uint16_t FieldLen(const char* field) {
  if (!field) return 0;
  uint16_t n = 0;
  while (n < kFnDataMax && field[n] && field[n] != kFieldSep) ++n;
  return n;
}

uint16_t TextLen(const char* text) { return text ? (uint16_t)strnlen(text, kFnDataMax) : 0; }

// One whole TLV in one append: nothing of it goes in unless all of it fits.
bool PutTlv(uint16_t tag, const void* value, uint16_t n, uint16_t pad_to) {
  // A short value is widened to pad_to with blanks: 10 characters with pad_to 12 give length 12
  // and two blanks. A longer value keeps its own length.
  uint16_t len = n < pad_to ? pad_to : n;
  if ((unsigned)len + 4 > FnRequestRoom()) {
    // too long for the request: refuse it (the link sets the field error)
    FnPutBytes(nullptr, (uint16_t)(FnRequestRoom() + 1));
    return false;
  }
  uint8_t tmp[kFnDataMax];
  tmp[0] = (uint8_t)tag;
  tmp[1] = (uint8_t)(tag >> 8);
  tmp[2] = (uint8_t)len;
  tmp[3] = (uint8_t)(len >> 8);
  // An empty value may come with a null pointer, so the copy is skipped.
  if (n) memcpy(tmp + 4, value, n);
  if (len > n) memset(tmp + 4 + n, ' ', len - n);
  if (!FnPutBytes(tmp, (uint16_t)(len + 4))) return false;
  // Counted after the append has succeeded. TlvEndStlv derives lengths from this counter, so it
  // must match the bytes in the request.
  TLVBufCount = (uint16_t)(TLVBufCount + len + 4);
  return true;
}

bool Nonempty(const char* s) { return s && s[0]; }

// Truncates the request back to a mark (a group that failed half-way).
void RollBackTo(uint16_t data_len, uint16_t count) {
  // The data length is stored low byte first in bytes 1 and 2. Lowering it drops the tail without
  // clearing it, and the counter must go back with it or later STLV lengths would be wrong.
  BufReceiveAKL[1] = (uint8_t)data_len;
  BufReceiveAKL[2] = (uint8_t)(data_len >> 8);
  TLVBufCount = count;
}

}  // namespace

uint8_t RegFfdVersion() { return FlashHeader[kRegFfd]; }

// Returns a static buffer that the next call overwrites, so use or copy one result before asking
// for another. len must not exceed kRegFieldLen.
const char* RegText(unsigned off, unsigned len) {
  static char buf[kRegFieldLen + 1];
  unsigned n = 0;
  while (n < len && off + n < sizeof FlashHeader && FlashHeader[off + n]) ++n;
  memcpy(buf, FlashHeader + off, n);
  buf[n] = 0;
  return buf;
}

// ---- number forms ----------------------------------------------------------

void EncodeVln(int64_t value, uint8_t* out) {
  out[0] = 0;
  if (value < 0) return;
  uint64_t v = (uint64_t)value;
  do {
    // The count byte doubles as the write index. 300 gives 02 2C 01, and because the test comes
    // last, 0 gives 01 00. The largest value takes 8 bytes after the count.
    out[1 + out[0]++] = (uint8_t)v;
    v >>= 8;
  } while (v);
}

void EncodeFvln(int64_t value, uint8_t places, uint8_t* out) {
  out[0] = 0;
  if (value < 0) return;
  if (value == 0) {
    out[0] = 2;
    out[1] = 0;
    out[2] = 0;
    return;
  }
  uint8_t vln[10];
  EncodeVln(value, vln);
  // The places byte counts towards the length: 15000 with 4 places, meaning 1.5, becomes 03 04 98
  // 3A. The longest form fills all 10 bytes of the buffer.
  out[0] = (uint8_t)(vln[0] + 1);
  out[1] = places;
  memcpy(out + 2, vln + 1, vln[0]);
}

bool VlnToNumber(const uint8_t* bytes, unsigned n, uint64_t* out) {
  if (n > 8) return false;
  uint64_t v = 0;
  // Runs from the last byte to the first because the low byte is stored first. No bytes at all
  // give 0.
  for (unsigned i = n; i-- > 0;) v = (v << 8) | bytes[i];
  *out = v;
  return true;
}

int VlnMoneyToText(char* out, const uint8_t* bytes, unsigned n) {
  uint64_t v;
  if (!VlnToNumber(bytes, n, &v)) {
    out[0] = 0;
    return 0;
  }
  return MoneyToText(out, (int64_t)v);
}

int FvlnToText(char* out, const uint8_t* bytes, unsigned n) {
  uint64_t v;
  if (n < 1 || !VlnToNumber(bytes + 1, n - 1, &v)) {
    out[0] = 0;
    return 0;
  }
  // The leading byte is the number of decimal places and the rest is the value, so 04 98 3A stands
  // for 15000 ten-thousandths.
  return DecimalToText(out, (int64_t)v, bytes[0]);
}

bool HexTextToCounted(const char* hex, unsigned n, uint8_t* out, unsigned max_bytes) {
  unsigned count = n / 2;
  // out needs count + 3 bytes: the 16-bit count, the data and the NUL. "04A1" becomes 02 00 04 A1
  // 00.
  if (count > max_bytes) return false;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char b;
    if (!HexPairToByte(hex + 2 * i, &b)) return false;
    out[2 + i] = b;
  }
  // The count is written after every pair has converted, so a bad character leaves the old count
  // in place even though some data bytes may have changed.
  out[0] = (uint8_t)count;
  out[1] = (uint8_t)(count >> 8);
  out[2 + count] = 0;
  return true;
}

int CountedToHexText(const uint8_t* counted, char* out) {
  unsigned count = (unsigned)(counted[0] | (counted[1] << 8));
  static const char kHex[] = "0123456789ABCDEF";
  // out must hold two characters for each counted byte and the NUL; the count is taken as it
  // stands.
  for (unsigned i = 0; i < count; ++i) {
    out[2 * i] = kHex[counted[2 + i] >> 4];
    out[2 * i + 1] = kHex[counted[2 + i] & 15];
  }
  out[2 * count] = 0;
  return (int)(2 * count);
}

bool TlvPaddedTag(uint16_t tag) {
  return tag == 1016 || tag == 1017 || tag == 1018 || tag == 1203 || tag == 1226 || tag == 1228;
}

// ---- single TLVs -----------------------------------------------------------

bool TlvPutBytes(uint16_t tag, const void* value, uint16_t n) {
  return PutTlv(tag, value, n, TlvPaddedTag(tag) ? 12 : 0);
}

bool TlvPutNonEmpty(uint16_t tag, const char* field) {
  uint16_t n = FieldLen(field);
  return n == 0 || TlvPutBytes(tag, field, n);
}

bool TlvPutText(uint16_t tag, const char* text) {
  if (tag == 1162) {
    // Product codes may contain zero bytes, so their length comes from the count in front and not
    // from a NUL.
    const uint8_t* c = (const uint8_t*)text;
    uint16_t count = (uint16_t)(c[0] | (c[1] << 8));
    return TlvPutBytes(tag, c + 2, count);
  }
  return TlvPutBytes(tag, text, TextLen(text));
}

bool TlvPutSplitText(uint16_t tag_a, uint16_t tag_b, const char* field) {
  uint16_t n = FieldLen(field);
  const char* bar = field ? (const char*)memchr(field, '|', n) : nullptr;
  if (!bar) return n == 0 || TlvPutBytes(tag_a, field, n);
  uint16_t a = (uint16_t)(bar - field);
  // Both parts go in or neither does: if the second fails, the request is cut back to this point.
  // For "|x" the first tag is sent empty.
  uint16_t before = FnRequestDataLen(), count = TLVBufCount;
  if (!TlvPutBytes(tag_a, field, a)) return false;
  uint16_t b = (uint16_t)(n - a - 1);
  if (b && !TlvPutBytes(tag_b, bar + 1, b)) {
    RollBackTo(before, count);
    return false;
  }
  return true;
}

bool TlvPutByte(uint16_t tag, uint8_t b) { return TlvPutBytes(tag, &b, 1); }

// Tests the low 16 bits, so a masked bit such as 0x100 can be passed as it is and is sent as 1.
bool TlvPutFlag(uint16_t tag, uint32_t x) { return TlvPutByte(tag, (x & 0xFFFF) ? 1 : 0); }

bool TlvPutDword(uint16_t tag, uint32_t d) {
  uint8_t b[4] = {(uint8_t)d, (uint8_t)(d >> 8), (uint8_t)(d >> 16), (uint8_t)(d >> 24)};
  return TlvPutBytes(tag, b, 4);
}

bool TlvPutVlnBuf(uint16_t tag, const uint8_t* buffer) { return TlvPutBytes(tag, buffer + 1, buffer[0]); }

bool TlvPutVln(uint16_t tag, int64_t value) {
  uint8_t b[10];
  // A negative value encodes as empty, so the tag is then sent with length 0.
  EncodeVln(value, b);
  return TlvPutVlnBuf(tag, b);
}

bool TlvPutPaymentSum(unsigned payment, int64_t value) {
  // A payment whose record starts with a zero byte is not programmed. It is skipped as a success
  // so that the caller's chain of appends goes on.
  if (payment >= cmos::kPaymentCount || CMOS[cmos::kPayments + cmos::kPaymentLen * payment] == 0) return true;
  static const uint16_t kTags[5] = {1031, 1081, 1215, 1216, 1217};
  // Payments 0 to 4 have tags of their own; those from 5 up share 1081 with payment 1.
  return TlvPutVln(payment < 5 ? kTags[payment] : 1081, value);
}

bool TlvPutRegFlags(uint32_t flags) {
  uint16_t before = FnRequestDataLen(), count = TLVBufCount;
  bool ok = TlvPutFlag(1207, flags & 0x100) && TlvPutFlag(1193, flags & 0x200) &&
            TlvPutFlag(1126, flags & 0x400) && TlvPutFlag(1221, flags & 0x800);
  if (!ok) RollBackTo(before, count);
  return ok;
}

// ---- groups ----------------------------------------------------------------

StlvMark TlvBeginStlv(uint16_t tag) {
  // The offset is taken before the header goes in, so it points at the tag. The length is written
  // as 0 for now, and the header's 4 bytes stay out of TLVBufCount until TlvEndStlv.
  StlvMark m{FnRequestDataLen(), TLVBufCount, false};
  uint8_t h[4] = {(uint8_t)tag, (uint8_t)(tag >> 8), 0, 0};
  m.ok = FnPutBytes(h, 4);
  return m;
}

bool TlvEndStlv(const StlvMark& m) {
  if (!m.ok || FnRequestRefused()) return false;
  // The counter has grown by the contents alone. With one 1-byte TLV inside, this length is 5.
  uint16_t len = (uint16_t)(TLVBufCount - m.count);
  // The request data starts at byte 4 of the buffer, and the length field lies 2 bytes into the
  // header.
  BufReceiveAKL[4 + m.offset + 2] = (uint8_t)len;
  BufReceiveAKL[4 + m.offset + 3] = (uint8_t)(len >> 8);
  // The header is added now so that an enclosing STLV counts it: the 5 bytes of that example
  // become 9 for the outer list. STLVs must therefore be closed innermost first.
  TLVBufCount = (uint16_t)(TLVBufCount + 4);
  return true;
}

bool TlvPutCashier() {
  // The taxpayer number is optional, while the cashier text is sent even when empty.
  if (Nonempty(iINN) && !TlvPutText(1203, iINN)) return false;
  return TlvPutText(1021, iCashier);
}

bool TlvPutPlace() {
  const uint8_t cmd = CMOS[cmos::kCmdCode];
  // Command 0x8D sends the registered texts themselves. The other commands that get here send an
  // address or place when one was given for the document and it differs from the registered one.
  if (cmd == 0x8D) {
    if (!TlvPutText(1048, RegText(kRegUser, kRegFieldLen))) return false;
    // With mode bit 0x04 and no registered address, both address and place are left out.
    bool automat_without_address = (FlashHeader[kRegModes] & 0x04) && FlashHeader[kRegAddress] == 0;
    if (automat_without_address) return true;
    return TlvPutText(1009, RegText(kRegAddress, kRegFieldLen)) &&
           TlvPutText(1187, RegText(kRegPlace, kRegFieldLen));
  }
  if (Nonempty(t1009) && strcmp(t1009, RegText(kRegAddress, kRegFieldLen)) != 0 && !TlvPutText(1009, t1009))
    return false;
  // The place also needs a registered format version above 1.
  if (Nonempty(t1187) && strcmp(t1187, RegText(kRegPlace, kRegFieldLen)) != 0 && RegFfdVersion() > 1 &&
      !TlvPutText(1187, t1187))
    return false;
  return true;
}

bool TlvPutDocCommon(bool no_versions) {
  const uint8_t cmd = CMOS[cmos::kCmdCode];
  // These three commands send no place of settlement; the cashier and version tags still follow.
  if (cmd != 0x02 && cmd != 0x31 && cmd != 0x3C && !TlvPutPlace()) return false;
  if (!TlvPutCashier()) return false;
  if (RegFfdVersion() == 2 && !TlvPutByte(1209, 2)) return false;
  if (!no_versions && RegFfdVersion() > 1) {
    if (!TlvPutByte(1189, RegFfdVersion())) return false;
    if (!TlvPutText(1188, "0110413")) return false;
  }
  return true;
}

bool TlvPutUserAttr(const char* field) {
  uint16_t n = FieldLen(field);
  const char* bar = field ? (const char*)memchr(field, '|', n) : nullptr;
  if (!bar) {
    SetCmdError(KX_E_TAG_FORMAT, 2);
    return false;
  }
  uint16_t before = FnRequestDataLen(), count = TLVBufCount;
  StlvMark m = TlvBeginStlv(1084);
  // The part before the bar may be empty and is still sent. An empty second part leaves 1086 out.
  uint16_t a = (uint16_t)(bar - field), b = (uint16_t)(n - a - 1);
  bool ok = m.ok && TlvPutBytes(1085, field, a) && (b == 0 || TlvPutBytes(1086, bar + 1, b)) && TlvEndStlv(m);
  if (!ok) RollBackTo(before, count);
  return ok;
}

bool TlvPutAgentData() {
  const ItemRecord& it = BCD_Item;
  const char* texts[7] = {it.t1075, it.t1044, it.t1073, it.t1074, it.t1026, it.t1005, it.t1016};
  static const uint16_t kTags[7] = {1075, 1044, 1073, 1074, 1026, 1005, 1016};
  bool any = false;
  // When all seven texts are empty no STLV is opened, so no empty 1223 is sent.
  for (auto* t : texts) any = any || Nonempty(t);
  if (!any) return true;
  StlvMark m = TlvBeginStlv(1223);
  if (!m.ok) return false;
  for (int i = 0; i < 7; ++i)
    if (Nonempty(texts[i]) && !TlvPutText(kTags[i], texts[i])) return false;
  return TlvEndStlv(m);
}

bool TlvPutSupplierData() {
  const ItemRecord& it = BCD_Item;
  // The supplier's taxpayer number plays no part here: PutItemBody sends 1226 directly in the
  // item, outside this STLV.
  if (!Nonempty(it.t1225) && !Nonempty(it.t1171)) return true;
  StlvMark m = TlvBeginStlv(1224);
  if (!m.ok) return false;
  if (Nonempty(it.t1225) && !TlvPutText(1225, it.t1225)) return false;
  if (Nonempty(it.t1171) && !TlvPutText(1171, it.t1171)) return false;
  return TlvEndStlv(m);
}

bool TlvPutCorrectionBasis() {
  uint16_t before = FnRequestDataLen(), count = TLVBufCount;
  StlvMark m = TlvBeginStlv(1174);
  bool ok = m.ok;
  // Command 0x3C carries the date and order number in its own fields. The others use the texts
  // kept from the inline items, where a date that does not parse is sent as 0.
  if (CMOS[cmos::kCmdCode] == 0x3C) {
    ok = ok && TlvPutDword(1178, CData[12].dw);
    if (ok && CData[13].present && CData[13].text) ok = TlvPutNonEmpty(1179, CData[13].text);
  } else {
    ok = ok && TlvPutDword(1178, ParseDateToUnix(t1178));
    if (ok && Nonempty(t1179)) ok = TlvPutText(1179, t1179);
  }
  ok = ok && TlvEndStlv(m);
  if (!ok) RollBackTo(before, count);
  return ok;
}

namespace {

bool PutItemBody() {
  const ItemRecord& it = BCD_Item;
  const uint8_t ffd = RegFfdVersion();
  // 1. the name, unless the payment method is 3
  if (it.method != 3) {
    const char* name = it.name;
    size_t n = strnlen(name, sizeof it.name);
    if (n > 0 && name[0] == '~') {
      // A leading '~' marks a three-character prefix, and a '~' third from the end marks a suffix
      // of the same length. "~01Tea~02" is sent as "Tea". Shorter marked names become empty.
      name = n >= 3 ? name + 3 : name + n;
      n = strnlen(name, sizeof it.name);
      if (n >= 3 && name[n - 3] == '~') n -= 3;
    }
    if (!TlvPutBytes(1030, name, (uint16_t)n)) return false;
  }
  // 2, 3
  if (Nonempty(it.unit) && !TlvPutText(1080, it.unit)) return false;
  uint8_t q[10];
  // The quantity is held in ten-thousandths, hence 4 places; the same scale must be used wherever
  // it is filled in.
  EncodeFvln(it.quantity, 4, q);
  if (!TlvPutVln(1079, it.price) || !TlvPutVlnBuf(1023, q) || !TlvPutVln(1043, it.cost)) return false;
  // 4. product code
  if (it.t1162[0] | it.t1162[1]) {
    if (!TlvPutText(1162, (const char*)it.t1162)) return false;
    // Counted before the later steps, which may still fail; TlvPutItem puts the old count back in
    // that case.
    CMOS[kCmosMarkCount]++;
  }
  // 5. excise
  if (Nonempty(it.t1229)) {
    int64_t excise;
    if (!ParseMoney(it.t1229, &excise)) {
      SetCmdError(KX_E_TAG, KX_SUB_EXCISE_AMOUNT);
      return false;
    }
    if (!TlvPutVln(1229, excise)) return false;
  }
  // 6
  if (Nonempty(it.t1230) && !TlvPutText(1230, it.t1230)) return false;
  if (Nonempty(it.t1231) && !TlvPutText(1231, it.t1231)) return false;
  // 7. agent
  if (it.agent) {
    if (!TlvPutByte(1222, it.agent)) return false;
    if (Nonempty(it.t1226) && !TlvPutText(1226, it.t1226)) return false;
    if (!TlvPutAgentData() || !TlvPutSupplierData()) return false;
  }
  // 8. method and object
  if (ffd > 1) {
    // Version 3 sends the method even when it is 0. Version 2 leaves it out for 0 and 4.
    if ((ffd == 3 || (it.method != 0 && it.method != 4)) && !TlvPutByte(1214, it.method)) return false;
    if (it.object && !TlvPutByte(1212, it.object)) return false;
  }
  // 9
  if (Nonempty(it.t1191) && !TlvPutText(1191, it.t1191)) return false;
  // 10. VAT
  uint16_t t = it.tax < cmos::kTaxCount ? CmosW(kTaxTagWord + cmos::kTaxLen * it.tax) : 0;
  // Up to version 1 the tax tag itself carries the amount: the whole cost for 1104 and 1105, the
  // VAT amount for the others.
  if (ffd <= 1) {
    return TlvPutVln(t, (t == 1104 || t == 1105) ? it.cost : it.vat);
  }
  static const uint16_t kOrder[6] = {1102, 1103, 1106, 1107, 1104, 1105};
  // Position in the list is the value sent: 1106 gives 3 and 1105 gives 6. A tag not listed,
  // including the 0 of a tax index out of range, keeps 7.
  uint8_t pos = 7;
  for (uint8_t i = 0; i < 6; ++i)
    if (kOrder[i] == t) pos = (uint8_t)(i + 1);
  if (!TlvPutByte(1199, pos)) return false;
  // Positions 1 to 4 carry the VAT amount and the rest carry 0; option bit 0x08 leaves the tag out
  // altogether.
  if (!(CmosW(kParamVat) & 0x08) && !TlvPutVln(1200, pos <= 4 ? it.vat : 0)) return false;
  return true;
}

}  // namespace

bool TlvPutItem() {
  uint16_t before = FnRequestDataLen(), count = TLVBufCount;
  // Saved with the request marks because PutItemBody may raise the count before it fails. Request
  // and count have to go back together.
  uint8_t marks = CMOS[kCmosMarkCount];
  StlvMark m = TlvBeginStlv(1059);
  // The chain stops at the first failure, so the length is patched after a complete body and at no
  // other time.
  bool ok = m.ok && PutItemBody() && TlvEndStlv(m);
  if (!ok) {
    // nothing of a failed item stays for the next 0x07
    RollBackTo(before, count);
    CMOS[kCmosMarkCount] = marks;
  }
  return ok;
}
