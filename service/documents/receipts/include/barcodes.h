// Barcodes of printed documents: the linear barcode of 0x1A, the stored 2D
// code of 0x1E and its print by 0x1F.  The core writes printer barcode
// commands (GS H, GS f, GS h, GS w, GS k) or a 2D block between "<2D>" and
// "</2D>" into the print stream; the raster printer engine draws them.
#pragma once

#include <stdint.h>

// Room of the stored 2D code's data, with its NUL.
constexpr unsigned kStoredCodeSize = 1010;
// Room of a linear barcode's data text, with its NUL.
constexpr unsigned kBarTextSize = 81;

// The stored 2D code: type -1 none, 0 QR Code, 1 PDF417, 2 Data Matrix.
extern int32_t saveBarcodeType;
extern int32_t barcodeType;
extern uint8_t PDFOptions, PDFColumn;
extern int32_t PDFRatio;
extern uint8_t savePDFOptions, savePDFColumn;
extern int32_t savePDFRatio;
extern char savePDF417[kStoredCodeSize];
extern int32_t PDFLen;
extern uint8_t PDFState, PDFError;

// The store of 0x1E: options, columns, ratio (thousandths; 0 keeps the
// default) and the data with its optional "QR:" or "DM:" prefix.  false with
// the error set (96/2: empty data or a prefix alone, a PDF417 with option 2
// and no columns; 2/3: longer than the store, or holding the block's closing
// tag "</2D>") and no code stored.
bool Set2DCode(uint8_t options, uint8_t columns, int32_t ratio, const char* data, unsigned len);
// The 2D block of the stored code with module width (0 gives 2) and height;
// its length, or -1 when no code is stored or it does not fit size.
int Build2DBlock(uint8_t width, uint8_t height, uint8_t* out, unsigned size);

// The data of a linear barcode of symbology m (GS k numbering) can be
// encoded: UPC, EAN and ITF take digits only (ITF-14 at most 13), a UPC or
// EAN given with its check digit needs the right one, Code 39 takes letters,
// digits, blanks and "-.$/+%", Codabar digits and "-$:/.+" between start and
// stop characters A..D, Code 93 and Code 128 their bytes in hex pairs, any
// byte but ESC.  (The lengths are checked apart.)
bool LinearBarcodeDataEncodable(uint8_t m, const char* text, unsigned len);

// Command handlers.
void DoSet2DCode();    // 0x1E
void DoPrint2DCode();  // 0x1F
