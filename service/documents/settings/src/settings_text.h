// Small helpers of the settings room: command fields and CMOS texts.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cmos.h"
#include "frame_reader.h"

namespace settings {

using core::CData, core::CMOS, core::kCDataRecords;

// First field of a code with the date-and-time prefix.
inline unsigned PrefixFields() { return CMOS[cmos::kPrefixCount] ? 2u : 0u; }

// A text field that holds at least one character.
inline bool HasText(unsigned field) {
  return field < kCDataRecords && CData[field].present && CData[field].len > 0 && CData[field].text;
}
inline unsigned TextLen(unsigned field) { return HasText(field) ? CData[field].len : 0u; }

// Copies at most n bytes of the field into dst (no NUL added); the count.
inline unsigned CopyText(uint8_t* dst, unsigned n, unsigned field) {
  unsigned len = TextLen(field);
  if (len > n) len = n;
  if (len) memcpy(dst, CData[field].text, len);
  return len;
}

// A NUL-ended copy of the CMOS bytes [off, off + n) (stops at the first NUL).
struct CmosText {
  char text[48];
  CmosText(unsigned off, unsigned n) {
    if (n > sizeof text - 1) n = sizeof text - 1;
    unsigned i = 0;
    for (; i < n && CMOS[off + i]; ++i) text[i] = (char)CMOS[off + i];
    text[i] = 0;
  }
};

// The information queries' handlers (settings_info.cpp).
void RegisterInfoHandlers();

}  // namespace settings
