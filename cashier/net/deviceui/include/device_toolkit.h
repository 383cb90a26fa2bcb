// The device room's boxes and forms on the toolkit.  Texts are CP1251.
#pragma once

#include <string>

#include "device.h"

class zuUI;

class DevToolkitNotifier : public DevNotifier {
 public:
  DevToolkitNotifier(zuUI* ui, std::string res_dir);
  int MessageBox(const char* title, const char* text, int flags) override;
  // key (may be empty) gets every key of the form; when it returns 1 the
  // values are set into the widgets again.
  int Form(const char* file, const char* need, DevForm* form,
           const std::function<int(int key, DevForm* form)>& key) override;

 private:
  zuUI* ui_;
  std::string dir_;
};

// The shell's one instance (null until Dev_BindToolkit).
void Dev_BindToolkit(zuUI* ui, const char* res_dir);
DevNotifier* Dev_ToolkitNotifier();
