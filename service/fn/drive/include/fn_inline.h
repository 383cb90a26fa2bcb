// Inline tag items of host text fields: '<', four decimal digits of an FFD
// tag, '>' and the value, up to the next '|', FS, NUL or '<'.  Receipt item
// commands carry the item's details this way; other tags go to the receipt
// TLV operation.  Also the tag prefix of a field and the name|value check.
//
// Fiscal core thread only.
#pragma once

#include <stdint.h>

// One row of the item detail table: the tag, where its value goes, its
// longest value, and whether it needs an agent item.
struct ItemDetailRow {
  uint16_t tag;
  char* dest;        // NUL-ended text (1162: the counted product code)
  uint16_t max_len;  // characters (1162: bytes; its hex text is twice as long)
  bool agent_only;
};
constexpr unsigned kItemDetailRows = 18;
namespace fn {
extern const ItemDetailRow ItemDetails[kItemDetailRows];
}  // namespace fn

// Rows already given in the current item or receipt: storing / checking.
namespace fn {
extern uint32_t DoubleTeg;
extern uint32_t DoubleSimulateTeg;
// 1 when the last product code was of marked goods.
extern uint8_t isHasM;
// Set by the receipt commands for an agent item; allows the agent rows.
extern uint8_t AgentItemType;
}  // namespace fn

// The work the drive's inline tags call in the rooms above: the receipt TLV
// operation tags other than item details are handed to (tag, value, length),
// set by the receipt TLV command's room (documents/fninfo).  While it is not
// set such a tag is refused (error 0x61/0) and the entry logged once.
using ReceiptTagHandler = bool (*)(uint16_t tag, const char* value, uint16_t n);
struct FnDriveSeams {
  ReceiptTagHandler AddReceiptTag = nullptr;
};
extern FnDriveSeams fn_drive_seams;
bool AddReceiptTag(uint16_t tag, const char* value, uint16_t n);

// One item at the start of field.  No item (too short, no '<' or no '>' at
// index 5): true with *length and *tag 0.  Otherwise *length is the item's
// size (value + 6, so the caller steps past one '|') and *tag its tag.
bool ParseInlineTag(const char* field, uint16_t* length, uint16_t* tag, bool check_only);
// A product code of n hex characters into its counted form (16-bit count,
// low byte first, the bytes and a NUL: at most 2 + 32 + 1 bytes), the kind of
// goods noted in isHasM.  Errors 0x68/11 (longer than 64 characters),
// 0x61/0x62 (not hex), 0x68/98 (the receipt holds 10 codes already while the
// registration limits them), 0x02/0xB2 (a code of no known kind).
bool ProductCodeToCounted(const char* value, uint16_t n, uint8_t* counted);
// A prefix "<tttt>" or "<ttttnn>": false when there is none; true when there
// is one (errors 0x61/0, 0x61/0xCC, 0x61/0xDD set for a bad one).
bool ParseTagPrefix(const char* field, uint16_t* tag, uint8_t* number);
// A non-empty text field of the command must hold '|' (name|value), else
// error 0x65 with the field index.
bool CheckNameValueField(unsigned field_index);
