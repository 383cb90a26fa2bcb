// The package list runner on a system.list under a device root, the INI
// lookup, and package installs through the platform stand-in.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kkt_test.h"
#include "update.h"
#include "update_seam.h"

namespace {

// Records what each callback gets, with the arguments joined by '|', so that one string comparison
// checks title, text and flags together.
class RecordingUpdateUi : public UpdateUi {
 public:
  void Box(const char* title, const char* text, int flags) override {
    boxes.push_back(std::string(title) + "|" + text + "|" + std::to_string(flags));
    // Also written to standard error, because a death test runs in a child process whose vectors
    // the parent never sees.
    fprintf(stderr, "box flags=%d\n", flags);
  }
  void ShowProgress(const char* report) override { progress.push_back(report); }
  bool ShowReport(const char* title, const char* report) override {
    shown = std::string(title) + "|" + report;
    // The answer decides whether the runner goes on to PrintReport.
    return print;
  }
  void PrintReport(const char* report) override { printed = report; }
  void Disconnect() override {
    disconnected = true;
    fprintf(stderr, "disconnect\n");
  }
  std::vector<std::string> boxes, progress;
  std::string shown, printed;
  bool print = false;
  bool disconnected = false;
};

const char kErr[] = "ERROR: -1";

// Builds the text one failed step adds to the report: the leading line feed separates it from the
// text before, so the parts can simply be joined.
std::string Removal(const std::string& v) { return "\nСБОЙ (-1) удаления " + v + "\n" + kErr; }
std::string Install(const std::string& v) { return "\nСБОЙ (-1) установки " + v + "\n" + kErr; }

}  // namespace

TEST(UpdateList, WorksThroughEverySectionInOrder) {
  kkt::test::DeviceRoot root;
  // The numbering stops at the first gap: file3 is not installed because file2 is missing, and
  // [app4] is not reached because [app3] names no file. The spaces around pkg1 and its value have
  // to be trimmed.
  const char* list =
      "[ipkg-remove]\n pkg1 = old-tool \npkg2=old-lib\n"
      "[app-remove]\napp1=legacy\n"
      "[os]\npackage=os.img\n"
      "[us_puk]\npuk0=keys0.puk\npuk1=keys1.puk\n"
      "[ipkg-install]\nfile1=tool.ipk\nfile3=skipped.ipk\n"
      "[app0]\npackage=cortaly.pkg\n"
      "[app1]\nupgrade1=up1.pkg\nupgrade2=up2.pkg\n"
      "[app2]\nid=42\nappdata1=data1.bin\n"
      "[app3]\nid=43\n"
      "[app4]\npackage=never.pkg\n";
  root.write_file("/data/public/system.list", list);
  std::vector<std::string> files = {"os.img", "keys0.puk", "keys1.puk", "tool.ipk", "skipped.ipk", "cortaly.pkg",
                                    "up1.pkg", "up2.pkg", "data1.bin", "never.pkg", "old-tool"};
  // old-tool exists as a file too, to show that a name under a remove section is a package to
  // remove and not a file to delete.
  for (auto& f : files) root.write_file("/data/public/" + f, "x");
  RecordingUpdateUi ui;
  ui.print = true;
  // Every step fails with -1 here, yet the runner goes through them all and returns 0: failures
  // show only in the report.
  EXPECT_EQ(Update_RunList(&ui, nullptr), 0);
  std::string want = "СКРИПТ: " + root.path("/data/public/system.list") + Removal("old-tool") + Removal("old-lib") +
                     Removal("legacy") + Install("os.img") + Install("keys0.puk") + Install("keys1.puk") +
                     Install("tool.ipk") + Install("cortaly.pkg") + Install("up1.pkg") + Install("up2.pkg") +
                     Install("data1.bin") + "\nОБНОВЛЕНИЕ ЗАВЕРШЕНО";
  EXPECT_EQ(ui.shown, "ОБНОВЛЕНИЕ ЗАВЕРШЕНО|" + want);
  EXPECT_EQ(ui.printed, want);
  ASSERT_FALSE(ui.progress.empty());
  // Each progress call carries the whole report so far, not just the new part, so the last one
  // equals the finished report.
  EXPECT_EQ(ui.progress.back(), want);
  // Files named by install steps are deleted even though their installs failed, and so is the
  // list, so a second run would find nothing to do.
  for (const char* gone : {"os.img", "keys0.puk", "keys1.puk", "tool.ipk", "cortaly.pkg", "up1.pkg", "up2.pkg",
                           "data1.bin", "system.list"})
    EXPECT_FALSE(root.exists(std::string("/data/public/") + gone)) << gone;
  for (const char* kept : {"skipped.ipk", "never.pkg", "old-tool"})
    EXPECT_TRUE(root.exists(std::string("/data/public/") + kept)) << kept;
}

