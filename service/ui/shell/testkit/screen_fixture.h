// The service menus on the real toolkit (headless DirectFB, the GUI thread)
// in this process, with the real service ("kkt 3") and the drive simulator
// on a device root holding res/'s kkt_ files: keys are posted once the form
// they are meant for runs, and the modal form is read back.
#pragma once

#include <gtest/gtest.h>

#include <directfb.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KxInterface.h"
#include "fiscal_service.h"
#include "kkt_test.h"
#include "svc_dialog.h"
#include "svc_real_ports.h"
#include "svc_runner.h"
#include "svc_settings.h"
#include "svc_shell.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_util.h"

#include <fstream>
#include <iterator>

namespace svcscreen {

// What the modal form shows: its header, and the text of a named widget.
inline std::string Header() {
  zuUI* ui = zuUI::GetUI();
  zuForm* f = ui ? ui->modalForm.load() : nullptr;
  const char* h = f ? f->GetHeaderText() : nullptr;
  return h ? h : "";
}
inline bool HasWidget(const char* name) {
  zuUI* ui = zuUI::GetUI();
  zuForm* f = ui ? ui->modalForm.load() : nullptr;
  return f && f->GetByName(name) != nullptr;
}
inline std::string WidgetText(const char* name) {
  zuUI* ui = zuUI::GetUI();
  zuForm* f = ui ? ui->modalForm.load() : nullptr;
  zuViewObject* o = f ? f->GetByName(name) : nullptr;
  if (auto* m = dynamic_cast<zuMultiLine*>(o)) return m->GetValue() ? m->GetValue() : "";
  if (auto* i = dynamic_cast<zuInput*>(o)) return i->GetValue() ? i->GetValue() : "";
  return "";
}
// The message box's text ("" when no box runs).
inline std::string BoxText() { return WidgetText("msg"); }

// One step of a user: wait until the screen shows what `when` looks for,
// then press the keys.
struct Step {
  std::function<bool()> when;
  std::vector<uint32_t> keys;
  std::function<void()> before;  // done before the keys (may be empty)
};
inline Step OnBox(const std::string& part, std::vector<uint32_t> keys, std::function<void()> before = {}) {
  return {[part] { return BoxText().find(part) != std::string::npos; }, std::move(keys), std::move(before)};
}
inline Step OnWidget(const char* name, std::vector<uint32_t> keys) {
  return {[name] { return HasWidget(name) && BoxText().empty(); }, std::move(keys), {}};
}
inline Step OnHeader(const std::string& prefix, std::vector<uint32_t> keys) {
  return {[prefix] { return Header().rfind(prefix, 0) == 0 && BoxText().empty(); }, std::move(keys), {}};
}

class Screens : public fiscaltest::FiscalService {
 protected:
  void SetUp() override {
    FiscalService::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"kkt_ui.xml", "kkt_menu_main.xml", "kkt_menu_tech.xml", "kkt_dlg_terminal.xml",
                          "kkt_dlg_info.xml", "kkt_dlg_pass_input.xml"}) {
      std::ifstream in(kkt::test::source_path(std::string("res/") + f), std::ios::binary);
      std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ASSERT_FALSE(body.empty()) << f;
      root.write_file(std::string("/home/user0/kkt/kktres/") + f, body);
    }
    root.write_file("/etc/pos.conf", "status_bar_height=0\nmachine=KKT-TEST\n");
    setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
    Svc_ResetCache();
    SvcSettings_Reset();
  }
  void TearDown() override {
    stop_ = true;
    if (user_.joinable()) user_.join();
    if (zuUI::GetUI()) zuUI::Done();
    Svc_BindPorts(nullptr, nullptr);
    Svc_BindReboot(nullptr);
    KxInterface::msgQueue = -1;
    SvcSettings_Reset();
    FiscalService::TearDown();
  }
  // The register's drive registered, the service started, the client and
  // the UI up, the ports bound, as the program does.
  void StartProgram(bool registered = true) {
    if (registered) {
      Drive([](fiscaltest::Line& line) { ASSERT_NE(fiscaltest::RegisterDrive(line), 0u); });
    }
    ASSERT_NO_FATAL_FAILURE(StartServer());
    KxInterface::msgQueue = -1;
    ASSERT_EQ(KxInterface::Init(), 0);
    if (registered) {
      // the core serves commands once its start-up check and start pass ended
      ASSERT_TRUE(kkt::test::wait_until([] {
        KxCommand c;
        return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
      }, 30000, 200));
    }
    int err = 0;
    ASSERT_NE(zuextUIFromFile(Svc_ResourceDir().c_str(), "kkt_ui.xml", &err), nullptr) << err;
    SvcSettings_Load();
    Svc_InstallScheme();
    Svc_BindPorts(Svc_KxPort(), Svc_ToolkitNotifier());
  }
  // A user who goes through the steps in order, each once.
  void User(std::vector<Step> steps) {
    user_ = std::thread([this, steps = std::move(steps)] {
      int n = 0;
      for (const Step& s : steps) {
        ++n;
        if (!kkt::test::wait_until([&] { return stop_.load() || (zuUI::IsModal() == 1 && s.when()); }, 30000, 20)) {
          failed_ = "step " + std::to_string(n) + " did not come: header '" + Header() + "' box '" + BoxText() + "'";
          fprintf(stderr, "%s\n", failed_.c_str());
          Unwind();
          return;
        }
        if (stop_) return;
        if (s.before) s.before();
        for (uint32_t k : s.keys) Press(k);
        ++done_;
        // the next step waits for the screen to move on
        kkt::test::wait_until([&] { return stop_.load() || !(zuUI::IsModal() == 1 && s.when()); }, 5000, 10);
      }
      // every step taken: a run that does not end shows where it stands
      if (!kkt::test::wait_until([&] { return stop_.load(); }, 30000, 20)) {
        failed_ = "the run did not end after the last step: header '" + Header() + "' box '" + BoxText() + "'";
        fprintf(stderr, "%s\n", failed_.c_str());
        Unwind();
      }
    });
  }
  // After a failed step: the core back at work, and every screen left, so
  // that the run under test ends.
  void Unwind() {
    KxInterface::SendBypassRequest(const_cast<char*>("q"), 1);
    KxCommand c;
    if (c.CmdStart() > 0) KxInterface::IO(c, 5000);
    while (!stop_.load()) {
      // the leave question is answered yes, every other screen left
      if (zuUI::IsModal() == 1) Press(BoxText().find("\xC2\xDB \xD3\xC2\xC5\xD0\xC5\xCD\xDB") != std::string::npos ? 13 : 27);
      if (HasWidget("term")) Press(0xF0);
      kkt::test::wait_until([] { return false; }, 200);
    }
  }
  void WaitUser() {
    stop_ = true;
    if (user_.joinable()) user_.join();
    stop_ = false;
    EXPECT_EQ(failed_, "");
  }
  static void Press(uint32_t key) {
    IDirectFBEventBuffer* ev = zuUI::GetEvents();
    if (ev == nullptr) return;
    for (DFBWindowEventType t : {DWET_KEYDOWN, DWET_KEYUP}) {
      DFBEvent e = {};
      e.clazz = DFEC_WINDOW;
      e.window.clazz = DFEC_WINDOW;
      e.window.type = t;
      e.window.key_symbol = static_cast<DFBInputDeviceKeySymbol>(key);
      ev->PostEvent(ev, &e);
    }
    kkt::test::wait_until([] { return false; }, 30);
  }

  std::thread user_;
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0};
  std::string failed_;
};

}  // namespace svcscreen
