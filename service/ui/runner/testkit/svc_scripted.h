// Test kit of the service program's runner: a scripted fiscal port (answers
// by command code, the frames and bytes sent kept) and a notifier that
// records its boxes and answers questions from a list.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "KxService.h"
#include "svc_ports.h"

namespace svctest {

// An answer frame of the fiscal protocol.
std::string AnswerFrame(unsigned char id, unsigned char code, unsigned char main = 0, unsigned char sub = 0,
                        unsigned char hard = 0, unsigned short dyn = 0, const std::vector<std::string>& fields = {});

struct Reply {
  unsigned char main = 0, sub = 0, hard = 0;
  unsigned short dyn = 0;
  std::vector<std::string> fields;  // from field 5 on
  int io = 0;                       // non-zero: the exchange fails with this code
  bool silent = false;              // a sent frame gets no answer
};

// Replies by kind.
inline Reply Ok(std::vector<std::string> fields = {}, unsigned char hard = 0, unsigned short dyn = 0) {
  Reply r;
  r.fields = std::move(fields);
  r.hard = hard;
  r.dyn = dyn;
  return r;
}
inline Reply Err(unsigned char main, unsigned char sub = 0, unsigned char hard = 0, unsigned short dyn = 0) {
  Reply r;
  r.main = main;
  r.sub = sub;
  r.hard = hard;
  r.dyn = dyn;
  return r;
}
inline Reply IoFail(int code) {
  Reply r;
  r.io = code;
  return r;
}
inline Reply Silent() {
  Reply r;
  r.silent = true;
  return r;
}

class ScriptedPort : public SvcFiscalPort {
 public:
  // Replies by command code, used in turn; the last one stays.
  std::map<int, std::deque<Reply>> replies;
  void On(int code, Reply r) { replies[code].push_back(std::move(r)); }
  // Every frame or raw request sent, in order (IO and SendCmd alike).
  std::vector<std::string> sent;
  std::vector<int> codes;  // the command codes among them
  // Messages Recv hands out (kind, data), oldest first.
  std::deque<std::pair<unsigned char, std::string>> inbox;
  KX_PRN_ANSWER prn{};
  bool prnAnswers = true;
  std::deque<std::string> bypassOut;  // what RecvBypass gives
  std::vector<std::string> bypassIn;  // what SendBypass got
  std::vector<std::string> printed;
  int activate = 1;
  std::deque<int> activations;  // results of Activate in turn (then `activate`)
  bool queue = true;
  int flushes = 0;

  int IO(KxCommand& cmd, unsigned timeoutMs) override;
  int Flush() override {
    ++flushes;
    return queue ? 0 : -2;
  }
  int SendCmd(const void* data, unsigned len) override;
  int SendPrn() override;
  int SendInfo() override;
  int SendVer() override;
  int Recv(unsigned char* kind, void* buf, unsigned len, unsigned timeoutMs) override;
  int SendBypass(const void* data, unsigned len) override;
  int RecvBypass(void* buf, unsigned len, unsigned timeoutMs) override;
  int Print(const char* data, unsigned len, unsigned timeoutMs) override;
  int Activate(unsigned tries, unsigned timeoutMs) override;
  bool HasQueue() override { return queue; }
  void Sleep(unsigned ms) override;
  int CountSent(int code) const;


 private:
  Reply Next(int code);
};

class RecordingNotifier : public SvcNotifier {
 public:
  struct Shown {
    std::string title, text;
    unsigned short kind;
  };
  std::vector<Shown> boxes;
  std::deque<int> answers;  // answers of questions in turn (then 1)
  int opens = 0, shows = 0, ends = 0, closes = 0;
  bool lastCancellable = false;
  bool open = false;
  // The user ends the wait form after this many looks (-1: never).
  int endAfterLooks = -1;
  int looks = 0;

  int Box(const char* title, const char* text, unsigned short kind) override;
  int WaitOpen(const char* text, bool cancellable) override;
  void WaitShow() override;
  bool WaitRunning() override;
  void WaitEnd() override { ++ends; }
  void WaitClose() override {
    ++closes;
    open = false;
  }
  int Count(const std::string& textPart) const;

 private:
  bool running_ = false;
};

}  // namespace svctest
