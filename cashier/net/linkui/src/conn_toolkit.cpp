/*
 * Runs link dialogs as modal toolkit forms and moves values between them and the caller. Menu,
 * Form and WaitForm share one path: build or load the form, add it to the UI, reset and fill it,
 * clear its state, show it, wait for the modal end, then remove it. Form passes its values by
 * widget name through the helpers below, which also convert the text encoding. WaitForm shares
 * g_wait with its timer callback under a mutex.
 */
#include "conn_toolkit.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "kkt/clock.h"
#include "zuCheckBox.h"
#include "zuForm.h"
#include "zuIPInput.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuRadio.h"
#include "zuStatic.h"
#include "zuUI.h"
#include "zuWidget.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

std::string cp(const std::string& utf8) { return Conn_ToCp1251(utf8); }
std::string utf(const char* cp1251) { return Conn_ToUtf8(cp1251 != nullptr ? cp1251 : ""); }

// Text that does not start with a number also gives 0, and parsing stops at the first non-digit.
unsigned long number(const std::string& s) { return s.empty() ? 0 : strtoul(s.c_str(), nullptr, 10); }

// The type code alone decides the cast, so a new widget kind needs a case here and in get_value;
// until then its value is ignored.
void set_value(zuWidget* w, const std::string& v) {
  std::string c = cp(v);
  switch (w->GetType()) {
    case ZU_TYPE_STATIC: static_cast<zuStatic*>(w)->SetText(c.c_str()); break;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT: static_cast<zuInput*>(w)->SetValue(c.c_str()); break;
    case ZU_TYPE_IPINPUT: static_cast<zuIPInput*>(w)->SetIPtext(c.c_str()); break;
    case ZU_TYPE_MULTILINE: static_cast<zuMultiLine*>(w)->SetValue(c.c_str()); break;
    case ZU_TYPE_CHECKBOX: static_cast<zuCheckBox*>(w)->SetValue(static_cast<unsigned>(number(v))); break;
    case ZU_TYPE_RADIO: {
      // checked and highlighted: Enter checks the highlighted item
      auto* r = static_cast<zuRadio*>(w);
      r->SetValue(static_cast<unsigned>(number(v)));
      // Moves the highlight to the checked item: given "2", two steps down and a check end on 4.
      // Zero means nothing is checked, so the highlight stays put.
      if (r->GetSelected() != 0) r->selectItem(static_cast<unsigned short>(r->GetSelected()));
      break;
    }
    default: break;
  }
}

// An unsupported kind returns false and leaves *out alone, so Form keeps the value the caller
// passed in.
bool get_value(zuWidget* w, std::string* out) {
  switch (w->GetType()) {
    case ZU_TYPE_STATIC: *out = utf(static_cast<zuStatic*>(w)->GetText()); return true;
    case ZU_TYPE_INPUT:
    case ZU_TYPE_PATTERNINPUT: *out = utf(static_cast<zuInput*>(w)->GetValue()); return true;
    case ZU_TYPE_IPINPUT: {
      char buf[32] = {};
      static_cast<zuIPInput*>(w)->GetIPtext(buf, sizeof buf);
      *out = utf(buf);
      // an address left blank reads as empty
      if (*out == "0.0.0.0") out->clear();
      return true;
    }
    case ZU_TYPE_MULTILINE: *out = utf(static_cast<zuMultiLine*>(w)->GetValue()); return true;
    case ZU_TYPE_CHECKBOX: *out = std::to_string(static_cast<zuCheckBox*>(w)->GetSelected()); return true;
    case ZU_TYPE_RADIO: *out = std::to_string(static_cast<zuRadio*>(w)->GetSelected()); return true;
    default: return false;
  }
}

// Null both for an unknown name and for an object that is not a zuWidget; Form skips such names
// silently.
zuWidget* widget(zuForm* f, const std::string& name) {
  return dynamic_cast<zuWidget*>(f->GetByName(name.c_str()));
}

// Runs a form the manager has taken: its end state, -1 when it could not run.
int run(zuForm* form, zuShowCallback callback) {
  form->Reset();
  form->SetState(ZU_RESULT_NONE);
  const int shown = zuUI::Show(form, callback);
  // The wait is entered only if Show succeeded.
  if (shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0) return -1;
  return form->GetState();
}

// The one wait form that runs (the timer runs on the GUI thread).
struct Wait {
  std::mutex m;
  // Non-null only while a wait is running. This and msg point at WaitForm's own arguments, so they
  // must not be used after it returns.
  const std::function<int(uint64_t, std::string*)>* tick = nullptr;
  std::string* msg = nullptr;
  zuMultiLine* widget = nullptr;
  uint64_t start = 0, last = 0;
  int closed = 0;  // 1 OK, -1 failure by the timer
};
Wait g_wait;

