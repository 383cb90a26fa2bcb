// The core's seams: an entry that no room has set is a stand-in that reports
// failure, and the list of entries still unset once every room has
// registered (the work the core starts that is not built yet).
#include <gtest/gtest.h>

#include <algorithm>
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
  EXPECT_FALSE(Seam(unset.PrintJournalDocuments, 6));
  EXPECT_FALSE(Seam(unset.RecoverShiftClose));
  EXPECT_FALSE(Seam(unset.LookupTag, (uint16_t)1000));
  EXPECT_STREQ(Seam(unset.LookupTagLabel), "");
  EXPECT_EQ(Seam(unset.HostOutput, "x", (unsigned short)1), 0);
  EXPECT_EQ(Seam(unset.HostOutputPending), 0u);
  EXPECT_EQ(Seam(unset.HostPrintRecord, PrintRecord{kPrintKeepOnly}), 0);
  Seam(unset.SetOperatorTitle);  // does nothing
}

// Every entry of every room's seams is set once the rooms have registered;
// the test names each one that is not.  The lists come from their owners
// (ListSeams), each checked against its struct's size where it is written.
TEST(Seams, EveryEntryIsSetAfterRegisterRooms) {
  RegisterRooms();
  std::vector<std::string> unset, rooms;
  for (const SeamEntry& e : AllSeams()) {
    if (!e.set) unset.push_back(e.name);
    std::string room = std::string(e.name).substr(0, std::string(e.name).find('.'));
    if (rooms.empty() || rooms.back() != room) rooms.push_back(room);
  }
  EXPECT_EQ(unset, std::vector<std::string>{});
  // the rooms that own seams have listed theirs
  for (const char* room : {"core", "layout", "shifts", "fn_drive", "fiscal"})
    EXPECT_NE(std::find(rooms.begin(), rooms.end(), room), rooms.end()) << room;
  EXPECT_EQ(AllSeams().size(), 23u + 9u + 1u + 1u + 2u);
}

// An entry met unset is named on the standard error once, however often it
// is met, and reports failure.
TEST(Seams, AnUnsetEntryIsLoggedOnce) {
  RegisterRooms();
  bool (*const kept)() = seams.PrintFatalState;
  seams.PrintFatalState = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Seam(seams.PrintFatalState));
  EXPECT_FALSE(Seam(seams.PrintFatalState));
  std::string log = testing::internal::GetCapturedStderr();
  seams.PrintFatalState = kept;
  EXPECT_EQ(log, "kkt: core.PrintFatalState is not bound: the work it stands for is not done\n");
}

}  // namespace
