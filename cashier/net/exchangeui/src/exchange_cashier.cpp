// The jobs' port on the toolkit and the application's state.
#include "exchange_cashier.h"

#include <stdio.h>
#include <time.h>

#include <memory>
#include <string>

#include "client_proto.h"
#include "conn.h"
#include "conn_cashier.h"
#include "fiscal.h"
#include "kkt/devroot.h"
#include "libpos.h"
#include "settings.h"
#include "strutil.h"
#include "update_cashier.h"
#include "zuForm.h"
#include "zuMenu.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

// Connects the file-exchange jobs to the toolkit and to the application's settings, fiscal, update
// and connection functions. Client_BindCashier builds one CashierPort, keeps it in g_port and
// hands its raw pointer to Client_BindPort, so the object has to live as long as jobs may run.
// Boxes and chooser rows pass through cp first: callers give UTF-8, the toolkit gets CP1251, and a
// null text becomes an empty one.
std::string cp(const char* utf8) { return Conn_ToCp1251(utf8 ? utf8 : ""); }

// The exchanges' progress boxes: a wait box, then the CPU to the toolkit.
class ToolkitProgress : public ClientUi {
 public:
  explicit ToolkitProgress(zuUI* ui) : ui_(ui) {}
  void Box(const char* title, const char* text, int flags) override {
    zuext_MessageBox(ui_, cp(title).c_str(), cp(text).c_str(), static_cast<unsigned short>(flags));
    YieldCpu();
  }

 private:
  zuUI* ui_;
};

class CashierPort : public ClientJobPort {
 public:
  CashierPort(zuUI* ui, std::string dir) : ui_(ui), dir_(std::move(dir)), progress_(ui) {}
  int MessageBox(const char* title, const char* text, int flags) override {
    return zuext_MessageBox(ui_, cp(title).c_str(), cp(text).c_str(), static_cast<unsigned short>(flags));
  }
  // Returns the zero-based index of the chosen item, -1 when the user cancels or the menu can't be
  // shown, and -2 when the form can't be loaded, is not a menu or is not accepted by the toolkit.
  int Choose(const char* file, const std::vector<std::string>& items) override {
    int err = 0;
    zuForm* form = zuextFormFromFile(dir_.c_str(), file, &err);
    if (form == nullptr) return -2;
    auto* menu = form->GetType() == ZU_TYPE_MENU ? static_cast<zuMenu*>(form) : nullptr;
    // Until Add succeeds the form still belongs to this method, so it is deleted here; afterwards
    // it is taken down with Del.
    if (menu == nullptr || zuUI::Add(form) < 0) {
      delete form;
      return -2;
    }
    for (const std::string& i : items) menu->AddItem(cp(i.c_str()).c_str(), nullptr, 0, 0);
    menu->Reset();
    menu->SetState(ZU_RESULT_NONE);
    const int shown = zuUI::Show(menu, nullptr);
    int state = shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 ? ZU_RESULT_CANCEL : menu->GetState();
    // Read before Del takes the menu down. The toolkit counts rows from 1, so selected row 2 gives
    // index 1, the second entry of items.
    int chosen = static_cast<int>(menu->GetSelected()) - 1;
    zuUI::Del(menu);
    return state == ZU_RESULT_CANCEL ? -1 : chosen;
  }
  ClientUi* Progress() override { return &progress_; }
  UpdateUi* Update() override { return Update_CashierUi(); }
  ConnNotifier* Conn() override { return Conn_CashierNotifier(); }
  mxml_node_t* Section() override { return Settings_GetNode("cortalyfn/client"); }
  const char* SerialNo() override { return FR_GetSerialNo(); }
  bool ShiftOpen() override { return (FR_GetDynStatus() & 0x0800) != 0; }
  int NextShift() override {
    FrShiftInfo* s = FR_GetShiftInfo();
    return s ? static_cast<int>(s->nextShift) : 0;
  }
  void LocalTime(struct tm* out) override {
    time_t now = time(nullptr);
    localtime_r(&now, out);
  }
  void Reboot() override { sys_reboot(); }

 private:
  zuUI* ui_;
  std::string dir_;
  ToolkitProgress progress_;
};

std::unique_ptr<CashierPort> g_port;

}  // namespace

void Client_BindCashier(zuUI* ui, const char* res_dir) {
  g_port = std::make_unique<CashierPort>(ui, kkt::path(res_dir != nullptr ? res_dir : ""));
  Client_BindPort(g_port.get());
}

bool Client_CashierBound() { return g_port != nullptr; }
