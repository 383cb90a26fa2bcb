// Fuzz entry point: the inline tag items of a host text field, stepped item
// by item as the receipt commands do, in checking and storing mode, and the
// tag prefix.  The first byte picks the host command and the flags.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cmos.h"
#include "core_state.h"
#include "fn_inline.h"
#include "fn_tlv.h"

using namespace core;
using namespace fn;

namespace {
bool Sink(uint16_t, const char* value, uint16_t n) {
  volatile char c = n ? value[n - 1] : 0;  // the value must be readable
  (void)c;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint8_t kCommands[] = {0x11, 0x10, 0x6A};
  const uint8_t sel = data[0];
  // the field as the frame reader leaves it: its text, FS, then nothing useful
  std::vector<char> field(data + 1, data + size);
  field.push_back(0x1C);
  field.push_back(0);
  CMOS[cmos::kCmdCode] = kCommands[sel % 3];
  AgentItemType = (sel & 4) ? 1 : 0;
  FlashHeader[kRegModes] = (sel & 8) ? 0x02 : 0;
  CMOS[kCmosMarkCount] = (sel & 16) ? 10 : 0;
  fn_drive_seams.AddReceiptTag = Sink;
  for (int pass = 0; pass < 2; ++pass) {
    bool check = pass == 0;
    DoubleTeg = DoubleSimulateTeg = 0;
    size_t at = 0;
    while (at < field.size() - 2) {
      uint16_t len = 0, tag = 0;
      if (!ParseInlineTag(field.data() + at, &len, &tag, check) || len == 0) break;
      at += len;
      if (at < field.size() && field[at] == '|') ++at;
    }
  }
  uint16_t tag;
  uint8_t number;
  ParseTagPrefix(field.data(), &tag, &number);
  SetCmdError(0, 0);
  return 0;
}
