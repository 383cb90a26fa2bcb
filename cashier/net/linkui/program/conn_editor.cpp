// The connection editor as a program of its own, for the screen tests on the
// app kit: the settings store's settings.xml, the forms of the resource
// folder, and Conn_SetParam until the cashier leaves its list (exit 0);
// exit 2 without a screen, 3 without settings.
#include <stdio.h>

#include "conn_cashier.h"
#include "settings.h"
#include "zuUI.h"

int* __argc = nullptr;
char*** __argv = nullptr;

int main(int argc, char** argv) {
  __argc = &argc;
  __argv = &argv;
  zuUI* ui = zuUI::Init(0);
  if (ui == nullptr || zuUI::GetLastError() != 0) {
    fprintf(stderr, "conn_editor: no screen (%d)\n", zuUI::GetLastError());
    return 2;
  }
  if (Settings_Load() < 0) {
    fprintf(stderr, "conn_editor: no settings at %s\n", Settings_Path());
    zuUI::Done();
    return 3;
  }
  Conn_BindCashier(ui, "/home/user0/cortalyfn//res/");
  Conn_SetParam(Conn_CashierNotifier());
  Settings_Free();
  zuUI::Done();
  return 0;
}
