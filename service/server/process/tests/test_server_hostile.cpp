// The real service attacked from outside: queue messages longer than any of
// the protocol, files planted or removed in /tmp, a service that cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KxInterface.h"
#include "KxService.h"
#include "kkt_test.h"
#include "process_fixture.h"

namespace {

using namespace kkt::test;
using proctest::ServersOf;

class Hostile : public proctest::ServiceTest {
 protected:
  // A message of the type with a text of n bytes (the first the kind byte);
  // what msgsnd returns.
  int SendLong(long type, uint8_t kind, size_t n) {
    std::vector<unsigned char> buf(sizeof(long) + n, 'A');
    memcpy(buf.data(), &type, sizeof type);
    if (n) buf[sizeof(long)] = kind;
    return msgsnd(queue, buf.data(), n, IPC_NOWAIT);
  }
  size_t Waiting() {
    struct msqid_ds ds{};
    if (msgctl(queue, IPC_STAT, &ds) != 0) return 9999;
    return ds.msg_qnum;
  }
  // The server still answers each kind of request it answers itself.
  void ExpectAnswers() {
    Send(KX_MSG_REQUEST, KX_KIND_PING, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string(6, '\0'));
    Send(KX_MSG_PRINT, KX_PRN_PARAMS, std::string("\x03\x00\x04\x00\x00", 5));
    std::string a = Receive(KX_MSG_ANSWER);
    ASSERT_EQ(a.size(), 17u);
    EXPECT_EQ(a[0], KX_KIND_PRN);
    Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "2");
    EXPECT_EQ(Receive(KX_MSG_ANSWER), "\x01\x12");
  }
};

// The kernel takes messages up to its own limit (8192 bytes by default); every
// one longer than the protocol's 4096 is taken off the queue and refused, and
// the requests behind it are served.
TEST_F(Hostile, OverlongMessagesAreTakenOffTheQueueAndRefused) {
  StartServer();
  struct msginfo info{};
  ASSERT_GE(msgctl(0, IPC_INFO, reinterpret_cast<struct msqid_ds*>(&info)), 0);
  const size_t kernel_max = (size_t)info.msgmax;
  ASSERT_GT(kernel_max, (size_t)KX_MSG_TEXT_MAX);
  struct Case {
    long type;
    uint8_t kind;
    size_t n;
  };
  const Case cases[] = {
      {KX_MSG_REQUEST, KX_KIND_PING, KX_MSG_TEXT_MAX + 1}, {KX_MSG_REQUEST, KX_KIND_CMD, kernel_max},
      {KX_MSG_BYPASS_IN, 0, KX_MSG_TEXT_MAX + 1},        {KX_MSG_BYPASS_IN, 0, kernel_max},
      {KX_MSG_PRINT, KX_PRN_STREAM, KX_MSG_TEXT_MAX + 1}, {KX_MSG_PRINT, KX_PRN_TEXTFILE, kernel_max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << (int)c.kind << " size " << c.n);
    ASSERT_EQ(SendLong(c.type, c.kind, c.n), 0) << strerror(errno);
    ExpectAnswers();
    EXPECT_TRUE(wait_until([&] { return Waiting() == 0; }, 5000)) << Waiting();
  }
  EXPECT_NE(root.read_file("/tmp/kkt_server.log").find("refused"), std::string::npos);

  // Left in the queue of a server killed hard, they do not survive its
  // restart either (one of each type: the queue holds 16 KB by default).
  kill(server, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return !pid_alive(server); }, 5000));
  for (long type : {KX_MSG_REQUEST, KX_MSG_BYPASS_IN, KX_MSG_PRINT})
    ASSERT_EQ(SendLong(type, 1, KX_MSG_TEXT_MAX + 1), 0) << strerror(errno);
  StartServer();
  ExpectAnswers();
  EXPECT_EQ(Waiting(), 0u);
}

// Messages of types nobody reads fill the queue's room: they are taken off
// too, and the clients' requests fit again.
TEST_F(Hostile, MessagesOfTypesNobodyReadsAreTakenOff) {
  StartServer();
  struct msginfo info{};
  ASSERT_GE(msgctl(0, IPC_INFO, reinterpret_cast<struct msqid_ds*>(&info)), 0);
  // an answer for a client waits among them and keeps its place
  ASSERT_EQ(SendLong(KX_MSG_ANSWER, KX_KIND_PRN, 17), 0);
  ASSERT_EQ(SendLong(7, 0, (size_t)info.msgmax), 0);
  ASSERT_EQ(SendLong(99999, 0, (size_t)info.msgmax / 2), 0);
  EXPECT_TRUE(wait_until([&] { return Waiting() == 1; }, 5000)) << Waiting();
  EXPECT_EQ(Receive(KX_MSG_ANSWER, 100).size(), 17u);
  ExpectAnswers();
  EXPECT_NE(root.read_file("/tmp/kkt_server.log").find("types nobody reads"), std::string::npos);
}

