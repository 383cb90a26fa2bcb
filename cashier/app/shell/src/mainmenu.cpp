// The main menu on the toolkit: the menu model's port (menus, the password
// and login dialogs, boxes, the status line) and MainMenu_Run.
#include <stdio.h>
#include <string.h>

#include "fiscal.h"
#include "kkt/devroot.h"
#include "menu.h"
#include "shell.h"
#include "users.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace {

zuForm* loadForm(const char* file) {
  int err = 0;
  std::string dir = kkt::path(SHELL_RES_DIR);
  zuForm* f = zuextFormFromFile(dir.c_str(), file, &err);
  if (f == nullptr) fprintf(stderr, "cortalyfn: the dialog %s cannot be loaded (%d)\n", file, err);
  return f;
}

zuInput* inputOf(zuForm* f, const char* name) { return dynamic_cast<zuInput*>(f->GetByName(name)); }

// Shows a form modally and waits: its end state (-1 when it could not run).
int runModal(zuForm* f) {
  f->SetState(0);
  if (zuUI::Show(f) < -1 || zuUI::WaitEndModal() != 0) return -1;
  return f->GetState();
}

class ToolkitMenuUi : public MenuUi {
 public:
  void* Handle() override { return Shell_Notifier(); }

  int AskPassword(const char* title, std::string* typed) override {
    zuForm* f = loadForm("cortaly_dlg_simple_pass.xml");
    if (f == nullptr) return 0;
    if (zuUI::Add(f) < 0) {
      delete f;
      return 0;
    }
    f->SetHeaderText(title);
    zuInput* pass = inputOf(f, "pass");
    if (pass != nullptr) pass->SetMaxLen(16);
    f->Reset();
    int state = runModal(f);
    int ok = state == 1 && pass != nullptr ? 1 : 0;
    if (ok && typed != nullptr) *typed = pass->GetValue() != nullptr ? pass->GetValue() : "";
    zuUI::Del(f);
    return ok;
  }

  unsigned LoginDialog(const char* title) override {
    zuForm* f = loadForm("cortaly_dlg_auth.xml");
    if (f == nullptr) return 0;
    if (zuUI::Add(f) < 0) {
      delete f;
      return 0;
    }
    f->SetHeaderText(title);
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
      if (state != 1) continue;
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
        Shell_Notifier()->MessageBox(FR_BOX_NOTICE, "\xC2\xCD\xC8\xCC\xC0\xCD\xC8\xC5", kUserEmptyLoginText);  // ВНИМАНИЕ
        continue;
      }
      rights = User_Login(l.c_str(), p.c_str());
      // The payment plug-ins' login hook comes with the receipts.
      if (rights == 0)
        Shell_Notifier()->MessageBox(FR_BOX_NOTICE, "\xC2\xCD\xC8\xCC\xC0\xCD\xC8\xC5", kUserWrongLoginText);
      break;  // one dialog, one attempt
    }
    zuUI::Del(f);
    return rights;
  }

  void Box(const char* title, const char* text, int style) override {
    Shell_Notifier()->MessageBox(style, title, text);
  }

  int ShowMenu(const MenuView& view) override {
    zuImage* header = view.header_image.empty() ? nullptr : zuImage::CreateFromFile(view.header_image.c_str());
    auto* menu = new zuMenu(view.title.c_str(), header, (unsigned char)(view.style & 0xFF));
    menu->SetOption(0x600E);
    for (const MenuEntryView& e : view.entries) {
      zuImage* icon = e.icon.empty() ? nullptr : zuImage::CreateFromFile(e.icon.c_str());
      menu->AddItem(e.text.c_str(), icon, 0);
    }
    menu->SetItemsBorder(1);
    menu->SetItemsTransparency(1);
    if (zuUI::Add(menu) < 0) {
      delete menu;
      return -1;
    }
    menu->Reset();
    int state = runModal(menu);
    int chosen = -1;
    if (state != -1 && menu->GetSelected() >= 1 && menu->GetSelected() <= view.entries.size())
      chosen = menu->GetSelected() - 1;
    zuUI::Del(menu);
    return chosen;
  }

  void StatusAuth() override { StatusLine_UpdateAuth(Shell_Notifier()); }
  void StatusWait() override { StatusLine_UpdateWait(Shell_Notifier()); }
  void StatusStatus() override { StatusLine_UpdateStatus(Shell_Notifier()); }
};

}  // namespace

MenuUi* Shell_MenuUi() {
  static ToolkitMenuUi ui;
  return &ui;
}

void MainMenu_Run(const char* path) {
  MenuUi* ui = Shell_MenuUi();
  // The menu file's problems are told by the model's boxes; the caller
  // restarts the terminal.
  mxml_node_t* root = MainMenu_LoadRoot(ui, path);
  if (root == nullptr) return;
  // The module start comes with the card module.
  StatusLine_UpdateStatus(Shell_Notifier());
  // The shift-close replay needs the seller's hook (with the receipts); the
  // closeshift file is kept for it until then.
  for (;;) MenuRun(ui, nullptr, root, 0);
}
