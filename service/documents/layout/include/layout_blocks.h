// The receipt blocks and the special printouts of the fiscal core (the
// start-up slip, the fatal-state slip and the clearing report), built on the
// text layout.  The receipt blocks read the receipt's working values
// (receipt_state.h) and the command's fields (CData).
#pragma once

#include <stdint.h>

#include "layout_seams.h"
#include "layout_text.h"

// The four legacy correction totals the start-up slip shows when not zero.
extern int64_t PlusTotal[4];

// Printed once after the core starts (print mode on and off inside).
bool PrintStartSlip();
// At start with fatal flags: the slip of every fatal register bit; with no
// flag " OK" on the host line and nothing printed.
bool PrintFatalState();
// The clearing report at a re-registration: its document start and the
// grand totals block come from the shifts (layout_seams).
bool PrintClearingReport(uint16_t number);

// ---- receipt blocks ----
// The item's marks, its method label (a tag printed with its label and
// value) and the packed documents' layout fields come from the rooms above
// (layout_seams.h); tag labels from the FFD dictionary through the core's
// seams (LookupTag, LookupTagLabel).

// The receipt head: document head, the receipt label and operation, the
// document number, the cashier line (cashier: the cashier text, may be
// empty), place and account.
bool PrintReceiptHead(const char* cashier);
// The item block of the current item (Price, Quantity, Total, WareType).
bool PrintItemBlock();
// The label of the lowest agent flag; false for 0 or an unknown label.
bool PrintAgentLabel(uint8_t flags);
// " СКИДКА " or " НАЦЕНКА " (Sign), the percent (Percent) with percent, the
// amount (Comission), the new total right-aligned, the trailing text.
bool PrintDiscountBlock(bool percent, int64_t new_total, bool with_text);
// The tax line of tax t with its sum BCDTax; field -1: not a packed document.
bool PrintTaxLine(int field, unsigned t, bool with_sum);
// "ИТОГ:" (total) or "ПОДИТОГ:" in double width with the receipt total.
bool PrintTotalLine(bool total);
// The tender's payment lines (PayType, PaySum) and the change.
bool PrintPaymentLines();

// ---- linear barcodes ----
// A linear barcode as the printer draws it: the position of its text (GS H),
// the text's font (GS f), the bar height (GS h), the module width (GS w) and
// the symbology (GS k): 0..6 take the text ended by a NUL, 65..71 its length
// and the text, 72 and 73 hex pairs sent as bytes with their count.
struct LinearBarcode {
  uint8_t hri, font, height, width, symbology;
};
// Longest text of a linear barcode, and the room its printer commands need.
constexpr unsigned kLinearBarcodeText = 80;
constexpr unsigned kLinearBarcodeBytes = 16 + kLinearBarcodeText + 1;
// The barcode's printer commands into out (kLinearBarcodeBytes of room):
// their length, or -1 for a symbology outside those three groups, a text
// longer than kLinearBarcodeText, or a hex text that is not whole hex pairs.
int LinearBarcodeCommands(const LinearBarcode& code, const char* text, unsigned len, uint8_t* out);
// Symbologies 65..71 leave the printer in their own mode: it is restored after them.
inline bool LinearBarcodeNeedsModeRestore(uint8_t symbology) { return symbology >= 65 && symbology <= 71; }
