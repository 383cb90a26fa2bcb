// Dialogs of the resource folder on the toolkit.
#include <stdio.h>

#include <string>

#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "uihelp.h"
#include "zuForm.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

zuForm* LoadDialog(zuUI* ui, const char* file) {
  if (file == nullptr) return nullptr;
  int err = 0;
  std::string dir = kkt::path(UIHELP_RES_DIR);
  zuForm* f = zuextFormFromFile(dir.c_str(), file, &err);
  if (f != nullptr) return f;
  std::string text = std::string(KX_CP1251("НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ (")) + std::to_string(err) + ")\n\n" + file;
  fprintf(stderr, "cortalyfn: the dialog %s cannot be loaded (%d)\n", file, err);
  if (ui != nullptr) zuext_MessageBox(ui, KX_CP1251("ОШИБКА"), text.c_str(), ZUEXT_MB_OK | ZUEXT_MB_ALERT);
  return nullptr;
}
