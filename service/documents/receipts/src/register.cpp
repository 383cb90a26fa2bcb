// The command handlers of the receipts room.
#include <string.h>

#include "barcodes.h"
#include "cmd_table.h"
#include "core_seams.h"
#include "docs_receipts.h"
#include "fn_drive.h"
#include "fn_inline.h"
#include "layout_blocks.h"
#include "receipt_state.h"

using core::PayItemType, core::seams;

namespace {

// What the item block prints beside the current item: "[M] " for a product
// code of marked goods, the agent's label, the calculation method's label.
ItemMarks CurrentItemMarks() { return ItemMarks{fn::isHasM != 0, fn::AgentItemType, PayItemType}; }

}  // namespace

void ReceiptsResetState() {
  memset(&Pending, 0, sizeof Pending);
  saveBarcodeType = -1;
  barcodeType = 0;
  PDFOptions = PDFColumn = 0;
  PDFRatio = 0;
  savePDFOptions = savePDFColumn = 0;
  savePDFRatio = 0;
  memset(savePDF417, 0, sizeof savePDF417);
  PDFLen = 0;
  PDFState = PDFError = 0;
}

void RegisterReceiptHandlers() {
  layout_seams.CurrentItemMarks = CurrentItemMarks;
  BindCommandHandler(0x10, DoReceiptOpen);
  BindCommandHandler(0x11, DoReceiptItem);
  BindCommandHandler(0x12, DoReceiptTotal);
  BindCommandHandler(0x13, DoReceiptTender);
  BindCommandHandler(0x14, DoReceiptClose);
  BindCommandHandler(0x15, DoReceiptComission);
  BindCommandHandler(0x16, DoReceiptSubtotal);
  BindCommandHandler(0x17, DoReceiptCancel);
  BindCommandHandler(0x18, DoReceiptDepItem);
  BindCommandHandler(0x1A, DoReceiptBarcode);
  BindCommandHandler(0x1B, DoReceiptTax);
  BindCommandHandler(0x1C, DoReceiptComment);
  BindCommandHandler(0x1D, DoPrintHeader);
  BindCommandHandler(0x1E, DoSet2DCode);
  BindCommandHandler(0x1F, DoPrint2DCode);
  seams.RestoreDocFromFn = RestoreDocFromFn;
  seams.FnProbeStatus = FnProbeStatus;  // the settlement of a document that waited for the drive
}
