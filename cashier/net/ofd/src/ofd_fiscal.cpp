// The cashier application's drive side of the exchange: its fiscal layer.
#include <stdio.h>
#include <string.h>

#include "KxError.h"
#include "KxInterface.h"
#include "fiscal.h"
#include "kx_cp1251.h"
#include "ofd_fiscal.h"

#define T(literal) KX_CP1251(literal)

namespace {

// There are no fields, and the methods that run a command build their own KxCommand, so nothing
// carries over between calls on the one shared instance.
class FiscalOfdDrive : public OfdDrivePort {
 public:
  int Params(OfdParams* p, char* err, size_t errSize) override {
    KxCommand c;
    if (c.CmdOFDGetParam() <= 0) {
      snprintf(err, errSize, "%s", T("Ошибка создания команды OFDGetParam."));
      return -1;
    }
    int r = FR_RunCommand(nullptr, c, 5000);
    // Any nonzero r fails, and so does r == 0 with a main error set. The main error decides the
    // text even when r is nonzero too; r is explained only when there is none.
    if (r < 0 || (r == 0 && c.GetMainError() != 0) || r > 0) {
      if (c.GetMainError() != 0) {
        char t[160];
        FR_ErrorFmtText(t, "%02X:%02X %s", static_cast<unsigned>(c.GetMainError()),
                        static_cast<unsigned>(c.GetSubError()));
        snprintf(err, errSize, "%s", t);
      } else {
        snprintf(err, errSize, "%s", KxInterface::GetErrorText(r));
      }
      return -1;
    }
    // Reached only on success, so a failed call leaves *p as the caller had it. Clearing comes
    // first because it would wipe the fields read below.
    memset(p, 0, sizeof *p);
    c.GetFieldString(9, p->server, sizeof p->server);
    p->port = static_cast<unsigned>(c.GetFieldHexW(5)) & 0xFFFF;
    // The mask keeps 16 bits, so the greatest value is 65535 * 1000 = 65535000, which fits the
    // unsigned milliseconds.
    p->period_ms = (static_cast<unsigned>(c.GetFieldHexW(6)) & 0xFFFF) * 1000u;
    p->recv_ms = (static_cast<unsigned>(c.GetFieldHexW(7)) & 0xFFFF) * 1000u;
    p->send_ms = (static_cast<unsigned>(c.GetFieldHexW(8)) & 0xFFFF) * 1000u;
    return 0;
  }
  int ReadMessage(char* err, size_t errSize, unsigned char* buf, unsigned size, unsigned* len) override {
    // Empty from the start, so err ends as an empty string when the call leaves no text. The copy
    // is cut to errSize, and r goes back unchanged.
    char e[256] = {};
    int r = FR_ReadOfdMessage(nullptr, e, buf, size, len);
    snprintf(err, errSize, "%s", e);
    return r;
  }
  int WriteAnswer(char* err, size_t errSize, char* answerText, size_t answerSize, const unsigned char* data,
                  unsigned len) override {
    char e[256] = {}, a[384] = {};
    int r = FR_WriteOfdAnswer(nullptr, e, a, data, len);
    snprintf(err, errSize, "%s", e);
    snprintf(answerText, answerSize, "%s", a);
    return r;
  }
  int WaitingDocs(unsigned* count, char* err, size_t errSize) override {
    KxCommand c;
    if (c.CmdGetWaitDocs() <= 0) {
      snprintf(err, errSize, "GetWaitDocs fail");
      return -1;
    }
    int r = FR_RunCommand(nullptr, c, 2000);
    // Checked before r, so a main error is reported even if r is nonzero as well. *count is
    // written only when both are zero.
    if (c.GetMainError() != 0) {
      char t[160];
      FR_ErrorFmtText(t, "%02X:%02X %s", static_cast<unsigned>(c.GetMainError()),
                      static_cast<unsigned>(c.GetSubError()));
      snprintf(err, errSize, "GetWaitDocs\n%s", t);
      return -1;
    }
    if (r != 0) {
      snprintf(err, errSize, T("GetWaitDocs IO код %i"), r);
      return -1;
    }
    *count = static_cast<unsigned>(c.GetFieldHexW(5)) & 0xFFFF;
    return 0;
  }
  void CycleFailed() override {
    KxCommand c;
    // Best effort: a command that cannot be built is not run, and the result of one that ran is
    // dropped, so the caller learns of no failure.
    if (c.CmdFNSetConnStatus(0) > 0) (void)FR_RunCommand(nullptr, c, 3000);
  }
  unsigned CountWaitDocs() override { return FR_CountWaitDocs(); }
  const char* FnNumber() override { return FR_GetFnNumber(); }
  unsigned FfdVersion() override { return FR_GetFfdVersion(); }
};

FiscalOfdDrive g_fiscal;

}  // namespace

// Points to a static object: the caller must not delete it.
OfdDrivePort* OFD_FiscalDrive() { return &g_fiscal; }
