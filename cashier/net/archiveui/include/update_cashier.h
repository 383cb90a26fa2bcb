// The update steps' port in cortalyfn.  Start-up binds it with the other
// ports:
//   Update_BindCashier(ui, SHELL_RES_DIR);
// its start check lists it with the others:
//   if (!Update_CashierBound()) m += " update";
// and the update steps take Update_CashierUi():
//   Update_RunList(Update_CashierUi(), nullptr);
//   Update_InstallApp(Update_CashierUi(), path, source);
#pragma once

#include "update.h"

class zuUI;

// res_dir: the folder of the form files (a fixed place under the device root).
void Update_BindCashier(zuUI* ui, const char* res_dir);
// The port bound above.  Not bound: null, and a line on standard error, so an
// update step that runs before start-up bound it says so.
UpdateUi* Update_CashierUi();
// True once Update_BindCashier ran (quiet: for the start checks).
bool Update_CashierBound();
