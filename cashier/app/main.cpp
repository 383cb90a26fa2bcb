// The cashier application cortalyfn: its shell (cashier/app/shell) runs the
// start-up, the main screen and the shut-down.
#include "shell.h"

// The toolkit reads the argument count and vector through these when the UI
// manager starts (DirectFB's --dfb: options).
int* __argc = nullptr;
char*** __argv = nullptr;

int main(int argc, char** argv) {
  __argc = &argc;
  __argv = &argv;
  return Shell_Main();
}
