// The exchange bound to the cashier application's fiscal layer, and the menu
// keys that run it over a link.
#pragma once

#include <mxml.h>

#include "conn.h"
#include "ofd.h"

// The drive port of the fiscal layer (FR_ReadOfdMessage, FR_WriteOfdAnswer,
// OFDGetParam, GetWaitDocs); the shell binds it with OFD_BindDrive.
OfdDrivePort* OFD_FiscalDrive();

// Menu key: documents wait -> a link from the profile menu, the dialog, the
// link down.  No documents: the notice.
void OFD_TransferManual(OfdUiPort* ui, ConnNotifier* conn, const OfdOverrides* ov);
// Menu key: the OFD link (left as it was when it was up), the dialog.
void OFD_TransferAuto(OfdUiPort* ui, ConnNotifier* conn, const OfdOverrides* ov);

// The overrides of the ofd element ("cortalyfn/shift/ofd", Settings_GetOfdNode):
// `period`, `sendtime`, `recvtime` in unsigned decimal seconds (digits up to
// the first other character, as the settings' numbers read); absent ones and
// a null element leave the core's values.
OfdOverrides OFD_OverridesOf(mxml_node_t* ofd);