TEST(UpdateList, NoListAnEmptyOneAndNamesOfOtherFolders) {
  kkt::test::DeviceRoot root;
  RecordingUpdateUi ui;
  EXPECT_EQ(Update_RunList(&ui, nullptr), 0);
  root.write_file("/data/public/system.list", "");
  EXPECT_EQ(Update_RunList(&ui, nullptr), 0);
  // Neither the missing nor the empty list reached the UI, though both runs returned 0.
  EXPECT_TRUE(ui.progress.empty());
  EXPECT_EQ(ui.shown, "");
  root.write_file("/data/keep.bin", "k");
  root.write_file("/data/public/sub/inner.pkg", "k");
  // One name climbs out of /data/public and the other goes into a subfolder. Both have to be
  // refused before the step, since a processed file is deleted.
  root.write_file("/data/public/other.list", "[os]\npackage=../keep.bin\n[ipkg-install]\nfile1=sub/inner.pkg\n");
  EXPECT_EQ(Update_RunList(&ui, "other.list"), 0);
  EXPECT_TRUE(root.exists("/data/keep.bin"));
  EXPECT_TRUE(root.exists("/data/public/sub/inner.pkg"));
  EXPECT_NE(ui.shown.find("НЕДОПУСТИМОЕ ИМЯ ФАЙЛА В СПИСКЕ: ../keep.bin"), std::string::npos) << ui.shown;
  EXPECT_NE(ui.shown.find("НЕДОПУСТИМОЕ ИМЯ ФАЙЛА В СПИСКЕ: sub/inner.pkg"), std::string::npos);
  EXPECT_FALSE(root.exists("/data/public/other.list"));
  EXPECT_EQ(ui.printed, "") << "not printed unless asked for";
  // without a UI the steps run all the same
  root.write_file("/data/public/system.list", "[os]\npackage=os.img\n");
  root.write_file("/data/public/os.img", "x");
  EXPECT_EQ(Update_RunList(nullptr, nullptr), 0);
  EXPECT_FALSE(root.exists("/data/public/os.img"));
}

TEST(UpdateList, TheReportStopsGrowingAt4095Characters) {
  kkt::test::DeviceRoot root;
  std::string list = "[ipkg-remove]\n";
  // Each failed removal adds at least 44 characters, so 200 of them make over 8800 and go well
  // past the limit.
  for (int i = 1; i <= 200; ++i) list += "pkg" + std::to_string(i) + "=package-name-" + std::to_string(i) + "\n";
  root.write_file("/data/public/system.list", list);
  RecordingUpdateUi ui;
  EXPECT_EQ(Update_RunList(&ui, nullptr), 0);
  size_t bar = ui.shown.find('|');
  // Everything after the first '|' is the report, so its size in bytes is the total less the title
  // and the bar.
  EXPECT_LE(ui.shown.size() - bar - 1, kUpdateReportMax);
  EXPECT_NE(ui.shown.find("ОБНОВЛЕНИЕ ЗАВЕРШЕНО|СКРИПТ"), std::string::npos);
}

TEST(Ini, GetValueAndSplitPair) {
  kkt::test::DeviceRoot root;
  root.write_file("/f.ini", "[a]\nk = one\n[b]\nempty=\nk=\nk = two = 2 \nz=9\n[c]\nk=three\n");
  std::string p = root.path("/f.ini");
  char out[8];
  EXPECT_EQ(Ini_GetValue(p.c_str(), "a", "k", out, sizeof out), 3);
  EXPECT_STREQ(out, "one");
  // The pair is split at the first '=', so the second one stays in the value: "two = 2" is 7
  // characters and just fits out[8] with its terminator.
  EXPECT_EQ(Ini_GetValue(p.c_str(), "b", "k", out, sizeof out), 7) << "empty values do not count; cut to size-1";
  EXPECT_STREQ(out, "two = 2");
  EXPECT_EQ(Ini_GetValue(p.c_str(), "a", "z", out, sizeof out), 0) << "the next section ends the search";
  EXPECT_EQ(Ini_GetValue(p.c_str(), "d", "k", out, sizeof out), 0);
  // A missing file gives 0, the same as a missing section or key.
  EXPECT_EQ(Ini_GetValue((p + "x").c_str(), "a", "k", out, sizeof out), 0);
  char k[16], v[16];
  // Without '=' the whole trimmed line becomes the key and the value is empty.
  Ini_SplitPair("  key  ", k, sizeof k, v, sizeof v);
  EXPECT_STREQ(k, "key");
  EXPECT_STREQ(v, "");
}

