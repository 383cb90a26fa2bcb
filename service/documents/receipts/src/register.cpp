// The command handlers of the receipts room.
#include "barcodes.h"
#include "cmd_table.h"
#include "docs_receipts.h"

using namespace core;

void RegisterReceiptHandlers() {
  SetCommandHandler(0x1E, DoSet2DCode);
  SetCommandHandler(0x1F, DoPrint2DCode);
}
