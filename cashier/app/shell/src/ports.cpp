// The ports the shell binds at start-up: the fiscal layer's environment (the
// settings and the users), the settings' command port (the fiscal layer) and
// the users' shift source (the fiscal layer's cached shift record).
#include <stdio.h>

#include "KxInterface.h"
#include "card.h"
#include "conn_cashier.h"
#include "device_toolkit.h"
#include "exchange_cashier.h"
#include "update_cashier.h"
#include "fiscal.h"
#include "libpos.h"
#include "menu.h"
#include "ofd_cashier.h"
#include "salesui.h"
#include "sberqr_sales.h"
#include "shell.h"
#include "seller.h"
#include "shell_internal.h"
#include "shift_settings.h"
#include "users.h"

namespace {

class SettingsCommandPort : public CommandPort {
 public:
  int Run(KxCommand& cmd, unsigned timeout_ms, bool with_ui) override {
    return FR_RunCommand(with_ui ? Shell_Notifier() : nullptr, cmd, timeout_ms);
  }
  int PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) override {
    KX_PRN_PARAM p = param;
    FR_Lock();
    int r = KxInterface::PrintParam(&p, timeout_ms);
    FR_Unlock();
    return r;
  }
  unsigned FirmwareBuild() override { return FR_GetFirmwareBuild(); }
  void Notify(const char* title, const char* text, int style) override {
    Shell_Notifier()->MessageBox(style, title, text);
  }
};

class ShellEnv : public FrEnv {
 public:
  int HideFrCommands() override {
    ShiftSettings* s = Shift_GetSettings();
    return s != nullptr ? s->hidefrcommands : 0;
  }
  int LowChargeLevel() override {
    ShiftSettings* s = Shift_GetSettings();
    return s != nullptr ? s->lowchargelevel : 0;
  }
  unsigned UserRights() override { return User_GetRights(); }
  char UserLetter() override { return User_GetMode(); }
  unsigned LoginAdministrator(FrNotifier*) override {
    return Shell_MenuUi()->LoginDialog("\xD1\xC8\xD1\xD2.\xC0\xC4\xCC\xC8\xCD\xC8\xD1\xD2\xD0\xC0\xD2\xCE\xD0");  // СИСТ.АДМИНИСТРАТОР
  }
  void ApplyPrinterParams() override { Settings_ApplyPrinterParams(shell::SettingsPort()); }
  int RunServiceProgram(int mode) override { return KxInterface::CallService(mode); }
  void Reboot() override { sys_reboot(); }
};

int shiftSource(UserShiftInfo* info) {
  FrShiftInfo* s = FR_GetShiftInfo();
  if (s == nullptr || info == nullptr) return -1;
  info->date_recorded = s->dateFlag != 0 ? 1 : 0;
  info->next_shift = s->nextShift;
  return 0;
}

bool g_bound = false;

// An item of seller.xml runs as a node of the main menu with the user's rights.
void runSellerNode(mxml_node_t* node, unsigned rights) { MenuRun(Shell_MenuUi(), nullptr, node, rights); }
// A closed receipt is the document the copy prints again.
int receiptScreen(FrNotifier* ui, int kind) {
  int rc = Sales_ReceiptScreen(ui, kind);
  if (rc == SALES_SCREEN_CLOSED) Seller_NoteLastDocument();
  return rc;
}
int sellerPayment(FrNotifier* ui) { return receiptScreen(ui, RECEIPT_KIND_SALE); }
int sellerReverse(FrNotifier* ui) { return receiptScreen(ui, RECEIPT_KIND_RETURN); }
int sellerMakeTotal(FrNotifier* ui, ReceiptRecord* r) { return Sales_MakeTotal(ui, *r, 1); }

}  // namespace

namespace shell {

CommandPort* SettingsPort() {
  static SettingsCommandPort port;
  return &port;
}

FrEnv* Env() {
  static ShellEnv env;
  return &env;
}

}  // namespace shell

void Shell_BindPorts(zuUI* ui) {
  FR_BindEnv(shell::Env());
  FR_BindPort(nullptr);  // the client library
  Users_BindShiftSource(shiftSource);
  // The link room: its settings in settings.xml, its forms from res/.
  Conn_BindCashier(ui, SHELL_RES_DIR);
  // The update list's report and boxes on the toolkit, its prints through the service.
  Update_BindCashier(ui, SHELL_RES_DIR);
  // The OFD exchange: the fiscal layer as its drive, its dialog on the toolkit.
  Ofd_BindCashier(ui, SHELL_RES_DIR);
  Card_BindEnv(shell::CardEnvPort());
  Dev_BindEnv(shell::DeviceEnvPort());
  Dev_BindToolkit(ui, SHELL_RES_DIR);
  // The file-exchange jobs: boxes and the chooser on the toolkit.
  Client_BindCashier(ui, SHELL_RES_DIR);
  // The sale's payment port: the card module (and the online service).
  SalesUi_Bind(Shell_Notifier());
  // The seller's menu: its file's items through the menu runner, the sale
  // and return screens and the payment step of a recorded sale's return, the
  // fiscal parameters at shift opening through the settings' command port.
  SellerPorts seller{};
  seller.runMenuNode = runSellerNode;
  seller.payment = sellerPayment;
  seller.reverse = sellerReverse;
  seller.makeTotal = sellerMakeTotal;
  seller.afterDocument = Sales_AfterDocument;
  seller.settingsPort = shell::SettingsPort();
  Seller_BindPorts(&seller);
  // Its online entry: the QR-payment service.
  SalesUi_BindOnline(SberQR_SalesPort());
  g_bound = true;
}

bool Shell_PortsBound(std::string* missing) {
  std::string m;
  if (!g_bound) m += " shell";
  if (!FR_PortsBound()) m += " fiscal";
  if (!Users_ShiftSourceBound()) m += " users-shift";
  if (!Conn_SettingsBound()) m += " link-settings";
  if (Conn_CashierNotifier() == nullptr) m += " link-notifier";
  if (!Update_CashierBound()) m += " update";
  if (!Ofd_CashierBound()) m += " ofd";
  if (!Card_EnvBound()) m += " card";
  if (Dev_Env() == nullptr) m += " device";
  if (Dev_ToolkitNotifier() == nullptr) m += " device-notifier";
  if (!Client_CashierBound()) m += " exchange";
  if (Shell_Notifier() == nullptr) m += " notifier";
  if (!SalesUi_Bound()) m += " sales";
  if (!SalesUi_OnlineBound()) m += " sales-online";
  if (!Seller_PortsBound()) m += " seller";
  if (missing != nullptr) *missing = m;
  return m.empty();
}
