// The room's handlers and its seams in the core.
#include "cmd_table.h"
#include "console.h"
#include "core_seams.h"
#include "docs_fiscal.h"

using core::ListSeams, core::MonReadAmount, core::MonReadChar, core::SeamEntry, core::seams;

namespace {
// Registration hands this list of console entries to the core, then fills those entries and binds
// the room's commands and start-up checks.
void ListFiscalSeams(std::vector<SeamEntry>& out) {
  // A third pointer in FiscalSeams stops the build here until the count is raised.
  static_assert(sizeof(FiscalSeams) == 2 * sizeof(void (*)()), "every entry of the fiscal seams is listed here");
  out.push_back(KKT_SEAM_ENTRY("fiscal", fiscal_seams, MonReadChar));
  out.push_back(KKT_SEAM_ENTRY("fiscal", fiscal_seams, MonReadAmount));
}
}  // namespace

void RegisterFiscalHandlers() {
  ListSeams(ListFiscalSeams);
  // Answers go through this room's own routine, amounts straight to the core's.
  fiscal_seams.MonReadChar = FnConsoleAnswer;
  fiscal_seams.MonReadAmount = MonReadAmount;
  BindCommandHandler(0x04, DoRegistration);
  BindCommandHandler(0x92, DoCertification);
  BindCommandHandler(0x8D, DoFNClose);
  seams.FnSyncState = FnSyncState;
  seams.FnStartupCheck = FnStartupCheck;
  seams.FnCheckConsistency = FnCheckConsistency;
}