// The lock is held during the tick, so WaitForm cannot drop the pointers halfway through; for the
// same reason a tick must not open another wait form.
int wait_timer(zuEvent*, intptr_t) {
  std::lock_guard<std::mutex> lock(g_wait.m);
  if (g_wait.tick == nullptr) return 0;
  uint64_t now = kkt_now_ms();
  // Limits ticks to one per 200 ms: after a start at 1000, a call at 1150 is ignored and one at
  // 1200 ticks with 200 elapsed.
  if (now - g_wait.last < 200) return 0;
  g_wait.last = now;
  int r = (*g_wait.tick)(now - g_wait.start, g_wait.msg);
  if (r == 1 || r == -1) {
    // Kept apart from the form's state so WaitForm can tell an end by the timer from one by the
    // user.
    g_wait.closed = r;
    return r == 1 ? ZU_RESULT_OK : ZU_RESULT_CANCEL;
  }
  // A tick result of 2 means the text in *msg changed and needs drawing; other values leave the
  // form as it is.
  if (r == 2 && g_wait.widget != nullptr) {
    g_wait.widget->SetValue(cp(*g_wait.msg).c_str());
    return ZU_RESULT_REDRAW;
  }
  return 0;
}

// A form of the resource folder loaded and added to the UI; null when either
// fails (a form not added is freed).
zuForm* added_form(const std::string& dir, const char* file) {
  int err = 0;
  zuForm* form = zuextFormFromFile(dir.c_str(), file, &err);
  if (form == nullptr) return nullptr;
  if (zuUI::Add(form) < 0) {
    delete form;
    return nullptr;
  }
  return form;
}

}  // namespace

ConnToolkitNotifier::ConnToolkitNotifier(zuUI* ui, std::string res_dir) : ui_(ui), dir_(std::move(res_dir)) {}

int ConnToolkitNotifier::MessageBox(const char* title, const char* text, int flags) {
  return zuext_MessageBox(ui_, cp(title).c_str(), cp(text).c_str(), static_cast<unsigned short>(flags));
}

// Callers count items from 0 and the toolkit from 1: *selected of 1 highlights item 2, and item 3
// comes back as 2. An out-of-range start highlights nothing here, and *selected is rewritten even
// after a cancel.
int ConnToolkitNotifier::Menu(const char* title, const std::vector<std::string>& items, int* selected) {
  auto* menu = new zuMenu(cp(title).c_str(), nullptr, 0);
  menu->SetOption(0x600E);
  for (auto& i : items) menu->AddItem(cp(i).c_str(), nullptr, 0, 0);
  if (zuUI::Add(menu) < 0) {
    delete menu;
    return -1;
  }
  menu->Reset();
  if (*selected >= 0 && static_cast<size_t>(*selected) < items.size())
    menu->selectItem(static_cast<unsigned short>(*selected + 1));
  menu->SetState(ZU_RESULT_NONE);
  const int shown = zuUI::Show(menu, nullptr);
  int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : menu->GetState();
  *selected = static_cast<int>(menu->GetSelected()) - 1;
  zuUI::Del(menu);
  return state;
}

int ConnToolkitNotifier::Form(const char* file, ConnForm* values) {
  zuForm* form = added_form(dir_, file);
  if (form == nullptr) return -1;
  // A form file may hold a menu; its choice then travels as "item", counted from 1, unlike in
  // Menu.
  auto* menu = form->GetType() == ZU_TYPE_MENU ? static_cast<zuMenu*>(form) : nullptr;
  form->Reset();
  for (auto& [name, v] : values->values) {
    if (menu != nullptr && name == "item") {
      menu->selectItem(static_cast<unsigned short>(number(v)));
    } else if (zuWidget* w = widget(form, name)) {
      set_value(w, v);
    }
  }
  // Hiding affects only the display: a hidden widget listed in values is still filled and read
  // back.
  for (auto& name : values->hidden)
    if (zuWidget* w = widget(form, name)) w->SetVisible(0);
  form->SetState(ZU_RESULT_NONE);
  const int shown = zuUI::Show(form, nullptr);
  int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : form->GetState();
  if (menu != nullptr) values->values["item"] = std::to_string(menu->GetSelected());
  // Only names the caller supplied are read, and this happens after a cancel too, so check the
  // returned state before using them.
  for (auto& [name, v] : values->values) {
    if (menu != nullptr && name == "item") continue;
    if (zuWidget* w = widget(form, name)) get_value(w, &v);
  }
  zuUI::Del(form);
  return state;
}

int ConnToolkitNotifier::WaitForm(const char* file, std::string* msg,
                                  const std::function<int(uint64_t, std::string*)>& tick) {
  zuForm* form = added_form(dir_, file);
  if (form == nullptr) return -1;
  form->Reset();
  // Without a multiline "msg" widget the ticks still run, but their text is not shown.
  auto* w = dynamic_cast<zuMultiLine*>(form->GetByName("msg"));
  if (w != nullptr) w->SetValue(cp(*msg).c_str());
  {
    std::lock_guard<std::mutex> lock(g_wait.m);
    g_wait.tick = &tick;
    g_wait.msg = msg;
    g_wait.widget = w;
    // Setting last to the start time delays the first tick by at least 200 ms.
    g_wait.start = g_wait.last = kkt_now_ms();
    g_wait.closed = 0;
  }
  int state = run(form, &wait_timer);
  int closed;
  {
    std::lock_guard<std::mutex> lock(g_wait.m);
    closed = g_wait.closed;
    // Cleared before the form is deleted and the caller's arguments go away; a late timer call
    // then sees a null tick and does nothing.
    g_wait.tick = nullptr;
    g_wait.widget = nullptr;
  }
  zuUI::Del(form);
  if (closed != 0) return closed;
  (void)state;
  return 0;  // the user ended the form
}

void ConnToolkitNotifier::Refresh() {
  if (zuUI::GetOption() & 0x8000) zuUI::Refresh();
}
