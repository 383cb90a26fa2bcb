#include "ofd_cashier.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "kkt/devroot.h"
#include "libpos.h"
#include "ofd_fiscal.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

constexpr unsigned kTickMs = 100;  // the timer period of the dialog's form

// The one exchange dialog that runs: the worker's thread writes the log, the
// GUI thread draws it and reports Escape.
struct Dialog {
  std::mutex m;
  zuForm* form = nullptr;
  zuMultiLine* info = nullptr;
  int height = 200;
  char text[4096] = {};
  bool dirty = false;
  std::atomic<bool> escape{false};
  std::atomic<bool> close{false};
  std::atomic<bool> shown{false};
  bool ended = false;  // the modal run is over (main thread only)
};
Dialog g_dlg;

int dialog_timer(zuEvent* event, intptr_t) {
  if (event != nullptr && event->keyCode == 27) {
    g_dlg.escape = true;
    return ZU_RESULT_CANCEL;
  }
  if (g_dlg.close) return ZU_RESULT_OK;
  std::lock_guard<std::mutex> lock(g_dlg.m);
  if (g_dlg.dirty && g_dlg.info != nullptr) {
    g_dlg.info->SetValue(g_dlg.text);
    g_dlg.dirty = false;
    return ZU_RESULT_REDRAW;
  }
  return 0;
}

// Ends the dialog's modal run once (Escape may have ended it already); the
// form stays added until DialogClose.
void end_run() {
  if (!g_dlg.shown || g_dlg.ended) return;
  g_dlg.close = true;
  zuUI::WaitEndModal();
  g_dlg.ended = true;
}

std::unique_ptr<OfdToolkitUi> g_port;

}  // namespace

OfdToolkitUi::OfdToolkitUi(zuUI* ui, std::string res_dir, std::string form)
    : ui_(ui), dir_(std::move(res_dir)), form_(std::move(form)) {}

void OfdToolkitUi::Box(int flags, const char* title, const char* text, unsigned autoclose_ms) {
  // the final box of the exchange comes while its dialog is up: one modal
  // form at a time, so the dialog's run ends first
  end_run();
  zuext_MessageBoxBase(ui_, title != nullptr ? title : "", text != nullptr ? text : "",
                       static_cast<unsigned short>(flags), autoclose_ms, nullptr);
}

bool OfdToolkitUi::DialogOpen() {
  int err = 0;
  zuForm* form = zuextFormFromFile(dir_.c_str(), form_.c_str(), &err);
  if (form == nullptr) {
    fprintf(stderr, "ofd: %s not loaded (%d)\n", form_.c_str(), err);
    return false;
  }
  auto* info = dynamic_cast<zuMultiLine*>(form->GetByName("info"));
  if (info == nullptr || zuUI::Add(form) < 0) {
    fprintf(stderr, "ofd: the exchange dialog has no widget info or cannot be added\n");
    delete form;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_dlg.m);
    g_dlg.form = form;
    g_dlg.info = info;
    g_dlg.height = info->GetHeight();
    g_dlg.text[0] = 0;
    g_dlg.dirty = false;
    g_dlg.escape = false;
    g_dlg.close = false;
  }
  form->Reset();
  info->SetValue("");
  form->SetState(ZU_RESULT_NONE);
  if (zuUI::Show(form, &dialog_timer) < ZU_RESULT_CANCEL) {
    fprintf(stderr, "ofd: the exchange dialog cannot be shown\n");
    std::lock_guard<std::mutex> lock(g_dlg.m);
    g_dlg.form = nullptr;
    g_dlg.info = nullptr;
    zuUI::Del(form);
    return false;
  }
  g_dlg.ended = false;
  g_dlg.shown = true;
  return true;
}

void OfdToolkitUi::DialogClose() {
  if (!g_dlg.shown) return;
  end_run();
  zuForm* form;
  {
    std::lock_guard<std::mutex> lock(g_dlg.m);
    form = g_dlg.form;
    g_dlg.form = nullptr;
    g_dlg.info = nullptr;
  }
  g_dlg.shown = false;
  if (form != nullptr) zuUI::Del(form);
}

void OfdToolkitUi::AddLine(const char* text) {
  std::lock_guard<std::mutex> lock(g_dlg.m);
  OFD_MultiLineAppend(g_dlg.text, sizeof g_dlg.text, g_dlg.height, text != nullptr ? text : "");
  g_dlg.dirty = true;
}

const char* OfdToolkitUi::InfoText() {
  // read by the worker's caller once the dialog's form has ended
  return g_dlg.text;
}

void OfdToolkitUi::Beep() { beep(4, 200); }

bool OfdToolkitUi::WaitTick() {
  usleep(kTickMs * 1000);
  return g_dlg.escape.load();
}

void Ofd_BindCashier(zuUI* ui, const char* res_dir) {
  OFD_BindDrive(OFD_FiscalDrive());
  g_port = std::make_unique<OfdToolkitUi>(ui, kkt::path(res_dir != nullptr ? res_dir : ""));
}

OfdUiPort* Ofd_CashierUi() {
  if (!g_port) fprintf(stderr, "ofd: the exchange dialog port is not bound\n");
  return g_port.get();
}

bool Ofd_CashierBound() { return g_port != nullptr; }
