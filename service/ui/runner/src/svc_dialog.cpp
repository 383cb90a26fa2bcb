// The dialog loader (svc_dialog.h).
#include "svc_dialog.h"

#include <stdio.h>

#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "svc_runner.h"
#include "zuForm.h"
#include "zuUI.h"
#include "zuext_form.h"

// Builds forms from description files in the resource folder and runs them modally. A failed load
// gives null, which Svc_RunForm turns into -1.
std::string Svc_ResourceDir() { return kkt::path("/home/user0/kkt/kktres"); }

zuForm* Svc_LoadDialog(SvcNotifier* ui, const char* file) {
  int err = 0;
  zuForm* form = file ? zuextFormFromFile(Svc_ResourceDir().c_str(), file, &err) : nullptr;
  if (form == nullptr && ui != nullptr) {
    char text[512];
    snprintf(text, sizeof text, KX_CP1251("НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ (%i)\n\n%s"), err, file ? file : "");
    ui->Box(Svc_TextError(), text, kSvcBoxError);
  }
  return form;
}

int Svc_RunForm(zuForm* form, int (*callback)(zuEvent*, intptr_t)) {
  if (form == nullptr) return -1;
  // Cleared before the run, so a state left from an earlier run is not returned as this one's.
  form->SetState(0);
  if (zuUI::Show(form, callback) != 0) return -1;
  zuUI::WaitEndModal();
  return form->GetState();
}
