// A scripted stand-in of the fiscal service for the client's tests and
// benchmarks: it owns a service queue of its own key, takes the client's
// requests (types 1, 3 and 5) on a thread and answers as its script says.
#pragma once

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KxCommand.h"
#include "KxService.h"

namespace kxtest {

// An answer frame: STX, packet id and code, hard status, dynamic status,
// errors, printer status, the data fields, ETX and the sum.
inline std::string answer_frame(unsigned char id, unsigned char code, unsigned char main = 0, unsigned char sub = 0,
                                const std::vector<std::string>& fields = {}) {
  char h[8];
  snprintf(h, sizeof h, "%c%02X", id, code);
  char e[8];
  snprintf(e, sizeof e, "%02X%02X", main, sub);
  std::string f = std::string("\x02") + h + "\x1C" + "00\x1C" + "0000\x1C" + e + "\x1C" + "0000000000\x1C";
  for (const std::string& x : fields) f += x + "\x1C";
  f += "\x03";
  unsigned short s = KxCommand::CalcBCC(f.data(), static_cast<unsigned>(f.size()));
  char t[5];
  snprintf(t, sizeof t, "%02X%02X", s & 0xFF, s >> 8);
  return f + t;
}

struct Message {
  long type = 0;
  std::vector<uint8_t> text;  // kind byte first for types 1, 2, 5
};

class FakeService {
 public:
  using Handler = std::function<void(FakeService&, const Message&)>;

  // Answers every command frame at once with error 0 and its id and code.
  static void answer_ok(FakeService& s, const Message& m) {
    if (m.type == KX_MSG_REQUEST && m.text.size() > 13 && m.text[0] == KX_KIND_CMD) {
      KxCommand c;
      std::string f(m.text.begin() + 1, m.text.end());
      if (c.SetPacket(f.data(), static_cast<unsigned>(f.size())) > 0)
        s.answer(KX_KIND_CMD, answer_frame(static_cast<unsigned char>(c.GetCmdId()),
                                           static_cast<unsigned char>(c.GetCmdCode())));
    }
  }

  FakeService(key_t key, Handler h) : handler_(std::move(h)) {
    q_ = msgget(key, IPC_CREAT | IPC_EXCL | 0666);
    if (q_ >= 0) thread_ = std::thread([this] { loop(); });
  }
  ~FakeService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (q_ >= 0) msgctl(q_, IPC_RMID, nullptr);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int queue() const { return q_; }
  bool ok() const { return q_ >= 0; }

  // Sends one message of the given type and text.
  bool send(long type, const void* text, size_t n) {
    std::vector<uint8_t> buf(sizeof(long) + n);
    memcpy(buf.data(), &type, sizeof(long));
    if (n) memcpy(buf.data() + sizeof(long), text, n);
    return msgsnd(q_, buf.data(), n, IPC_NOWAIT) == 0;
  }
  // A type-2 answer of the kind and data.
  bool answer(unsigned char kind, const std::string& data) {
    std::string t = std::string(1, static_cast<char>(kind)) + data;
    return send(KX_MSG_ANSWER, t.data(), t.size());
  }
  bool answer_prn(const KX_PRN_ANSWER& a) {
    return answer(KX_KIND_PRN, std::string(reinterpret_cast<const char*>(&a), sizeof a));
  }

  std::vector<Message> received() {
    std::lock_guard<std::mutex> l(mu_);
    return received_;
  }
  size_t count() {
    std::lock_guard<std::mutex> l(mu_);
    return received_.size();
  }
  // Stops taking messages (they stay queued) or takes them again.
  // Pausing waits until the receiving thread has seen it, so no message sent
  // after pause(true) returns is taken.
  void pause(bool p) {
    paused_ = p;
    if (!p || !thread_.joinable()) return;
    parked_ = false;
    for (int i = 0; i < 50000 && !parked_; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  // Runs on the calling thread until the queue is removed (for a service
  // program of its own); false when it was never created.
  static bool serve_until_removed(key_t key, Handler h, int max_seconds) {
    int q = msgget(key, IPC_CREAT | IPC_EXCL | 0666);
    if (q < 0) return false;
    FakeService s(q, std::move(h), 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (!s.poll_once()) {
        if (errno == EIDRM || errno == EINVAL) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

 private:
  FakeService(int q, Handler h, int) : q_(q), handler_(std::move(h)) {}

  // One message of type 1, 3 or 5: true when one was handled.
  bool poll_once() {
    struct {
      long type;
      uint8_t text[8192];
    } m;
    for (long type : {1L, 3L, 5L}) {
      ssize_t n = msgrcv(q_, &m, sizeof m.text, type, IPC_NOWAIT | MSG_NOERROR);
      if (n < 0) {
        if (errno != ENOMSG) return false;
        continue;
      }
      Message msg;
      msg.type = m.type;
      msg.text.assign(m.text, m.text + n);
      {
        std::lock_guard<std::mutex> l(mu_);
        received_.push_back(msg);
      }
      if (handler_) handler_(*this, msg);
      return true;
    }
    errno = ENOMSG;
    return false;
  }

  void loop() {
    while (!stop_) {
      if (paused_) {
        parked_ = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (!poll_once()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  int q_ = -1;
  Handler handler_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> parked_{false};
  std::mutex mu_;
  std::vector<Message> received_;
};

}  // namespace kxtest
