// The service menus with the real service and the drive simulator, on the
// real toolkit headless: the start path fills the cache; the main menu
// shows the register's number and asks before it ends; a core in its
// monitor gives the -8 box and the reboot-or-console question, a reboot
// reaches the platform's event log, the console takes the password, shows
// the monitor's output and its exit key brings the core back to work; the
// information screen's lines and its print.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kkt/clock.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "screen_fixture.h"
#include "svc_info.h"
#include "svc_password.h"
#include "svc_terminal.h"

int* __argc = nullptr;
char*** __argv = nullptr;

// The reboot asked for in a test: this program started again only to call
// the platform's reboot, which records it and ends the program.
const int kRebootChild = [] {
  if (getenv("SVC_TEST_REBOOT") != nullptr) sys_reboot();
  return 0;
}();

namespace {

using svcscreen::OnBox;
using svcscreen::OnHeader;
using svcscreen::OnWidget;

constexpr uint32_t kEnter = 13, kEscape = 27;

class ServiceMenus : public svcscreen::Screens {
 public:
  // The service started again on the same root, the client reconnected.
  void Restart() {
    StopServer();
    StartServer();
    KxInterface::msgQueue = -1;
    KxInterface::Init();
  }
  // The shift opened by IVANOV through the client library.
  void OpenShift() {
    KxCommand open;
    ASSERT_GT(open.CmdShiftOpen("IVANOV", "", "", "", ""), 0);
    ASSERT_EQ(KxInterface::IO(open, 30000), 0);
    ASSERT_EQ(open.GetMainError(), 0) << std::hex << open.GetSubError();
  }
};

TEST_F(ServiceMenus, StartPathFillsTheCacheAndTheMenuAsksBeforeItEnds) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_InitFiscalDrive(Svc_Notifier(), 2);
  EXPECT_EQ(Svc_FirmwareFfd(), 3);      // the core's version text "1110413"
  EXPECT_EQ(Svc_FirmwareBuild(), 413);
  EXPECT_EQ(strlen(Svc_SerialNo()), 10u) << Svc_SerialNo();  // the register's number
  std::string fn = Svc_FnNumber();
  {
    KxCommand c;
    ASSERT_GT(c.CmdFNGetStatus(), 0);
    int r = KxInterface::IO(c, 5000);
    char b[64] = {};
    c.GetFieldValue(11, b, sizeof b);
    EXPECT_EQ(fn, b) << r << " " << c.GetMainError();
  }
  EXPECT_EQ(fn.size(), 16u) << fn;
  EXPECT_NE(Svc_FfdVersion(), 0);
  EXPECT_TRUE(Svc_HardStatus() & 0x08);  // registered
  const std::string serial = Svc_SerialNo();
  std::string header;
  // leave, answer no, leave again, answer yes
  User({OnHeader("SN: ", {kEscape}),
        OnBox(KX_CP1251("ВЫ УВЕРЕНЫ"), {kEscape}),
        {[&] { return svcscreen::Header().rfind("SN: ", 0) == 0 && svcscreen::BoxText().empty(); },
         {kEscape},
         [&] { header = svcscreen::Header(); }},
        OnBox(KX_CP1251("ВЫ УВЕРЕНЫ"), {kEnter})});
  EXPECT_EQ(Svc_MenuLoop(Svc_Notifier()), 0);
  WaitUser();
  EXPECT_EQ(header, "SN: " + serial);
}

// A reboot: the platform records it (this program started again only to
// call it), and the register comes back with its service started anew.
ServiceMenus* g_rebooted = nullptr;
void RebootAndRestart() {
  setenv("SVC_TEST_REBOOT", "1", 1);
  kkt::test::Process p = kkt::test::Process::start(kkt::test::self_exe(), {});
  unsetenv("SVC_TEST_REBOOT");
  p.wait(10000);
  g_rebooted->Restart();
}

