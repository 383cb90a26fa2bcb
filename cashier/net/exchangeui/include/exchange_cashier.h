// The file-exchange jobs' port in cortalyfn.  Start-up binds it with the
// other ports:
//   Client_BindCashier(ui, SHELL_RES_DIR);
// its start check lists it:
//   if (!Client_CashierBound()) m += " exchange";
// and the menu key "Client_Menu" runs Client_Menu(Client_Port()).
#pragma once

#include "exchange.h"

class zuUI;

// res_dir: the folder of the form files (a fixed place, the device root applied here).
void Client_BindCashier(zuUI* ui, const char* res_dir);
bool Client_CashierBound();
