// The service program kkt.  Its start-up modes come with the fiscal service.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  fprintf(stderr, "kkt: the fiscal service is not part of this build yet\n");
  return 1;
}