TEST_F(ServiceMenus, MonitorGivesMinus8AndTheRebootQuestion) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  KxCommand m;
  ASSERT_GT(m.CmdStartMonitor(), 0);
  ASSERT_EQ(KxInterface::IO(m, 5000), 0);
  g_rebooted = this;
  Svc_BindReboot(RebootAndRestart);
  User({OnBox(KX_CP1251("Ошибка -8 инициализации ФН\n\nКОНТРОЛЛЕР ФН В СЕРВИСНОМ РЕЖИМЕ"), {kEnter}),
        OnBox(KX_CP1251("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА\nИЛИ В СЛУЧАЕ ОТМЕНЫ\nВЫХОД В РЕЖИМ ТЕРМИНАЛА"), {kEnter})});
  Svc_InitFiscalDrive(Svc_Notifier(), 2);
  WaitUser();
  EXPECT_NE(root.read_file("/var/pos/events.log").find("reboot"), std::string::npos);
  EXPECT_EQ(Svc_FirmwareBuild(), 413);  // up after the reboot: the start-up queries ran
}

TEST_F(ServiceMenus, ConsoleTakesThePasswordShowsTheMonitorAndLeavesOnF0) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  SvcPassword_SetFailDelay(0);
  std::string screen;
  User({OnWidget("pass", {'1', '1', '1', '1', kEnter}),
        OnBox(KX_CP1251("ПАРОЛЬ НЕВЕРНЫЙ"), {kEnter}),
        OnWidget("pass", {'0', '0', '0', '0', kEnter}),
        {[&] { return svcscreen::HasWidget("term") && svcscreen::WidgetText("term").find("-->") != std::string::npos; },
         {0xF0},
         [&] { screen = svcscreen::WidgetText("term"); }}});
  Svc_Terminal(Svc_Notifier(), KX_CP1251("Терминал"));
  WaitUser();
  EXPECT_NE(screen.find("Help"), std::string::npos) << screen;  // the monitor's help for "?"
  EXPECT_EQ(Svc_ConsoleState().running, 0);
  // the core answers commands again (its monitor left, 0x01 sent)
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  EXPECT_EQ(KxInterface::IO(c, 5000), 0);
  EXPECT_EQ(c.GetMainError(), 0);
  // the default password was stored as its hash at the good login
  const char* stored = SvcSettings_Get("Service", "Password");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored).rfind("pbkdf2-sha256$", 0), 0u) << stored;
}

TEST_F(ServiceMenus, InformationLinesAndItsPrintOnKey0) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  std::string t = Svc_InfoText(nullptr);
  std::vector<const char*> lines = {"ПРОГ: 2.5.2 (Feb  9 2021)\n", "\nSN: ", "ТИП: ", "РЕГ: ", "ИНН: ",
                                    "РЕГИСТРАЦИЯ: ФФД ", "ПОСТОЯННЫЙ СТАТУС: ", "ФН ЗАРЕГИСТРИРОВАН\n",
                                    "ТЕКУЩИЙ СТАТУС: ", "\nPOS-ТЕРМИНАЛ: KKT-TEST\nSN: "};
  KxCommand st;
  ASSERT_GT(st.CmdFNGetStatus(), 0);
  if (KxInterface::IO(st, 5000) == 0 && st.GetMainError() == 0) {
    lines.push_back("ФН состояние: ");
  } else {
    fprintf(stderr, "the drive status 0x29 is answered with %d here: no drive lines\n", st.GetMainError());
  }
  for (const char* line : lines) {
    char b[256];
    zuext_Utf8toWin1251(line, b, sizeof b);
    EXPECT_NE(t.find(b), std::string::npos) << line;
  }
  char act[64];
  zuext_Utf8toWin1251("КОД АКТ", act, sizeof act);
  EXPECT_EQ(t.find(act), std::string::npos);  // 0x97 has no field 12
  EXPECT_NE(t.find(std::string("SN: ") + Svc_SerialNo()), std::string::npos);
  // other exits print nothing; key 0 prints the title and the text
  size_t jobs = kkt::test::printer_jobs(root).size();
  User({OnWidget("info", {kEscape})});
  Svc_InfoScreen(Svc_Notifier(), KX_CP1251("Информация"));
  WaitUser();
  kkt::test::wait_until([] { return false; }, 500);
  EXPECT_EQ(kkt::test::printer_jobs(root).size(), jobs);
  User({OnWidget("info", {'0'})});
  Svc_InfoScreen(Svc_Notifier(), KX_CP1251("Информация"));
  WaitUser();
  EXPECT_TRUE(kkt::test::wait_until([&] { return kkt::test::printer_jobs(root).size() > jobs; }, 15000));
}

