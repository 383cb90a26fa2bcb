// The bridge's dialog on the real toolkit headless with the real service:
// without a port its box; with the PC on the pseudo-terminal the log and
// the counters show the traffic, Escape ends it.
#include <unistd.h>

#include "kx_cp1251.h"
#include "screen_fixture.h"
#include "svc_bridge.h"
#include "zuStatic.h"

// Takes the bridge dialog through two runs in one test, first with no port and then with a
// pseudo-terminal linked at /dev/ttyUSB5. Each run sets up the user's steps, calls the dialog,
// then waits for those steps to finish. During the second run the widget texts are copied into
// locals, which are compared once the dialog has returned.
int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using svcscreen::OnBox;

class BridgeScreen : public svcscreen::Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    if (HasFatalFailure()) return;
    // The form is copied from the source tree into the test root; an absent or empty source fails
    // here instead of later in the dialog.
    std::ifstream in(kkt::test::source_path("res/kkt_dlg_external.xml"), std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(body.empty());
    root.write_file("/home/user0/kkt/kktres/kkt_dlg_external.xml", body);
  }
  // Gives an empty string when no form is modal, the widget is missing or not a zuStatic, or its
  // text is null.
  static std::string Static(const char* name) {
    zuForm* f = zuUI::GetUI()->modalForm.load();
    auto* s = f ? dynamic_cast<zuStatic*>(f->GetByName(name)) : nullptr;
    return s && s->GetText() ? s->GetText() : "";
  }
};

TEST_F(BridgeScreen, WithoutAPortItsBoxWithThePcTheLogAndCounters) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  User({OnBox(KX_CP1251("USB_DEV не открыт\n(err = -1)\nERROR: -1"), {13})});
  Bridge_Dialog(Svc_Notifier(), nullptr);
  WaitUser();
  kkt::test::Pty pc;
  ASSERT_TRUE(pc.link_at(root.path("/dev/ttyUSB5")));
  KxCommand serial;
  ASSERT_GT(serial.CmdGetSerialNo(), 0);
  std::string recv, log;
  User({{[] { return svcscreen::HasWidget("recv") && svcscreen::WidgetText("msg").empty(); },
         {},
         [&] { pc.write(serial.GetBuffer(), serial.GetLength()); }},
        {[&] { return svcscreen::WidgetText("msg").find(KX_CP1251("Ответ на команду 96")) != std::string::npos; },
         {27},
         [&] {
           recv = Static("recv");
           log = svcscreen::WidgetText("msg");
         }}});
  Bridge_Dialog(Svc_Notifier(), nullptr);
  WaitUser();
  // The counter shows bytes, not frames: one frame gives its own length.
  EXPECT_EQ(recv, std::to_string(serial.GetLength()));
  EXPECT_NE(log.find(KX_CP1251("Норм. команда: 96")), std::string::npos) << log;
  auto answer = pc.read(4096, 2000);
  EXPECT_FALSE(answer.empty());
}

}  // namespace
