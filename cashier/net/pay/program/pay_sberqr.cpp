// The QR-payment client alone on the screen channel, for the tests on the
// app kit (the settings and links of the device root, the real toolkit):
//   pay_sberqr pay AMOUNT [return]   SberQR_Pay; prints "result R order ID"
//   pay_sberqr refund AMOUNT ID      SberQR_Refund; prints "result R"
//   pay_sberqr check                 SberQR_CheckPending; prints "result R"
// exit 2 without a screen or settings, 1 on a bad call.
#include <stdio.h>
#include <string.h>

#include "conn_cashier.h"
#include "sberqr.h"
#include "settings.h"
#include "uihelp.h"
#include "zuUI.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {
int g_argc;
char** g_argv;
}  // namespace

int main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  __argc = &g_argc;
  __argv = &g_argv;
  if (argc < 2) return 1;
  if (Settings_Load() != 0) {
    fprintf(stderr, "pay_sberqr: no settings\n");
    return 2;
  }
  zuUI* ui = zuUI::Init(0);
  if (ui == nullptr || zuUI::GetLastError() != 0) {
    fprintf(stderr, "pay_sberqr: no screen (%d)\n", zuUI::GetLastError());
    return 2;
  }
  Conn_BindCashier(ui, UIHELP_RES_DIR);
  int r = 1;
  if (strcmp(argv[1], "pay") == 0 && argc >= 3) {
    char out[SBERQR_AMOUNT_SIZE] = {}, id[SBERQR_ORDER_ID_SIZE] = {};
    int res = SberQR_Pay(ui, argv[2], argc >= 4 && strcmp(argv[3], "return") == 0, 0, out, id);
    printf("result %d order %s amount %s\n", res, id, out);
    r = 0;
  } else if (strcmp(argv[1], "refund") == 0 && argc >= 4) {
    printf("result %d\n", SberQR_Refund(ui, argv[2], argv[3]));
    r = 0;
  } else if (strcmp(argv[1], "check") == 0) {
    printf("result %d\n", SberQR_CheckPending(ui));
    r = 0;
  }
  fflush(stdout);
  zuUI::Done();
  return r;
}
