// The receipt's QR text and the ФД/ФП texts (see fn_qr.h).
#include "fn_qr.h"

#include <string.h>

#include "cmos.h"
#include "fn_link.h"
#include "numbers.h"

using core::CMOS, core::CmosDW, core::CmosMoney, core::CmosW, core::MoneyToText, core::PutDateDigits,
    core::PutDigits64, core::PutTimeDigits, core::UInt32ToText, core::arrAdress;
using namespace fn;

char fn::bufQR[200];

namespace {

// "ФД" and "ФП" (messages 140 and 139, CP866).
const char* Msg(unsigned i, const char* fallback) { return arrAdress[i] ? arrAdress[i] : fallback; }

// Appends at position at and returns the new end, cutting what does not fit. Once the buffer is
// full the position stays put, so calls can be chained without checks.
size_t Put(char* out, size_t at, size_t size, const char* text) {
  size_t n = strlen(text);
  if (size == 0 || at >= size - 1) return at;
  if (n > size - 1 - at) n = size - 1 - at;
  memcpy(out + at, text, n);
  out[at + n] = 0;
  return at + n;
}

}  // namespace

int BuildReceiptQr(char* out) {
  char tmp[32];
  size_t n = 0;
  // The limit is the size of bufQR whatever buffer is passed, so out must hold as many bytes.
  const size_t size = sizeof bufQR;
  out[0] = 0;
  n = Put(out, n, size, "<QR>t=20");
  uint16_t date = CmosW(kCmosDocDate), minutes = CmosW(kCmosDocTime);
  char d[8];
  PutDateDigits(d, date);  // DDMMYY
  // Turns the day-first digits round to follow the literal "20": 010324 becomes 240301, giving
  // t=20240301.
  char ymd[7] = {d[4], d[5], d[2], d[3], d[0], d[1], 0};
  n = Put(out, n, size, ymd);
  n = Put(out, n, size, "T");
  PutTimeDigits(tmp, minutes);
  n = Put(out, n, size, tmp);
  n = Put(out, n, size, "&s=");
  MoneyToText(tmp, CmosMoney(kCmosReceiptTotal));
  n = Put(out, n, size, tmp);
  n = Put(out, n, size, "&fn=");
  size_t k = 0;
  // The number ends at a NUL, a blank or its full length, so padding stays out of the QR text.
  while (k < cmos::kFnNumberLen && CMOS[cmos::kFnNumber + k] && CMOS[cmos::kFnNumber + k] != ' ') {
    tmp[k] = (char)CMOS[cmos::kFnNumber + k];
    ++k;
  }
  tmp[k] = 0;
  n = Put(out, n, size, tmp);
  n = Put(out, n, size, "&i=");
  UInt32ToText(tmp, CmosDW(kCmosFnFd));
  n = Put(out, n, size, tmp);
  n = Put(out, n, size, "&fp=");
  UInt32ToText(tmp, CmosDW(kCmosFnFp));
  n = Put(out, n, size, tmp);
  n = Put(out, n, size, "&n=");
  // Operation types 0 to 3 become '1' to '4'. The mask keeps the result one digit;
  // ReceiptQrSkipped reports types above 3 as having no QR.
  tmp[0] = (char)('1' + (CMOS[kCmosOperationType] & 3));
  tmp[1] = 0;
  n = Put(out, n, size, tmp);
  n = Put(out, n, size, "</QR>");
  return (int)n;
}

bool ReceiptQrSkipped() {
  uint8_t cmd = CMOS[cmos::kCmdCode];
  if (cmd == 0x02 || cmd == 0x04 || cmd == 0x31 || cmd == 0x3B || cmd == 0x8D) return true;
  return CMOS[kCmosOperationType] > 3;
}

int FormatFd(char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  size_t n = Put(out, 0, size, Msg(140, "\x94\x84"));
  // The number goes in when all six digits fit; otherwise the label stands alone rather than with
  // a cut number.
  if (n + 6 <= size - 1) {
    char d[24];
    PutDigits64(d, CmosDW(kCmosFnFd), 6);
    n = Put(out, n, size, d);
  }
  return (int)n;
}

int FormatFp(char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  size_t n = Put(out, 0, size, Msg(139, "\x94\x8F"));
  uint32_t fp = CmosDW(kCmosFnFp);
  // A zero sign leaves the label without a number.
  if (fp) {
    char d[16];
    UInt32ToText(d, fp);
    n = Put(out, n, size, d);
  }
  return (int)n;
}

int FormatFdFp(char* out, size_t size) {
  int n = FormatFd(out, size);
  // The blank is added when there is still room behind it, and FormatFp then gets the exact
  // remainder of the buffer.
  if ((size_t)n + 2 < size) {
    out[n] = ' ';
    out[n + 1] = 0;
    n += 1 + FormatFp(out + n + 1, size - (size_t)n - 1);
  }
  return n;
}
