#include "device_toolkit.h"

#include <stdio.h>

#include <memory>

#include "zuForm.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuStatic.h"
#include "zuUI.h"
#include "zuWidget.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

void set_value(zuWidget* w, const std::string& v) {
  switch (w->GetType()) {
    case ZU_TYPE_STATIC: static_cast<zuStatic*>(w)->SetText(v.c_str()); break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT: static_cast<zuInput*>(w)->SetValue(v.c_str()); break;
    case ZU_TYPE_MULTILINE: static_cast<zuMultiLine*>(w)->SetValue(v.c_str()); break;
    default: break;
  }
}

void get_value(zuWidget* w, std::string* out) {
  const char* v = nullptr;
  switch (w->GetType()) {
    case ZU_TYPE_STATIC: v = static_cast<zuStatic*>(w)->GetText(); break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT: v = static_cast<zuInput*>(w)->GetValue(); break;
    case ZU_TYPE_MULTILINE: v = static_cast<zuMultiLine*>(w)->GetValue(); break;
    default: return;
  }
  *out = v != nullptr ? v : "";
}

std::unique_ptr<DevToolkitNotifier> g_notifier;

}  // namespace

DevToolkitNotifier::DevToolkitNotifier(zuUI* ui, std::string res_dir) : ui_(ui), dir_(std::move(res_dir)) {}

int DevToolkitNotifier::MessageBox(const char* title, const char* text, int flags) {
  return zuext_MessageBox(ui_, title != nullptr ? title : "", text != nullptr ? text : "",
                          static_cast<unsigned short>(flags));
}

int DevToolkitNotifier::Form(const char* file, const char* need, DevForm* values,
                             const std::function<int(int key, DevForm* form)>& key) {
  if (key) {
    fprintf(stderr, "deviceui: form %s with a key step is not built\n", file);
    return -1;
  }
  int err = 0;
  zuForm* form = zuextFormFromFile(dir_.c_str(), file, &err);
  if (form == nullptr) return -1;
  if (need != nullptr && *need != 0 && form->GetByName(need) == nullptr) {
    delete form;
    return -1;
  }
  if (zuUI::Add(form) < 0) {
    delete form;
    return -1;
  }
  form->Reset();
  for (auto& [name, v] : values->values)
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name.c_str()))) set_value(w, v);
  for (auto& name : values->hidden)
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name.c_str()))) w->SetVisible(0);
  form->SetState(ZU_RESULT_NONE);
  const int shown = zuUI::Show(form, nullptr);
  int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : form->GetState();
  for (auto& [name, v] : values->values)
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name.c_str()))) get_value(w, &v);
  zuUI::Del(form);
  return state;
}

void Dev_BindToolkit(zuUI* ui, const char* res_dir) { g_notifier = std::make_unique<DevToolkitNotifier>(ui, res_dir); }

DevNotifier* Dev_ToolkitNotifier() { return g_notifier.get(); }