// The printer stand-in out of paper twice, then ready: two paper boxes, the
// header printed (option bit 0x10 clear) before the frame goes again, the
// report printed, the printer's result asked.
TEST_F(ServiceMenus, PrintingRunThroughPaperOutTwice) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  Svc_SetParamWord((uint16_t)(Svc_ParamWord() & ~0x10));
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  size_t jobs = kkt::test::printer_jobs(root).size();
  root.write_file("/dev/printer0.ctl", "status=0x04\n");
  User({OnBox(KX_CP1251("В ПРИНТЕРЕ НЕТ БУМАГИ"), {kEnter}),
        OnBox(KX_CP1251("В ПРИНТЕРЕ НЕТ БУМАГИ"), {kEnter}, [&] { root.write_file("/dev/printer0.ctl", ""); })});
  KxCommand x;
  ASSERT_GT(x.CmdShiftReport(), 0);
  EXPECT_EQ(Svc_RunPrintCommand(Svc_Notifier(), x, 0), 0);
  WaitUser();
  EXPECT_EQ(done_.load(), 2);
  // the header after the second box, then the report
  EXPECT_TRUE(kkt::test::wait_until([&] { return kkt::test::printer_jobs(root).size() >= jobs + 2; }, 15000))
      << kkt::test::printer_jobs(root).size() - jobs;
}

// The OFD read-out against the simulator: the first unconfirmed document
// in the drive's container (header, then its STLV), a buffer too small cancels the read, a ticket handed back
// confirms it, and with nothing waiting nothing is read.
TEST_F(ServiceMenus, OfdReadOutAndTicket) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  long unsent = SimStatus("unsent");
  ASSERT_GE(unsent, 1);
  unsigned char buf[4096];
  unsigned len = 0;
  char err[256] = {};
  EXPECT_LT(Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, 8, &len), 0);
  EXPECT_NE(std::string(err).find("FNReadStart"), std::string::npos) << err;
  int n = Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, sizeof buf, &len);
  ASSERT_GT(n, 4) << err;
  EXPECT_EQ((unsigned)n, len);
  // the drive's container: its 32-byte header (length, type 0xA5, the FD),
  // then one STLV whose length says the rest, the document number 1040 inside
  ASSERT_GT(len, 36u);
  EXPECT_EQ((unsigned)(buf[0] | buf[1] << 8), len);
  EXPECT_EQ(buf[4], 0xA5);
  EXPECT_EQ((unsigned)(buf[34] | buf[35] << 8) + 4 + 32, len);
  const uint32_t headerFd = (uint32_t)buf[17] << 16 | (uint32_t)buf[18] << 8 | buf[19];
  uint32_t fd = 0;
  bool found = false;
  for (unsigned i = 36; i + 8 <= len;) {
    unsigned tag = buf[i] | buf[i + 1] << 8, l = buf[i + 2] | buf[i + 3] << 8;
    if (tag == 1040 && l == 4) {
      fd = buf[i + 4] | buf[i + 5] << 8 | buf[i + 6] << 16 | (uint32_t)buf[i + 7] << 24;
      found = true;
      break;
    }
    i += 4 + l;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(fd, 1u);  // the registration, first unconfirmed
  EXPECT_EQ(headerFd, fd);
  const unsigned char ticket[] = {7, 0, 8, 0, 0x10, 0x04, 4, 0, (unsigned char)fd, 0, 0, 0};
  char text[64] = {};
  EXPECT_EQ(Svc_WriteOfdAnswer(nullptr, err, sizeof err, text, sizeof text, ticket, sizeof ticket), 0) << err;
  EXPECT_EQ(SimStatus("unsent"), unsent - 1);
  if (unsent == 1) {
    EXPECT_EQ(Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, 0u);
  }
}

