// The card module's environment: the fiscal mutex (CardFiscalEnv), the
// installation element cortalyfn/kavret of the settings, the shift settings'
// banknopickdoc, the update list runner and a menu on the toolkit.
#include "card.h"
#include "settings.h"
#include "shell_internal.h"
#include "shift_settings.h"
#include "update.h"
#include "update_cashier.h"
#include "zuMenu.h"
#include "zuUI.h"

namespace {

class ShellCardEnv : public CardFiscalEnv {
 public:
  const char* KavretAttr(const char* name) override { return Settings_GetAttr("cortalyfn/kavret", name); }
  int BankNoPickDoc() override {
    ShiftSettings* s = Shift_GetSettings();
    return s != nullptr ? s->banknopickdoc : 0;
  }
  void RunListRunner(FrNotifier*) override { Update_RunList(Update_CashierUi(), nullptr); }
  // Items and title are CP1251 already.
  int Menu(FrNotifier*, const char* title, const char* const* items, int count) override {
    auto* menu = new zuMenu(title, nullptr, 0);
    menu->SetOption(0x600E);
    for (int i = 0; i < count; ++i) menu->AddItem(items[i], nullptr, 0, 0);
    if (zuUI::Add(menu) < 0) {
      delete menu;
      return -1;
    }
    menu->Reset();
    menu->SetState(ZU_RESULT_NONE);
    const int shown = zuUI::Show(menu, nullptr);
    int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? -1 : menu->GetState();
    int chosen = static_cast<int>(menu->GetSelected());
    zuUI::Del(menu);
    return state == ZU_RESULT_OK && chosen >= 1 && chosen <= count ? chosen : -1;
  }
};

}  // namespace

namespace shell {

CardEnv* CardEnvPort() {
  static ShellCardEnv env;
  return &env;
}

}  // namespace shell
