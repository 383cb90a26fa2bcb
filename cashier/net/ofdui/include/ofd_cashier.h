// The OFD exchange in cortalyfn.  Start-up binds it with the other ports:
//   Ofd_BindCashier(ui, SHELL_RES_DIR);
// its start check lists it with the others:
//   if (!Ofd_CashierBound()) m += " ofd";
// and the menu keys run the worker with it:
//   OFD_TransferManual(Ofd_CashierUi(), Conn_CashierNotifier(), &overrides);
#pragma once

#include <string>

#include "ofd.h"

class zuUI;

// The dialog port on the toolkit: the form loaded from res_dir, its lines
// appended to `info` and drawn by the GUI thread, Escape ends the exchange,
// boxes through zuext_MessageBoxBase, the beep through the platform.
class OfdToolkitUi : public OfdUiPort {
 public:
  // form: the dialog's description file (the service program has its own).
  OfdToolkitUi(zuUI* ui, std::string res_dir, std::string form = "common_dlg_ofd.xml");
  void Box(int flags, const char* title, const char* text, unsigned autoclose_ms) override;
  bool DialogOpen() override;
  void DialogClose() override;
  void AddLine(const char* text) override;
  const char* InfoText() override;
  void Beep() override;
  bool WaitTick() override;

 private:
  zuUI* ui_;
  std::string dir_;
  std::string form_;
};

// Binds the toolkit port and the fiscal layer as the exchange's drive.
void Ofd_BindCashier(zuUI* ui, const char* res_dir);
// The port bound above.  Not bound: null, and a line on standard error.
OfdUiPort* Ofd_CashierUi();
// True once Ofd_BindCashier ran (quiet: for the start checks).
bool Ofd_CashierBound();
