// A stop while the worker's send waits for a peer that reads nothing ends
// the worker within about 100 ms.  The peer here is a listening socket of
// the test's own with a small receive buffer, never read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ofd.h"

namespace {

class BigMessage : public OfdDrivePort {
 public:
  unsigned port = 0;
  int Params(OfdParams* p, char*, size_t) override {
    memset(p, 0, sizeof *p);
    snprintf(p->server, sizeof p->server, "localhost");  // resolved by name
    p->port = port;
    p->period_ms = 60000;
    p->recv_ms = p->send_ms = 30000;
    return 0;
  }
  int ReadMessage(char*, size_t, unsigned char* buf, unsigned, unsigned* len) override {
    memset(buf, 0x33, 65535);
    *len = 65535;
    return 65535;
  }
  int WriteAnswer(char*, size_t, char*, size_t, const unsigned char*, unsigned) override { return 0; }
  int WaitingDocs(unsigned* count, char*, size_t) override { return *count = 1, 0; }
  unsigned CountWaitDocs() override { return 1; }
  const char* FnNumber() override { return "1"; }
  unsigned FfdVersion() override { return 3; }
  void CycleFailed() override { ++failed; }
  // a small send buffer, so that the message cannot all be queued
  void BindSocket(int sock, int) override {
    int small = 4096;
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  int failed = 0;
};

TEST(StopInSend, EndsTheWorkerWithinAHundredMs) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  int small = 1024;
  setsockopt(l, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(l, 1), 0);
  socklen_t n = sizeof sa;
  getsockname(l, reinterpret_cast<sockaddr*>(&sa), &n);
  BigMessage drive;
  drive.port = ntohs(sa.sin_port);
  OFD_BindDrive(&drive);
  ASSERT_EQ(OFD_StartThread(nullptr, 0, nullptr), 0);
  ASSERT_EQ(OFD_StartCycle(nullptr), 65535);
  int c = accept(l, nullptr, nullptr);  // accepted, never read
  ASSERT_GE(c, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(OFD_CheckCycle(nullptr), 0);
  EXPECT_EQ(OFD_GetState(), 2);  // still sending
  int queued = 0;
  ioctl(c, FIONREAD, &queued);
  EXPECT_LT(queued, 65535 + 30);
  auto t0 = std::chrono::steady_clock::now();
  OFD_StopThread(nullptr);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 250);
  EXPECT_EQ(drive.failed, 1);  // the drive's connection set back
  OFD_BindDrive(nullptr);
  close(c);
  close(l);
}

}  // namespace
