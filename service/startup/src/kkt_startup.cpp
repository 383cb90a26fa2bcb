// The start-up of the fiscal service (see kkt_startup.h).
#include "kkt_startup.h"

#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "docs_receipts.h"
#include "docs_fiscal.h"
#include "docs_fninfo.h"
#include "docs_free.h"
#include "docs_packed.h"
#include "docs_journal.h"
#include "docs_settings.h"
#include "docs_shifts.h"
#include "docs_totals.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_print.h"
#include "journal.h"
#include "layout_text.h"
#include "monitor.h"
#include "server_main.h"

using core::CmosStartCheck, core::CmosStartup, core::CoreThreadMain, core::FlashState,
    core::RegisterCoreHandlers, core::ResetCommandState, core::Seam, core::seams;

void RegisterRooms() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCoreHandlers();
  RegisterServerHandlers();
  RegisterJournalHandlers();
  RegisterFnTlvHandlers();
  RegisterFnDriveHandlers();
  RegisterLayoutHandlers();
  RegisterFnPrintHandlers();
  RegisterReceiptHandlers();
  RegisterSettingsHandlers();
  RegisterShiftsHandlers();
  RegisterFreeDocHandlers();
  RegisterFiscalHandlers();
  RegisterPackedHandlers();
  RegisterFnInfoHandlers();
  RegisterJournalCmdHandlers();
  // the closed shift's journal after a Z report: the journal commands' room
  // does not see the shifts' header
  shifts_seams.PrintJournal = PrintJournalShift;
  RegisterMonitorHandlers();
}

namespace {

// The drive's state is loaded once a start.  A new image loads it before its
// reset (inside CmosStartup): when the drive gave no status answer in those
// five attempts, the start's own load does not run them again (a drive
// found silent is asked again by the start-up check, and before the
// commands once it answers).
bool (*g_drive_sync)(int, int) = nullptr;
bool g_found_silent = false;

bool ImageDriveSync(int reset, int automatic) {
  bool ok = core::Seam(g_drive_sync, reset, automatic);
  if (FlashState & 0x01) g_found_silent = true;  // no status answer in its attempts
  return ok;
}

bool RealCoreStartup() {
  RegisterRooms();
  g_drive_sync = seams.FnSyncState;
  g_found_silent = false;
  seams.FnSyncState = ImageDriveSync;
  bool ok = CmosStartup();
  seams.FnSyncState = g_drive_sync;
  ClearStorageError();
  bool journal = JournalCheckFile();  // a journal that cannot be made is a storage fault
  if (ok && journal) JournalStartup();  // records flushed after the image was last saved
  ResetCommandState();
  if (!g_found_silent) Seam(seams.FnSyncState, 0, 0);
  return ok;
}
// The image's and the journal's files, before the image is loaded: a
// damaged journal is set aside now (the core records its storage fault).
void RealCoreChecks(void (*found)(const char*)) {
  std::string image = CmosStartCheck();
  if (!image.empty()) found(image.c_str());
  std::string journal = JournalStartCheck();
  if (!journal.empty()) found(journal.c_str());
}
const ServerCoreHooks kRealCore = {RealCoreStartup, CoreThreadMain, RealCoreChecks};

}  // namespace

const ServerCoreHooks* ServerRealCore() {
  RegisterRooms();  // bound before the core thread starts its start-up
  return &kRealCore;
}
