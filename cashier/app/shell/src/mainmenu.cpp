// The main menu on the toolkit: the menu model's port (menus, the password
// and login dialogs, boxes, the status line) and MainMenu_Run.
#include <stdio.h>
#include <string.h>

#include "fiscal.h"
#include "kkt/devroot.h"
#include "menu.h"
#include "receipt_record.h"
#include "seller.h"
#include "xml_report.h"
#include "shell.h"
#include "users.h"
#include "users_dialogs.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace {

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
    return User_PasswordDialog(zuUI::GetUI(), title, typed);
  }

  unsigned LoginDialog(const char* title) override { return User_LoginDialog(zuUI::GetUI(), title); }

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

void replayClose(void* ui, const unsigned char* record, size_t size) {
  static ReceiptRecord r;
  Receipt_Parse(r, record, size);
  if (LogXml_HasShiftClose(r.shiftNumber)) return;  // recorded before the cut
  Seller_ShiftCloseHook(static_cast<FrNotifier*>(ui), &r);
}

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
  // A shift close cut short: the record the flag kept, recorded once when
  // the register shows the shift closed.
  Shift_ReplayClose(Shell_Notifier(), (FR_GetDynStatus() & FR_DS_SHIFT_OPEN) == 0 ? 1 : 0, replayClose);
  for (;;) MenuRun(ui, nullptr, root, 0);
}
