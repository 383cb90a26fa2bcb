// Fixture of the tests of the real service process: a device root with the
// built kkt installed and a pseudo-terminal at the host line, the server's
// pid file, and messages of the service queue sent and received as texts.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Every live process of this user whose environment names this root.
inline std::vector<pid_t> ServersOf(const kkt::test::DeviceRoot& root) {
  std::vector<pid_t> out;
  std::string want = "KKT_ROOT=" + root.dir();
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream env("/proc/" + std::string(e->d_name) + "/environ", std::ios::binary);
    if (!env) continue;
    std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    bool match = false;
    for (size_t pos = 0; pos < all.size();) {
      size_t end = all.find('\0', pos);
      if (end == std::string::npos) end = all.size();
      if (all.compare(pos, end - pos, want) == 0) match = true;
      pos = end + 1;
    }
    if (!match) continue;
    std::string s = kkt::test::program_of(pid);
    if (s.size() >= 4 && s.compare(s.size() - 4, 4, "/kkt") == 0 && kkt::test::pid_alive(pid)) out.push_back(pid);
  }
  closedir(d);
  return out;
}

// The service's fiscal drive: the drive simulator on the root's drive line,
// a blank drive (its control socket at "/dev/ttyS3.ctl" for a test that
// sets it up further through its own client before the service starts).
inline kkt::test::Process StartBlankDrive(const kkt::test::DeviceRoot& root) {
  std::string link = root.path("/dev/ttyS3");
  unlink(link.c_str());
  kkt::test::Process p = kkt::test::Process::start(kkt::test::bin_path("fnsim"),
                                                   {"--link", link, "--log", root.path("/tmp/fnsim.log")},
                                                   root.path("/tmp/fnsim.out"));
  // the control socket is bound once the line is there
  kkt::test::wait_until([&] { return root.exists("/dev/ttyS3.ctl"); }, 10000);
  return p;
}

class ProcessTest : public ::testing::Test {
 protected:
  kkt::test::DeviceRoot root;
  kkt::test::Process drive;
  pid_t server = -1;
  int queue = -1;

  void SetUp() override {
    root.install_kkt();
    drive = StartBlankDrive(root);
    ASSERT_TRUE(root.exists("/dev/ttyS3.ctl"));
  }
  // The pid the server wrote into its lock (in the private core folder); 0
  // while there is none.
  pid_t PidFromFile() {
    const char* lock = "/home/user0/kx/server.lock";
    const char* info = "/tmp/kkt_server.pid";
    std::string s = root.exists(lock) ? root.read_file(lock) : root.exists(info) ? root.read_file(info) : "";
    return atoi(s.c_str());
  }
};

// The service started as its users start it ("kkt 3"), stopped after each test.
class ServiceTest : public ProcessTest {
 protected:
  void TearDown() override {
    for (pid_t p : ServersOf(root)) kkt::test::stop_pid(p);
  }
  int RunKkt(const std::vector<std::string>& args) {
    kkt::test::Process p = kkt::test::Process::start(root.path("/home/user0/kkt/kkt"), args, root.path("/tmp/kkt.log"));
    return p.wait(20000);
  }
  void StartServer() {
    int st = RunKkt({"3"});
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_TRUE(kkt::test::wait_until([&] { return (queue = msgget(root.service_key(), 0)) >= 0; }, 10000));
    ASSERT_TRUE(kkt::test::wait_until([&] { return PidFromFile() > 0; }, 10000));
    server = PidFromFile();
    ASSERT_TRUE(kkt::test::pid_alive(server));
  }
  void Send(long type, int kind, const std::string& data) {
    ASSERT_EQ(SendText(queue, type, kind, data, IPC_NOWAIT), 0);
  }
  // The next answer of this type: the kind byte and data as one text.
  std::string Receive(long type, int timeout_ms = 10000) {
    return ReceiveText(queue, type, timeout_ms, 5);
  }
};

}  // namespace proctest
