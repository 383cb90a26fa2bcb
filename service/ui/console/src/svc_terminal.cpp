// The terminal console and the password form (svc_terminal.h).
#include "svc_terminal.h"

#include <string.h>

#include <string>

#include "KxCommand.h"
#include "KxInterface.h"
#include "zuButton.h"
#include "zuStatic.h"
#include "kx_cp1251.h"
#include "svc_dialog.h"
#include "svc_password.h"
#include "svc_runner.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuUI.h"

namespace {

// Runs a text console over the bypass channel once a password is accepted, and a separate password
// form that starts the service program. Svc_Terminal loads the form, stores its two widgets in
// these pointers and opens the monitor; TermKey then passes each event to Svc_TermStep and redraws
// from the shared SvcConsole state. Clearing running there is what ends the console, after which
// the core is restarted. The pointers may be null when a widget is missing, so TermKey checks them
// before use.
zuInput* g_input = nullptr;
zuMultiLine* g_term = nullptr;

}  // namespace

SvcConsole& Svc_ConsoleState() {
  static SvcConsole c;
  return c;
}

// Received text is drained before the key is handled, so monitor output that was already waiting
// appears above the echoed line. The key is handled even when nothing was received.
int Svc_TermStep(unsigned char key, const char* input) {
  SvcConsole& c = Svc_ConsoleState();
  SvcFiscalPort* port = Svc_Fiscal();
  bool changed = false;
  static char buf[KX_MSG_TEXT_MAX];
  for (int rounds = 0; rounds < 64; ++rounds) {  // a flood waits for the next event
    int n = port->RecvBypass(buf, sizeof buf, 0);
    if (n <= 0) break;
    // Converted in place before it is fed, so the screen holds CP1251 throughout, the same as the
    // local echo.
    KxCommand::CP866toCP1251(buf, (unsigned)n);
    c.screen.Feed(buf, (size_t)n);
    changed = true;
  }
  std::string line;
  bool send = false;
  switch (key) {
    case 0x0D:
    case kSvcKeySend:
      line = input ? input : "";
      send = true;
      break;
    case kSvcKeyExit:
      c.running = 0;
      line = "q";
      send = true;
      break;
    case kSvcKeyHC:
      line = "HC";
      send = true;
      break;
    case kSvcKeyHelp:
      line = "?";
      send = true;
      break;
    default: break;
  }
  if (send) {
    // A sequence the monitor left unfinished would swallow the start of the echo: after ESC [ the
    // H of "HC" would be taken as its third byte and lost.
    c.screen.ClearEscape();
    c.screen.Feed(line.data(), line.size());  // local echo
    // The echo uses the CP1251 line, while a copy is converted for sending. An empty line is still
    // sent, as a message of zero length.
    std::string out = line;
    if (!out.empty()) KxCommand::CP1251toCP866(out.data(), (unsigned)out.size());
    port->SendBypass(out.data(), (unsigned)out.size());
  }
  return changed || send ? 1 : 0;
}

// The screen is emptied first, so nothing from an earlier session shows. The "?" goes out last,
// after the monitor command, and is sent whatever that command returned.
void Svc_TermOpen() {
  SvcConsole& c = Svc_ConsoleState();
  c.screen.Clear();
  SvcFiscalPort* port = Svc_Fiscal();
  port->Flush();
  port->SendBypass("", 0);
  c.running = 1;
  KxCommand m;
  if (m.CmdStartMonitor() > 0) port->IO(m, 5000);
  port->SendBypass("?", 1);
}

void Svc_TermClose() {
  KxCommand s;
  if (s.CmdStart() > 0) Svc_Fiscal()->IO(s, 5000);
}

namespace {

// A null event counts as key 0, which sends nothing but still drains the channel, so monitor
// output can appear without a key being pressed.
int TermKey(zuEvent* event, intptr_t) {
  unsigned char key = event ? event->keyCode : 0;
  const char* input = g_input ? g_input->GetValue() : "";
  if (!Svc_TermStep(key, input)) return 0;
  if (g_term != nullptr) {
    g_term->SetValue(Svc_ConsoleState().screen.Text());
    g_term->Reset();
    g_term->AdjustToLastLine();
  }
  // Emptied only after Svc_TermStep has copied the line. The HC, help and exit keys don't use the
  // typed text and leave it in place.
  if (key == 0x0D || key == kSvcKeySend) {
    if (g_input) g_input->SetValue("");
  }
  // the exit key ends the form: the console's loop then ends with it
  return Svc_ConsoleState().running ? 2 : 1;
}

}  // namespace

