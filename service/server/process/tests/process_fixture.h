// Fixture of the tests of the real service process: a device root with the
// built kkt installed and a pseudo-terminal at the host line, the server's
// pid file, and messages of the service queue sent and received as texts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <string>

#include "KxService.h"
#include "kkt_test.h"

namespace proctest {

// Sends the kind byte (none when kind < 0) and the data as one message of the
// type; what msgsnd returns.
inline int SendText(int queue, long type, int kind, const std::string& data, int flags) {
  KX_SERVICE_MSG m;
  m.type = type;
  size_t n = 0;
  unsigned char* t = kx_msg_text(&m);
  if (kind >= 0) t[n++] = (unsigned char)kind;
  memcpy(t + n, data.data(), data.size());
  n += data.size();
  return msgsnd(queue, &m, n, flags);
}

// The whole text (kind byte and data) of the next message of the type, looked
// for every poll_ms; "<none>" when none comes within timeout_ms.
inline std::string ReceiveText(int queue, long type, int timeout_ms, int poll_ms) {
  KX_SERVICE_MSG m;
  std::string got;
  bool ok = kkt::test::wait_until([&] {
    ssize_t n = msgrcv(queue, &m, KX_MSG_TEXT_MAX, type, IPC_NOWAIT);
    if (n < 0) return false;
    got.assign(reinterpret_cast<char*>(kx_msg_text(&m)), (size_t)n);
    return true;
  }, timeout_ms, poll_ms);
  return ok ? got : std::string("<none>");
}

class ProcessTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  kkt::test::Pty pty;
  pid_t server = -1;
  int queue = -1;

  void SetUp() override {
    root.install_kkt();
    ASSERT_TRUE(pty.link_at(root.path("/dev/ttyS3")));
  }
  // The pid the server wrote to its pid file; 0 while there is none.
  pid_t PidFromFile() {
    std::string s = root.exists("/tmp/kkt_server.pid") ? root.read_file("/tmp/kkt_server.pid") : "";
    return atoi(s.c_str());
  }
};

}  // namespace proctest
