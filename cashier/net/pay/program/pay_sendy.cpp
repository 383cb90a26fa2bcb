// The Sendy client alone on the screen channel, for the tests on the app kit
// (the settings, links and scanner of the device root, the real toolkit and
// the fiscal service for its prints):
//   pay_sendy [--paramflags N] [--fake-sleep] menu|status|activate
//   pay_sendy [...] pay AMOUNT [KIND1 KIND2]   prints "result R ref REFERENCE"
// --paramflags sets the register's parameter flags the print follows;
// --fake-sleep prints "sleep MS" for each wait instead of waiting.
// exit 2 without a screen or settings, 1 on a bad call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KxInterface.h"
#include "conn_cashier.h"
#include "fiscal.h"
#include "kkt/clock.h"
#include "scanner.h"
#include "sendy.h"
#include "settings.h"
#include "uihelp.h"
#include "zuUI.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {
int g_argc;
char** g_argv;
void fakeSleep(uint32_t ms) {
  printf("sleep %u\n", ms);
  fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  __argc = &g_argc;
  __argv = &g_argv;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--paramflags") == 0 && i + 1 < argc) FR_SetParamFlags((unsigned)strtoul(argv[++i], nullptr, 0));
    else if (strcmp(argv[i], "--fake-sleep") == 0) kkt_set_sleep_hook(fakeSleep);
    else return 1;
  }
  if (i >= argc) return 1;
  if (Settings_Load() != 0) {
    fprintf(stderr, "pay_sendy: no settings\n");
    return 2;
  }
  zuUI* ui = zuUI::Init(0);
  if (ui == nullptr || zuUI::GetLastError() != 0) {
    fprintf(stderr, "pay_sendy: no screen (%d)\n", zuUI::GetLastError());
    return 2;
  }
  Conn_BindCashier(ui, UIHELP_RES_DIR);
  // the fiscal service's queue for the prints (absent: the prints fail)
  if (KxInterface::Init() != 0) fprintf(stderr, "pay_sendy: no fiscal service\n");
  if (Scanner_Detect() == 1) Scanner_Start();
  int r = 1;
  const char* what = argv[i];
  if (strcmp(what, "menu") == 0) {
    Sendy_ServiceMenu(ui);
    r = 0;
  } else if (strcmp(what, "status") == 0) {
    Sendy_Status(ui);
    r = 0;
  } else if (strcmp(what, "activate") == 0) {
    Sendy_Activate(ui);
    r = 0;
  } else if (strcmp(what, "pay") == 0 && i + 1 < argc) {
    char out[18] = {}, ref[SENDY_REFERENCE_SIZE] = {};
    int k1 = i + 3 < argc ? atoi(argv[i + 2]) : 0, k2 = i + 3 < argc ? atoi(argv[i + 3]) : 0;
    int res = Sendy_PayByScan(ui, argv[i + 1], k1, k2, out, ref);
    printf("result %d ref %s amount %s\n", res, ref, out);
    r = 0;
  }
  printf("done\n");
  fflush(stdout);
  if (Scanner_IsRunning()) Scanner_Stop(0);
  zuUI::Done();
  return r;
}
