// The room's handlers and its seams in the core.
#include "cmd_table.h"
#include "core_seams.h"
#include "docs_fiscal.h"

using namespace core;

void RegisterFiscalHandlers() {
  SetCommandHandler(0x04, DoRegistration);
  SetCommandHandler(0x92, DoCertification);
  SetCommandHandler(0x8D, DoFNClose);
  seams.FnSyncState = FnSyncState;
  seams.FnStartupCheck = FnStartupCheck;
  seams.FnCheckConsistency = FnCheckConsistency;
}
