// Port binding and the failing stand-ins (svc_ports.h).
#include "svc_ports.h"

#include <stdio.h>

#include "KxInterface.h"
#include "kkt/clock.h"

namespace {

void Unbound(const char* what) { fprintf(stderr, "kkt: the %s port is not bound\n", what); }

class UnboundFiscal : public SvcFiscalPort {
 public:
  int IO(KxCommand&, unsigned) override { return fail(); }
  int Flush() override { return fail(); }
  int SendCmd(const void*, unsigned) override { return fail(); }
  int SendPrn() override { return fail(); }
  int SendInfo() override { return fail(); }
  int SendVer() override { return fail(); }
  int Recv(unsigned char*, void*, unsigned, unsigned) override { return fail(); }
  int SendBypass(const void*, unsigned) override { return fail(); }
  int RecvBypass(void*, unsigned, unsigned) override { return fail(); }
  int Print(const char*, unsigned, unsigned) override { return fail(); }
  int Activate(unsigned, unsigned) override { return fail(); }
  bool HasQueue() override {
    Unbound("fiscal");
    return false;
  }
  // Really sleeps, so the inherited WaitRecv, whose Recv fails at once here, still holds its
  // caller for the time given.
  void Sleep(unsigned ms) override { kkt_sleep_ms(ms); }

 private:
  static int fail() {
    Unbound("fiscal");
    return KX_ERR_NO_SERVICE;
  }
};

class UnboundNotifier : public SvcNotifier {
 public:
  int Box(const char* title, const char* text, unsigned short) override {
    Unbound("notifier");
    fprintf(stderr, "kkt: %s: %s\n", title ? title : "", text ? text : "");
    // 2 is cancel / no: an unbound notifier does not confirm a question.
    return 2;
  }
  int WaitOpen(const char*, bool) override {
    Unbound("notifier");
    return -1;
  }
  void WaitShow() override {}
  // A polling loop must not take the missing form for one the user has ended.
  bool WaitRunning() override { return true; }
  void WaitEnd() override {}
  void WaitClose() override {}
};

UnboundFiscal g_unboundFiscal;
UnboundNotifier g_unboundNotifier;
SvcFiscalPort* g_fiscal = &g_unboundFiscal;
SvcNotifier* g_notifier = &g_unboundNotifier;

}  // namespace

void Svc_BindPorts(SvcFiscalPort* fiscal, SvcNotifier* notifier) {
  // Only the pointer is stored, so a bound port must outlive its use.
  g_fiscal = fiscal ? fiscal : &g_unboundFiscal;
  g_notifier = notifier ? notifier : &g_unboundNotifier;
}
SvcFiscalPort* Svc_Fiscal() { return g_fiscal; }
SvcNotifier* Svc_Notifier() { return g_notifier; }
int Svc_PortsBound() { return g_fiscal != &g_unboundFiscal && g_notifier != &g_unboundNotifier ? 1 : 0; }
