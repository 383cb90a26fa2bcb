// The shared dialog frame (journal_form.h).
#include "journal_form.h"

#include <stdio.h>

#include <vector>

#include "kx_cp1251.h"
#include "svc_runner.h"
#include "svc_settings.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuRadio.h"
#include "zuUI.h"
#include "zuext_util.h"

namespace svcjournal {

// Holds one form for as long as a dialog function runs, and gives the dialogs their text helpers.
// The constructor loads the template, sets the header, then adds and resets the form. form_ is set
// only after Add has accepted it, so ok() has to be checked before the dialog goes on. A form that
// Add refused is deleted here, while an accepted one goes to Del in the destructor, so widget
// pointers must not outlive the DialogForm.
DialogForm::DialogForm(SvcNotifier* ui, const char* file, const char* title) : ui_(ui), file_(file) {
  zuForm* f = Svc_LoadDialog(ui, file);
  if (f == nullptr) return;
  if (title != nullptr && *title) f->SetHeaderText(title);
  if (zuUI::Add(f) < 0) {
    delete f;
    return;
  }
  f->Reset();
  form_ = f;
}

DialogForm::~DialogForm() {
  if (form_ != nullptr) zuUI::Del(form_);
}

void DialogForm::BadTemplate() {
  if (told_ || ui_ == nullptr) return;
  told_ = true;
  char text[256];
  snprintf(text, sizeof text, KX_CP1251("НЕ КОРРЕКТНЫЙ ШАБЛОН ДИАЛОГА\n\n%s"), file_.c_str());
  ui_->Box(Svc_TextError(), text, kSvcBoxError);
}

zuInput* DialogForm::Input(const char* name) {
  // The cast also turns a widget of another kind into null, so a right name on a wrong type counts
  // as a broken template.
  auto* w = form_ ? dynamic_cast<zuInput*>(form_->GetByName(name)) : nullptr;
  if (w == nullptr) BadTemplate();
  return w;
}

zuMultiLine* DialogForm::Multi(const char* name) {
  auto* w = form_ ? dynamic_cast<zuMultiLine*>(form_->GetByName(name)) : nullptr;
  if (w == nullptr) BadTemplate();
  return w;
}

zuRadio* DialogForm::Radio(const char* name) {
  auto* w = form_ ? dynamic_cast<zuRadio*>(form_->GetByName(name)) : nullptr;
  if (w == nullptr) BadTemplate();
  return w;
}

int DialogForm::Run() { return Svc_RunForm(form_, nullptr); }

std::string Value(zuInput* w) {
  const char* v = w ? w->GetValue() : nullptr;
  return v ? v : "";
}
std::string Value(zuMultiLine* w) {
  const char* v = w ? w->GetValue() : nullptr;
  return v ? v : "";
}
void SetValue(zuInput* w, const std::string& text) {
  if (w) w->SetValue(text.c_str());
}
void SetValue(zuMultiLine* w, const std::string& text) {
  if (w) w->SetValue(text.c_str());
}

void BuildFailed(SvcNotifier* ui) { Error(ui, KX_CP1251("Ошибка создания команды.")); }

void Error(SvcNotifier* ui, const char* text) {
  if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
}

std::string StoredText(const char* group, const char* name, size_t limit) {
  const char* v = SvcSettings_Get(group, name);
  if (v == nullptr) return "";
  std::vector<char> b(limit, 0);
  // A text that cannot be converted is treated like one never stored: the result is empty.
  if (zuext_Utf8toWin1251Text(v, b.data(), b.size()) < 0) return "";
  return b.data();
}

void StoreText(const char* group, const char* name, const std::string& screen, size_t limit) {
  std::vector<char> b(limit * 2 + 1, 0);
  // A failed conversion stores an empty text, which replaces the earlier value.
  if (zuext_Win1251toUtf8(screen.c_str(), b.data(), b.size()) < 0) b[0] = 0;
  SvcSettings_Set(group, name, b.data());
}

}  // namespace svcjournal
