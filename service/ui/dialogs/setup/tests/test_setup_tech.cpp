// Printer status, resources, start of work and the drive's close with the
// real service and the drive simulator on the real toolkit: the printer
// stand-in's states in the service's words, the resources of a closed
// shift, the close behind the password, its name check and its question
// (nothing sent after "no"), the archive closed in the simulator; the close
// flag of `is_ext` and `mode` in the frame.
#include "print_reader.h"
#include "setup_screens.h"
#include "svc_password.h"
#include "svc_scripted.h"
#include "svc_settings.h"

int* __argc = nullptr;
char*** __argv = nullptr;

namespace {

using namespace setuptest;

class Tech : public SetupScreens {
 protected:
  static svcscreen::Step OnWidgetPass(std::vector<uint32_t> keys) { return svcscreen::OnWidget("pass", std::move(keys)); }
  // The close form (its own widgets, not the password form of the same title).
  static svcscreen::Step OnClose(std::vector<uint32_t> keys, std::function<void()> before = {}) {
    return {[] { return svcscreen::HasWidget("is_ext") && svcscreen::BoxText().empty(); }, std::move(keys),
            std::move(before)};
  }
  std::string history;
  // Registered, every document confirmed by the OFD (a close needs none waiting).
  void StartConfirmed() {
    Drive([](fiscaltest::Line& line) {
      ASSERT_NE(fiscaltest::RegisterDrive(line), 0u);
      ASSERT_TRUE(fiscaltest::ConfirmAllDocuments(line));
    });
    ASSERT_NO_FATAL_FAILURE(StartProgram(false));
    ASSERT_TRUE(kkt::test::wait_until([] {
      KxCommand c;
      return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
    }, 30000, 200));
  }
  std::string Shown(void (*dialog)(SvcNotifier*, const char*), const std::string& part) {
    std::string text;
    User({Box(part, {kEnter}, [&] { text = svcscreen::BoxText(); })});
    dialog(Svc_Notifier(), "T");
    WaitUser();
    return text;
  }
};

TEST_F(Tech, PrinterStatesResourcesAndStart) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const struct {
    const char* ctl;
    const char* line;
  } states[] = {
      {"", "СТАТУС: 0\n(НОРМАЛЬНЫЙ)\n\n"},
      {"status=0x01\n", "СТАТУС: 1\n(ПРИНТЕР ЗАНЯТ)\n\n"},
      {"status=0x04\n", "СТАТУС: 2\n(НЕТ БУМАГИ)\n\n"},
      // the service's state 3 is "not ready": shown with the text of state 3
      {"status=0x02\n", "СТАТУС: 3\n(ПЕРЕГРЕВ ПРИНТЕРА)\n\n"},
      {"status=0x08\n", "СТАТУС: -4\n(НЕ ИЗВЕСТНЫЙ)\n\n"},
  };
  for (const auto& s : states) {
    root.write_file("/dev/printer0.ctl", s.ctl);
    std::string t = Shown(Dlg_PrinterStatus, KX_CP1251("СТАТУС: "));
    EXPECT_NE(t.find(W(s.line)), std::string::npos) << s.ctl << t;
    EXPECT_NE(t.find(KX_CP1251("ОШИБКА ПЕЧАТИ: ")), std::string::npos);
    EXPECT_NE(t.find(KX_CP1251("СОСТOЯН.ДАННЫХ: ")), std::string::npos);
  }
  root.write_file("/dev/printer0.ctl", "");
  std::string r = Shown(Dlg_TechInfo, KX_CP1251("ОСТ.ПЕРЕРЕГИСТРАЦИЙ: "));
  EXPECT_NE(r.find(KX_CP1251("ДАТА СМЕНЫ: 'ЗАКРЫТА'\nВРЕМЯ СМЕНЫ: 'ЗАКРЫТА'\n")), std::string::npos) << r;
  EXPECT_NE(r.find(KX_CP1251("ПОСЛЕДНЯЯ СМЕНА: ")), std::string::npos) << r;
  EXPECT_EQ(Shown(Dlg_TechStart, KX_CP1251("УСПЕШНО!")), KX_CP1251("УСПЕШНО!"));
}

