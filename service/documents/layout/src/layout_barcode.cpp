// The printer commands of a linear barcode, for the barcode command and for
// the journal's replay of what it journalled.
#include <string.h>

#include "layout_blocks.h"
#include "numbers.h"

using core::HexPairToByte;

int LinearBarcodeCommands(const LinearBarcode& code, const char* text, unsigned len, uint8_t* out) {
  const uint8_t k = code.symbology;
  if (len > kLinearBarcodeText || (k > 6 && k < 65) || k > 73) return -1;
  unsigned n = 0;
  const uint8_t cmds[5][2] = {{'H', code.hri}, {'f', code.font}, {'h', code.height}, {'w', code.width}, {'k', k}};
  for (auto& c : cmds) out[n++] = 0x1D, out[n++] = c[0], out[n++] = c[1];
  if (k <= 6) {
    memcpy(out + n, text, len), n += len;
    out[n++] = 0;
  } else if (k <= 71) {
    out[n++] = (uint8_t)len;
    memcpy(out + n, text, len), n += len;
  } else {
    if (len % 2) return -1;
    out[n++] = (uint8_t)(len / 2);
    for (unsigned i = 0; i < len; i += 2)
      if (!HexPairToByte(text + i, &out[n++])) return -1;
  }
  return (int)n;
}
