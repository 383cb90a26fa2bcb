// The stored 2D code: 0x1E stores the data of one PDF417, QR Code or Data
// Matrix code, 0x1F writes it into the print stream as a 2D block for the
// raster printer engine.
#include <string.h>

#include "KxError.h"
#include "barcodes.h"
#include "cmos.h"
#include "dispatcher.h"
#include "frame_reader.h"
#include "hostline.h"
#include "numbers.h"

using core::CData, core::CDataRecord, core::CMOS, core::EndCommandOk, core::EndCommandRollback,
    core::HexPairToByte, core::PrintModeOff, core::PrintModeOn, core::PrinterPutRaw, core::SetCmdError;

int32_t saveBarcodeType = -1;
int32_t barcodeType;
uint8_t PDFOptions, PDFColumn;
int32_t PDFRatio;
uint8_t savePDFOptions, savePDFColumn;
int32_t savePDFRatio;
char savePDF417[kStoredCodeSize];
int32_t PDFLen;
uint8_t PDFState, PDFError;

namespace {

const char k2DEnd[] = "</2D>";

bool Refuse2D(uint8_t error, uint8_t sub) {
  saveBarcodeType = -1;
  SetCmdError(error, sub);
  return false;
}

}  // namespace

bool Set2DCode(uint8_t options, uint8_t columns, int32_t ratio, const char* data, unsigned len) {
  if (len == 0) return Refuse2D(KX_E_PDF417, 2);
  saveBarcodeType = -1;
  barcodeType = 1;
  int32_t type = 1;
  if (len >= 3 && (memcmp(data, "QR:", 3) == 0 || memcmp(data, "DM:", 3) == 0)) {
    type = data[0] == 'Q' ? 0 : 2;
    data += 3;
    len -= 3;
    PDFColumn = 2, PDFRatio = 0, PDFOptions = 0;
    if (len == 0) return Refuse2D(KX_E_PDF417, 2);  // a type and nothing to encode
  } else {
    PDFRatio = 500, PDFOptions = 0, PDFColumn = 0;
  }
  if (options) PDFOptions = options;
  if (columns) PDFColumn = columns;
  if (ratio) PDFRatio = ratio;
  barcodeType = type;
  if (type == 1 && (PDFOptions & 0x02) && PDFColumn == 0) return Refuse2D(KX_E_PDF417, 2);
  // The data must fit the store with its NUL.
  if (len + 1 > sizeof savePDF417) return Refuse2D(KX_E_FIELD_FORMAT, 3);
  // The printer ends the code at its closing tag: data holding one would be
  // cut there and the rest printed as text.
  if (memmem(data, len, k2DEnd, sizeof k2DEnd - 1) != nullptr) return Refuse2D(KX_E_FIELD_FORMAT, 3);
  saveBarcodeType = type;
  PDFLen = (int32_t)len;
  PDFState = 1;
  savePDFOptions = PDFOptions;
  savePDFColumn = PDFColumn;
  savePDFRatio = PDFRatio;
  PDFError = 0;
  memcpy(savePDF417, data, len);
  savePDF417[len] = 0;
  return true;
}

namespace {

bool AllOf(const char* text, unsigned from, unsigned to, const char* set, bool alnum) {
  for (unsigned i = from; i < to; ++i) {
    char c = text[i];
    bool ok = (c >= '0' && c <= '9') || (alnum && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) ||
              (c != 0 && strchr(set, c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

bool CodabarStop(char c) { return (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd'); }

}  // namespace

bool LinearBarcodeDataEncodable(uint8_t m, const char* text, unsigned len) {
  uint8_t k = m >= 65 ? (uint8_t)(m - 65) : m;
  if (k > 6) {
    // Code 93 and Code 128: the data bytes in hex pairs, any byte but ESC.
    // The print data is framed by three ESC bytes and holds no such run of
    // its own: an ESC here could end the document's print data early and
    // hand the rest of it to the host as answer bytes.
    if (len % 2) return false;
    for (unsigned i = 0; i < len; i += 2) {
      unsigned char b;
      if (!HexPairToByte(text + i, &b) || b == 0x1B) return false;
    }
    return true;
  }
  if (k == 4) return AllOf(text, 0, len, " -.$/+%", true);  // Code 39
  if (k == 6)  // Codabar: start and stop characters around digits and "-$:/.+"
    return len >= 3 && CodabarStop(text[0]) && CodabarStop(text[len - 1]) && AllOf(text, 1, len - 1, "-$:/.+", false);
  if (k == 5 && len > 13) return false;  // ITF-14: 13 digits and its check digit
  if (!AllOf(text, 0, len, "", false)) return false;
  // With the check digit: UPC-A and UPC-E (in its UPC-A form) 12 digits, EAN-13 13, EAN-8 8.
  static const unsigned kWithCheck[4] = {12, 12, 13, 8};
  if (k > 3 || len != kWithCheck[k]) return true;
  unsigned sum = 0;
  for (unsigned i = 0; i + 1 < len; ++i) sum += (unsigned)(text[len - 2 - i] - '0') * (i % 2 == 0 ? 3 : 1);
  return (unsigned)(text[len - 1] - '0') == (10 - sum % 10) % 10;
}

void DoSet2DCode() {
  const CDataRecord& f = CData[3];
  unsigned len = f.present ? f.len : 0;
  if (Set2DCode(CData[0].b, CData[1].b, CData[2].n3, len ? f.text : "", len))
    EndCommandOk();
  else
    EndCommandRollback();
}

int Build2DBlock(uint8_t width, uint8_t height, uint8_t* out, unsigned size) {
  static const char kLetters[3] = {'K', 'J', 'L'};
  unsigned need = 4 + 1 + 5 + (unsigned)PDFLen + 5;
  if (saveBarcodeType < 0 || saveBarcodeType > 2 || need > size) return -1;
  unsigned n = 0;
  memcpy(out, "<2D>", 4), n = 4;
  out[n++] = (uint8_t)kLetters[saveBarcodeType];
  out[n++] = savePDFOptions;
  out[n++] = savePDFColumn;
  out[n++] = (uint8_t)savePDFRatio;
  out[n++] = width ? width : 2;
  out[n++] = height;
  memcpy(out + n, savePDF417, (size_t)PDFLen), n += (unsigned)PDFLen;
  memcpy(out + n, k2DEnd, 5), n += 5;
  return (int)n;
}

void DoPrint2DCode() {
  if (CMOS[cmos::kDocNoPrint]) {
    EndCommandOk();
    return;
  }
  if (PDFState == 0) {
    SetCmdError(KX_E_PDF417, 10);
    EndCommandRollback();
    return;
  }
  if (saveBarcodeType == -1) {
    SetCmdError(KX_E_PDF417, 2);
    EndCommandRollback();
    return;
  }
  static uint8_t block[kStoredCodeSize + 32];
  int n = Build2DBlock(CData[0].b, CData[1].b, block, sizeof block);
  if (n < 0) {
    SetCmdError(KX_E_PDF417, 2);
    EndCommandRollback();
    return;
  }
  PrintModeOn();
  PrinterPutRaw(block, (uint16_t)n);
  PrintModeOff();
  EndCommandOk();
}
