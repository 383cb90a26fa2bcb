// The printer engine's markup on any print stream: control codes, tags, page
// mode and barcodes drawn into the raster buffer (the document is not ended,
// so nothing is printed); the engine is reset after each stream as the
// server resets it after every job.
#include <stdint.h>
#include <stdlib.h>

#include "prn_engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/kkt_fuzz_markup.XXXXXX";
  if (mkdtemp(root) == nullptr) abort();
  setenv("KKT_ROOT", root, 1);
  PrnInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrnReset();
  PrnMarkup(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
  PrnReset();
  return 0;
}