// The client's Flush takes an answer longer than the protocol allows, so the
// answers behind it reach their reader.
TEST_F(Hostile, ClientFlushTakesOverlongAnswers) {
  StartServer();
  ASSERT_EQ(SendLong(KX_MSG_ANSWER, KX_KIND_CMD, 8000), 0);
  ASSERT_EQ(SendLong(KX_MSG_BYPASS_OUT, 0, 6000), 0);
  KxInterface::msgQueue = queue;
  EXPECT_EQ(KxInterface::Flush(), 0);
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(KxInterface::GetPrnStatus(5000), 0);
  KxInterface::msgQueue = -1;
}

// A cleaner of /tmp removes the pid file (or the whole of /tmp) while the
// server runs: the next start still finds it, by its lock in the private
// core folder, and forks no second server onto the same queue.
TEST_F(Hostile, RemovedFilesInTmpLeaveOneServer) {
  StartServer();
  struct stat st;
  ASSERT_EQ(lstat(root.path("/home/user0/kx/server.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (int round = 0; round < 2; ++round) {
    unlink(root.path("/tmp/kkt_server.pid").c_str());
    if (round == 1) unlink(root.path("/tmp/kkt_server.log").c_str());
    int rc = RunKkt({"3"});
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    EXPECT_EQ(ServersOf(root), std::vector<pid_t>{server});
  }
  ExpectAnswers();
}

// Files planted at the pid file's place neither stop the service nor are
// written through; the service starts and serves.
TEST_F(Hostile, PlantedPidFilesDoNotStopTheService) {
  const std::string pid_file = root.path("/tmp/kkt_server.pid");
  const std::string target = root.path("/tmp/target");
  enum Plant { kLink, kDanglingLink, kFolder, kLockedFile, kFifo };
  for (Plant plant : {kLink, kDanglingLink, kFolder, kLockedFile, kFifo}) {
    SCOPED_TRACE(testing::Message() << "plant " << (int)plant);
    root.write_file("/tmp/target", "keep");
    int held = -1;
    switch (plant) {
      case kLink: ASSERT_EQ(symlink(target.c_str(), pid_file.c_str()), 0); break;
      case kDanglingLink: ASSERT_EQ(symlink(root.path("/tmp/none/x").c_str(), pid_file.c_str()), 0); break;
      case kFolder: ASSERT_EQ(mkdir(pid_file.c_str(), 0755), 0); break;
      case kLockedFile:
        held = open(pid_file.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        break;
      case kFifo: ASSERT_EQ(mkfifo(pid_file.c_str(), 0644), 0); break;
    }
    StartServer();
    ExpectAnswers();
    EXPECT_EQ(root.read_file("/tmp/target"), "keep");
    EXPECT_EQ(ServersOf(root).size(), 1u);
    kill(server, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !pid_alive(server); }, 5000));
    if (held >= 0) close(held);
    if (plant == kFolder)
      rmdir(pid_file.c_str());
    else
      unlink(pid_file.c_str());
  }
}

// A service that cannot start says so: exit status, the reason on standard
// error and in its log; never a silent success.
TEST_F(Hostile, AServiceThatCannotStartSaysWhy) {
  // the core folder is a file: no lock can be had there
  rmdir(root.path("/home/user0/kx").c_str());
  root.write_file("/home/user0/kx", "planted");
  int rc = RunKkt({"3"});
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  std::string err = root.read_file("/tmp/kkt.log");
  EXPECT_NE(err.find("cannot start"), std::string::npos) << err;
  EXPECT_NE(err.find("/home/user0/kx"), std::string::npos) << err;
  EXPECT_NE(root.read_file("/tmp/kkt_server.log").find("/home/user0/kx"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return ServersOf(root).empty(); }, 5000));
  // with no log to write to, standard error still says why
  unlink(root.path("/tmp/kkt_server.log").c_str());
  ASSERT_EQ(mkdir(root.path("/tmp/kkt_server.log").c_str(), 0755), 0);
  rc = RunKkt({"3"});
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
  EXPECT_NE(root.read_file("/tmp/kkt.log").find("is not a folder"), std::string::npos);
  EXPECT_LT(msgget(root.service_key(), 0), 0);
}

}  // namespace
