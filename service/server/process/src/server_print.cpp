// The server process's print requests: print streams, images, text files
// and print parameters run on the raster printer engine, and their answer.
#include "server_internal.h"

#include <cstring>

#include "KxService.h"
#include "server_prn.h"
#include "server_state.h"

using namespace server;

namespace server {

void SendPrnAnswer(int32_t word0) {
  KX_PRN_ANSWER a;
  memset(&a, 0, sizeof a);
  a.status = word0;
  a.result = PrintResult;
  a.detail = PrintDetail;
  a.done = PrintDone;
  a.printed = PrintedFlag;
  Send(KX_MSG_ANSWER, KX_KIND_PRN, &a, sizeof a);
}

namespace {

// The largest text file a print request prints: some 3000 lines, metres of
// paper; a larger one is refused with the print error.
constexpr unsigned long kPrintTextFileMax = 128 * 1024;

int RunPrintRequest(uint8_t kind, unsigned char* d, size_t n, bool full) {
  switch (kind) {
    case KX_PRN_STREAM: {
      int rc = PrnMarkup(reinterpret_cast<const char*>(d), (unsigned)n);
      if (rc == 0) rc = PrnEndDocument();
      return rc;
    }
    case KX_PRN_BMP:
    case KX_PRN_TEXTFILE:
    case KX_PRN_BMP_AT: {
      if (full) return -2;
      d[n] = 0;  // the receive buffer has room for the NUL
      int rc;
      if (kind == KX_PRN_TEXTFILE) {
        rc = PrnTextFileBounded(reinterpret_cast<const char*>(d), kPrintTextFileMax);
      } else if (kind == KX_PRN_BMP) {
        rc = PrnBitmapFile(reinterpret_cast<const char*>(d + 1), 0, d[0]);
      } else {
        if (n < 3) return -11;
        unsigned short x = (unsigned short)(d[1] | d[2] << 8);
        rc = PrnBitmapFile(reinterpret_cast<const char*>(d + 3), x, d[0]);
      }
      if (rc == 0) rc = PrnEndDocument();
      return rc;
    }
    case KX_PRN_PARAMS:
      if (n < 5) return -11;
      PrnSetLineSpacing(d[0] == 0 ? 2 : d[0] - 1);
      PrnSetDensity(d[1]);
      PrnSetQrModule(d[2]);
      PrnIgnoreParam(d[3]);
      PrnSetFeedAfter(d[4]);
      return 0;
    case KX_PRN_CHEQUE_MODE:
      ChequeMode = d[0];
      return 0;
    default:
      return -11;
  }
}

}  // namespace

void HandlePrint(unsigned char* text, size_t len) {
  ClearPrintFields(false);
  PrnReset();
  PrnSetDirectPrint(1);
  int rc = RunPrintRequest(text[0], text + 1, len - 1, len >= KX_MSG_TEXT_MAX);
  PrintResult = rc;
  PrintDetail = rc != 0 ? PrnGetLastDetail() : 0;
  PrintDone = 1;
  PrnSetDirectPrint(0);
  PrnReset();
  SendPrnAnswer(PrintResult == -6 || PrintResult == -7 ? PrintDetail : 0);
}

}  // namespace server
