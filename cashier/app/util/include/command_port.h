// The small fiscal interface through which GUI-free code (settings, tables,
// users) reaches the fiscal service: the program binds its own fiscal layer
// behind it (the cashier's FR_RunCommand under the fiscal-service mutex),
// tests bind a scripted one.  Code handed a null port fails loudly (a line on
// stderr and -1), never silently.
#pragma once

class KxCommand;
struct KX_PRN_PARAM;

class CommandPort {
 public:
  virtual ~CommandPort() = default;
  // Runs a built command; with_ui false keeps it silent (no wait or error
  // box).  0 success, a negative client code, or the answer's main error.
  virtual int Run(KxCommand& cmd, unsigned timeout_ms, bool with_ui) = 0;
  // Sends the printer parameters (under the fiscal-service mutex).
  virtual int PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) = 0;
  // The controller's firmware build number (0 unknown).
  virtual unsigned FirmwareBuild() = 0;
  // A message box of the program (style as the message box takes it); a
  // silent port drops it.
  virtual void Notify(const char* title, const char* text, int style) = 0;
};

// Writes "<who>: no fiscal port bound" to stderr; returns -1.
int CommandPort_Unbound(const char* who);