// Mode 1 as the program runs it: UI, settings, scheme, ports bound, the
// start-up queries, the main menu; leaving saves the settings.
TEST_F(ServiceMenus, ModeOneRunsTheMenusAndLeavingSavesTheSettings) {
  Drive([](fiscaltest::Line& line) { ASSERT_NE(fiscaltest::RegisterDrive(line), 0u); });
  ASSERT_NO_FATAL_FAILURE(StartServer());
  KxInterface::msgQueue = -1;
  int bound = -1;
  // the third entry (down twice: a menu of more than nine entries has no
  // quick choice by digits), its menu left; the first by Enter, the
  // information left; then the program
  User({{[] { return svcscreen::Header().rfind("SN: ", 0) == 0 && svcscreen::BoxText().empty(); },
         {6, 6, kEnter},
         [&] { bound = Svc_PortsBound(); }},
        OnHeader(KX_CP1251("ТЕХ. ОБСЛУЖИВАНИЕ"), {kEscape}),
        OnHeader("SN: ", {5, 5, kEnter}),
        OnWidget("info", {kEscape}),
        OnHeader("SN: ", {kEscape}),
        OnBox(KX_CP1251("ВЫ УВЕРЕНЫ"), {kEnter})});
  EXPECT_EQ(Svc_Main(1), 0);
  WaitUser();
  EXPECT_EQ(bound, 1);
  EXPECT_NE(Svc_FirmwareBuild(), 0);
  struct stat st;
  ASSERT_EQ(stat(root.path("/home/user0/kkt/kktdata/kktsettings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without its UI description kkt says why and ends with status 1.
TEST_F(ServiceMenus, WithoutItsUiKktSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  unlink(root.path("/home/user0/kkt/kktres/kkt_ui.xml").c_str());
  kkt::test::Process p =
      kkt::test::Process::start(root.path("/home/user0/kkt/kkt"), {"0"}, root.path("/tmp/kkt_menus.log"));
  int st = p.wait(20000);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  EXPECT_NE(root.read_file("/tmp/kkt_menus.log").find("no UI"), std::string::npos);
}

TEST_F(ServiceMenus, InformationWithTheServiceStopped) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(false));
  StopServer();
  std::string t = Svc_InfoText(nullptr);
  for (const char* line : {"ПРОГ: 2.5.2 (Feb  9 2021)\n", "ПОСТОЯННЫЙ СТАТУС: 00\n", "ФН НЕ ЗАРЕГИСТРИРОВАН",
                           "ТЕКУЩИЙ СТАТУС: 0000\n", "\nPOS-ТЕРМИНАЛ: KKT-TEST\nSN: "}) {
    char b[256];
    zuext_Utf8toWin1251(line, b, sizeof b);
    EXPECT_NE(t.find(b), std::string::npos) << line << "\n" << t;
  }
}

}  // namespace

// The inspector-menu password form: a wrong password says so and ends the
// form, a cancel ends it quietly, the right one runs the service program
// with its mode as a child (here a stand-in that records its argument) with
// the UI stopped around it, and a program that cannot run says so.
TEST_F(ServiceMenus, InspectorPasswordRunsTheServiceProgramWithItsMode) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  SvcPassword_SetFailDelay(0);
  User({OnWidget("pass", {'1', '2', '3', '4', kEnter}), OnBox(KX_CP1251("ПАРОЛЬ НЕ ВЕРНЫЙ!"), {kEnter})});
  EXPECT_EQ(Svc_InspectorPassword(Svc_Notifier(), 2), 0);
  WaitUser();
  User({OnWidget("pass", {'0', kEscape})});
  EXPECT_EQ(Svc_InspectorPassword(Svc_Notifier(), 2), 0);
  WaitUser();
  // no service program installed
  unlink(root.path("/home/user0/kkt/kkt").c_str());
  User({OnWidget("pass", {'0', '0', '0', '0', kEnter}), OnBox(KX_CP1251("СЕРВИС KKT НЕ ДОСТУПЕН!"), {kEnter})});
  EXPECT_EQ(Svc_InspectorPassword(Svc_Notifier(), 2), -1);
  WaitUser();
  // a stand-in of the program: its argument recorded
  const std::string mark = root.path("/tmp/inspector_mode");
  root.write_file("/home/user0/kkt/kkt", "#!/bin/sh\necho \"$1\" > '" + mark + "'\n");
  ASSERT_EQ(chmod(root.path("/home/user0/kkt/kkt").c_str(), 0755), 0);
  User({OnWidget("pass", {'0', '0', '0', '0', kEnter})});
  EXPECT_EQ(Svc_InspectorPassword(Svc_Notifier(), 2), 1);
  WaitUser();
  EXPECT_EQ(root.read_file("/tmp/inspector_mode"), "2\n");
}

