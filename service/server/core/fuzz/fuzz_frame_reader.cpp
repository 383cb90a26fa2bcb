// The host frame reader and the executor's refusals on any byte stream: bytes
// go in through the host line as the queue thread gives them, the core loop
// reads them, refuses what is bad and answers (the answers are dropped).  No
// handler is bound, so no command changes the image.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cmos.h"
#include "core_state.h"
#include "core_thread.h"
#include "frame_reader.h"
#include "hostline.h"

using namespace core;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/kkt_fuzz_reader.XXXXXX";
  if (mkdtemp(root) == nullptr) abort();
  setenv("KKT_ROOT", root, 1);
  CmosFactoryImage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostLinkReset();
  ResetCommandState();
  ReadCommand = WaitCommand;
  SetStateWord(kStWorkStarted);
  for (size_t i = 0; i < size; ++i) {
    while (HostRingFree() < 2) CoreLoopPass();
    HostReceiveByte(data[i]);
    for (int n = 0; n < 64 && CoreLoopPass(); ++n) {
    }
  }
  return 0;
}
