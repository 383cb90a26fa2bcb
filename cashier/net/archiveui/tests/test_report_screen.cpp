// The update steps on the real toolkit (a program on the app kit: keys
// through the screen channel, the screen read back) with the real service
// and the drive simulator: the list runner's report form, its print on key
// '0' read back from the printer's dot rows, and installs through the
// platform stand-in (the link taken down, the restart in the event log).
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "KxCommand.h"
#include "appkit.h"
#include "kkt/devroot.h"
#include "prn_test_util.h"
#include "update_cashier.h"
#include "update_toolkit.h"

namespace {

using kkt::apptest::AppTest;
using kkt::apptest::ScreenItem;

std::string Sha256Hex(const std::string& data) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  char hex[65] = {};
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return hex;
}

// The jobs that hold rows (the job still open holds none).
std::set<std::string> Done(const std::vector<kkt::test::PrintJob>& jobs) {
  std::set<std::string> out;
  for (auto& j : jobs)
    if (!j.rows.empty()) out.insert(j.rows_path);
  return out;
}

// The printed lines of the jobs done since `before` (glyph cells read back).
std::string PrintedText(const std::vector<kkt::test::PrintJob>& jobs, const std::set<std::string>& before) {
  prntest::Rows rows;
  for (auto& j : jobs)
    if (!j.rows.empty() && !before.count(j.rows_path)) rows.insert(rows.end(), j.rows.begin(), j.rows.end());
  std::string all;
  for (int y = 0; y + 12 <= static_cast<int>(rows.size());) {
    std::string line = prntest::ReadText(rows, y, 42);
    if (line.find('?') == std::string::npos && line.find_first_not_of(' ') != std::string::npos) {
      all += line + "\n";
      y += 12;
    } else {
      ++y;
    }
  }
  return all;
}

// A text as the printed glyphs read back: CP866, look-alike letters as one.
std::string AsPrinted(const char* utf8) {
  std::string d = Update_ReportPrintData(utf8);
  if (!d.empty() && d.back() == '\n') d.pop_back();
  return prntest::CanonicalText(d);
}

class ReportScreen : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.StartDrive());
    ASSERT_TRUE(kit.StartService());
  }
  bool start(const std::vector<std::string>& args) {
    unlink(kit.root().path("/var/screen/screen.txt").c_str());
    return kit.StartProgramAt(kkt::test::bin_path("update_report"), args, "update_report");
  }
  void WriteList() {
    kit.root().write_file("/data/public/system.list",
                          "[ipkg-remove]\npkg1=old-tool\n[ipkg-install]\nfile1=tool.ipk\n[app0]\npackage=app.pkg\n");
    kit.root().write_file("/data/public/tool.ipk", "tool");
    kit.root().write_file("/data/public/app.pkg", "app");
  }
  bool exists(const std::string& p) { return access(kit.root().path(p).c_str(), F_OK) == 0; }
  int exitCode() {
    int st = kit.WaitProgramExit(20000);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1000 - st;
  }
};

