// The application test kit: the whole terminal for a test of the cashier
// application or of the service program's menus, as its user meets it.
//
// On a private device root (kkt::test::DeviceRoot: own folder, queue keys)
// with res/ installed it starts the drive simulator (a registered drive, as
// the end-to-end fixtures have it), the fiscal service ("kkt 3") and the
// program under test (cortalyfn, or "kkt <mode>") on headless DirectFB
// (system dummy, 320x240, no status bar).  The program's screen comes back
// through the toolkit's screen channel (var/screen/screen.txt and
// screen.png, replaced after each flip; gui/widgets/zuScreenChannel.h
// describes the text) and keys go in through its FIFO (var/screen/keys).
//
//   class MyTest : public kkt::apptest::AppTest {};
//   TEST_F(MyTest, ...) {
//     ASSERT_TRUE(kit.StartAll());                 // drive, service, cortalyfn
//     ASSERT_TRUE(kit.WaitScreen("status name=\"status\""));
//     kit.Key("#13");
//     kit.Type("123");
//     auto jobs = kit.Jobs();
//   }
//
// Everything the kit starts is stopped by its own pid when the kit goes
// (the service's server by the pid it wrote under the root).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fnsim_client.h"
#include "kkt_test.h"

namespace kkt::apptest {

// One line of screen.txt taken apart: its kind word and its fields.
struct ScreenItem {
  std::string kind;  // "form", "widget", "item", "menu", "msgbox", "status", "top", "screen"
  std::vector<std::pair<std::string, std::string>> fields;  // values unescaped
  // A field's value, "" when absent.
  std::string get(const std::string& key) const;
  bool has(const std::string& key) const;
};
// Every line of a description.
std::vector<ScreenItem> ParseScreen(const std::string& text);
// The first message box of a description, an empty item (kind "") when none.
ScreenItem MessageBoxItem(const std::vector<ScreenItem>& s);
// The last widget of that name in a description, null when none.
const ScreenItem* WidgetItem(const std::vector<ScreenItem>& s, const std::string& name);

class AppKit {
 public:
  AppKit();
  ~AppKit();
  AppKit(const AppKit&) = delete;
  AppKit& operator=(const AppKit&) = delete;

  kkt::test::DeviceRoot& root() { return root_; }

  // ---- starting
  // Copies every file of the source tree's res/ into the programs' resource
  // folders (/home/user0/cortalyfn/res and /home/user0/kkt/kktres) and
  // links the built programs under the root.  Done by the constructor; a
  // test may remove or replace a file afterwards.
  void InstallResources();
  // The drive simulator on /dev/ttyS3 (extra options for it), its drive
  // registered for sale unless registered is false.
  bool StartDrive(bool registered = true, const std::vector<std::string>& args = {});
  // "kkt 3" as the programs start it; waits until the core answers.
  bool StartService();
  // The program under test: "cortalyfn" (the built cashier application at
  // /home/user0/cortalyfn/cortalyfn) or "kkt" with its mode as argument.
  // Its output goes to /tmp/<name>.log under the root.
  bool StartProgram(const std::string& name = "cortalyfn", const std::vector<std::string>& args = {});
  // Any program as the program under test (a path to exec).
  bool StartProgramAt(const std::string& path, const std::vector<std::string>& args, const std::string& log_name);
  // Drive, service and cortalyfn.
  bool StartAll();
  // SIGTERM, then SIGKILL; the wait status.
  int StopProgram();
  // Waits for the program's end: its wait status, -1 while it runs.
  int WaitProgramExit(int timeout_ms);
  bool ProgramRunning();
  kkt::test::Process& program() { return program_; }
  fnsim_test::Sim* sim() { return sim_.get(); }

  // ---- keys (one line of the FIFO each: a character, or '#' and a code)
  bool Key(const std::string& line);
  bool Key(unsigned char code);
  // Every character of text as its own key (a repeated character after the
  // multi-tap time, so that "0000" types four zeros into a text input).
  bool Type(const std::string& text);
  // text typed as on the terminal's keypad into a text input: each character
  // by pressing its digit key as often as the default key scheme (scheme 0,
  // zuKeyScheme::defKeysScheme) needs, the multi-tap time waited out after
  // each.  False for a character no key gives.
  bool TypeOnKeypad(const std::string& text);
  bool Enter() { return Key("#13"); }
  bool Escape() { return Key("#27"); }

  // ---- screen
  std::string ScreenText() const;
  std::vector<ScreenItem> Screen() const { return ParseScreen(ScreenText()); }
  // Waits until screen.txt holds part (default 20 s); false on time-out.
  bool WaitScreen(const std::string& part, int timeout_ms = 20000) const;
  bool WaitScreenFor(const std::function<bool(const std::vector<ScreenItem>&)>& pred, int timeout_ms = 20000) const;
  // Waits until no message box is shown and the widget name's field holds value.
  bool WaitWidget(const std::string& name, const std::string& field, const std::string& value,
                  int timeout_ms = 20000) const;
  // The first item of a kind with name (for widgets and status objects).
  bool Find(const std::string& kind, const std::string& name, ScreenItem* out) const;
  // The message box shown on top (its title, text and buttons "ДА|НЕТ");
  // false when none is.
  bool MessageBox(ScreenItem* out) const;
  // Waits for a message box whose text holds part.
  bool WaitMessageBox(const std::string& part, int timeout_ms = 20000) const;
  // The flip counter of the description now (0 before the first).
  unsigned long Flip() const;
  // screen.png decoded: RGB bytes, 3 a pixel; false when it cannot be read.
  bool ScreenPicture(std::vector<uint8_t>* rgb, int* width, int* height) const;

  // ---- peers and logs
  std::vector<kkt::test::PrintJob> Jobs() const { return kkt::test::printer_jobs(root_); }
  // The platform's event log (var/pos/events.log).
  std::string EventLog() const;
  bool WaitEvent(const std::string& part, int timeout_ms = 20000) const;
  // A line on the drive simulator's control socket; its answer.
  std::string SimCtl(const std::string& line) const;
  // The program's own output so far.
  std::string ProgramLog() const;
  // Pids of the fiscal service's server (0 when none).
  pid_t ServerPid() const;
  // Stops the server and removes the service queue.
  void StopService();

 private:
  kkt::test::DeviceRoot root_;
  std::unique_ptr<fnsim_test::Sim> sim_;
  kkt::test::Process program_;
  std::string programName_;
};

// A test with a kit.
class AppTest : public ::testing::Test {
 protected:
  AppKit kit;
};

}  // namespace kkt::apptest
