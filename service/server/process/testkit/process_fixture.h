// Fixture of the tests of the real service process: a device root with the
// built kkt installed and a pseudo-terminal at the host line, the server's
// pid file, and messages of the service queue sent and received as texts.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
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

// The pid the server wrote into its lock (in the private core folder), or
// into its information file; 0 while there is none.
inline pid_t ServerPid(const kkt::test::DeviceRoot& root) {
  const char* lock = "/home/user0/kx/server.lock";
  const char* info = "/tmp/kkt_server.pid";
  std::string s = root.exists(lock) ? root.read_file(lock) : root.exists(info) ? root.read_file(info) : "";
  return atoi(s.c_str());
}

// The next answer of the core on the queue, its data (the kind byte left
// out); "<none>" when none comes within timeout_ms.
inline std::string ReceiveAnswer(int queue, int timeout_ms) {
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

// A real-time request (DLE c) on the queue and its answer.  Right after a
// start the core may still be inside its drive check when it takes the
// request (seconds on a slow machine): the answer is given time to come.
inline std::string RealTime(int queue, char c, int timeout_ms = 10000) {
  EXPECT_EQ(SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, std::string{'\x10', c}, IPC_NOWAIT), 0);
  return ReceiveAnswer(queue, timeout_ms);
}

// Waits until the core answers its monitor state request with 0x12 (its
// thread runs).  The first requests wait in the queue while the core starts
// (long on a slow machine): each try waits long for its answer, and an
// answer a try gave up on is dropped, so none is left over for the test.
inline bool WaitCore(int queue) {
  return kkt::test::wait_until([&] {
    KX_SERVICE_MSG m;
    while (msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT) >= 0) {
    }
    return RealTime(queue, '9', 10000) == std::string(1, '\x12');
    // a new journal is made and synced whole at the start after damage: a
    // loaded test machine's disk can take its time
  }, 60000, 50);
}

// Starts the service on the root as its users do ("kkt 3", which ends once
// the server runs; the drive's start-up check may take start_ms) and waits
// for its queue, its pid and, with wait_core, the core's answer to the
// monitor state request (0x12: running).
inline void StartCoreService(const kkt::test::DeviceRoot& root, int* queue, pid_t* server, int start_ms = 30000,
                             bool wait_core = true) {
  kkt::test::Process p = kkt::test::Process::start(root.path("/home/user0/kkt/kkt"), {"3"}, root.path("/tmp/kkt.log"));
  int st = p.wait(start_ms);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  ASSERT_TRUE(kkt::test::wait_until([&] { return (*queue = msgget(root.service_key(), 0)) >= 0; }, 10000));
  ASSERT_TRUE(kkt::test::wait_until([&] { return ServerPid(root) > 0 && kkt::test::pid_alive(ServerPid(root)); }, 10000));
  *server = ServerPid(root);
  if (wait_core) {
    ASSERT_TRUE(WaitCore(*queue));
  }
}

// A power cut: the server dies at once and the queue goes with the boot.
inline void PowerCutService(pid_t* server, int queue) {
  kill(*server, SIGKILL);
  kkt::test::wait_until([&] { return !kkt::test::pid_alive(*server); }, 5000);
  msgctl(queue, IPC_RMID, nullptr);
  *server = -1;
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
  pid_t PidFromFile() { return ServerPid(root); }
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