TEST_F(ReportScreen, FinishedReportPrintedOnKeyZero) {
  WriteList();
  ASSERT_TRUE(start({"list"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"ОБНОВЛЕНИЕ ЗАВЕРШЕНО\"")) << kit.ScreenText() << kit.ProgramLog();
  ScreenItem info;
  ASSERT_TRUE(kit.Find("widget", "info", &info));
  std::string report = info.get("text");
  ScreenItem hint;
  ASSERT_TRUE(kit.Find("widget", "hint", &hint)) << kit.ScreenText();
  EXPECT_EQ(hint.get("text"), "0 - ПЕЧАТЬ");
  const std::string expected = "СКРИПТ: " + kit.root().path("/data/public/system.list") +
                               "\nСБОЙ (-1) удаления old-tool\nERROR: -1"
                               "\nСБОЙ (-1) установки tool.ipk\nERROR: -1"
                               "\nСБОЙ (-1) установки app.pkg\nERROR: -1"
                               "\nОБНОВЛЕНИЕ ЗАВЕРШЕНО";
  EXPECT_EQ(report, expected);
  // the list and the files it named are gone before the report shows
  EXPECT_FALSE(exists("/data/public/system.list"));
  EXPECT_FALSE(exists("/data/public/tool.ipk"));
  EXPECT_FALSE(exists("/data/public/app.pkg"));

  const auto before = Done(kit.Jobs());
  kit.Key("0");
  EXPECT_EQ(exitCode(), 0) << kit.ProgramLog();
  ASSERT_TRUE(kkt::test::wait_until([&] { return Done(kit.Jobs()).size() > before.size(); }, 15000)) << kit.ProgramLog();
  std::string printed = PrintedText(kit.Jobs(), before);
  for (const char* line : {"СБОЙ (-1) удаления old-tool", "СБОЙ (-1) установки tool.ipk", "ERROR: -1",
                           "ОБНОВЛЕНИЕ ЗАВЕРШЕНО"})
    EXPECT_NE(prntest::CanonicalText(printed).find(AsPrinted(line)), std::string::npos) << line << "\n" << printed;
}

TEST_F(ReportScreen, EnterClosesTheReportWithoutPrinting) {
  WriteList();
  ASSERT_TRUE(start({"list"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"ОБНОВЛЕНИЕ ЗАВЕРШЕНО\"")) << kit.ScreenText() << kit.ProgramLog();
  const auto before = Done(kit.Jobs());
  kit.Enter();
  EXPECT_EQ(exitCode(), 0) << kit.ProgramLog();
  usleep(1000000);
  EXPECT_EQ(Done(kit.Jobs()), before);
}

TEST_F(ReportScreen, GrowingReportShowsItsOwnHeader) {
  ASSERT_TRUE(start({"progress", "СКРИПТ: /data/public/system.list\nСБОЙ (-1) удаления x"}));
  ASSERT_TRUE(kit.WaitScreen("header=\"ИДЕТ ОБНОВЛЕНИЕ\"")) << kit.ScreenText() << kit.ProgramLog();
  ScreenItem info;
  ASSERT_TRUE(kit.Find("widget", "info", &info));
  EXPECT_EQ(info.get("text"), "СКРИПТ: /data/public/system.list\nСБОЙ (-1) удаления x");
  EXPECT_FALSE(kit.Find("widget", "hint", &info)) << kit.ScreenText();  // no key works yet
  EXPECT_TRUE(kit.ProgramRunning());  // shown without waiting for a key
  kit.StopProgram();
}

TEST_F(ReportScreen, VerifiedInstallTakesTheLinkDownAndRestarts) {
  const std::string pkg = "cortaly-2.pkg", data = "package body";
  kit.root().write_file("/data/public/" + pkg, data);
  ASSERT_TRUE(start({"install", kit.root().path("/data/public/" + pkg), Sha256Hex(data), "wifi"}));
  ASSERT_TRUE(kit.WaitMessageBox("ПРИЛОЖЕНИЕ УСПЕШНО ОБНОВЛЕНО")) << kit.ScreenText() << kit.ProgramLog();
  ScreenItem box;
  ASSERT_TRUE(kit.MessageBox(&box));
  EXPECT_EQ(box.get("title"), "ВНИМАНИЕ");
  EXPECT_EQ(box.get("text"), "ПРИЛОЖЕНИЕ УСПЕШНО ОБНОВЛЕНО\n\nККМ БУДЕТ ПЕРЕЗАГРУЖЕН!");
  EXPECT_EQ(kit.EventLog().find("reboot"), std::string::npos);  // not before the box is read
  kit.Enter();
  ASSERT_TRUE(kit.WaitEvent("reboot")) << kit.EventLog() << kit.ProgramLog();
  exitCode();
  std::string log = kit.EventLog();
  size_t down = log.find("wifi_disconnect"), restart = log.find("reboot");
  ASSERT_NE(down, std::string::npos) << log;
  EXPECT_LT(down, restart) << log;
  EXPECT_FALSE(exists("/data/public/" + pkg));
  EXPECT_EQ(kit.root().read_file("/var/pos/installed/" + pkg), data);
}

TEST_F(ReportScreen, UnverifiedInstallShowsTheErrorBoxAndDeletesThePackage) {
  const std::string pkg = "cortaly-3.pkg";
  kit.root().write_file("/data/public/" + pkg, "tampered");
  ASSERT_TRUE(start({"install", kit.root().path("/data/public/" + pkg), Sha256Hex("original"), "wifi"}));
  ASSERT_TRUE(kit.WaitMessageBox("ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ")) << kit.ScreenText() << kit.ProgramLog();
  ScreenItem box;
  ASSERT_TRUE(kit.MessageBox(&box));
  EXPECT_EQ(box.get("title"), "ОШИБКА");
  EXPECT_NE(box.get("text").find("ПАКЕТ НЕ ПРОВЕРЕН"), std::string::npos) << box.get("text");
  kit.Enter();
  EXPECT_EQ(exitCode(), 0) << kit.ProgramLog();
  std::string log = kit.EventLog();
  EXPECT_EQ(log.find("reboot"), std::string::npos) << log;
  EXPECT_EQ(log.find("wifi_disconnect"), std::string::npos) << log;
  EXPECT_FALSE(exists("/data/public/" + pkg));
  EXPECT_FALSE(exists("/var/pos/installed/" + pkg));
}

// The platform refuses the package (its install folder cannot be made): the
// error box with the code's text, the package deleted, no restart.
TEST_F(ReportScreen, RefusedInstallShowsTheCodeAndDeletesThePackage) {
  const std::string pkg = "cortaly-4.pkg", data = "package body";
  kit.root().write_file("/data/public/" + pkg, data);
  kit.root().write_file("/var/pos/installed", "not a folder");
  const std::string path = kit.root().path("/data/public/" + pkg);
  ASSERT_TRUE(start({"install", path, Sha256Hex(data), "wifi"}));
  ASSERT_TRUE(kit.WaitMessageBox("ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ")) << kit.ScreenText() << kit.ProgramLog();
  ScreenItem box;
  ASSERT_TRUE(kit.MessageBox(&box));
  EXPECT_EQ(box.get("title"), "ОШИБКА");
  EXPECT_EQ(box.get("text"), "СБОЙ (-1) ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ\n" + path + "\nERROR: -1");
  kit.Enter();
  EXPECT_EQ(exitCode(), 0) << kit.ProgramLog();
  std::string log = kit.EventLog();
  EXPECT_EQ(log.find("reboot"), std::string::npos) << log;
  EXPECT_EQ(log.find("wifi_disconnect"), std::string::npos) << log;
  EXPECT_FALSE(exists("/data/public/" + pkg));
}

}  // namespace

namespace {

// The cashier's binding: loud before start-up bound it, then the toolkit port.
TEST(UpdateBinding, UnboundIsNullThenTheToolkitPort) {
  EXPECT_FALSE(Update_CashierBound());
  EXPECT_EQ(Update_CashierUi(), nullptr);
  Update_BindCashier(nullptr, "/home/user0/cortalyfn//res/");
  EXPECT_TRUE(Update_CashierBound());
  EXPECT_NE(dynamic_cast<UpdateToolkitUi*>(Update_CashierUi()), nullptr);
}

// The print data: CP866, the last line ended, nothing else changed.
TEST(UpdateBinding, PrintDataIsCp866EndingInALineFeed) {
  std::string d = Update_ReportPrintData("СКРИПТ: a\nОБНОВЛЕНИЕ ЗАВЕРШЕНО");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), '\n');
  EXPECT_EQ(static_cast<unsigned char>(d[0]), 0x91);  // С in CP866
  EXPECT_EQ(d.substr(6, 4), ": a\n");
  EXPECT_EQ(Update_ReportPrintData("x\n"), "x\n");
  EXPECT_EQ(Update_ReportPrintData(""), "\n");
}

}  // namespace
