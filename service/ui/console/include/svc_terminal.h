// The terminal console: a text console straight to the fiscal core's
// technological monitor over the service's bypass channel, behind the
// service-menu password; and that password's form.
#pragma once

#include "svc_ports.h"
#include "svc_termfilter.h"

// The console's state (one per process).
struct SvcConsole {
  SvcTermFilter screen;
  int running = 0;  // cleared by the exit key
};
SvcConsole& Svc_ConsoleState();

// Keys of the console.
enum : unsigned char {
  kSvcKeyExit = 0xF0,   // leaves the console ("q" sent)
  kSvcKeyHC = 0xF1,     // sends "HC"
  kSvcKeyHelp = 0xF2,   // sends "?"
  kSvcKeySend = 0xF4,   // sends the input line, as Enter does
};

// One event of the console form, GUI-free: drains the bypass channel into
// the screen, sends the line of the key (input is the line being typed).
// 1 when the screen changed or a line was sent.
int Svc_TermStep(unsigned char key, const char* input);
// Starts the monitor (empty bypass request, 0x93, "?") and restarts the
// core's work afterwards (0x01): the console's opening and closing steps.
void Svc_TermOpen();
void Svc_TermClose();
// The console with its form "kkt_dlg_terminal.xml" (widgets `input` and
// `term`), after the password.
void Svc_Terminal(SvcNotifier* ui, const char* title);
// The password form "kkt_dlg_pass_input.xml" (widget `pass`): 1 right, 0
// cancelled, -1 the form could not be made.
int Dlg_PasswordInput(SvcNotifier* ui, const char* title);
// The inspector-menu password form "МЕНЮ.ИНСПЕК-РА" (built in code): on
// the right service-menu password the UI stops, the service program runs
// with mode as a child (KxInterface::CallService, waited for) and the UI
// starts again; a call that fails says "СЕРВИС KKT НЕ ДОСТУПЕН!".  A wrong
// password says "ПАРОЛЬ НЕ ВЕРНЫЙ!" (after the failure delay) and the form
// ends.  1 the program ran, 0 wrong or cancelled, -1 the form could not be
// made or the call failed.
int Svc_InspectorPassword(SvcNotifier* ui, int mode);
