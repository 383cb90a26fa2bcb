// Inline tag items (see fn_inline.h).
#include "fn_inline.h"

#include <string.h>

#include "KxError.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "fn_tlv.h"
#include "frame_reader.h"
#include "numbers.h"

using core::CData, core::CDataRecord, core::CMOS, core::FlashHeader, core::ItemTextLength, core::ParseDec3,
    core::ParseDec5, core::SeamUnbound, core::SetCmdError, core::kCDataRecords, core::kFieldSep;
using namespace fn;

// Reads the "<tttt>value" items that host text fields carry and either stores each value in its
// item detail buffer or hands the tag to the receipt TLV handler. ParseInlineTag finds the row,
// refuses a tag given twice by means of a bit mask, then checks and copies the value. A check-only
// pass runs the same tests with its own mask and stores no value. Neither mask is cleared here.
uint32_t fn::DoubleTeg;
uint32_t fn::DoubleSimulateTeg;
uint8_t fn::isHasM;
uint8_t fn::AgentItemType;
FnDriveSeams fn_drive_seams;

// A row's position is also its bit in the masks and the sub-code of its errors, and the product
// code is read as row 11, so reordering changes all three.
const ItemDetailRow fn::ItemDetails[kItemDetailRows] = {
    {1075, BCD_Item.t1075, 19, true},  {1044, BCD_Item.t1044, 24, true},
    {1073, BCD_Item.t1073, 19, true},  {1074, BCD_Item.t1074, 19, true},
    {1026, BCD_Item.t1026, 64, true},  {1005, BCD_Item.t1005, 255, true},
    {1016, BCD_Item.t1016, 12, true},  {1171, BCD_Item.t1171, 19, true},
    {1225, BCD_Item.t1225, 255, true}, {1226, BCD_Item.t1226, 12, true},
    {1191, BCD_Item.t1191, 64, false}, {1162, (char*)BCD_Item.t1162, 32, false},
    {1229, BCD_Item.t1229, 14, false}, {1230, BCD_Item.t1230, 3, false},
    {1231, BCD_Item.t1231, 32, false}, {1173, t1173, 2, false},
    {1178, t1178, 8, false},           {1179, t1179, 32, false},
};

namespace {

bool Fail(uint8_t error, uint8_t sub) {
  SetCmdError(error, sub);
  return false;
}

uint16_t FieldLen(const char* f) {
  uint16_t n = 0;
  while (n < 1010 && f[n] && f[n] != kFieldSep) ++n;
  return n;
}

bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The four characters after '<' as a tag.
bool TagDigits(const char* field, uint16_t* tag) {
  // Digits are tested one by one before the conversion, and the tag is left unset on failure. The
  // caller has made sure that five characters are there.
  char d[5];
  for (int i = 0; i < 4; ++i) {
    if (field[1 + i] < '0' || field[1 + i] > '9') return false;
    d[i] = field[1 + i];
  }
  d[4] = 0;
  unsigned short v;
  if (!ParseDec5(d, &v)) return false;
  *tag = v;
  return true;
}

bool ProductCode(const char* value, uint16_t n, bool check_only) {
  uint8_t counted[2 + 32 + 1];
  if (!ProductCodeToCounted(value, n, counted)) return false;
  // The count is at most 32, so its low byte is enough: a code of 3 bytes copies 2 + 3 + 1 = 6.
  if (!check_only) memcpy(BCD_Item.t1162, counted, 2u + counted[0] + 1u);
  return true;
}

}  // namespace

bool ProductCodeToCounted(const char* value, uint16_t n, uint8_t* counted) {
  if (n > 2 * ItemDetails[11].max_len) return Fail(KX_E_TAG_SIZE, 11);
  for (uint16_t i = 0; i < n; ++i)
    if (!Hex(value[i])) return Fail(KX_E_TAG, 0x62);
  // The limit applies only while bit 0x02 of the registration modes is set, and it also holds in a
  // check-only pass.
  if ((FlashHeader[kRegModes] & 0x02) && CMOS[kCmosMarkCount] >= 10) return Fail(KX_E_TAG_SIZE, 98);
  if (!HexTextToCounted(value, n, counted, 32)) return Fail(KX_E_TAG, 0x62);
  unsigned count = counted[0];
  // The first two bytes, high byte first, give the kind: 44 4D is 0x444D, marked goods. A code
  // shorter than two bytes becomes 0xFFFF and is refused below.
  uint16_t code = count >= 2 ? (uint16_t)((counted[2] << 8) | counted[3]) : 0xFFFF;
  uint8_t marked;
  switch (code) {
    case 0x0000: case 0x4508: case 0x450D: case 0x4541: case 0x490E: marked = 0; break;
    case 0x444D: case 0x5246: case 0xC514: case 0xC51E: marked = 1; break;
    case 0x0005: case 0x1520:
      // These two kinds are stored with 44 4D in place of their own first bytes; the rest of the
      // code stays.
      counted[2] = 0x44;
      counted[3] = 0x4D;
      marked = 1;
      break;
    default: return Fail(KX_E_FIELD_FORMAT, 0xB2);
  }
  isHasM = marked;
  return true;
}

