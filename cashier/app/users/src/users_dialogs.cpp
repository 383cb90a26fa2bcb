// The login and password dialogs on the toolkit.
#include "users_dialogs.h"

#include <string.h>
#include <strings.h>

#include "kx_cp1251.h"
#include "password.h"
#include "strutil.h"
#include "uihelp.h"
#include "users.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuUI.h"
#include "zuext_msgbox.h"
#include "zuext_util.h"

namespace {

// Null covers both a missing widget and one that is not a zuInput, so callers need a single test.
zuInput* inputOf(zuForm* f, const char* name) { return dynamic_cast<zuInput*>(f->GetByName(name)); }

int runModal(zuForm* f) {
  // The login loop runs the same form again, so the state left by the last run is cleared first.
  f->SetState(0);
  if (zuUI::Show(f) < -1 || zuUI::WaitEndModal() != 0) return -1;
  return f->GetState();
}

void notice(zuUI* ui, const char* utf8) {
  char text[512];
  zuext_Utf8toWin1251Text(utf8, text, sizeof text);
  zuext_MessageBox(ui, KX_CP1251("ВНИМАНИЕ"), text, ZUEXT_MB_OK);
}

zuForm* open(zuUI* ui, const char* file, const char* title) {
  zuForm* f = LoadDialog(ui, file);
  if (f == nullptr) return nullptr;
  // A form that could not be added is deleted here; once added, it is released through zuUI::Del
  // on each path of the callers.
  if (zuUI::Add(f) < 0) {
    delete f;
    return nullptr;
  }
  if (title != nullptr) f->SetHeaderText(title);
  return f;
}

}  // namespace

unsigned User_LoginDialog(zuUI* ui, const char* title) {
  zuForm* f = open(ui, "cortaly_dlg_auth.xml", title);
  if (f == nullptr) return 0;
  zuInput* login = inputOf(f, "login");
  zuInput* pass = inputOf(f, "pass");
  if (login == nullptr || pass == nullptr) {
    zuUI::Del(f);
    return 0;
  }
  login->SetMaxLen(16);
  pass->SetMaxLen(16);
  f->Reset();
  unsigned rights = 0;
  for (;;) {
    int state = runModal(f);
    if (state == -1) break;  // cancelled
    // Only state 1 submits the fields; other states show the form again with its contents kept.
    if (state != 1) continue;
    // A null value becomes an empty string, since std::string may not be built from null.
    std::string l = login->GetValue() != nullptr ? login->GetValue() : "";
    std::string p = pass->GetValue() != nullptr ? pass->GetValue() : "";
    UserLoginStep step = User_LoginFormStep(l.c_str(), p.c_str(), f->GetFocused() == pass);
    if (step == USER_LOGIN_FOCUS_PASS) {
      f->SetFocused(pass);
      continue;
    }
    if (step == USER_LOGIN_FOCUS_LOGIN) {
      f->SetFocused(login);
      continue;
    }
    if (step == USER_LOGIN_EMPTY_LOGIN) {
      notice(ui, kUserEmptyLoginText);
      continue;
    }
    // Zero rights mean refusal. The dialog then closes and returns 0, the same result as a cancel,
    // while the focus and empty-login steps above keep it open.
    rights = User_Login(l.c_str(), p.c_str());
    if (rights == 0) notice(ui, kUserWrongLoginText);
    break;  // one dialog, one attempt
  }
  zuUI::Del(f);
  return rights;
}

int User_PasswordDialog(zuUI* ui, const char* title, std::string* typed) {
  zuForm* f = open(ui, "cortaly_dlg_simple_pass.xml", title);
  if (f == nullptr) return 0;
  zuInput* pass = inputOf(f, "pass");
  if (pass != nullptr) pass->SetMaxLen(16);
  f->Reset();
  int state = runModal(f);
  int ok = state == 1 && pass != nullptr ? 1 : 0;
  // The text is copied out before the form is deleted. An empty password still counts as typed and
  // returns 1.
  if (ok && typed != nullptr) *typed = pass->GetValue() != nullptr ? pass->GetValue() : "";
  zuUI::Del(f);
  return ok;
}

// Returns 0 for a match and -1 for a mismatch, a cancel or a null expected value. A cancel leaves
// before Pass_NoteResult, so it does not count as a failure.
int User_AskPassword(zuUI* ui, const char* title, const char* expected) {
  std::string typed;
  if (!User_PasswordDialog(ui, title, &typed)) return -1;
  if (expected == nullptr) return -1;
  Pass_Wait();
  // 14 is the length of the prefix "pbkdf2-sha256$", so only the start is compared; a value
  // without it goes to the plain comparison.
  int ok = strncasecmp(expected, "pbkdf2-sha256$", 14) == 0 ? Pass_MatchStored(expected, typed.c_str(), nullptr)
                                                             : StrCompareNoCase(expected, typed.c_str()) == 0;
  Pass_NoteResult(ok ? 1 : 0);
  if (ok) return 0;
  char text[128];
  zuext_Utf8toWin1251Text(kUserWrongPasswordText, text, sizeof text);
  zuext_MessageBox(ui, KX_CP1251("ОШИБКА"), text, ZUEXT_MB_OK | ZUEXT_MB_ALERT);
  return -1;
}
