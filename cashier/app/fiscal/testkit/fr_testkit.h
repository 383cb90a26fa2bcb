// Test kit of the fiscal client layer: a recording Notifier, an environment
// with settable settings and rights, a scripted fiscal port (command code ->
// answer), and the texts in UTF-8 for reading boxes back.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fiscal.h"

namespace frtest {

// CP1251 -> UTF-8 (the Russian letters, Ё/ё, №), for messages of failed checks.
std::string Utf8(const std::string& cp1251);

struct Box {
  int style;
  std::string title;  // UTF-8
  std::string text;   // UTF-8
};

class RecordingNotifier : public FrNotifier {
 public:
  int MessageBox(int style, const char* title, const char* text) override;
  int MessageBeep(const char* title, const char* text) override;
  void ShowStatus(const char* text) override;
  void ShowWaitCount(const char* text, bool border) override;
  void ShowAuth(const char* text, bool border) override;
  int PrintDialogOpen(const char* text, bool cancellable) override;
  bool PrintDialogClosed() override;
  void PrintDialogEnd() override;
  int DateTimeDialog(FrDateTimeForm* form) override;
  void StopUi() override { ++stops; }
  void StartUi() override { ++starts; }

  // Everything shown, in order (wait boxes included; beeps with style 0).
  std::vector<Box> boxes;
  std::vector<std::string> statuses;  // texts of the `status` field (UTF-8)
  std::string waitText;
  bool waitBorder = false;
  std::string authText;
  // Called with every box as it is shown (a test acts there: loads paper...).
  std::function<void(const Box&)> onBox;
  // Answers of questions, taken in order; FR_YES once they run out.
  std::vector<int> answers;
  // Result of beeps (more than 1: MENU).
  int beepResult = 1;
  // Print dialog: opened count, closed by the user after polls (-1 never).
  int dialogs = 0;
  int closeAfterPolls = -1;
  bool dialogCancellable = false;
  std::string dialogText;
  // Date/time dialog: the date and time typed, the closing state.
  std::function<int(FrDateTimeForm*)> dateTime;
  int stops = 0, starts = 0;
  // Boxes other than wait boxes.
  std::vector<Box> Shown() const;

 private:
  int polls_ = 0;
};

class FakeEnv : public FrEnv {
 public:
  int HideFrCommands() override { return hide; }
  int LowChargeLevel() override { return lowCharge; }
  unsigned UserRights() override { return rights; }
  char UserLetter() override { return letter; }
  unsigned LoginAdministrator(FrNotifier*) override { ++logins; return loginRights; }
  void ApplyPrinterParams() override { ++printerParams; }
  int RunServiceProgram(int mode) override {
    serviceModes.push_back(mode);
    if (onService) onService(mode);
    return serviceResult;
  }
  std::function<void(int)> onService;
  void Reboot() override { ++reboots; }

  int hide = 0;
  int lowCharge = 0;
  unsigned rights = 0;
  char letter = 0;
  unsigned loginRights = 0;
  int logins = 0, printerParams = 0, reboots = 0;
  std::vector<int> serviceModes;
  int serviceResult = 0;
};

// An answer frame of the service for a command (its code and packet id).
std::string AnswerFrame(int code, int packetId, int hard, int dyn, int main, int sub,
                        const std::vector<std::string>& data = {});

// A fiscal port answering IO from a script: by command code, a transport
// result or an answer (statuses, main, sub, data fields).
class ScriptedPort : public FrPort {
 public:
  struct Reply {
    int transport = 0;  // non-zero: IO fails with it
    int hard = 0x08, dyn = 0, main = 0, sub = 0;
    std::vector<std::string> data;
  };
  int IO(KxCommand& cmd, unsigned timeout_ms) override;
  int Flush() override { return 0; }
  // Requests sent without waiting are recorded; onSend may queue answers.
  int SendCmdRequest(const void* data, unsigned len) override;
  int SendPrnRequest() override;
  int RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout_ms) override;
  std::map<int, Reply> replies;
  std::vector<int> codes;  // commands exchanged, in order
  std::vector<std::string> sent;
  std::function<void(const std::string&)> onSend;
  std::function<void()> onPrnRequest;
  // Answers waiting for RecvResponse: kind and data.
  std::vector<std::pair<unsigned char, std::string>> inbox;
  std::mutex m;
};

// The client library's port, counting the commands it exchanges.
class CountingPort : public FrPort {
 public:
  int IO(KxCommand& cmd, unsigned timeout_ms) override {
    {
      std::lock_guard<std::mutex> l(m);
      codes.push_back(cmd.GetCmdCode() & 0xFF);
    }
    return FrPort::IO(cmd, timeout_ms);
  }
  int SendCmdRequest(const void* data, unsigned len) override {
    {
      std::lock_guard<std::mutex> l(m);
      sent.emplace_back(static_cast<const char*>(data), len);
    }
    return FrPort::SendCmdRequest(data, len);
  }
  // Frames and real-time requests sent without waiting.
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> l(m);
    return sent;
  }
  int Count(int code) {
    std::lock_guard<std::mutex> l(m);
    int n = 0;
    for (int c : codes) n += c == code;
    return n;
  }
  std::mutex m;
  std::vector<int> codes;
  std::vector<std::string> sent;
};

// Binds a fresh FakeEnv (and optionally a port) for a test; unbinds after.
struct Bound {
  explicit Bound(FrPort* port = nullptr) {
    FR_ResetState();
    FR_BindEnv(&env);
    FR_BindPort(port);
  }
  ~Bound() {
    FR_BindEnv(nullptr);
    FR_BindPort(nullptr);
  }
  FakeEnv env;
};

}  // namespace frtest