bool AddReceiptTag(uint16_t tag, const char* value, uint16_t n) {
  if (!fn_drive_seams.AddReceiptTag) {
    SeamUnbound(&fn_drive_seams.AddReceiptTag);
    return Fail(KX_E_TAG, 0);
  }
  return fn_drive_seams.AddReceiptTag(tag, value, n);
}

bool ParseInlineTag(const char* field, uint16_t* length, uint16_t* tag, bool check_only) {
  *length = 0;
  *tag = 0;
  if (!field) return true;
  uint16_t flen = FieldLen(field);
  // More than five characters guarantees that index 5 exists. "<1191>" alone passes as an item
  // with an empty value.
  if (flen <= 5 || field[0] != '<' || field[5] != '>') return true;
  uint16_t t;
  if (!TagDigits(field, &t)) return Fail(KX_E_TAG, 0);
  *tag = t;
  const char* value = field + 6;
  uint16_t vlen = ItemTextLength(value);
  if (vlen == 0xFFFF) return Fail(KX_E_TAG, 0);
  *length = (uint16_t)(vlen + 6);
  // Tag 1177 is only reported with its length; "<1177>abc" gives 9 and stores nothing here.
  if (t == 1177) return true;

  const uint8_t cmd = CMOS[cmos::kCmdCode];
  const ItemDetailRow* row = nullptr;
  unsigned index = 0;
  // Command 0x11 may use every row, 0x10 only 1173, 1178 and 1179. Other tags fall through to the
  // receipt handler.
  if (cmd == 0x11 || (cmd == 0x10 && t >= 1173 && t <= 1179)) {
    for (unsigned i = 0; i < kItemDetailRows; ++i)
      if (ItemDetails[i].tag == t) {
        row = &ItemDetails[i];
        index = i;
      }
  }
  if (!row) return check_only ? true : AddReceiptTag(t, value, vlen);

  // Separate masks let a checking pass go over the same items without making the storing pass see
  // them as repeated.
  uint32_t& mask = check_only ? DoubleSimulateTeg : DoubleTeg;
  if (mask & (1u << index)) return Fail(KX_E_TAG_REPEATED, (uint8_t)index);
  // Set before the value is checked, so a refused value also counts as given.
  mask |= 1u << index;
  if (t == 1162) return ProductCode(value, vlen, check_only);
  if (t == 1178)
    for (uint16_t i = 0; i < vlen; ++i)
      if (!((value[i] >= '0' && value[i] <= '9') || value[i] == '.')) return Fail(KX_E_TAG, 0x78);
  // The sub-code names the row: a 25-character 1044 gives 1, since its limit is 24.
  if ((row->agent_only && AgentItemType == 0) || vlen > row->max_len) return Fail(KX_E_TAG_SIZE, (uint8_t)index);
  if (!check_only) {
    memcpy(row->dest, value, vlen);
    // Each destination needs room for max_len characters and this NUL.
    row->dest[vlen] = 0;
  }
  return true;
}

bool ParseTagPrefix(const char* field, uint16_t* tag, uint8_t* number) {
  *tag = 0;
  *number = 0;
  if (!field) return false;
  uint16_t flen = FieldLen(field);
  if (flen <= 5 || field[0] != '<') return false;
  const char* gt = (const char*)memchr(field, '>', flen);
  if (!gt) return false;
  // True means only that a prefix is there, so callers must look at the error pair too. "<12>" has
  // its '>' at index 3 and ends here with tag 0.
  if (gt - field < 5) {
    SetCmdError(KX_E_TAG, 0);
    return true;
  }
  uint16_t t = 0;
  if (!TagDigits(field, &t)) SetCmdError(KX_E_TAG, KX_SUB_TAG_NUMBER);
  *tag = t;
  if (gt - field == 5) return true;
  // "<117301>" gives tag 1173 and number 1. With a single digit the second character is '>', which
  // fails the digit test.
  char d[3] = {field[5], field[6], 0};
  unsigned char nb;
  if (d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9' || !ParseDec3(d, &nb)) {
    SetCmdError(KX_E_TAG, KX_SUB_TAG_INDEX);
    *tag = 0;
    return true;
  }
  *number = nb;
  return true;
}

bool CheckNameValueField(unsigned field_index) {
  if (field_index >= kCDataRecords) return true;
  const CDataRecord& r = CData[field_index];
  // An absent or empty field passes, as does an index past the table; only text that is present
  // needs the '|'.
  if (!r.present || !r.text || r.len == 0) return true;
  if (memchr(r.text, '|', r.len)) return true;
  return Fail(KX_E_TAG_FORMAT, (uint8_t)field_index);
}