// A journal print cancelled from its wait form while the printer is stuck:
// the run ends at once with -1 and says it was cancelled (DLE '6' sent), and
// once the printer moves again the core serves commands.  (The service
// composes a journal print ahead of the printer, so a cancel that comes
// after the composition does not shorten what is printed.)
TEST_F(ServiceMenus, CancelledJournalPrintEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  root.write_file("/dev/printer0.ctl", "stuck=1\n");
  User({OnHeader(KX_CP1251("ПОДОЖДИТЕ"), {kEscape}),
        OnBox(KX_CP1251("Выполнения команды 84 прервано"), {kEnter},
              [&] { root.write_file("/dev/printer0.ctl", ""); })});
  KxCommand cut;
  ASSERT_GT(cut.CmdEJPrint(1), 0);
  const uint64_t t0 = kkt_now_ms();
  EXPECT_EQ(Svc_RunPrintCommand(Svc_Notifier(), cut, 1), -1);
  EXPECT_LT(kkt_now_ms() - t0, 20000u);
  WaitUser();
  EXPECT_TRUE(kkt::test::wait_until([] {
    KxCommand c;
    return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0;
  }, 30000, 200));
}

// A print that fails after its answer (the printer stuck while the report
// prints): the printer's result asks to repeat; yes, with the printer moving
// again, reprints it (DLE '8'): the report's rows come out after the answer.
TEST_F(ServiceMenus, PrintFailingAfterItsAnswerIsRepeated) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  Svc_StartupQuery(nullptr);
  ASSERT_NO_FATAL_FAILURE(OpenShift());
  auto rows = [&] {
    size_t n = 0;
    for (const auto& j : kkt::test::printer_jobs(root)) n += j.rows.size();
    return n;
  };
  // answered no: nothing more is printed
  root.write_file("/dev/printer0.ctl", "stuck=1\n");
  size_t atNo = 0;
  User({OnBox(KX_CP1251("ПОВТОРИТЬ ПЕЧАТЬ?"), {kEscape}, [&] {
    atNo = rows();
    root.write_file("/dev/printer0.ctl", "");
  })});
  KxCommand first;
  ASSERT_GT(first.CmdShiftReport(), 0);
  EXPECT_EQ(Svc_RunPrintCommand(Svc_Notifier(), first, 0), 0);
  WaitUser();
  kkt::test::wait_until([] { return false; }, 2000);
  EXPECT_EQ(rows(), atNo);
  // answered yes: the report again
  root.write_file("/dev/printer0.ctl", "stuck=1\n");
  size_t atQuestion = 0;
  std::string question;
  User({OnBox(KX_CP1251("ПОВТОРИТЬ ПЕЧАТЬ?"), {kEnter}, [&] {
    question = svcscreen::BoxText();
    atQuestion = rows();
    root.write_file("/dev/printer0.ctl", "");
  })});
  KxCommand x;
  ASSERT_GT(x.CmdShiftReport(), 0);
  EXPECT_EQ(Svc_RunPrintCommand(Svc_Notifier(), x, 0), 0);
  WaitUser();
  EXPECT_FALSE(question.empty());
  EXPECT_TRUE(kkt::test::wait_until([&] { return rows() > atQuestion + 100; }, 15000, 100))
      << rows() << " rows, " << atQuestion << " at the question";
  // the core serves commands afterwards
  KxCommand c;
  ASSERT_GT(c.CmdGetDateTime(), 0);
  EXPECT_EQ(KxInterface::IO(c, 5000), 0);
}