void Svc_Terminal(SvcNotifier* ui, const char* title) {
  if (Dlg_PasswordInput(ui, title) != 1) return;
  SvcConsole& c = Svc_ConsoleState();
  c.running = 0;
  zuForm* form = Svc_LoadDialog(ui, "kkt_dlg_terminal.xml");
  if (form == nullptr) return;
  c.screen.Clear();
  zuUI::Flush();
  form->SetHeaderText(title);
  g_input = dynamic_cast<zuInput*>(form->GetByName("input"));
  g_term = dynamic_cast<zuMultiLine*>(form->GetByName("term"));
  if (zuUI::Add(form) < 0) {
    delete form;
    return;
  }
  Svc_TermOpen();
  // If Svc_RunForm returns while running is still 1, the form is reset and run again without
  // another password. Only the exit key clears the flag.
  while (c.running == 1) {
    form->Reset();
    Svc_RunForm(form, TermKey);
  }
  Svc_TermClose();
  g_input = nullptr;
  g_term = nullptr;
  zuUI::Del(form);
}

int Dlg_PasswordInput(SvcNotifier* ui, const char* title) {
  zuForm* form = Svc_LoadDialog(ui, "kkt_dlg_pass_input.xml");
  if (form == nullptr) return -1;
  zuInput* pass = dynamic_cast<zuInput*>(form->GetByName("pass"));
  if (zuUI::Add(form) < 0) {
    delete form;
    return -1;
  }
  form->SetHeaderText(title);
  form->Reset();
  // There is no limit on attempts: a wrong password shows the box, empties the field and runs the
  // same form again. A form result other than 1 counts as cancelling.
  for (;;) {
    if (Svc_RunForm(form, nullptr) != 1) {
      zuUI::Del(form);
      return 0;
    }
    const char* entered = pass ? pass->GetValue() : "";
    if (SvcPassword_Check(entered ? entered : "")) {
      zuUI::Del(form);
      return 1;
    }
    if (ui) ui->Box(Svc_TextAttention(), KX_CP1251("ПАРОЛЬ НЕВЕРНЫЙ\n\nПОВТОРИТЕ ВВОД"), kSvcBoxError);
    if (pass) pass->SetValue("");
  }
}

// Allows a single attempt, unlike Dlg_PasswordInput. The result starts at 0, so cancelling and a
// wrong password look the same to the caller.
int Svc_InspectorPassword(SvcNotifier* ui, int mode) {
  auto* form = new zuForm(KX_CP1251("МЕНЮ.ИНСПЕК-РА"), nullptr);
  form->SetName("inspector");
  form->SetOption(ZU_FORM_HEADER | ZU_FORM_OK | ZU_FORM_CANCEL | ZU_FORM_NO_ICONS);
  if (zuUI::Add(form) < 0) {
    delete form;
    return -1;
  }
  // Fixed sizes stand in when the form reports a very small client area. With w = 316 and h = 200,
  // cancel spans x 19 to 137 and OK starts at 177, both at y = 130.
  const int w = form->GetClientWidth() > 48 ? form->GetClientWidth() : 316;
  const int h = form->GetClientHeight() > 100 ? form->GetClientHeight() : 200;
  auto* label = new zuStatic(2, 20, (unsigned short)(w - 6), 20, KX_CP1251("ВВЕДИТЕ ПАРОЛЬ:"), nullptr);
  label->SetName("label");
  // leading zeros kept: a password of this toolkit's numeric input is a
  // digit string, not a number ("0000" stays four digits)
  auto* pass = new zuInput(20, 40, (unsigned short)(w - 42), 30, 6,
                           ZU_INPUT_NUMERIC | ZU_INPUT_HIDDEN | ZU_INPUT_LEADING_ZEROS | ZU_INPUT_OVERWRITE);
  pass->SetName("pass");
  pass->SetFont(2);
  auto* ok = new zuButton((short)(w * 9 / 16), (short)(h - 70), (unsigned short)(w * 6 / 16), 30, "OK", nullptr, 13);
  ok->SetName("ok");
  auto* cancel = new zuButton((short)(w / 16), (short)(h - 70), (unsigned short)(w * 6 / 16), 30,
                              KX_CP1251("ОТМЕНА"), nullptr, 27);
  cancel->SetName("cancel");
  form->Add(label);
  form->Add(pass);
  form->Add(ok);
  form->Add(cancel);
  form->Reset();
  int result = 0;
  if (Svc_RunForm(form, nullptr) == 1) {
    const char* entered = pass->GetValue();
    if (!SvcPassword_Check(entered ? entered : "")) {
      if (ui) ui->Box(Svc_TextAttention(), KX_CP1251("ПАРОЛЬ НЕ ВЕРНЫЙ!"), kSvcBoxError);
    } else {
      zuUI::Stop();
      int r = KxInterface::CallService(mode);
      // The UI is started again before r is examined, because the failure box needs it.
      zuUI::Start();
      if (r != 0) {
        if (ui) ui->Box(Svc_TextError(), KX_CP1251("СЕРВИС KKT НЕ ДОСТУПЕН!\nУСТАНОВИТЕ СЕРВИС НА ТЕРМИНАЛ."), kSvcBoxError);
        result = -1;
      } else {
        result = 1;
      }
    }
  }
  zuUI::Del(form);
  return result;
}
