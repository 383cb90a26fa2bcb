// The ports' bindings and the client library's port.
#include <stdio.h>

#include <atomic>

#include "KxInterface.h"
#include "fr_ports.h"

// Decides which environment and which port the fiscal code talks to, and passes the default port's
// calls straight to the KxInterface client. FR_Env and FR_Port look up the bound pointer on each
// call and fall back to a built-in object when it is null, so callers need no null check. The
// unbound environment answers with neutral values and a line on stderr, while the unbound port is
// the working client.
int FrPort::Init() { return KxInterface::Init(); }
int FrPort::IO(KxCommand& cmd, unsigned timeout_ms) { return KxInterface::IO(cmd, timeout_ms); }
int FrPort::Flush() { return KxInterface::Flush(); }
// The client takes a non-const pointer, so the cast is made here and callers can keep their data
// const.
int FrPort::SendCmdRequest(const void* data, unsigned len) {
  return KxInterface::SendCmdRequest(const_cast<void*>(data), len);
}
int FrPort::SendRequest(unsigned char kind, const void* data, unsigned len) {
  return KxInterface::SendRequest(kind, const_cast<void*>(data), len);
}
int FrPort::SendPrnRequest() { return KxInterface::SendPrnRequest(); }
int FrPort::SendVerRequest() { return KxInterface::SendVerRequest(); }
int FrPort::SendBypassRequest(const void* data, unsigned len) {
  return KxInterface::SendBypassRequest(const_cast<void*>(data), len);
}
int FrPort::RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout_ms) {
  return KxInterface::RecvResponse(kind, buf, len, timeout_ms);
}
int FrPort::Activate(unsigned tries, unsigned timeout_ms) { return KxInterface::Activate(tries, timeout_ms); }
int FrPort::PrintText(const char* path, unsigned timeout_ms) { return KxInterface::PrintText(path, timeout_ms); }
int FrPort::Print(const char* data, unsigned len, unsigned timeout_ms) {
  return KxInterface::Print(data, len, timeout_ms);
}
int FrPort::PrintBitmap(const char* path, unsigned char mode, unsigned timeout_ms) {
  return KxInterface::PrintBitmap(path, mode, timeout_ms);
}
// Returns a copy of a variable shared by all print calls. It belongs to a given print only while
// the mutex is still held, which is why FR_PrintText reads it before unlocking.
KX_PRN_ANSWER FrPort::LastPrinterAnswer() { return KxInterface::prnResponse; }

namespace {

// What an unbound environment answers: nobody logged in, default settings;
// every use says so on stderr.
class UnboundEnv : public FrEnv {
  static void Say(const char* what) { fprintf(stderr, "fiscal: environment not bound (%s)\n", what); }

 public:
  int HideFrCommands() override { Say("hidefrcommands"); return 0; }
  // With a limit of 0, Guard_CheckBattery asks about a low charge only at level 0.
  int LowChargeLevel() override { Say("lowchargelevel"); return 0; }
  unsigned UserRights() override { Say("user rights"); return 0; }
  // A zero letter makes StatusLine_UpdateAuth show an empty text.
  char UserLetter() override { Say("user letter"); return 0; }
  unsigned LoginAdministrator(FrNotifier*) override { Say("login"); return 0; }
  void ApplyPrinterParams() override { Say("printer parameters"); }
  int RunServiceProgram(int) override { Say("service program"); return -2; }
  void Reboot() override { Say("reboot"); }
};

UnboundEnv g_unbound;
FrPort g_client;
std::atomic<FrEnv*> g_env{nullptr};
std::atomic<FrPort*> g_port{nullptr};

}  // namespace

// Stores the pointer alone, so the object must outlive its use. Passing null goes back to the
// built-in environment.
void FR_BindEnv(FrEnv* env) { g_env = env; }
void FR_BindPort(FrPort* port) { g_port = port; }
FrEnv* FR_Env() {
  // Loaded once, so the test and the returned value agree even if another thread binds in between.
  FrEnv* e = g_env.load();
  return e != nullptr ? e : &g_unbound;
}
FrPort* FR_Port() {
  FrPort* p = g_port.load();
  return p != nullptr ? p : &g_client;
}
// Looks at the environment alone: an unbound port is no obstacle, as FR_Port then gives the
// client.
bool FR_PortsBound() { return g_env.load() != nullptr; }
