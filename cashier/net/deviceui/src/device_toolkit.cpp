/*
 * Shows message boxes and modal forms on the toolkit, moving field values between a DevForm and
 * the form's widgets. A form call loads the file, fills and hides widgets by name, runs the form
 * modally, then reads the values back and takes the form down. While a form with a key handler
 * runs, g_step lets the plain callback function reach that call's form, values and handler.
 * Dev_BindToolkit has to run before Dev_ToolkitNotifier gives anything but null.
 */
#include "device_toolkit.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "kkt/devroot.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuRadio.h"
#include "zuStatic.h"
#include "zuUI.h"
#include "zuWidget.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

// The widget's own type decides the setter. A radio takes a number through atoi, so text that is
// not a number selects 0.
void set_value(zuWidget* w, const std::string& v) {
  switch (w->GetType()) {
    case ZU_TYPE_STATIC: static_cast<zuStatic*>(w)->SetText(v.c_str()); break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT: static_cast<zuInput*>(w)->SetValue(v.c_str()); break;
    case ZU_TYPE_MULTILINE: static_cast<zuMultiLine*>(w)->SetValue(v.c_str()); break;
    case ZU_TYPE_RADIO: static_cast<zuRadio*>(w)->SetValue((unsigned)atoi(v.c_str())); break;
    default: break;
  }
}

// A type without a case returns early and leaves *out alone, so the caller's old text survives. A
// null text becomes an empty string.
void get_value(zuWidget* w, std::string* out) {
  const char* v = nullptr;
  switch (w->GetType()) {
    case ZU_TYPE_STATIC: v = static_cast<zuStatic*>(w)->GetText(); break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT: v = static_cast<zuInput*>(w)->GetValue(); break;
    case ZU_TYPE_MULTILINE: v = static_cast<zuMultiLine*>(w)->GetValue(); break;
    case ZU_TYPE_RADIO: *out = std::to_string(static_cast<zuRadio*>(w)->GetSelected()); return;
    default: return;
  }
  *out = v != nullptr ? v : "";
}

// The form that runs with a key step (one modal form at a time).
struct KeyStep {
  zuForm* form = nullptr;
  DevForm* values = nullptr;
  const std::function<int(int key, DevForm* form)>* key = nullptr;
} g_step;

// The form's callback: each key to the step; its changes into the widgets.
int key_callback(zuEvent* e, intptr_t) {
  if (e == nullptr || e->keyCode == 0 || g_step.form == nullptr || g_step.key == nullptr) return 0;
  if (!(*g_step.key)(e->keyCode, g_step.values)) return 0;
  // The handler may have changed more than one field, so the whole map is written back, not just
  // the field with the focus.
  for (auto& [name, v] : g_step.values->values)
    if (auto* w = dynamic_cast<zuWidget*>(g_step.form->GetByName(name.c_str()))) set_value(w, v);
  return 2;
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
  int err = 0;
  zuForm* form = zuextFormFromFile(dir_.c_str(), file, &err);
  if (form == nullptr) return -1;
  // Checked before the form joins the UI, so a form without the needed widget can simply be
  // deleted.
  if (need != nullptr && *need != 0 && form->GetByName(need) == nullptr) {
    delete form;
    return -1;
  }
  if (zuUI::Add(form) < 0) {
    delete form;
    return -1;
  }
  // Reset comes before the values, so whatever it puts back cannot overwrite them.
  form->Reset();
  for (auto& [name, v] : values->values)
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name.c_str()))) set_value(w, v);
  for (auto& name : values->hidden)
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name.c_str()))) w->SetVisible(0);
  form->SetState(ZU_RESULT_NONE);
  // g_step borrows the caller's values and handler, so it is valid only during this call and is
  // cleared below.
  if (key) g_step = {form, values, &key};
  const int shown = zuUI::Show(form, key ? key_callback : nullptr);
  // A failed Show skips the modal wait. The form's state counts only when both calls succeeded.
  int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : form->GetState();
  g_step = {};
  // Runs after a cancel or failure too. Only names already in the map are read, so the caller
  // lists the fields it wants.
  for (auto& [name, v] : values->values)
    if (auto* w = dynamic_cast<zuWidget*>(form->GetByName(name.c_str()))) get_value(w, &v);
  zuUI::Del(form);
  return state;
}

// The resource folder is the system's fixed place, under the device root.
void Dev_BindToolkit(zuUI* ui, const char* res_dir) {
  // Binding again destroys the earlier notifier, so a pointer taken before must be fetched again.
  g_notifier = std::make_unique<DevToolkitNotifier>(ui, kkt::path(res_dir != nullptr ? res_dir : ""));
}

DevNotifier* Dev_ToolkitNotifier() { return g_notifier.get(); }