namespace {

int Installer0xFF00(const char*) { return 0xFF00; }
int Installer5(const char*) { return 5; }
// Never reset, so the counts in UpdateInstall hold only while no other test uses CountingInstaller
// in this process.
int g_calls;
int CountingInstaller(const char*) {
  ++g_calls;
  // A failure code on purpose: a successful install ends the process, and the test with it.
  return 7;
}

const char kSha[] = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881";  // of "x"

}  // namespace

TEST(UpdateInstallDeathTest, SuccessShowsTheBoxDeletesDisconnectsAndRestarts) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps this device root
  kkt::test::DeviceRoot root;
  std::string pkg = root.path("/data/public/app.pkg");
  for (UpdateInstaller inst : {static_cast<UpdateInstaller>(nullptr), Installer0xFF00}) {
    // Written again for each pass, because the install before deleted it.
    root.write_file("/data/public/app.pkg", "x");
    // Success ends the process, so the install runs in a child. The parent can check only the exit
    // code, standard error and the files left on disk; the pattern also fixes the order, the box
    // before the disconnect.
    EXPECT_EXIT(
        {
          Update_SetInstaller(inst);
          RecordingUpdateUi ui;
          UpdateSource src;
          src.sha256 = kSha;
          Update_InstallApp(&ui, pkg.c_str(), src);
        },
        ::testing::ExitedWithCode(0), "box flags=1\ndisconnect");
    EXPECT_FALSE(root.exists("/data/public/app.pkg"));
  }
  std::string events = root.read_file("/var/pos/events.log");
  EXPECT_NE(events.find("software_update app.pkg\nreboot\n"), std::string::npos) << events;
  EXPECT_EQ(root.read_file("/var/pos/installed/app.pkg"), "x");
}

TEST(UpdateInstall, FailuresAndUnverifiedPackages) {
  kkt::test::DeviceRoot root;
  std::string pkg = root.path("/data/public/app.pkg");
  RecordingUpdateUi ui;
  Update_SetInstaller(Installer5);
  root.write_file("/data/public/app.pkg", "x");
  UpdateSource authenticated;
  // No digest is given: an authenticated link alone is enough to reach the installer, as its code
  // 5 in the box shows.
  authenticated.authenticated = true;
  Update_InstallKkt(&ui, pkg.c_str(), authenticated);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0], "ОШИБКА|СБОЙ (5) ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ\n" + pkg + "\nERROR: 5|9");
  EXPECT_FALSE(root.exists("/data/public/app.pkg"));
  EXPECT_FALSE(ui.disconnected);
  // not verified: no digest and no authenticated link, or a wrong digest
  Update_SetInstaller(CountingInstaller);
  UpdateSource none, wrong;
  wrong.sha256 = "00000000000000000000000000000000000000000000000000000000000000ff";
  // A wrong digest is refused even over an authenticated link, so the flag does not make up for a
  // mismatch.
  wrong.authenticated = true;
  for (const UpdateSource* s : {&none, &wrong}) {
    root.write_file("/data/public/app.pkg", "x");
    ui.boxes.clear();
    Update_InstallApp(&ui, pkg.c_str(), *s);
    // The package is refused before the installer is called, and it is deleted all the same.
    EXPECT_EQ(g_calls, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].rfind("ОШИБКА|СБОЙ (-1) ПРИ УСТАНОВКЕ ОБНОВЛЕНИЯ\n", 0), 0u);
    EXPECT_FALSE(root.exists("/data/public/app.pkg"));
  }
  root.write_file("/data/public/app.pkg", "x");
  EXPECT_TRUE(Update_Sha256Matches(pkg.c_str(), kSha));
  UpdateSource right;
  // The same digest in capitals: the comparison must not depend on letter case.
  right.sha256 = "2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881";
  Update_InstallApp(&ui, pkg.c_str(), right);
  EXPECT_EQ(g_calls, 1) << "a matching digest installs";
  // The installer is a global setting that would carry over into later tests.
  Update_SetInstaller(nullptr);
}
