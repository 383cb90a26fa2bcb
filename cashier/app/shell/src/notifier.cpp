// The fiscal layer's Notifier on the toolkit: message boxes, the print
// dialog, the date and time dialog, the status-line fields.
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "fiscal.h"
#include "kkt/devroot.h"
#include "libpos.h"
#include "shell.h"
#include "shell_internal.h"
#include "uihelp.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuStatic.h"
#include "zuStatusLine.h"
#include "zuTextObject.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

// Gives null when there is no status line, no field of that name, or a field that is not a text
// object. A layout may therefore leave a field out.
zuTextObject* textField(const char* name) {
  zuStatusLine* line = zuUI::GetStatusLine();
  if (line == nullptr) return nullptr;
  return dynamic_cast<zuTextObject*>(line->GetByName(name));
}

// A status-line field changed while the line is not drawn, so no half-set
// field is ever shown.
void setField(const char* name, const char* text, int border) {
  // The field is looked up before the line is disabled, so the early return cannot leave drawing
  // switched off. A negative border keeps the present one, which ShowStatus relies on.
  zuTextObject* o = textField(name);
  if (o == nullptr) return;
  zuUI::EnableStatusLine(0);
  o->SetText(text != nullptr ? text : "");
  if (border >= 0) o->SetBorder((unsigned char)border);
  zuUI::EnableStatusLine(1);
}

// Picks the setter by the object's real type, because the dialog's XML decides what a name stands
// for. A missing name or another type is passed over. Unlike setField, it hands text on without
// replacing null.
void setText(zuForm* form, const char* name, const char* text) {
  zuViewObject* o = form->GetByName(name);
  if (o == nullptr) return;
  if (auto* s = dynamic_cast<zuStatic*>(o))
    s->SetText(text);
  else if (auto* m = dynamic_cast<zuMultiLine*>(o))
    m->SetValue(text);
  else if (auto* in = dynamic_cast<zuInput*>(o))
    in->SetValue(text);
}

// The caller owns the form it gets. If zuUI::Add fails the caller deletes it; after a successful
// Add it must be removed with zuUI::Del instead.
zuForm* loadDialog(const char* file) {
  int err = 0;
  std::string dir = kkt::path(SHELL_RES_DIR);
  zuForm* f = zuextFormFromFile(dir.c_str(), file, &err);
  if (f == nullptr) fprintf(stderr, "cortalyfn: the dialog %s cannot be loaded (%d)\n", file, err);
  return f;
}

class ToolkitNotifier : public FrNotifier {
 public:
  int MessageBox(int style, const char* title, const char* text) override {
    zuUI* ui = zuUI::GetUI();
    // With no UI nobody can answer, so a question counts as No and the other boxes return 0.
    if (ui == nullptr) return style == FR_BOX_QUESTION || style == FR_BOX_ERROR_QUESTION ? FR_NO : 0;
    unsigned short flags = ZUEXT_MB_OK;
    switch (style) {
      case FR_BOX_WAIT:
        // The wait box is only put up; the call returns at once so that the work it announces can
        // go on.
        zuext_MessageBox(ui, title, text, ZUEXT_MB_NOWAIT);
        return 0;
      case FR_BOX_QUESTION:
        flags = ZUEXT_MB_OK | ZUEXT_MB_CANCEL | ZUEXT_MB_YESNO;
        break;
      case FR_BOX_ERROR_QUESTION:
        flags = ZUEXT_MB_OK | ZUEXT_MB_CANCEL | ZUEXT_MB_YESNO | ZUEXT_MB_ALERT;
        break;
      case FR_BOX_ERROR:
        flags = ZUEXT_MB_OK | ZUEXT_MB_ALERT;
        break;
      default:
        break;
    }
    int r = zuext_MessageBox(ui, title, text, flags);
    // Anything except the OK answer, a failed box included, is taken as No.
    if (style == FR_BOX_QUESTION || style == FR_BOX_ERROR_QUESTION) return r == ZUEXT_MB_ANSWER_OK ? FR_YES : FR_NO;
    return r == ZUEXT_MB_ANSWER_OK ? 1 : 0;
  }
  int MessageBeep(const char* title, const char* text) override {
    if (zuUI::GetUI() == nullptr) return 0;
    return ShowMessageBeep(zuUI::GetUI(), title, text);
  }
  void ShowStatus(const char* text) override { setField("status", text, -1); }
  void ShowWaitCount(const char* text, bool border) override { setField("wait", text, border ? 1 : 0); }
  void ShowAuth(const char* text, bool border) override { setField("auth", text, border ? 1 : 0); }

