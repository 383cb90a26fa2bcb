// The real service against faults from outside it: a drive line that
// answers nothing at the first start, its queue removed while it runs,
// messages of its own answer types planted in its queue, and a start whose
// output is captured by the caller.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "KxService.h"
#include "core_fixture.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "process_fixture.h"

namespace {

using namespace kkt::test;
using proctest::ServersOf;

class Outside : public proctest::ServiceTest {
 protected:
  // A message of the type with a text of n bytes (the first the kind byte);
  // what msgsnd returns.
  int SendLong(long type, uint8_t kind, size_t n, int flags = IPC_NOWAIT) {
    std::vector<unsigned char> buf(sizeof(long) + n, 'A');
    memcpy(buf.data(), &type, sizeof type);
    if (n) buf[sizeof(long)] = kind;
    return msgsnd(queue, buf.data(), n, flags);
  }
  size_t Waiting() {
    struct msqid_ds ds{};
    if (msgctl(queue, IPC_STAT, &ds) != 0) return 9999;
    return ds.msg_qnum;
  }
  // The server answers each kind of request it answers itself (ping, build
  // date, printer state, version, real-time state), each within ms.
  void ExpectOwnAnswers(int ms) {
    Send(KX_MSG_REQUEST, KX_KIND_PING, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER, ms), std::string(6, '\0'));
    Send(KX_MSG_REQUEST, KX_KIND_INFO, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER, ms).size(), 12u);
    Send(KX_MSG_REQUEST, KX_KIND_PRN, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER, ms).size(), 17u);
    Send(KX_MSG_REQUEST, KX_KIND_VER, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER, ms).size(), 17u);
    Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "2");
    EXPECT_EQ(Receive(KX_MSG_ANSWER, ms), "\x01\x12");
  }
  std::string DriveCtl(const std::string& line) { return control_line(root.path("/dev/ttyS3.ctl"), line); }
  // A frame's answer from the core (the kind byte left out).
  coretest::Answer Io(const std::string& frame, int ms) {
    Send(KX_MSG_REQUEST, KX_KIND_CMD, frame);
    std::string a = Receive(KX_MSG_ANSWER, ms);
    return coretest::ParseAnswer(a.size() > 1 ? a.substr(1) : a);
  }
};

// A drive line that exists but answers nothing, at the first start of a
// register (no image yet): the server answers its own requests from its
// first second while the core's start-up waits for the drive; once the drive
// answers, the core serves commands.
TEST_F(Outside, ASilentDriveAtTheFirstStartLeavesTheServerAnswering) {
  ASSERT_EQ(DriveCtl("fault noanswer count=always").substr(0, 2), "ok");
  uint64_t t0 = kkt_now_ms();
  StartServer();
  EXPECT_LT(kkt_now_ms() - t0, 5000u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ExpectOwnAnswers(1000);
    kkt_sleep_ms(500);
  }
  // nothing of the core answers while it waits, and the server still does
  Send(KX_MSG_REQUEST, KX_KIND_CMD, coretest::Frame(0x01, {}));
  EXPECT_EQ(Receive(KX_MSG_ANSWER, 200), "<none>");
  ExpectOwnAnswers(1000);
  // the drive answers again: the start-up goes on and the core serves
  ASSERT_EQ(DriveCtl("clear").substr(0, 2), "ok");
  EXPECT_TRUE(proctest::WaitCore(queue));
  coretest::Answer a;
  ASSERT_TRUE(wait_until([&] {
    a = Io(coretest::Frame(0x83, {}, '"'), 60000);
    return a.sum_ok;
  }, 120000, 100)) << a.raw;
  ExpectOwnAnswers(1000);
}

// The drive line stays silent: the core's start-up gives it the status
// attempts of one start (five of 10 s, then the start-up check's), not those
// of each start-up step, and then answers commands.
TEST_F(Outside, ASilentDriveAtTheFirstStartIsWaitedForOnce) {
  ASSERT_EQ(DriveCtl("fault noanswer count=always").substr(0, 2), "ok");
  uint64_t t0 = kkt_now_ms();
  StartServer();
  ExpectOwnAnswers(1000);
  // five status attempts of 10 s, the new image's check of the drive (10 s),
  // the start-up check (10 s, 2 s, twice 10 s), and a margin for a slow machine
  const uint64_t bound = 50000 + 10000 + 32000 + 15000;
  Send(KX_MSG_REQUEST, KX_KIND_CMD, coretest::Frame(0x83, {}));
  std::string got = Receive(KX_MSG_ANSWER, (int)(bound + 20000 - (kkt_now_ms() - t0)));
  const uint64_t took = kkt_now_ms() - t0;
  coretest::Answer a = coretest::ParseAnswer(got.size() > 1 ? got.substr(1) : got);
  ASSERT_TRUE(a.sum_ok) << got;
  EXPECT_LT(took, bound);
  ExpectOwnAnswers(1000);
}

// The service queue removed while the server runs (IPC_RMID by its owner):
// the server makes it again, with the same key and mode, says so in its log,
// and serves on it; a new start finds the service running.
TEST_F(Outside, ARemovedQueueIsMadeAgain) {
  StartServer();
  ASSERT_TRUE(proctest::WaitCore(queue));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int old = queue;
    ASSERT_EQ(msgctl(queue, IPC_RMID, nullptr), 0);
    ASSERT_TRUE(wait_until([&] { return (queue = msgget(root.service_key(), 0)) >= 0; }, 3000));
    EXPECT_NE(queue, old);
    struct msqid_ds ds{};
    ASSERT_EQ(msgctl(queue, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0660);
    int rc = RunKkt({"3"});
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc << root.read_file("/tmp/kkt.log");
    EXPECT_EQ(ServersOf(root), std::vector<pid_t>{server});
    ExpectOwnAnswers(2000);
    EXPECT_TRUE(proctest::WaitCore(queue));
    coretest::Answer a = Io(coretest::Frame(0x83, {}, (char)('"' + round)), 10000);
    EXPECT_TRUE(a.sum_ok) << a.raw;
  }
  EXPECT_NE(root.read_file("/tmp/kkt_server.log").find("service queue was removed"), std::string::npos);
}

