// The packed-document readers on any byte stream through the host line and
// the frame reader.  A stand-in handler of 0x73 and 0x75 checks what the
// readers built for every frame that reaches it: the record count within the
// table, the records in order of row and column, places and flags within
// their ranges, every text inside the frame and ended by FS, at most two
// barcodes with bounded data.  A broken invariant aborts.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "KxFrame.h"
#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "dispatcher.h"
#include "fn_inline.h"
#include "frame_reader.h"
#include "host_feed.h"
#include "hostline.h"
#include "packed_reader.h"

using namespace core;

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

bool InFrame(const char* p) { return p >= FrameText && p < FrameText + FrameLen; }

void CheckTables() {
  Check(CurRecord <= kLayoutRecords);
  for (unsigned i = 0; i < CurRecord; ++i) {
    const LayoutRecord& r = mem[i];
    Check(r.row >= 1 && r.row <= 255 && r.column >= 1 && r.column <= 40);
    if (i > 0) {
      const LayoutRecord& p = mem[i - 1];
      Check(p.row < r.row || (p.row == r.row && p.column <= r.column));
    }
    if (r.text) {
      Check(InFrame(r.text));
      const char* fs = (const char*)memchr(r.text, kx::FS, (size_t)(FrameText + FrameLen - r.text));
      Check(fs != nullptr);
    }
  }
  Check(BarB <= kPackedBarcodes);
  for (unsigned j = 0; j < BarB; ++j) Check(memchr(BarText[j], 0, kPackedBarText) != nullptr);
}

void CheckAndAnswer() {
  CheckTables();
  EndCommandOk();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/kkt_fuzz_packed.XXXXXX";
  fuzzhost::StartOnFactoryImage(root);
  CMOS[cmos::kPayments] = 'C';
  CMOS[cmos::kPayments + cmos::kPaymentLen] = 'E';
  CMOS[cmos::kDepartments] = 'D';
  seams.ParseTagPrefix = ParseTagPrefix;
  SetCommandHandler(0x73, CheckAndAnswer);
  SetCommandHandler(0x75, CheckAndAnswer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // the tables as the readers leave them after every byte
  fuzzhost::FeedHostBytes(data, size, CheckTables);
  return 0;
}
