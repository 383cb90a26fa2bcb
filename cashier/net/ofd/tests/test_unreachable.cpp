// A host that cannot be reached (EHOSTUNREACH at once): three connects 500 ms
// apart, then the cycle fails with the status.  The test program runs in a
// network namespace of its own in which 127.0.0.0/8 is an unreachable route
// (made with ip; skipped where namespaces cannot be made).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "fr_testkit.h"
#include "ofd.h"

namespace {

int RunIp(std::vector<std::string> args) {
  pid_t p = fork();
  if (p == 0) {
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execv(v[0], v.data());
    _exit(127);
  }
  int st = 0;
  waitpid(p, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One message waits; the answer is never written.
class OneMessage : public OfdDrivePort {
 public:
  int Params(OfdParams* p, char*, size_t) override {
    memset(p, 0, sizeof *p);
    snprintf(p->server, sizeof p->server, "127.0.0.99");
    p->port = 21000;
    p->period_ms = 60000;
    p->recv_ms = p->send_ms = 2000;
    return 0;
  }
  int ReadMessage(char*, size_t, unsigned char* buf, unsigned, unsigned* len) override {
    memset(buf, 0, 40);
    *len = 40;
    return 40;
  }
  int WriteAnswer(char*, size_t, char*, size_t, const unsigned char*, unsigned) override { return ++writes, 0; }
  int WaitingDocs(unsigned* count, char*, size_t) override { return *count = 1, 0; }
  unsigned CountWaitDocs() override { return 1; }
  const char* FnNumber() override { return "9999078900001234"; }
  unsigned FfdVersion() override { return 2; }
  void CycleFailed() override { ++failed; }
  void BindSocket(int, int) override {}
  int writes = 0, failed = 0;
};

TEST(Unreachable, ThreeConnectsHalfASecondApartThenTheStatus) {
  if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no network namespace: " << strerror(errno);
  ASSERT_EQ(RunIp({"/sbin/ip", "link", "set", "lo", "up"}), 0);
  ASSERT_EQ(RunIp({"/sbin/ip", "route", "del", "local", "127.0.0.0/8", "dev", "lo", "table", "local"}), 0);
  ASSERT_EQ(RunIp({"/sbin/ip", "route", "add", "unreachable", "127.0.0.0/8"}), 0);
  OneMessage drive;
  OFD_BindDrive(&drive);
  ASSERT_EQ(OFD_StartThread(nullptr, 0, nullptr), 0);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(OFD_StartCycle(nullptr), 40);
  int r = 0;
  while ((r = OFD_CheckCycle(nullptr)) == 0) usleep(5000);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(frtest::Utf8(OFD_GetErrorCopy()), "СОЕДИНЕНИЯ С СЕРВЕРОМ 113 (connect)");
  EXPECT_GE(ms, 1000);  // two pauses of 500 ms between the three attempts
  EXPECT_LT(ms, 1700);
  EXPECT_EQ(drive.failed, 1);
  EXPECT_EQ(drive.writes, 0);
  OFD_StopThread(nullptr);
  OFD_BindDrive(nullptr);
}

}  // namespace