// Messages of the server's own answer types planted by another process,
// which no client takes: four of 4096 bytes fill the queue's room, two of
// 8192 (longer than any reader takes) block every reader of their type.
// The server takes such output off the queue (the oversized at once, the
// stale once they have waited long), and requests fit again; an answer
// behind them keeps its order.
TEST_F(Outside, PlantedAnswersAreTakenOffTheQueue) {
  StartServer();
  struct msqid_ds ds{};
  ASSERT_EQ(msgctl(queue, IPC_STAT, &ds), 0);
  struct msginfo info{};
  ASSERT_GE(msgctl(0, IPC_INFO, reinterpret_cast<struct msqid_ds*>(&info)), 0);
  ASSERT_GE((size_t)info.msgmax, 8192u);
  // the queue's room as the kernel gives it (16 KB by default): filled
  const size_t fill = ds.msg_qbytes / 4;
  ASSERT_LE(fill, (size_t)KX_MSG_TEXT_MAX);
  for (long type : {KX_MSG_ANSWER, KX_MSG_BYPASS_OUT}) {
    SCOPED_TRACE(type);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(SendLong(type, KX_KIND_CMD, fill), 0) << i << strerror(errno);
    EXPECT_NE(SendLong(KX_MSG_REQUEST, KX_KIND_PING, 1), 0);  // full
    uint64_t t0 = kkt_now_ms();
    ASSERT_TRUE(wait_until([&] { return Waiting() == 0; }, 20000, 50)) << Waiting();
    EXPECT_LT(kkt_now_ms() - t0, 15000u);
    ExpectOwnAnswers(1000);
  }
  // oversized answers at the head: taken off at once; an answer behind
  // them reaches its reader
  for (long type : {KX_MSG_ANSWER, KX_MSG_BYPASS_OUT}) {
    SCOPED_TRACE(type);
    uint64_t t0 = kkt_now_ms();
    ASSERT_EQ(SendLong(type, KX_KIND_CMD, 8192), 0) << strerror(errno);
    ASSERT_EQ(SendLong(type, KX_KIND_CMD, 8192), 0) << strerror(errno);
    ASSERT_TRUE(wait_until([&] { return Waiting() == 0; }, 5000, 20)) << Waiting();
    EXPECT_LT(kkt_now_ms() - t0, 3500u);
    ASSERT_EQ(SendLong(type, KX_KIND_CMD, 8192), 0) << strerror(errno);
    ASSERT_EQ(proctest::SendText(queue, type, KX_KIND_PRN, "behind", IPC_NOWAIT), 0);
    EXPECT_EQ(Receive(type, 5000), "\x03" "behind");
    ExpectOwnAnswers(1000);
  }
  // left in the queue of a server killed hard, they do not stay after its
  // restart
  kill(server, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return !pid_alive(server); }, 5000));
  ASSERT_EQ(SendLong(KX_MSG_ANSWER, KX_KIND_CMD, 8192), 0) << strerror(errno);
  ASSERT_EQ(SendLong(KX_MSG_BYPASS_OUT, KX_KIND_CMD, 8192), 0) << strerror(errno);
  StartServer();
  ExpectOwnAnswers(3000);
  EXPECT_TRUE(wait_until([&] { return Waiting() == 0; }, 3000, 20)) << Waiting();
  EXPECT_NE(root.read_file("/tmp/kkt_server.log").find("answers nobody took"), std::string::npos);
}

// "kkt 3" with its output captured (a command substitution, a pipe): the
// caller gets its end of file once the start is reported, the server keeps
// none of the caller's descriptors.
TEST_F(Outside, AStartWithItsOutputCapturedReturns) {
  const std::string kkt = root.path("/home/user0/kkt/kkt");
  const std::string out = root.path("/tmp/captured.txt");
  for (const char* form : {"x=$(\"$0\" 3 2>&1); echo \"rc=$? [$x]\"", "x=$(\"$0\" 3); echo \"rc=$? [$x]\"",
                           "\"$0\" 3 2>&1 | cat; echo rc=0 []"}) {
    SCOPED_TRACE(form);
    for (pid_t p : ServersOf(root)) stop_pid(p);
    msgctl(msgget(root.service_key(), 0), IPC_RMID, nullptr);
    Process sh = Process::start("/bin/sh", {"-c", form, kkt}, out);
    int st = sh.wait(15000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_NE(root.read_file("/tmp/captured.txt").find("rc=0 []"), std::string::npos)
        << root.read_file("/tmp/captured.txt");
    unlink(out.c_str());
    ASSERT_TRUE(wait_until([&] { return PidFromFile() > 0 && pid_alive(PidFromFile()); }, 5000));
    server = PidFromFile();
    // the server holds its own files only: no pipe of a caller
    std::string fds = root.dir() + "/fds";
    Process ls = Process::start("/bin/sh", {"-c", "ls -l /proc/$0/fd", std::to_string(server)}, fds);
    ls.wait(5000);
    EXPECT_EQ(root.read_file("/fds").find("pipe:"), std::string::npos) << root.read_file("/fds");
    unlink(fds.c_str());
    queue = msgget(root.service_key(), 0);
    ExpectOwnAnswers(2000);
  }
}

}  // namespace

