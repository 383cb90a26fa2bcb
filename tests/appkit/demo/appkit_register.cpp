// Registers the blank drive of the simulator on a drive line for sale (FFD
// 1.05, the test registration of the end-to-end fixtures), at the local time
// now: what scripts/run does on a fresh device root.
//   appkit_register LINK      (exit 0 registered, 1 not)
#include <stdio.h>
#include <time.h>

#include "fnsim_client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: appkit_register DRIVE-LINE\n");
    return 2;
  }
  fnsim_test::Line line(argv[1]);
  if (!line.is_open()) {
    fprintf(stderr, "appkit_register: cannot open %s\n", argv[1]);
    return 1;
  }
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  uint32_t fd = fnsim_test::register_drive(
      line, false, fnsim_test::dt5(tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min));
  if (fd == 0) {
    fprintf(stderr, "appkit_register: the drive did not take the registration\n");
    return 1;
  }
  printf("drive registered (document %u)\n", fd);
  return 0;
}
