/*
 * Wraps the toolkit so that dialogs can be loaded, filled, run and read by widget name. A form
 * goes through Load, any number of Run calls and then Drop; values must be read before Drop, as
 * the form is gone afterwards. Widget access goes through one lookup and a dynamic_cast, so a
 * missing name or a widget of another type is ignored or gives an empty value. Menu builds its own
 * form in code and uses the same Run.
 */
#include "ui.h"

#include <stdio.h>

#include "uihelp.h"
#include "zuCheckBox.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuStatic.h"
#include "zuUI.h"

namespace salesui {

zuForm* Load(const char* file) {
  zuForm* f = LoadDialog(zuUI::GetUI(), file);
  if (f == nullptr) return nullptr;
  // Until Add succeeds the form belongs to this function and is deleted here; afterwards it is
  // removed through zuUI::Del.
  if (zuUI::Add(f) < 0) {
    delete f;
    return nullptr;
  }
  return f;
}

void Drop(zuForm* f) {
  if (f != nullptr) zuUI::Del(f);
}

int Run(zuForm* f, KeyFn keys) {
  if (f == nullptr) return -1;
  // Clears the end state of an earlier run, since the receipt screen runs the same form many
  // times.
  f->SetState(ZU_RESULT_NONE);
  if (zuUI::Show(f, keys) < ZU_RESULT_CANCEL) return -1;
  if (zuUI::WaitEndModal() != 0) return -1;
  return f->GetState();
}

namespace {
zuViewObject* W(zuForm* f, const char* name) { return f != nullptr ? f->GetByName(name) : nullptr; }
}  // namespace

// Null text is shown as empty.
void SetText(zuForm* f, const char* name, const char* text) {
  zuViewObject* o = W(f, name);
  if (o == nullptr) return;
  if (text == nullptr) text = "";
  if (auto* s = dynamic_cast<zuStatic*>(o))
    s->SetText(text);
  else if (auto* m = dynamic_cast<zuMultiLine*>(o))
    m->SetValue(text);
  else if (auto* in = dynamic_cast<zuInput*>(o))
    in->SetValue(text);
}

std::string GetText(zuForm* f, const char* name) {
  zuViewObject* o = W(f, name);
  const char* v = nullptr;
  if (auto* s = dynamic_cast<zuStatic*>(o))
    v = s->GetText();
  else if (auto* m = dynamic_cast<zuMultiLine*>(o))
    v = m->GetValue();
  else if (auto* in = dynamic_cast<zuInput*>(o))
    v = in->GetValue();
  return v != nullptr ? v : "";
}

void Show(zuForm* f, const char* name, bool visible) {
  if (auto* w = dynamic_cast<zuWidget*>(W(f, name))) w->SetVisible(visible ? 1 : 0);
}

bool Has(zuForm* f, const char* name) { return W(f, name) != nullptr; }

void Focus(zuForm* f, const char* name) {
  if (auto* w = dynamic_cast<zuWidget*>(W(f, name))) f->SetFocused(w);
}

void SetRadix(zuForm* f, const char* name, unsigned radix) {
  if (auto* in = dynamic_cast<zuInput*>(W(f, name))) in->SetRadix((unsigned short)radix);
}

unsigned Radix(zuForm* f, const char* name) {
  auto* in = dynamic_cast<zuInput*>(W(f, name));
  return in != nullptr ? in->GetRadix() : 0;
}

int Checked(zuForm* f, const char* name) {
  auto* c = dynamic_cast<zuCheckBox*>(W(f, name));
  // Bit 0 of the selection mask stands for the box's single item.
  return c != nullptr && (c->GetSelected() & 1) ? 1 : 0;
}

void SetChecked(zuForm* f, const char* name, int on) {
  if (auto* c = dynamic_cast<zuCheckBox*>(W(f, name))) c->SetValue(on ? 1 : 0);
}

int Menu(const char* title, const std::vector<std::string>& items, unsigned maxLines) {
  auto* menu = new zuMenu(title, nullptr, 0);
  menu->SetOption(items.size() <= 9 ? 0x600E : 0x000E);
  if (maxLines > 1) menu->SetMaxLines((unsigned short)maxLines);
  for (const std::string& t : items) menu->AddItem(t.c_str(), nullptr, 0, 0);
  // Same ownership rule as in Load: a menu that was not added is deleted directly.
  if (zuUI::Add(menu) < 0) {
    delete menu;
    return -1;
  }
  menu->Reset();
  int state = Run(menu);
  // Read before Del removes the menu. The toolkit counts rows from 1, so 3 becomes index 2; 0 or a
  // number past the list gives -1 even when the run ended with OK.
  int chosen = (int)menu->GetSelected();
  zuUI::Del(menu);
  return state == ZU_RESULT_OK && chosen >= 1 && chosen <= (int)items.size() ? chosen - 1 : -1;
}

int Box(FrNotifier* ui, int style, const char* title, const char* text) {
  // Without a notifier the answer is 0, so a caller comparing with FR_YES must not expect consent.
  return ui != nullptr ? ui->MessageBox(style, title, text) : 0;
}

}  // namespace salesui
