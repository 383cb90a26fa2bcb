// The tags a receipt may carry for the receipt as a whole (the receipt TLV
// command's list, also checked by the packed receipt), each with the longest
// value the receipt TLV command takes for it.
#pragma once

#include <stdint.h>

struct ReceiptTagRow {
  uint16_t tag;
  uint16_t max;  // bytes
};

// The row of tag; nullptr when the tag is not one of the receipt's.
const ReceiptTagRow* FindReceiptTag(uint16_t tag);
inline bool IsReceiptTag(uint16_t tag) { return FindReceiptTag(tag) != nullptr; }
