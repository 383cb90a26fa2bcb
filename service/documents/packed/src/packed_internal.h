// Helpers shared by the packed receipt's handler and its print.
#pragma once

#include <stdint.h>

namespace packed {

bool FiscalMode();
// A text's length up to its FS (0 for none).
unsigned TextLen(const char* text);
// Sets the error pair unless one is set; false.
bool Fail(uint8_t error, uint8_t sub);

}  // namespace packed
