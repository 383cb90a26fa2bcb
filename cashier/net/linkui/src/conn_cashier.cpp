/*
 * Ties the link code to the settings store through callbacks and owns the one notifier; binding
 * again destroys the previous notifier, so pointers fetched earlier become invalid.
 */
#include "conn_cashier.h"

#include <memory>

#include "conn_toolkit.h"
#include "kkt/devroot.h"
#include "settings.h"

namespace {
std::unique_ptr<ConnToolkitNotifier> g_notifier;
}

void Conn_BindCashier(zuUI* ui, const char* res_dir) {
  ConnSettings s;
  s.root = []() { return Settings_GetRoot(); };
  s.save = []() { return Settings_Save(); };
  s.file = SETTINGS_FILE_NAME;
  Conn_BindSettings(s);
  g_notifier = std::make_unique<ConnToolkitNotifier>(ui, kkt::path(res_dir != nullptr ? res_dir : ""));
}

ConnNotifier* Conn_CashierNotifier() { return g_notifier.get(); }
