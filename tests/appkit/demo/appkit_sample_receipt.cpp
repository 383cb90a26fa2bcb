// Prints a sample receipt through the fiscal service as a client does: a
// shift opened when none is, one sale of two goods paid in cash.  For the
// README's pictures (scripts/pictures); KKT_ROOT and KKT_SERVICE_KEY name the
// terminal.  Exit status 0 when the receipt was closed.
#include <stdio.h>

#include "KxCommand.h"
#include "KxInterface.h"

namespace {

bool run(KxCommand& c, int built, const char* what) {
  if (built <= 0) {
    fprintf(stderr, "appkit_sample_receipt: %s not built\n", what);
    return false;
  }
  int r = KxInterface::IO(c, 30000);
  if (r != 0 || c.GetMainError() != 0) {
    fprintf(stderr, "appkit_sample_receipt: %s: %d, error %02X/%04X\n", what, r, c.GetMainError(), c.GetSubError());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  if (KxInterface::Init() != 0) {
    fprintf(stderr, "appkit_sample_receipt: no fiscal service\n");
    return 1;
  }
  KxCommand c;
  // A shift already open answers with an error: that is fine.
  if (c.CmdShiftOpen("\xC8\xC2\xC0\xCD\xCE\xC2", "", "", "", "") > 0) KxInterface::IO(c, 30000);  // ИВАНОВ
  KxCommand r;
  if (!run(r, r.CmdReceiptOpen(0, "\xC8\xC2\xC0\xCD\xCE\xC2", "", "", "", 1, 0, "", ""), "receipt")) return 1;
  if (!run(r, r.CmdReceiptItem("\xCC\xCE\xCB\xCE\xCA\xCE", "", "89.90", "2", "", 2, 4, 1, 0, 1, "", ""), "item"))  // МОЛОКО
    return 1;
  if (!run(r, r.CmdReceiptItem("\xD5\xCB\xC5\xC1", "", "45.00", "1", "", 2, 4, 1, 0, 1, "", ""), "item"))  // ХЛЕБ
    return 1;
  if (!run(r, r.CmdReceiptTotal(""), "total")) return 1;
  if (!run(r, r.CmdReceiptTender(0, "300.00", "", ""), "payment")) return 1;
  if (!run(r, r.CmdReceiptClose(), "close")) return 1;
  printf("sample receipt printed\n");
  return 0;
}
