// The host frame reader and the executor's refusals on any byte stream: bytes
// go in through the host line as the queue thread gives them, the core loop
// reads them, refuses what is bad and answers (the answers are dropped).  No
// handler is bound, so no command changes the image.
#include <stddef.h>
#include <stdint.h>

#include "host_feed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/kkt_fuzz_reader.XXXXXX";
  fuzzhost::StartOnFactoryImage(root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzhost::FeedHostBytes(data, size, [] {});
  return 0;
}
