// The field check of texts bound for fiscal commands.
#include "field_check.h"

int Field_Check(const char* text, FieldKind kind, size_t* bad_at) {
  if (!text) return 0;
  for (size_t i = 0; text[i]; ++i) {
    unsigned char c = (unsigned char)text[i];
    bool ok = true;
    if (c < 0x20) {
      // A CR passes only directly before an LF. Reading text[i + 1] stays in range, since the
      // terminator comes after text[i] at the latest.
      ok = kind == FIELD_MULTILINE && (c == '\n' || (c == '\r' && text[i + 1] == '\n'));
    } else if (c == '|') {
      ok = kind != FIELD_CASHIER;
    }
    if (!ok) {
      if (bad_at) *bad_at = i;
      return -1;
    }
  }
  return 0;
}
