// The link room in cortalyfn: its settings port bound to the settings store
// (settings.xml, "cortalyfn/connections", "cortaly_" forms) and its notifier
// on the toolkit.  Start-up calls, in its order:
//   Conn_BindCashier(ui, SHELL_RES_DIR);   with the other ports
//   Conn_Disconnect();                      step 6: a link left up goes down
//   Conn_StartupAttach(Conn_CashierNotifier());  step 10, after the settings
// and the menu key "Conn_SetParam" runs Conn_SetParam(Conn_CashierNotifier()).
#pragma once

#include "conn.h"

class zuUI;

// res_dir: the folder of the form files (a fixed place under the device root).
void Conn_BindCashier(zuUI* ui, const char* res_dir);
// The toolkit notifier bound above (null before).
ConnNotifier* Conn_CashierNotifier();
