// Fuzz entry point: the TLV walk over a drive document (print and answer
// forms, under the commands whose filters differ) and the value texts of
// every kind.  The first byte picks the command and the document type.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "answer.h"
#include "cmos.h"
#include "fn_dict.h"
#include "fn_tlv.h"

using namespace core;
using namespace fn;

namespace {

bool Print(const TlvItem& it, bool, void*) {
  // touch what a printer reads
  volatile size_t n = strlen(it.label) + strlen(it.text);
  (void)n;
  return true;
}
bool End(const TlvItem&, bool, void*) { return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint8_t kCommands[] = {0x10, 0x31, 0x3C, 0x8B, 0x04, 0x02};
  static const uint16_t kTypes[] = {1, 3, 4, 5, 11, 31, 41};
  const uint8_t sel = data[0];
  ++data;
  --size;
  ResetAnswer();
  CMOS[cmos::kCmdCode] = kCommands[sel % sizeof kCommands];
  CurSTLVId = kTypes[(sel >> 3) % 7];
  Teg_Format = (sel & 0x80) ? 1 : 0;
  WalkTlvList(data, size, (sel & 0x40) != 0, (sel & 0x20) != 0, Print, End, nullptr);
  // every kind on the raw bytes, into a small and a large buffer
  uint16_t len = (uint16_t)(size > 1200 ? 1200 : size);
  char small[8], large[2500];
  for (uint8_t kind = 0; kind <= 12; ++kind) {
    FormatTagValue(1021, kind, data, len, small, sizeof small);
    FormatTagValue(1162, kind, data, len, large, sizeof large);
  }
  char text[64];
  VlnMoneyToText(text, data, (unsigned)(size > 16 ? 16 : size));
  FvlnToText(text, data, (unsigned)(size > 16 ? 16 : size));
  SetCmdError(0, 0);
  return 0;
}
