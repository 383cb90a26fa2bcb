// The core's seams: an entry that no room has set is a stand-in that reports
// failure, and the list of entries still unset once every room has
// registered (the work the core starts that is not built yet).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_seams.h"
#include "kkt_startup.h"

using namespace core;

namespace {

TEST(Seams, AnUnsetEntryReportsFailure) {
  const Seams unset;
  EXPECT_FALSE(Seam(unset.RestorePrinterMode));
  EXPECT_FALSE(Seam(unset.OpenCashDrawer));
  EXPECT_FALSE(Seam(unset.FnSyncState, 1, 1));
  EXPECT_FALSE(Seam(unset.PrintMsgAmount, (uint8_t)1, (int64_t)-5));
  EXPECT_FALSE(Seam(unset.LookupTag, (uint16_t)1000));
  EXPECT_STREQ(Seam(unset.LookupTagLabel), "");
  EXPECT_EQ(Seam(unset.HostOutput, "x", (unsigned short)1), 0);
  EXPECT_EQ(Seam(unset.HostOutputPending), 0u);
  Seam(unset.SetOperatorTitle);  // does nothing
}

// Every entry no room sets at start-up.  A room that builds the work sets
// its entry in its registration function and takes it off this list.
TEST(Seams, EntriesStillUnset) {
  RegisterRooms();
  struct Entry {
    const char* name;
    bool set;
  };
  const Entry entries[] = {
      {"HostOutput", seams.HostOutput != nullptr},
      {"HostOutputPending", seams.HostOutputPending != nullptr},
      {"JournalInit", seams.JournalInit != nullptr},
      {"WriteJournalShiftEnd", seams.WriteJournalShiftEnd != nullptr},
      {"CommandStart", seams.CommandStart != nullptr},
      {"FnSyncState", seams.FnSyncState != nullptr},
      {"FnStartupCheck", seams.FnStartupCheck != nullptr},
      {"FnProbeStatus", seams.FnProbeStatus != nullptr},
      {"FnCheckConsistency", seams.FnCheckConsistency != nullptr},
      {"ParseTagPrefix", seams.ParseTagPrefix != nullptr},
      {"LookupTag", seams.LookupTag != nullptr},
      {"LookupTagLabel", seams.LookupTagLabel != nullptr},
      {"RestorePrinterMode", seams.RestorePrinterMode != nullptr},
      {"OpenCashDrawer", seams.OpenCashDrawer != nullptr},
      {"CutPaper", seams.CutPaper != nullptr},
      {"EmitNewLine", seams.EmitNewLine != nullptr},
      {"PrintStartSlip", seams.PrintStartSlip != nullptr},
      {"PrintFatalState", seams.PrintFatalState != nullptr},
      {"PrintMsgLine", seams.PrintMsgLine != nullptr},
      {"PrintHeader", seams.PrintHeader != nullptr},
      {"PrintJournalDocuments", seams.PrintJournalDocuments != nullptr},
      {"PrintMsgNumberLine", seams.PrintMsgNumberLine != nullptr},
      {"PrintMsgAmount", seams.PrintMsgAmount != nullptr},
      {"PrintMsgNumber", seams.PrintMsgNumber != nullptr},
      {"ClearShiftTotals", seams.ClearShiftTotals != nullptr},
      {"PrintDocTrailer", seams.PrintDocTrailer != nullptr},
      {"PrintTailLines", seams.PrintTailLines != nullptr},
      {"PrintHeaderAndCut", seams.PrintHeaderAndCut != nullptr},
      {"RestoreDocFromFn", seams.RestoreDocFromFn != nullptr},
      {"SetOperatorTitle", seams.SetOperatorTitle != nullptr},
      {"RunMonitor", seams.RunMonitor != nullptr},
  };
  std::vector<std::string> unset;
  for (const Entry& e : entries)
    if (!e.set) unset.push_back(e.name);
  const std::vector<std::string> expected = {
  };
  EXPECT_EQ(unset, expected);
}

}  // namespace
