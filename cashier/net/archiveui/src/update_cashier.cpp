/*
 * Owns the one toolkit port: binding resolves the folder under the device root and replaces any
 * earlier port, which ends pointers handed out before.
 */
#include "update_cashier.h"

#include <stdio.h>

#include <memory>

#include "kkt/devroot.h"
#include "update_toolkit.h"

namespace {
std::unique_ptr<UpdateToolkitUi> g_ui;
}

void Update_BindCashier(zuUI* ui, const char* res_dir) {
  g_ui = std::make_unique<UpdateToolkitUi>(ui, kkt::path(res_dir != nullptr ? res_dir : ""));
}

UpdateUi* Update_CashierUi() {
  if (!g_ui) fprintf(stderr, "update: the update port is not bound (Update_BindCashier)\n");
  return g_ui.get();
}

bool Update_CashierBound() { return g_ui != nullptr; }
