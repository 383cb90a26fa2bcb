// Packed receipts: commands 0x73 and 0x75 carry a whole receipt in one
// frame, laid out by the host as records placed at a row and a column (the
// frame reader's layout records, packed_reader.h).  The handler checks the
// records, registers the receipt in the fiscal drive and prints it from its
// layout: the records line by line, the total, the tax lines, the fiscal
// footer with the QR code, the barcodes and the cut, and further copies.
//
// Every check comes before the drive makes the receipt; once it is made the
// receipt is booked and committed whatever the printer does, and a printing
// fault is answered apart.  Core thread only.
#pragma once

#include <stdint.h>

// The line buffer of the layout.
constexpr unsigned kLayoutLineSize = 200;
constexpr unsigned kItemLineSize = 100;
extern char aaStr[kLayoutLineSize];
extern uint8_t DocHPos;  // the next free column, from 1
extern char ItemStr[kItemLineSize];
// The payment type of a receipt without payment fields.
extern uint8_t FreePayType;

void ResetLayoutLine();
bool FlushLayoutLine();
// Places text (up to FS or NUL) at the column of layout record i in the
// line buffer, padded with a blank on each side when padded; false only for
// a text without end.
bool PutLayoutField(unsigned i, const char* text, bool padded);
// An item text "name|price|quantity|attributes|": *item false for a plain
// text (no '|'); else Price, Quantity, Total, TaxIndex and BCDTax are its
// values.  Errors 2/1 (price), 2/2 (quantity), 97/index (anything else).
bool ParsePackedItem(const char* value, unsigned index, bool* item);
// ItemStr: the item's name and its total on one line.
bool FormatItemLine(const char* value, unsigned index);

// Prints every copy of the made receipt; false with the error pair set.
bool PrintPackedDocument();

void DoPackedReceipt();  // 0x73, 0x75
void RegisterPackedHandlers();
