// SAproto frames from the module on any bytes: a stream of frames (each
// prefixed by a 2-byte length) parsed into one record, its fields walked.
#include <stddef.h>
#include <stdint.h>

#include "saproto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SAproto r;
  size_t p = 0;
  while (p + 2 <= size) {
    size_t n = data[p] | (data[p + 1] << 8);
    p += 2;
    if (n > size - p) n = size - p;
    int res = r.Parse(data + p, static_cast<unsigned>(n));
    p += n;
    if (res == 0) {
      for (unsigned i = 0; i < r.FieldCount(); ++i) {
        unsigned len = 0, tag = 0;
        const uint8_t* v = r.GetFieldAt(i, &len, &tag);
        if (!v || len > r.Length()) __builtin_trap();
        (void)r.GetInt(tag);
      }
      uint8_t frame[4096];
      unsigned fl = 0;
      r.SetPartNumber(0);
      while (r.Length() && r.Serialize(frame, sizeof frame, &fl) > 0) {
      }
    }
  }
  return 0;
}
