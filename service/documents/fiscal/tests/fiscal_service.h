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
  pid_t PidFromFile() {
    const char* lock = "/home/user0/kx/server.lock";
    std::string s = root.exists(lock) ? root.read_file(lock) : "";
    return atoi(s.c_str());
  }
  void StartServer() {
    kkt::test::Process p =
        kkt::test::Process::start(root.path("/home/user0/kkt/kkt"), {"3"}, root.path("/tmp/kkt.log"));
    int st = p.wait(30000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_TRUE(kkt::test::wait_until([&] { return (queue = msgget(root.service_key(), 0)) >= 0; }, 10000));
    ASSERT_TRUE(kkt::test::wait_until([&] { return PidFromFile() > 0 && kkt::test::pid_alive(PidFromFile()); }, 10000));
    server = PidFromFile();
    // the core is up once it answers its monitor state
    ASSERT_TRUE(kkt::test::wait_until([&] { return Rt('9') == std::string(1, '\x12'); }, 30000, 50));
  }
  void StopServer() {
    kkt::test::stop_pid(server);
    msgctl(queue, IPC_RMID, nullptr);
    server = -1;
  }
  // A power cut: the server dies at once and the queue goes with the boot.
  void PowerCut() {
    kill(server, SIGKILL);
    kkt::test::wait_until([&] { return !kkt::test::pid_alive(server); }, 5000);
    msgctl(queue, IPC_RMID, nullptr);
    server = -1;
  }
  void Post(const std::string& data) {
    ASSERT_EQ(proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, data, IPC_NOWAIT), 0);
  }
  std::string Receive(int timeout_ms = 30000) {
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
    Post(std::string{coretest::DLE, c});
    return Receive(2000);
  }
  coretest::Answer Io(const std::string& frame) {
    Post(frame);
    return coretest::ParseAnswer(Receive());
  }
  // Hard status byte of an answer (its first header field).
  static uint8_t Hard(const coretest::Answer& a) { return (uint8_t)std::stoul(a.fields.at(1), nullptr, 16); }
  // A value of the simulator's status line ("fd=5"); -1 when missing.
  long SimStatus(const std::string& key) {
    std::string s = sim->ctl("status");
    size_t at = s.find(" " + key + "=");
    if (at == std::string::npos) return -1;
    return strtol(s.c_str() + at + key.size() + 2, nullptr, 0);
  }
  static std::string Today() {
    char d[2], t[2];
    core::ReadClock(d, t);
    uint16_t date = (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8));
    char out[8];
    snprintf(out, sizeof out, "%02u%02u%02u", date & 31, (date >> 5) & 15, ((date >> 9) + 1996) % 100);
    return out;
  }
  static std::string NowTime() {
    char d[2], t[2];
    core::ReadClock(d, t);
    unsigned m = (uint8_t)t[0] | ((uint8_t)t[1] << 8);
    char out[8];
    snprintf(out, sizeof out, "%02u%02u", m / 60, m % 60);
    return out;
  }

  kkt::test::DeviceRoot root;
  std::unique_ptr<fnsim_test::Sim> sim;
  pid_t server = -1;
  int queue = -1;
};

}  // namespace fiscaltest
