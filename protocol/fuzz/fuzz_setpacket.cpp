// The client's answer parser on any bytes: SetPacket and every field getter
// on what it accepted.
#include <stdint.h>

#include <string>

#include "KxCommand.h"

// Feeds one input to a fresh KxCommand and, if SetPacket returns a positive value, reads the
// header values and then the fields by index. Results are discarded, so a fault shows as a crash,
// hang or sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string copy(reinterpret_cast<const char*>(data), size);
  KxCommand c;
  if (c.SetPacket(copy.data(), static_cast<unsigned>(copy.size())) <= 0) return 0;
  c.GetMainError();
  c.GetSubError();
  c.GetCmdCode();
  c.GetCmdId();
  c.GetHardStatus();
  c.GetDinamicStatus();
  char text[512];
  unsigned char bin[256];
  int fields = c.GetFieldCount();
  // With a count of 3 this asks for indexes 0 to 4, so one lies above the count.
  for (int n = 0; n <= fields + 1; ++n) {
    c.GetFieldLen(static_cast<unsigned>(n));
    c.GetFieldValue(static_cast<unsigned>(n), text, sizeof text);
    c.GetFieldString(static_cast<unsigned>(n), text, 8);
    c.GetFieldBin(static_cast<unsigned>(n), bin, sizeof bin);
    c.GetFieldHexDW(static_cast<unsigned>(n));
    c.GetFieldHexW(static_cast<unsigned>(n));
    c.GetFieldHexB(static_cast<unsigned>(n));
    c.GetFieldFlagW(static_cast<unsigned>(n));
  }
  return 0;
}
