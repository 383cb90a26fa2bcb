// What the fuzzers of the core's readers share: a factory image under a
// device root of their own, and bytes fed through the host line one at a
// time as the queue thread gives them, the core loop running after each.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "cmos.h"
#include "core_state.h"
#include "core_thread.h"
#include "frame_reader.h"
#include "hostline.h"

namespace fuzzhost {

// root_template: a writable "/tmp/...XXXXXX" array of the caller's.
inline void StartOnFactoryImage(char* root_template) {
  if (mkdtemp(root_template) == nullptr) abort();
  setenv("KKT_ROOT", root_template, 1);
  core::CmosFactoryImage();
}

// after_byte runs once the core loop has settled after each byte.
template <class AfterByte>
void FeedHostBytes(const uint8_t* data, size_t size, AfterByte after_byte) {
  using namespace core;
  HostLinkReset();
  ResetCommandState();
  ReadCommand = WaitCommand;
  SetStateWord(kStWorkStarted);
  for (size_t i = 0; i < size; ++i) {
    while (HostRingFree() < 2) CoreLoopPass();
    HostReceiveByte(data[i]);
    for (int n = 0; n < 64 && CoreLoopPass(); ++n) {
    }
    after_byte();
  }
}

}  // namespace fuzzhost
