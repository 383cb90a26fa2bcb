// The UI helpers' screens as a program of their own, for the screen tests on
// the app kit:
//   uihelp_screens qr DIALOG TEXT   ShowQrCode; prints the end state (on the
//                                   UI of res/cortaly_ui.xml, with its status
//                                   line, as cortalyfn shows it)
//   uihelp_screens beep TITLE TEXT  ShowMessageBeep; prints the end state
//   uihelp_screens neterror DETAIL  ShowNetworkError; prints the end state
//   uihelp_screens delete FOLDER    Files_DeleteDialog on a device folder
// exit 2 without a screen, 1 on a bad call.
#include <stdio.h>
#include <string.h>

#include <string>

#include "kkt/devroot.h"
#include "uihelp.h"
#include "zuext_form.h"
#include "zuext_util.h"
#include "zuUI.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {
int g_argc;
char** g_argv;
}  // namespace

// The arguments are UTF-8; the screens take CP1251.
std::string cp(const char* utf8) {
  std::string out(strlen(utf8) + 1, '\0');
  zuext_Utf8toWin1251Text(utf8, out.data(), out.size());
  return out.c_str();
}

int main(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  __argc = &g_argc;
  __argv = &g_argv;
  if (argc < 3) return 1;
  zuUI* ui = nullptr;
  if (strcmp(argv[1], "qr") == 0) {
    int err = 0;
    ui = zuextUIFromFile(kkt::path(UIHELP_RES_DIR "cortaly_ui.xml").c_str(), &err);
  } else {
    ui = zuUI::Init(0);
  }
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
  } else if (strcmp(argv[1], "beep") == 0 && argc >= 4) {
    printf("state %d\n", ShowMessageBeep(ui, cp(argv[2]).c_str(), cp(argv[3]).c_str()));
    fflush(stdout);
    r = 0;
  } else if (strcmp(argv[1], "neterror") == 0) {
    printf("state %d\n", ShowNetworkError(ui, cp(argv[2]).c_str()));
    fflush(stdout);
    r = 0;
  } else if (strcmp(argv[1], "delete") == 0) {
    r = Files_DeleteDialog(ui, argv[2]) == 0 ? 0 : 1;
  }
  zuUI::Done();
  return r;
}
