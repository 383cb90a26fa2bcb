// The room's seams in the core.
#include "core_seams.h"
#include "docs_fiscal.h"

using namespace core;

void RegisterFiscalHandlers() {
  seams.FnSyncState = FnSyncState;
  seams.FnStartupCheck = FnStartupCheck;
  seams.FnCheckConsistency = FnCheckConsistency;
}
