// Small helpers the set-up dialogs share: widgets by name and kind, the
// forms of a wizard, the builder's failure box.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "kx_cp1251.h"
#include "svc_dialog.h"
#include "svc_runner.h"
#include "zuBox.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuStatic.h"
#include "zuUI.h"

namespace setup {

template <class T>
T* W(zuForm* f, const char* name) {
  return f ? dynamic_cast<T*>(f->GetByName(name)) : nullptr;
}

inline std::string InputText(zuForm* f, const char* name) {
  if (auto* i = W<zuInput>(f, name)) return i->GetValue() ? i->GetValue() : "";
  if (auto* m = W<zuMultiLine>(f, name)) return m->GetValue() ? m->GetValue() : "";
  return "";
}
inline void SetInput(zuForm* f, const char* name, const std::string& text) {
  if (auto* i = W<zuInput>(f, name)) i->SetValue(text.c_str());
  else if (auto* m = W<zuMultiLine>(f, name)) m->SetValue(text.c_str());
  else if (auto* s = W<zuStatic>(f, name)) s->SetText(text.c_str());
}
inline unsigned Selected(zuForm* f, const char* name) {
  auto* b = W<zuBox>(f, name);
  return b ? b->GetSelected() : 0;
}
inline void SetSelected(zuForm* f, const char* name, unsigned v) {
  if (auto* b = W<zuBox>(f, name)) b->SetValue(v);
}

inline void BuildFailed(SvcNotifier* ui) {
  if (ui) ui->Box(Svc_TextError(), KX_CP1251("Ошибка создания команды."), kSvcBoxError);
}

// Forms loaded, given the header "%s %u", added and reset; all deleted
// when one cannot be loaded (empty then).
inline std::vector<zuForm*> LoadWizard(SvcNotifier* ui, const char* pattern, unsigned count, const char* title) {
  std::vector<zuForm*> forms;
  for (unsigned i = 1; i <= count; ++i) {
    char file[96], header[256];
    snprintf(file, sizeof file, pattern, i);
    zuForm* f = Svc_LoadDialog(ui, file);
    if (f == nullptr || zuUI::Add(f) < 0) {
      delete f;
      for (zuForm* g : forms) zuUI::Del(g);
      return {};
    }
    snprintf(header, sizeof header, "%s %u", title ? title : "", i);
    f->SetHeaderText(header);
    f->Reset();
    forms.push_back(f);
  }
  return forms;
}

inline void DeleteForms(std::vector<zuForm*>& forms) {
  for (zuForm* f : forms) zuUI::Del(f);
  forms.clear();
}

}  // namespace setup
