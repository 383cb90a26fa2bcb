// The start-up of the fiscal service (see kkt_startup.h).
#include "kkt_startup.h"

#include "cmd_table.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_thread.h"
#include "docs_receipts.h"
#include "docs_fiscal.h"
#include "docs_free.h"
#include "docs_packed.h"
#include "docs_settings.h"
#include "docs_shifts.h"
#include "docs_totals.h"
#include "fn_dict.h"
#include "fn_drive.h"
#include "fn_print.h"
#include "journal.h"
#include "layout_text.h"
#include "server_main.h"

using namespace core;

void RegisterRooms() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCoreHandlers();
  RegisterServerHandlers();
  RegisterJournalHandlers();
  RegisterTotalsHandlers();
  RegisterFnTlvHandlers();
  RegisterFnDriveHandlers();
  RegisterLayoutHandlers();
  LayoutCountDocumentHead = CountDocumentHead;  // the document head counts as the totals do
  RegisterFnPrintHandlers();
  RegisterReceiptHandlers();
  RegisterSettingsHandlers();
  RegisterShiftsHandlers();
  RegisterFreeDocHandlers();
  RegisterFiscalHandlers();
  RegisterPackedHandlers();
}

namespace {

bool RealCoreStartup() {
  RegisterRooms();
  bool ok = CmosStartup();
  ClearStorageError();
  bool journal = JournalCheckFile();  // a journal that cannot be made is a storage fault
  if (ok && journal) JournalStartup();  // records flushed after the image was last saved
  ResetCommandState();
  Seam(seams.FnSyncState, 0, 0);
  return ok;
}
const ServerCoreHooks kRealCore = {RealCoreStartup, CoreThreadMain};

}  // namespace

const ServerCoreHooks* ServerRealCore() { return &kRealCore; }
