// A healthy factory image without the fiscal drive's totals: the defaults,
// both register copies equal with their sums and the marker.  With
// `journal` the journal starts at its first data segment and the segment
// table is blank, as a factory reset leaves them, so documents can be
// printed.  Shared by the core's fixtures and the service benchmarks, which
// seed a device root with it.
#pragma once

#include <string.h>

#include "cmos.h"

namespace coretest {

inline void MakeHealthyImage(bool journal = false) {
  using namespace core;
  memset(CMOS, 0, sizeof CMOS);
  FactoryDefaults(true);
  if (journal) {
    memset(CMOS + cmos::kSegmentTable, 0xFF, cmos::kSegmentTableLen);
    CmosSetW(cmos::kJournalFlushed, 16);
    CmosSetW(cmos::kJournalWrite, 16);
  }
  CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
  CmosSetDW(cmos::kBackupSum, CmosRegionSum(1));
  memcpy(CMOS + cmos::kLive, CMOS + cmos::kBackup, cmos::kRegLen);
  CmosSetDW(cmos::kLiveSum, CmosRegionSum(2));
  CmosSetDW(cmos::kMarker, cmos::kMarkerValue);
}

}  // namespace coretest
