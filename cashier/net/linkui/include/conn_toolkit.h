// The link room's notifier on the toolkit: boxes through zuext_MessageBox,
// menus built in code, forms loaded from the resource folder with their
// widgets filled and read back by name, and the wait forms with their timer.
// Texts come in UTF-8 and are shown in CP1251.
#pragma once

#include <string>

#include "conn.h"

class zuUI;

class ConnToolkitNotifier : public ConnNotifier {
 public:
  // res_dir: the folder of the form files ("/home/user0/cortalyfn//res/"
  // under the device root in the cashier application).
  ConnToolkitNotifier(zuUI* ui, std::string res_dir);
  int MessageBox(const char* title, const char* text, int flags) override;
  int Menu(const char* title, const std::vector<std::string>& items, int* selected) override;
  int Form(const char* file, ConnForm* form) override;
  int WaitForm(const char* file, std::string* msg,
               const std::function<int(uint64_t elapsed_ms, std::string* msg)>& tick) override;
  void Refresh() override;

 private:
  zuUI* ui_;
  std::string dir_;
};
