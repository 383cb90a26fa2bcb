// The fiscal core in the real service process: a device root with a sound
// CMOS image written by the test (built with the rooms bound as the server
// binds them), "kkt 3" started on it, frames sent on the service queue and
// their answers read back, and power cuts (SIGKILL, the queue gone with the
// boot).
#pragma once

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "KxCommand.h"
#include "KxService.h"
#include "core_fixture.h"
#include "kkt_startup.h"
#include "process_fixture.h"

namespace proctest {

class CoreServiceTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    if (HasFatalFailure()) return;
    SeedImage();
  }
  void TearDown() override {
    if (server > 0 && kkt::test::pid_alive(server)) kkt::test::stop_pid(server);
  }
  // A healthy image (the factory reset needs the fiscal drive), written as
  // the file the server loads.
  void SeedImage() {
    RegisterRooms();
    coretest::MakeHealthyImage();
    ASSERT_TRUE(core::WriteCmosFile());
  }
  // Starts the service and waits until the core answers (wait_core: a
  // real-time status request is answered).
  void StartServer(bool wait_core = true) {
    kkt::test::Process p =
        kkt::test::Process::start(root.path("/home/user0/kkt/kkt"), {"3"}, root.path("/tmp/kkt.log"));
    int st = p.wait(20000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_TRUE(kkt::test::wait_until([&] { return (queue = msgget(root.service_key(), 0)) >= 0; }, 10000));
    ASSERT_TRUE(kkt::test::wait_until([&] { return PidFromFile() > 0 && kkt::test::pid_alive(PidFromFile()); }, 10000));
    server = PidFromFile();
    if (wait_core) {
      ASSERT_TRUE(WaitCore());
    }
  }
  // The first requests wait in the queue while the core starts (long on a
  // slow machine): each try waits long for its answer, and an answer a try
  // gave up on is dropped, so none is left over for the test.
  bool WaitCore() {
    return kkt::test::wait_until([&] {
      KX_SERVICE_MSG m;
      while (msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT) >= 0) {
      }
      Send(std::string{coretest::DLE, '9'});
      return Receive(10000) == std::string(1, '\x12');
    }, 30000, 50);
  }
  // A power cut: the server dies at once and the queue goes with the boot.
  void PowerCut() {
    kill(server, SIGKILL);
    kkt::test::wait_until([&] { return !kkt::test::pid_alive(server); }, 5000);
    msgctl(queue, IPC_RMID, nullptr);
    server = -1;
  }
  void Send(const std::string& data) {
    ASSERT_EQ(SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, data, IPC_NOWAIT), 0);
  }
  // The next answer's data (the kind byte left out); "<none>" after timeout_ms.
  std::string Receive(int timeout_ms = 10000) {
    KX_SERVICE_MSG m;
    std::string got = "<none>";
    kkt::test::wait_until([&] {
      ssize_t n = msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT);
      if (n < 1) return false;
      got.assign((const char*)m.data, (size_t)n - 1);
      return true;
    }, timeout_ms, 2);
    return got;
  }
  std::string Rt(char c) {
    Send(std::string{coretest::DLE, c});
    return Receive(2000);
  }
  coretest::Answer Io(const std::string& frame, int timeout_ms = 10000) {
    Send(frame);
    return coretest::ParseAnswer(Receive(timeout_ms));
  }
  // A client command: sent, and its answer loaded into the same object.
  bool Io(KxCommand& cmd, int timeout_ms = 10000) {
    if (!cmd.GetBuffer()) return false;
    Send(std::string(cmd.GetBuffer(), cmd.GetLength()));
    std::string a = Receive(timeout_ms);
    return cmd.SetPacket(a.data(), (unsigned)a.size()) > 0;
  }
};

}  // namespace proctest
