// Points the register's OFD parameters at a peer on this machine (scripts/run
// with the OFD simulator): while the core holds its default server
// (192.168.0.1, no OFD of this desktop), host and port are set to the ones
// given and the period and time-outs kept; parameters set by a person are left
// as they are.  KKT_ROOT and KKT_SERVICE_KEY name the terminal.
//
//   appkit_ofd_point HOST PORT
//
// Exit status 0 when the parameters name the peer or were set by a person.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KxCommand.h"
#include "KxInterface.h"

namespace {

constexpr const char* kDefaultHost = "192.168.0.1";

bool run(KxCommand& c, int built, const char* what) {
  if (built <= 0) {
    fprintf(stderr, "appkit_ofd_point: %s not built\n", what);
    return false;
  }
  int r = KxInterface::IO(c, 10000);
  if (r != 0 || c.GetMainError() != 0) {
    fprintf(stderr, "appkit_ofd_point: %s: %d, error %02X/%04X\n", what, r, c.GetMainError(), c.GetSubError());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: appkit_ofd_point HOST PORT\n");
    return 2;
  }
  char* end = nullptr;
  long port = strtol(argv[2], &end, 10);
  if (!end || *end || port <= 0 || port > 65535 || strlen(argv[1]) == 0 || strlen(argv[1]) > 63) {
    fprintf(stderr, "appkit_ofd_point: bad host or port\n");
    return 2;
  }
  if (KxInterface::Init() != 0) {
    fprintf(stderr, "appkit_ofd_point: no fiscal service\n");
    return 1;
  }
  KxCommand get;
  if (!run(get, get.CmdOFDGetParam(), "OFD parameters")) return 1;
  char host[64] = "";
  get.GetFieldString(9, host, sizeof host);  // fields 5..8: port, period, time-outs
  unsigned sleep_s = (unsigned)get.GetFieldHexW(6), read_s = (unsigned)get.GetFieldHexW(7),
           write_s = (unsigned)get.GetFieldHexW(8);
  if (strcmp(host, argv[1]) == 0 && get.GetFieldHexW(5) == port) return 0;
  if (strcmp(host, kDefaultHost) != 0) {
    printf("OFD parameters set by hand (%s:%d): left as they are\n", host, get.GetFieldHexW(5));
    return 0;
  }
  KxCommand set;
  if (!run(set, set.CmdOFDSetParam(argv[1], (unsigned short)port, (unsigned short)sleep_s, (unsigned short)read_s,
                                   (unsigned short)write_s),
           "setting the OFD parameters"))
    return 1;
  printf("OFD parameters: %s:%ld\n", argv[1], port);
  return 0;
}
