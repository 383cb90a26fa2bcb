// The real service on a device root that starts empty, with the drive
// simulator on its drive line: what a user of a new register gets.  A test
// may bring the drive into a state first (fiscal_fixture.h, through the
// simulator's own client), then starts the service as its users do
// ("kkt 3") and talks to it over the service queue.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "KxService.h"
#include "core_fixture.h"
#include "fiscal_fixture.h"
#include "kkt_test.h"
#include "process_fixture.h"
#include "storage.h"

namespace fiscaltest {

class FiscalService : public ::testing::Test {
 protected:
  void SetUp() override {
    root.install_kkt();
    sim = std::make_unique<fnsim_test::Sim>(root, std::vector<std::string>{"--time", NowIso()});
    ASSERT_TRUE(sim->start());
  }
  void TearDown() override {
    for (pid_t p : proctest::ServersOf(root)) kkt::test::stop_pid(p);
    sim->stop();
  }
  // A drive set-up through the simulator's own client, before the service
  // has the line.
  template <class F>
  void Drive(F f) {
    Line line(sim->link);
    ASSERT_TRUE(line.is_open());
    f(line);
  }
  void StartServer() { proctest::StartCoreService(root, &queue, &server); }
  void StopServer() {
    kkt::test::stop_pid(server);
    msgctl(queue, IPC_RMID, nullptr);
    server = -1;
  }
  void PowerCut() { proctest::PowerCutService(&server, queue); }
  void Post(const std::string& data) {
    ASSERT_EQ(proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, data, IPC_NOWAIT), 0);
  }
  std::string Receive(int timeout_ms = 30000) { return proctest::ReceiveAnswer(queue, timeout_ms); }
  std::string Rt(char c) { return proctest::RealTime(queue, c); }
  coretest::Answer Io(const std::string& frame) {
    Post(frame);
    return coretest::ParseAnswer(Receive());
  }
  // Hard status byte of an answer (its first header field).
  static uint8_t Hard(const coretest::Answer& a) { return (uint8_t)std::stoul(a.fields.at(1), nullptr, 16); }
  // A value of the simulator's status line ("fd=5"); -1 when missing.
  long SimStatus(const std::string& key) { return kkt::test::status_value(sim->ctl("status"), key); }
  static std::string Today() { return coretest::ClockDate(); }
  static std::string NowTime() { return coretest::ClockTime(); }

  kkt::test::DeviceRoot root;
  std::unique_ptr<fnsim_test::Sim> sim;
  pid_t server = -1;
  int queue = -1;
};

}  // namespace fiscaltest
