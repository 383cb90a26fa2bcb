// The command handlers of the receipts room.
#include "barcodes.h"
#include "cmd_table.h"
#include "core_seams.h"
#include "docs_receipts.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "layout_blocks.h"
#include "receipt_state.h"

using namespace core;

namespace {

// What the item block prints beside the current item: "[M] " for a product
// code of marked goods, the agent's label, the calculation method's label.
ItemMarks CurrentItemMarks() { return ItemMarks{fn::isHasM != 0, fn::AgentItemType, PayItemType}; }

}  // namespace

void RegisterReceiptHandlers() {
  layout_seams.CurrentItemMarks = CurrentItemMarks;
  SetCommandHandler(0x10, DoReceiptOpen);
  SetCommandHandler(0x11, DoReceiptItem);
  SetCommandHandler(0x12, DoReceiptTotal);
  SetCommandHandler(0x13, DoReceiptTender);
  SetCommandHandler(0x14, DoReceiptClose);
  SetCommandHandler(0x15, DoReceiptComission);
  SetCommandHandler(0x16, DoReceiptSubtotal);
  SetCommandHandler(0x17, DoReceiptCancel);
  SetCommandHandler(0x18, DoReceiptDepItem);
  SetCommandHandler(0x1A, DoReceiptBarcode);
  SetCommandHandler(0x1B, DoReceiptTax);
  SetCommandHandler(0x1C, DoReceiptComment);
  SetCommandHandler(0x1D, DoPrintHeader);
  SetCommandHandler(0x1E, DoSet2DCode);
  SetCommandHandler(0x1F, DoPrint2DCode);
  seams.RestoreDocFromFn = RestoreDocFromFn;
  seams.FnProbeStatus = FnProbeStatus;  // the settlement of a document that waited for the drive
}
