/*
 * Reports a missing fiscal port on stderr and returns -1.
 */
#include "command_port.h"

#include <stdio.h>

int CommandPort_Unbound(const char* who) {
  fprintf(stderr, "%s: no fiscal port bound\n", who ? who : "?");
  return -1;
}
