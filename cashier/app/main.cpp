// The cashier application cortalyfn.  Its shell comes with the cashier issues.
#include <cstdio>

int main() {
  fprintf(stderr, "cortalyfn: the cashier application is not part of this build yet\n");
  return 1;
}
