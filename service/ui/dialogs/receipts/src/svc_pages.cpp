// The program's pages on the toolkit (svc_pages.h).
#include "svc_pages.h"

#include <vector>

#include "svc_dialog.h"
#include "zuBox.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuUI.h"

namespace {

// Owns the loaded forms by page number. Lookups go through Form and Widget, which give null for a
// bad page or name, so reads yield empty text or 0 and writes do nothing.
class ToolkitPages : public SvcPages {
 public:
  explicit ToolkitPages(SvcNotifier* ui) : ui_(ui) {}
  ~ToolkitPages() override { Close(); }

  int Load(const char* const* files, int count) override {
    Close();
    // Every page gets a slot at first, so a skipped null file leaves a hole and the later pages
    // keep their numbers.
    forms_.assign((size_t)(count > 0 ? count : 0), nullptr);
    for (int i = 0; i < count; ++i) {
      if (files[i] == nullptr) continue;
      zuForm* f = Svc_LoadDialog(ui_, files[i]);
      // A form that was not added is in no slot yet and must be deleted here. Close then removes
      // the ones added before it, so a failed load leaves no pages.
      if (f == nullptr || zuUI::Add(f) < 0) {
        delete f;
        Close();
        return -1;
      }
      f->Reset();
      forms_[(size_t)i] = f;
    }
    return 0;
  }
  int Show(int page) override {
    zuForm* f = Form(page);
    return f ? Svc_RunForm(f, nullptr) : -1;
  }
  void Reset(int page) override {
    if (zuForm* f = Form(page)) f->Reset();
  }
  std::string Text(int page, const char* widget) override {
    zuViewObject* o = Widget(page, widget);
    const char* v = nullptr;
    if (auto* m = dynamic_cast<zuMultiLine*>(o))
      v = m->GetValue();
    else if (auto* i = dynamic_cast<zuInput*>(o))
      v = i->GetValue();
    return v ? v : "";
  }
  void SetText(int page, const char* widget, const char* text) override {
    zuViewObject* o = Widget(page, widget);
    if (auto* m = dynamic_cast<zuMultiLine*>(o))
      m->SetValue(text ? text : "");
    else if (auto* i = dynamic_cast<zuInput*>(o))
      i->SetValue(text ? text : "");
  }
  unsigned Sel(int page, const char* widget) override {
    auto* b = dynamic_cast<zuBox*>(Widget(page, widget));
    return b ? b->GetSelected() : 0;
  }
  void SetSel(int page, const char* widget, unsigned value) override {
    if (auto* b = dynamic_cast<zuBox*>(Widget(page, widget))) b->SetValue(value);
  }
  void SetHeader(int page, const char* text) override {
    if (zuForm* f = Form(page)) f->SetHeaderText(text ? text : "");
  }
  unsigned MenuSelected(int page) override {
    auto* m = dynamic_cast<zuMenu*>(Form(page));
    return m ? (unsigned)m->GetSelected() : 0;
  }
  void Close() override {
    // Taken by reference so that the slot itself is cleared. With the list emptied, a second
    // Close, as from the destructor, does nothing.
    for (zuForm*& f : forms_) {
      if (f) zuUI::Del(f);
      f = nullptr;
    }
    forms_.clear();
  }

 private:
  // The sign is tested before the cast, which would turn -1 into a huge index.
  zuForm* Form(int page) { return page >= 0 && (size_t)page < forms_.size() ? forms_[(size_t)page] : nullptr; }
  zuViewObject* Widget(int page, const char* name) {
    zuForm* f = Form(page);
    return f && name ? f->GetByName(name) : nullptr;
  }

  SvcNotifier* ui_;
  std::vector<zuForm*> forms_;
};

}  // namespace

// The caller owns the returned object and must delete it.
SvcPages* Svc_NewToolkitPages(SvcNotifier* ui) { return new ToolkitPages(ui); }
