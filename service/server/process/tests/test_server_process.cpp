// The server as the real process: "kkt 3" in a device root forks it when the
// service queue is missing, a second start forks nothing, two starts at the
// same moment leave one server, and the server answers on its queue.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "KxService.h"
#include "kkt_test.h"
#include "process_fixture.h"

namespace {

using namespace kkt::test;

using proctest::ServersOf;
class ServerProcess : public proctest::ServiceTest {};

TEST_F(ServerProcess, StartsOnceAndAnswersItsOwnRequests) {
  StartServer();
  // the queue is for the service's users only
  struct msqid_ds ds;
  ASSERT_EQ(msgctl(queue, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0660);
  struct stat st;
  ASSERT_EQ(stat(root.path("/home/user0/kx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // a second start forks nothing new and ends
  int rc = RunKkt({"3"});
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  EXPECT_EQ(PidFromFile(), server);
  EXPECT_EQ(ServersOf(root), std::vector<pid_t>{server});
  // modes with menus end with a message until the menus exist, and start nothing
  rc = RunKkt({"1"});
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0);
  EXPECT_EQ(ServersOf(root).size(), 1u);

  Send(KX_MSG_REQUEST, KX_KIND_PING, "");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string("\x00\x00\x00\x00\x00\x00", 6));
  Send(KX_MSG_REQUEST, KX_KIND_INFO, "");
  std::string info = Receive(KX_MSG_ANSWER);
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(info[0], KX_KIND_INFO);
  // "Mmm dd yyyy", the day right-aligned in two places
  const std::string date = info.substr(1);
  EXPECT_TRUE(isupper((unsigned char)date[0]) && islower((unsigned char)date[1]) && date[3] == ' ' &&
              (date[4] == ' ' || isdigit((unsigned char)date[4])) && isdigit((unsigned char)date[5]) &&
              date[6] == ' ' && date.substr(7, 2) == "20")
      << date;
  Send(KX_MSG_REQUEST, KX_KIND_VER, "");
  std::string ver = Receive(KX_MSG_ANSWER);
  ASSERT_EQ(ver.size(), 17u);
  int32_t w[4];
  memcpy(w, ver.data() + 1, 16);
  EXPECT_EQ(w[0], 2);
  EXPECT_EQ(w[1], 5);
  EXPECT_EQ(w[2], 2);
  EXPECT_EQ(w[3], 2008);
  Send(KX_MSG_REQUEST, KX_KIND_PRN, "");
  std::string prn = Receive(KX_MSG_ANSWER);
  ASSERT_EQ(prn.size(), 17u);
  EXPECT_EQ(prn[0], KX_KIND_PRN);
  KX_PRN_ANSWER a;
  memcpy(&a, prn.data() + 1, 16);
  EXPECT_EQ(a.status, 0);  // ready

  // real-time requests the server answers itself
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "2");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), "\x01\x12");
  root.write_file("/dev/printer0.ctl", "status=0x04\n");  // paper out
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "4");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), "\x01\x52");
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "2");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), "\x01\x32");
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "3");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), "\x01\x12");
  Send(KX_MSG_REQUEST, KX_KIND_PRN, "");
  prn = Receive(KX_MSG_ANSWER);
  memcpy(&a, prn.data() + 1, 16);
  EXPECT_EQ(a.status, 2);
  root.write_file("/dev/printer0.ctl", "status=0x02\n");  // not ready
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "3");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), "\x01\x52");
  root.write_file("/dev/printer0.ctl", "");
  // nothing to reprint, nothing pending
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "8");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string("\x01\x01", 2));
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "C");
  EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string("\x01\x01", 2));

  // print requests: a bad kind and short parameters are refused with -11; a
  // one-byte request gets no answer
  Send(KX_MSG_PRINT, 9, "x");
  std::string pa = Receive(KX_MSG_ANSWER);
  ASSERT_EQ(pa.size(), 17u);
  memcpy(&a, pa.data() + 1, 16);
  EXPECT_EQ(a.result, -11);
  EXPECT_EQ(a.done, 1);
  Send(KX_MSG_PRINT, KX_PRN_PARAMS, "\x01\x02");
  memcpy(&a, Receive(KX_MSG_ANSWER).data() + 1, 16);
  EXPECT_EQ(a.result, -11);
  Send(KX_MSG_PRINT, KX_PRN_PARAMS, std::string("\x03\x00\x04\x00\x00", 5));
  memcpy(&a, Receive(KX_MSG_ANSWER).data() + 1, 16);
  EXPECT_EQ(a.result, 0);
  Send(KX_MSG_PRINT, KX_PRN_TEXTFILE, root.path("/tmp/none.txt") + std::string(1, '\0'));
  memcpy(&a, Receive(KX_MSG_ANSWER).data() + 1, 16);
  EXPECT_EQ(a.result, -3);
  Send(KX_MSG_PRINT, KX_PRN_STREAM, "");
  EXPECT_EQ(Receive(KX_MSG_ANSWER, 300), "<none>");

  // stopped by its pid
  stop_pid(server);
  EXPECT_FALSE(pid_alive(server));
  // the queue outlives it; the next start sees that nobody serves it and
  // brings the service back on the same queue
  ASSERT_EQ(msgget(root.service_key(), 0), queue);
  rc = RunKkt({"3"});
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  ASSERT_TRUE(wait_until([&] { return PidFromFile() > 0 && PidFromFile() != server; }, 10000));
  EXPECT_EQ(msgget(root.service_key(), 0), queue);
  // The new server writes its pid before it drops what waits in the queue,
  // and a slower machine can send in between: ping until one is answered.
  std::string pong;
  EXPECT_TRUE(wait_until([&] {
    if (proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_PING, "", IPC_NOWAIT) != 0) return false;
    pong = Receive(KX_MSG_ANSWER, 500);
    return pong != "<none>";
  }, 20000, 1));
  EXPECT_EQ(pong, std::string(6, '\0'));
  EXPECT_EQ(ServersOf(root).size(), 1u);
}

