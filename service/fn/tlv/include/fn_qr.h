// The receipt's QR text and the number texts of the fiscal footer.
//
// QR text: "<QR>t=YYYYMMDDTHHMM&s=TOTAL&fn=DRIVE&i=FD&fp=FP&n=KIND</QR>", from
// the document's date and time, the receipt total, the drive number and the
// numbers of the last drive document.  Fiscal core thread only.
#pragma once

#include <stddef.h>

// CMOS places the QR text is built from.
constexpr unsigned kCmosDocDate = 29230, kCmosDocTime = 29232;
constexpr unsigned kCmosReceiptTotal = 29764;
constexpr unsigned kCmosOperationType = 29226;
constexpr unsigned kCmosTaxSystem = 30559;

// The QR text of the current receipt, NUL-ended (200 bytes).
namespace fn {
extern char bufQR[200];
}  // namespace fn

// Writes the QR text into out (at least 200 bytes); its length.
int BuildReceiptQr(char* out);
// True when the current document carries no QR (the host command, or an
// operation type above 3).
bool ReceiptQrSkipped();
// "ФД" and the six lowest digits of FD; "ФП" and FP (nothing for 0); the two
// with a blank between.  Cut to size - 1; the text length.
int FormatFd(char* out, size_t size);
int FormatFp(char* out, size_t size);
int FormatFdFp(char* out, size_t size);
