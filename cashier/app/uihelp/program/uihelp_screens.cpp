// The UI helpers' screens as a program of their own, for the screen tests on
// the app kit:
//   uihelp_screens qr DIALOG TEXT   ShowQrCode; prints the end state
//   uihelp_screens delete FOLDER    Files_DeleteDialog on a device folder
// exit 2 without a screen, 1 on a bad call.
#include <stdio.h>
#include <string.h>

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
  if (argc < 3) return 1;
  zuUI* ui = zuUI::Init(0);
  if (ui == nullptr || zuUI::GetLastError() != 0) {
    fprintf(stderr, "uihelp_screens: no screen (%d)\n", zuUI::GetLastError());
    return 2;
  }
  int r = 1;
  if (strcmp(argv[1], "qr") == 0 && argc >= 4) {
    r = ShowQrCode(ui, argv[2], nullptr, argv[3]);
    printf("state %d\n", r);
    fflush(stdout);
    r = 0;
  } else if (strcmp(argv[1], "delete") == 0) {
    r = Files_DeleteDialog(ui, argv[2]) == 0 ? 0 : 1;
  }
  zuUI::Done();
  return r;
}
