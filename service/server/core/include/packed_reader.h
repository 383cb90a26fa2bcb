// The field readers of the packed documents (0x73, 0x75): one frame carries
// a whole receipt as layout fields (P), payment records (s, S), a record
// count (c) and free records (R).  The readers are states of the frame
// reader: each packed field is a run of sub-fields ended by FS, stored in
// consecutive CData records; the readers check them and build the table of
// layout records, sorted by row and then column, that the packed document
// prints from, with the payment sums, the document total and up to two
// barcodes.
//
// Everything here is rebuilt for every frame.  Core thread only.
#pragma once

#include <stdint.h>

namespace core {

constexpr unsigned kLayoutRecords = 240;
constexpr unsigned kPackedTextMax = 150;   // a free record's text
constexpr unsigned kCashierTextMax = 77;   // the cashier layout field
constexpr unsigned kPackedBarcodes = 2;
constexpr unsigned kPackedBarText = 81;    // a barcode's data with its NUL

// Record kinds.
constexpr uint8_t kLayoutSerial = 0, kLayoutDocNumber = 1, kLayoutDate = 2, kLayoutTime = 3, kLayoutInn = 4,
                  kLayoutCashier = 8, kLayoutTotal = 9, kLayoutKindNumber = 10, kLayoutDepartment = 11,
                  kLayoutUnused = 12;
constexpr uint8_t kLayoutPayment = 13;     // 13 + payment kind 0..15
constexpr uint8_t kLayoutText = 31, kLayoutGroupText = 32, kLayoutPayText = 33;

// One layout record.  The font byte is kept with its bit 0 inverted; text
// points into the frame (FrameText) after a tag prefix, ended by FS, or is
// null for payment fields and layout fields without a text.
struct LayoutRecord {
  uint8_t kind;
  uint8_t font;
  uint8_t group;   // journal group (0 for layout and payment fields)
  uint8_t flags;   // print flags (3 for layout and payment fields)
  uint16_t row;
  uint16_t column;
  uint16_t tag;     // FFD tag of a "<tttt>" prefix, else 0
  uint16_t number;  // item number of a "<ttttnn>" prefix, else 0
  const char* text;
};
extern LayoutRecord mem[kLayoutRecords];

// The document total of layout field 9.
extern int64_t Summa;
// Free records announced by the count field.
extern uint16_t GFieldsC;

// Barcodes found in free records: BarB of them.  PBarCode is the text of the
// record that carries barcode j.
extern uint8_t BarB;
extern const char* PBarCode[kPackedBarcodes];
extern uint8_t BarHh[kPackedBarcodes], Barf[kPackedBarcodes], Barh[kPackedBarcodes], Barw[kPackedBarcodes],
    Bark[kPackedBarcodes], BarJJ[kPackedBarcodes], BarJ[kPackedBarcodes], BarR[kPackedBarcodes],
    BarCol[kPackedBarcodes];
extern char BarText[kPackedBarcodes][kPackedBarText];

// The value of barcode parameter letter in text (up to FS): the two hex
// digits after the letter's first occurrence, 255 when it is missing or not
// followed by two hex digits.
uint8_t FindBarcodeParam(const char* text, char letter);
// Inserts a record of kind at its place by row and column for the packed
// field just read (its sub-fields are CData[FieldNo..]); false with the frame
// refused.
bool AddLayoutRecord(uint8_t kind);
// The packed state of a new frame.
void ResetPackedReader();

}  // namespace core
