// The update steps alone on the screen channel, for the screen tests on the
// app kit, with the cashier's binding of their port:
//   update_report list [name]           Update_RunList; exit 0, or 1 for -1
//   update_report progress <text>       the growing report shown, until SIGTERM
//   update_report install <path> <sha256|-> [wifi]
//                                       Update_InstallApp ("wifi": a Wi-Fi link
//                                       is up first); a restart ends the program
// exit 2 without a screen, 3 for bad arguments.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "conn.h"
#include "update.h"
#include "update_cashier.h"
#include "zuUI.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

int main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  __argc = &g_argc;
  __argv = &g_argv;
  if (argc < 2) return 3;
  zuUI* ui = zuUI::Init(0);
  if (ui == nullptr || zuUI::GetLastError() != 0) {
    fprintf(stderr, "update_report: no screen (%d)\n", zuUI::GetLastError());
    return 2;
  }
  Update_BindCashier(ui, "/home/user0/cortalyfn//res/");
  int code = 3;
  if (strcmp(argv[1], "list") == 0) {
    code = Update_RunList(Update_CashierUi(), argc > 2 ? argv[2] : nullptr) == 0 ? 0 : 1;
  } else if (strcmp(argv[1], "progress") == 0 && argc > 2) {
    Update_CashierUi()->ShowProgress(argv[2]);
    printf("shown\n");
    fflush(stdout);
    for (;;) pause();
  } else if (strcmp(argv[1], "install") == 0 && argc > 3) {
    if (argc > 4 && strcmp(argv[4], "wifi") == 0) Conn_Record()->type = CONN_WIFI;
    UpdateSource source;
    if (strcmp(argv[3], "-") != 0) source.sha256 = argv[3];
    Update_InstallApp(Update_CashierUi(), argv[2], source);
    code = 0;
  }
  zuUI::Done();
  return code;
}