TEST_F(ServerProcess, TwoStartsAtTheSameMomentLeaveOneServer) {
  for (int round = 0; round < 3; ++round) {
    Process a = Process::start(root.path("/home/user0/kkt/kkt"), {"3"}, root.path("/tmp/a.log"));
    Process b = Process::start(root.path("/home/user0/kkt/kkt"), {"3"}, root.path("/tmp/b.log"));
    int sa = a.wait(20000), sb = b.wait(20000);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    ASSERT_TRUE(wait_until([&] { return PidFromFile() > 0 && msgget(root.service_key(), 0) >= 0; }, 10000));
    // a loser ends by itself; only the holder of the lock stays
    EXPECT_TRUE(wait_until([&] { return ServersOf(root).size() == 1; }, 10000));
    auto servers = ServersOf(root);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0], PidFromFile());
    queue = msgget(root.service_key(), 0);
    Send(KX_MSG_REQUEST, KX_KIND_PING, "");
    EXPECT_EQ(Receive(KX_MSG_ANSWER), std::string(6, '\0'));
    stop_pid(servers[0]);
    int q = msgget(root.service_key(), 0);
    if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    unlink(root.path("/tmp/kkt_server.pid").c_str());
  }
}

TEST_F(ServerProcess, WithoutItsSerialLineTheServerReportsAndServesNothing) {
  unlink(root.path("/dev/ttyS3").c_str());
  // the start fails, and says why: exit status, standard error, the log
  int st = RunKkt({"3"});
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  EXPECT_NE(root.read_file("/tmp/kkt.log").find("/dev/ttyS3 cannot be opened"), std::string::npos)
      << root.read_file("/tmp/kkt.log");
  EXPECT_NE(root.read_file("/tmp/kkt_server.log").find("cannot start"), std::string::npos);
  ASSERT_TRUE(wait_until([&] { return PidFromFile() > 0; }, 10000));
  // the failure goes to the receipt printer; no queue is created
  EXPECT_TRUE(wait_until([&] {
    for (const auto& j : printer_jobs(root))
      if (!j.rows.empty()) return true;
    return false;
  }, 10000));
  EXPECT_LT(msgget(root.service_key(), 0), 0);
  // it idles holding its lock: a new start fails again instead of piling up
  st = RunKkt({"3"});
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  EXPECT_NE(root.read_file("/tmp/kkt.log").find("does not serve its queue"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return ServersOf(root).size() == 1; }, 10000));
}

// The whole service: the fiscal drive simulator on the drive line, the
// server with the real fiscal core, a client's frames and real-time requests.
TEST_F(ServerProcess, AnswersFramesThroughTheFiscalCore) {
  StartServer();  // with the fixture's drive
  auto frame = [](const std::string& body) {
    std::string f = "\x02" "QJXW" + body + "\x1c\x03";
    unsigned sum = 0;
    for (unsigned char c : f) sum += c;
    char t[8];
    snprintf(t, sizeof t, "%02X%02X", sum & 0xFF, (sum >> 8) & 0xFF);
    return f + t;
  };
  Send(KX_MSG_REQUEST, KX_KIND_CMD, frame("A43"));
  std::string a = Receive(KX_MSG_ANSWER, 60000);
  ASSERT_GT(a.size(), 30u) << a;
  EXPECT_EQ(a.substr(0, 5), "\x01\x02" "A43");
  unsigned sum = 0;
  for (size_t i = 1; i + 4 < a.size(); ++i) sum += (unsigned char)a[i];
  char t[8];
  snprintf(t, sizeof t, "%02X%02X", sum & 0xFF, (sum >> 8) & 0xFF);
  EXPECT_EQ(a.substr(a.size() - 4), t);
  // a real-time request that the core's host line answers
  Send(KX_MSG_REQUEST, KX_KIND_CMD, "\x10" "0");
  a = Receive(KX_MSG_ANSWER, 10000);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], KX_KIND_CMD);
  // the core's files are there, private, and of their sizes
  struct stat st;
  ASSERT_EQ(stat(root.path("/home/user0/kx/cmos.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 35032);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  stop_pid(server);
}

}  // namespace
