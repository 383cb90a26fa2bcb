// The PC bridge's dialog (svc_bridge.h): the log and the counters on the
// form, the relay driven by the form's callback.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "svc_bridge.h"
#include "svc_dialog.h"
#include "svc_runner.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuStatic.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace {

// Shows the relay on a form and runs it there. Bridge_Dialog loads the form, finds its three
// fields, opens the port and attaches Bridge_Log and Bridge_ShowCounters to g_bridge; Svc_RunForm
// then drives Bridge_Relay. The widget pointers are shared by the callbacks and are valid only
// while the form exists, so they are cleared at the end.
SvcBridge g_bridge;
zuMultiLine* g_msg = nullptr;
zuViewObject* g_send = nullptr;
zuViewObject* g_recv = nullptr;

void SetText(zuViewObject* o, const char* text) {
  if (auto* s = dynamic_cast<zuStatic*>(o)) s->SetText(text);
  else if (auto* m = dynamic_cast<zuMultiLine*>(o)) m->SetValue(text);
}

void Bridge_Log(const std::string& line) {
  if (g_msg == nullptr) return;
  std::string t = g_msg->GetValue() ? g_msg->GetValue() : "";
  // Old lines go from the top until the new one fits. A height of 100 gives 96 / 8 - 1 = 11 lines;
  // with 11 shown, one is removed first. A field too low for a line is not trimmed.
  const int fit = ((int)g_msg->GetHeight() - 4) / 8 - 1;
  auto lines = [&] {
    int n = 0;
    for (char c : t) n += c == '\n';
    return n;
  };
  while (fit > 0 && lines() >= fit) t.erase(0, t.find('\n') + 1);
  time_t now = pos_time();
  struct tm tm {};
  localtime_r(&now, &tm);
  char stamp[16];
  snprintf(stamp, sizeof stamp, "%02u%02u%02u ", (unsigned)tm.tm_hour, (unsigned)tm.tm_min, (unsigned)tm.tm_sec);
  t += stamp;
  t += line;
  if (t.empty() || t.back() != '\n') t += '\n';
  g_msg->SetValue(t.c_str());
  g_msg->AdjustToLastLine();
}

void Bridge_ShowCounters() {
  char b[16];
  snprintf(b, sizeof b, "%u", g_bridge.Received());
  SetText(g_recv, b);
  snprintf(b, sizeof b, "%u", g_bridge.Sent());
  SetText(g_send, b);
}

int Bridge_Relay(zuEvent*, intptr_t) { return g_bridge.Relay(500); }

}  // namespace

void Bridge_Dialog(SvcNotifier* ui, const char*) {
  int err = 0;
  zuForm* form = zuextFormFromFile(Svc_ResourceDir().c_str(), "kkt_dlg_external.xml", &err);
  if (form == nullptr) {
    char text[256];
    snprintf(text, sizeof text, KX_CP1251("НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ (%i)\n\nkkt_dlg_external.xml"), err);
    if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
    return;
  }
  if (zuUI::Add(form) < 0) {
    // The form was not added, so it is deleted directly; the later exits take it out with
    // zuUI::Del.
    delete form;
    return;
  }
  form->Reset();
  g_msg = dynamic_cast<zuMultiLine*>(form->GetByName("msg"));
  g_send = form->GetByName("send");
  g_recv = form->GetByName("recv");
  if (g_msg == nullptr || g_send == nullptr || g_recv == nullptr) {
    if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕ КОРРЕКТНЫЙ ШАБЛОН ДИАЛОГА\n\nkkt_dlg_external.xml"), kSvcBoxError);
    zuUI::Del(form);
    g_msg = nullptr;
    return;
  }
  g_msg->SetValue("");
  SetText(g_send, "0");
  SetText(g_recv, "0");
  kkt_sleep_ms(300);
  std::string path;
  int fd = Bridge_OpenPort(&path);
  if (fd < 0) {
    char text[256];
    snprintf(text, sizeof text, KX_CP1251("USB_DEV не открыт\n(err = %i)\n%s"), -1, "ERROR: -1");
    if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
  } else {
    // Reset comes first, so the counters start from 0 for this run.
    g_bridge.Reset(fd);
    g_bridge.log = Bridge_Log;
    g_bridge.counters = Bridge_ShowCounters;
    Svc_RunForm(form, Bridge_Relay);
    // The callbacks are detached while the widgets still exist, and the relay lets go of the
    // descriptor before it is closed.
    g_bridge.log = nullptr;
    g_bridge.counters = nullptr;
    g_bridge.Reset(-1);
    close(fd);
  }
  g_msg = nullptr;
  g_send = g_recv = nullptr;
  zuUI::Del(form);
}