TEST_F(Tech, DriveCloseBehindPasswordNameAndQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartConfirmed());
  SvcPassword_SetFailDelay(0);
  const std::string t = KX_CP1251("ЗАКРЫТИЕ ФН");
  // a cancelled password: the close form never comes
  User({OnWidgetPass({kEscape})});
  Dlg_FnClose(Svc_Notifier(), t.c_str());
  WaitUser();
  sim->ctl("history clear");
  User({OnWidgetPass({'1', '2', '3', '4', kEnter}),
        Box(KX_CP1251("ПАРОЛЬ НЕВЕРНЫЙ"), {kEnter}),
        OnWidgetPass({'0', '0', '0', '0', kEnter}),
        OnClose({kEnter}),  // no name
        Box(KX_CP1251("НЕ ВВЕДЕНО ИМЯ КАССИРА!"), {kEnter}),
        OnClose({kEnter}, [] { SetText("name", "IVANOV"); SetText("inn", "7701234567"); }),
        Box(KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ ЗАКРЫТИЯ ФН!"), {kEscape}),  // no: back to the form
        OnClose({kEnter}, [&] { history = sim->ctl("history"); }),
        Box(KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ ЗАКРЫТИЯ ФН!"), {kEnter}),
        Box(KX_CP1251("УСПЕШНО ЗАКРЫТ АРХИВ ФН!"), {kEnter})});
  Dlg_FnClose(Svc_Notifier(), t.c_str());
  WaitUser();
  EXPECT_EQ(history, "ok");  // nothing reached the drive before the yes
  EXPECT_EQ(SimStatus("phase"), 0x07);  // the archive closed
  EXPECT_STREQ(SvcSettings_Get("CmdFNClose", "UserName"), "IVANOV");
  EXPECT_STREQ(SvcSettings_Get("CmdFNClose", "UserINN"), "7701234567");

  // the flag of is_ext and mode in the frame (a scripted port answers)
  const struct {
    unsigned ext, mode;
    const char* last;  // the frame's last field
  } flags[] = {{0, 1, "IVANOV|7701234567"}, {1, 1, "00"}, {1, 2, "01"}};
  for (const auto& f : flags) {
    svctest::ScriptedPort port;
    port.On(0x8D, svctest::Ok());
    Svc_BindPorts(&port, Svc_ToolkitNotifier());
    User({OnWidgetPass({'0', '0', '0', '0', kEnter}),
          OnClose({kEnter}, [&] { SetBits("is_ext", f.ext); SetBits("mode", f.mode); }),
          Box(KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ ЗАКРЫТИЯ ФН!"), {kEnter}),
          Box(KX_CP1251("УСПЕШНО ЗАКРЫТ АРХИВ ФН!"), {kEnter})});
    Dlg_FnClose(Svc_Notifier(), t.c_str());
    WaitUser();
    ASSERT_EQ(port.CountSent(0x8D), 1);
    std::string frame;
    for (const std::string& s : port.sent)
      if (s.find("8D\x1C") != std::string::npos) frame = s;
    size_t end = frame.rfind('\x1C');
    size_t start = frame.rfind('\x1C', end - 1);
    EXPECT_EQ(frame.substr(start + 1, end - start - 1), f.last) << f.ext << " " << f.mode;
    Svc_BindPorts(Svc_KxPort(), Svc_ToolkitNotifier());
  }
}

}  // namespace

namespace {

// The test print: the bitmap of the resource folder printed, and kept.
TEST_F(Tech, TestPrintOfTheResourceBitmapKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const std::string bmp = "/home/user0/kkt/kktres/r512_mono.bmp";
  ASSERT_FALSE(root.read_file(bmp).empty());
  size_t jobs = layouttest::JobsWithRows(root).size();
  User({Box(KX_CP1251("ТЕСТЫ ЗАВЕРШЕНЫ"), {kEnter})});
  Dlg_TestPrint(Svc_Notifier());
  WaitUser();
  // the picture's 96 rows printed
  EXPECT_TRUE(kkt::test::wait_until([&] {
    auto j = layouttest::JobsWithRows(root);
    return j.size() > jobs && j.back().rows.size() >= 96;
  }, 15000));
  EXPECT_FALSE(root.read_file(bmp).empty());  // still there
}

}  // namespace
