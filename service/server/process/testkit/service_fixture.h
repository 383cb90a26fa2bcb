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
  void StartServer(bool wait_core = true) { StartCoreService(root, &queue, &server, 20000, wait_core); }
  bool WaitCore() { return proctest::WaitCore(queue); }
  void PowerCut() { PowerCutService(&server, queue); }
  void Send(const std::string& data) {
    ASSERT_EQ(SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, data, IPC_NOWAIT), 0);
  }
  // The next answer's data (the kind byte left out); "<none>" after timeout_ms.
  std::string Receive(int timeout_ms = 10000) { return ReceiveAnswer(queue, timeout_ms); }
  std::string Rt(char c) { return RealTime(queue, c); }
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