  int PrintDialogOpen(const char* text, bool cancellable) override {
    // Only one print dialog exists at a time. The old one is ended before lock_ is taken, because
    // PrintDialogEnd locks it too and std::mutex is not recursive.
    PrintDialogEnd();
    zuForm* f = loadDialog("cortaly_dlg_fr_print.xml");
    if (f == nullptr) return -1;
    setText(f, "info", text);
    if (zuViewObject* c = f->GetByName("cancel"))
      if (auto* w = dynamic_cast<zuWidget*>(c)) w->SetVisible(cancellable ? 1 : 0);
    // A dialog that may not be cancelled loses the form's cancel option as well as its button. The
    // OK option goes in both cases, leaving cancel as the one end PrintDialogClosed looks for.
    if (!cancellable) f->ClearOption(ZU_FORM_CANCEL);
    f->ClearOption(ZU_FORM_OK);
    if (zuUI::Add(f) < 0) {
      delete f;
      return -1;
    }
    f->Reset();
    f->SetState(0);
    // The lock is held through Show, so PrintDialogClosed on another thread sees either no dialog
    // or one already shown. Show is not waited for: the caller goes on working and later calls
    // PrintDialogEnd.
    std::lock_guard<std::mutex> g(lock_);
    print_ = f;
    cancellable_ = cancellable;
    if (zuUI::Show(f) < -1) {
      zuUI::Del(f);
      print_ = nullptr;
      return -1;
    }
    return 0;
  }
  bool PrintDialogClosed() override {
    std::lock_guard<std::mutex> g(lock_);
    // Only the user ends a cancellable dialog's run (Escape or its cancel
    // button); a dialog that may not be cancelled is never closed.
    return print_ != nullptr && cancellable_ && zuUI::IsModal() == 0 && print_->GetState() == ZU_RESULT_CANCEL;
  }
  // Takes the pointer out under the lock and ends the dialog outside it, so waiting for the modal
  // end does not block PrintDialogClosed. A second call finds null and does nothing. After the
  // user's cancel the form is no longer modal and only has to be deleted.
  void PrintDialogEnd() override {
    zuForm* f;
    {
      std::lock_guard<std::mutex> g(lock_);
      f = print_;
      print_ = nullptr;
    }
    if (f == nullptr) return;
    if (zuUI::IsModal()) {
      zuUI::EndModal(f);
      zuUI::WaitEndModal();
    }
    zuUI::Del(f);
  }

  // Returns the form's end state, or -1 when the dialog could not be loaded, added or run. Once
  // the dialog is added, the inputs are copied back whatever the state, so the caller must check
  // the state before using form.
  int DateTimeDialog(FrDateTimeForm* form) override {
    zuForm* f = loadDialog("cortaly_dlg_fr_set_date_time.xml");
    if (f == nullptr) return -1;
    if (zuUI::Add(f) < 0) {
      delete f;
      return -1;
    }
    f->Reset();
    setText(f, "term", form->term);
    setText(f, "fn", form->fn);
    setText(f, "date", form->date);
    setText(f, "time", form->time);
    // The key handler is static and gets no object, so it finds the dialog through these two
    // pointers. They are set before Show and cleared before the form is deleted.
    dateForm_ = form;
    dateDialog_ = f;
    f->SetState(0);
    int state = -1;
    if (zuUI::Show(f, &ToolkitNotifier::DateKeys) >= -1 && zuUI::WaitEndModal() == 0) state = f->GetState();
    // Must come before zuUI::Del, as the inputs go with the form. snprintf cuts a longer value to
    // the field's size and ends it with a zero.
    if (auto* d = dynamic_cast<zuInput*>(f->GetByName("date"))) snprintf(form->date, sizeof form->date, "%s", d->GetValue());
    if (auto* t = dynamic_cast<zuInput*>(f->GetByName("time"))) snprintf(form->time, sizeof form->time, "%s", t->GetValue());
    dateForm_ = nullptr;
    dateDialog_ = nullptr;
    zuUI::Del(f);
    return state;
  }
  void StopUi() override { zuUI::Stop(); }
  void StartUi() override { zuUI::Start(); }

 private:
  // Keys 1 and 2 put the terminal's or the drive's pair into the inputs.
  static int DateKeys(zuEvent* e, intptr_t) {
    if (e == nullptr || dateForm_ == nullptr || dateDialog_ == nullptr) return 0;
    // Zero means the key is not one of the two, so the event stays unhandled for the form.
    // Otherwise the handler has changed the form's date and time, and both inputs are refilled
    // from it.
    if (FR_DateTimeKeyHandler(e->keyCode, dateForm_) == 0) return 0;
    setText(dateDialog_, "date", dateForm_->date);
    setText(dateDialog_, "time", dateForm_->time);
    e->handled = 1;
    return ZU_RESULT_REDRAW;
  }

  std::mutex lock_;
  zuForm* print_ = nullptr;
  bool cancellable_ = false;
  // Being static, these allow one date dialog at a time.
  static FrDateTimeForm* dateForm_;
  static zuForm* dateDialog_;
};

FrDateTimeForm* ToolkitNotifier::dateForm_ = nullptr;
zuForm* ToolkitNotifier::dateDialog_ = nullptr;

}  // namespace

// Built on the first call and kept until the program ends, so callers may store the pointer and
// must not delete it.
FrNotifier* Shell_Notifier() {
  static ToolkitNotifier notifier;
  return &notifier;
}
