// The one check of texts that go into fiscal commands, used by both programs
// before a builder sees a text: a field of the command protocol ends at FS,
// its frame at ETX, and the print data at ESC, so no text may carry a byte
// below 0x20 (a multi-line text keeps its line ends), and a cashier's name
// may not hold '|', which separates the items of the tag text.
#pragma once

#include <stddef.h>

enum FieldKind {
  FIELD_LINE = 0,       // one line
  FIELD_MULTILINE = 1,  // lines ended by '\n' (or "\r\n")
  FIELD_CASHIER = 2,    // a cashier's name: one line, no '|'
};

// 0 when text (null: empty) may go into a command as a field of that kind,
// -1 when it may not; *bad_at (when given) then holds the offset of the first
// refused byte.
int Field_Check(const char* text, FieldKind kind, size_t* bad_at = nullptr);
