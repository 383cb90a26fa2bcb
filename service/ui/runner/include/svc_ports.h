// Ports of the service program: the one place that talks to the fiscal
// service (SvcFiscalPort) and the one that shows boxes and wait forms
// (SvcNotifier).  Start-up binds both (Svc_BindPorts); an unbound port fails
// loudly: a line on standard error and a failure result, never a silent
// success.  Texts handed to the notifier are CP1251, as on the screen.
#pragma once

#include "KxCommand.h"

class SvcFiscalPort {
 public:
  virtual ~SvcFiscalPort() = default;
  // KxInterface::IO: 0 with the answer parsed into cmd, or a negative code.
  virtual int IO(KxCommand& cmd, unsigned timeoutMs) = 0;
  virtual int Flush() = 0;
  virtual int SendCmd(const void* data, unsigned len) = 0;
  virtual int SendPrn() = 0;
  virtual int SendInfo() = 0;
  virtual int SendVer() = 0;
  // A type-2 message: its data length (kind in *kind), negative when none came.
  virtual int Recv(unsigned char* kind, void* buf, unsigned len, unsigned timeoutMs) = 0;
  // The same, waiting up to timeoutMs for a message that is not there yet,
  // taken the moment it comes.  This default takes what is queued and sleeps
  // the time away when nothing is (a port whose Recv does not wait never
  // makes its callers spin).
  virtual int WaitRecv(unsigned char* kind, void* buf, unsigned len, unsigned timeoutMs) {
    const int n = Recv(kind, buf, len, 0);
    if (n < 0 && timeoutMs > 0) Sleep(timeoutMs);
    return n;
  }
  virtual int SendBypass(const void* data, unsigned len) = 0;
  virtual int RecvBypass(void* buf, unsigned len, unsigned timeoutMs) = 0;
  virtual int Print(const char* data, unsigned len, unsigned timeoutMs) = 0;
  virtual int Activate(unsigned tries, unsigned timeoutMs) = 0;
  // The client holds the service queue (KxInterface::Init succeeded).
  virtual bool HasQueue() = 0;
  virtual void Sleep(unsigned ms) = 0;
};

// Message-box kinds (zuext_MessageBox flags) the service program uses.
enum : unsigned short {
  kSvcBoxOk = 1,        // notice with OK
  kSvcBoxQuestion = 3,  // yes/no: answer 1 is yes
  kSvcBoxWait = 4,      // drawn once, stays until the next screen
  kSvcBoxError = 9,     // error notice
  kSvcBoxAlertQuestion = 11,
  kSvcBoxText = 273,    // a left-justified text in font 0 with OK
};

class SvcNotifier {
 public:
  virtual ~SvcNotifier() = default;
  // A message box: its answer (1 OK / yes, 2 cancel / no).
  virtual int Box(const char* title, const char* text, unsigned short kind) = 0;
  // The printing run's wait form "ПОДОЖДИТЕ" with a text and, when
  // cancellable, a cancel button: made and drawn (0, or negative).
  virtual int WaitOpen(const char* text, bool cancellable) = 0;
  // Shows it modally (returns at once; the user may end it).
  virtual void WaitShow() = 0;
  // True while the form still runs modally (the user did not end it).
  virtual bool WaitRunning() = 0;
  // Ends its modal run and waits for that end.
  virtual void WaitEnd() = 0;
  // Removes it.
  virtual void WaitClose() = 0;
};

// Binds the ports (null: the failing stand-in).
void Svc_BindPorts(SvcFiscalPort* fiscal, SvcNotifier* notifier);
SvcFiscalPort* Svc_Fiscal();
SvcNotifier* Svc_Notifier();
// 1 when both ports are bound to real ones.
int Svc_PortsBound();
