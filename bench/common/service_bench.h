// The running service for the benchmarks that measure it from outside: the
// server started by the client library on its own device root, the drive
// simulator on its line, and what the benchmarks read of them (the
// simulator's control line, the server's write counters, an strace summary).
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "KxService.h"
#include "cmos.h"
#include "kkt/clock.h"
#include "kkt_startup.h"
#include "kkt_test.h"
#include "registration_command.h"

namespace svcbench {

// A sound CMOS image with the factory settings, the journal at its start and
// the work started in the root's cmos.txt: the image of a register in use
// (an older build cannot make one without the drive's consistency check and
// has no start command).
inline bool SeedImage() {
  using namespace core;
  RegisterRooms();  // the settings hold the rooms' labels
  CmosFactoryImage();
  SetStateWord(kStWorkStarted);
  // The journal at its first data segment, as a factory reset leaves it
  // (outside the summed regions): without it no document can be printed.
  memset(CMOS + cmos::kSegmentTable, 0xFF, cmos::kSegmentTableLen);
  CmosSetW(cmos::kJournalFlushed, 16);
  CmosSetW(cmos::kJournalWrite, 16);
  return WriteCmosFile();
}

// The service of one build of kkt on its own device root, with the drive
// simulator on its line (its exchanges logged to /tmp/fnsim.log).
struct Service {
  kkt::test::DeviceRoot root;
  kkt::test::Process fnsim;
  pid_t server = 0;
  bool ok = false;

  explicit Service(const std::string& kkt) {
    using namespace kkt::test;
    root.install_kkt();
    if (!SeedImage()) return;
    unlink(root.path("/home/user0/kkt/kkt").c_str());
    if (symlink(kkt.c_str(), root.path("/home/user0/kkt/kkt").c_str()) != 0) return;
    fnsim = Process::start(bin_path("fnsim"), {"--link", root.path("/dev/ttyS3"), "--log", root.path("/tmp/fnsim.log")},
                           root.path("/tmp/fnsim.out"));
    if (!wait_until([&] { return root.exists("/dev/ttyS3.ctl"); }, 10000)) return;
    KxInterface::msgQueue = -1;
    if (KxInterface::Init() != 0) return;
    wait_until([&] {
      server = root.exists("/home/user0/kx/server.lock") ? atoi(root.read_file("/home/user0/kx/server.lock").c_str())
               : root.exists("/tmp/kkt_server.pid")      ? atoi(root.read_file("/tmp/kkt_server.pid").c_str())
                                                          : 0;
      return server > 0;
    }, 10000);
    ok = server > 0 && KxInterface::Activate(3, 5000) == 1;
    kkt_sleep_ms(500);  // past its start-up
  }
  ~Service() {
    if (server > 0) kkt::test::stop_pid(server);
    fnsim.stop();
    KxInterface::msgQueue = -1;
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // A line to the simulator's control socket and its answer ("ok ...").
  std::string Ctl(const std::string& line) { return kkt::test::control_line(root.path("/dev/ttyS3.ctl"), line); }
};

// Milliseconds of the monotonic clock to the microsecond: a round trip can
// take less than the millisecond of the service's own clock.
inline double NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// /proc/<pid>/io: bytes handed to write calls (wchar).
inline long long WrittenBytes(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long v;
  while (f >> key >> v)
    if (key == "wchar:") return v;
  return -1;
}

// The calls of the named system calls in an strace -c summary.
inline std::map<std::string, long> StraceCalls(const std::string& file) {
  std::map<std::string, long> out;
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string t;
    while (in >> t) w.push_back(t);
    if (w.size() >= 5 && isdigit((unsigned char)w[0][0])) {
      // % time, seconds, usecs/call, calls, [errors], syscall
      out[w.back()] = atol(w[3].c_str());
    }
  }
  return out;
}

// One command of a set-up through the client; "" when it was taken, else
// what refused it.
inline std::string Step(const char* what, KxCommand& c, int timeout_ms = 20000) {
  if (KxInterface::IO(c, timeout_ms) != 0) return std::string(what) + ": no answer";
  if (c.GetMainError() == 0) return "";
  char b[96];
  snprintf(b, sizeof b, "%s: error %02X/%02X", what, c.GetMainError(), c.GetSubError());
  return b;
}

// One cash receipt through the client: an item of 10.00 paid with 100.00;
// true when every step was taken.
inline bool CashReceipt() {
  KxCommand c;
  c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", "");
  if (!Step("open", c).empty()) return false;
  c.CmdReceiptItem("TEA", "", "10.00", "1", "", 2, 4, 1, 0, 1, "", "");
  if (!Step("item", c).empty()) return false;
  c.CmdReceiptTotal("");
  if (!Step("total", c).empty()) return false;
  c.CmdReceiptTender(0, "100.00", "", "");
  if (!Step("tender", c).empty()) return false;
  c.CmdReceiptClose();
  return Step("close", c).empty();
}

// The document number (1040) of a drive's OFD message (its TLVs after the
// 36 bytes of container and document header); 0 when it has none.
inline uint32_t MessageFd(const unsigned char* m, unsigned n) {
  for (unsigned at = 36; at + 8 <= n;) {
    unsigned tag = m[at] | (m[at + 1] << 8), l = m[at + 2] | (m[at + 3] << 8);
    if (tag == 1040 && l == 4) return m[at + 4] | (m[at + 5] << 8) | (m[at + 6] << 16) | ((uint32_t)m[at + 7] << 24);
    at += 4 + l;
  }
  return 0;
}

// The register registered through the service (the command the service
// tests send) and a shift opened: "" or the step that failed.
inline std::string RegisterAndOpenShift() {
  KxCommand reg;
  if (fiscaltest::RegistrationCommand(reg) <= 0) return "registration: no frame";
  if (auto e = Step("registration", reg, 60000); !e.empty()) return e;
  KxCommand shift;
  shift.CmdShiftOpen("IVANOV", "", "", "", "");
  return Step("shift opening", shift, 60000);
}

// The floor of a client: the answer taken off the queue as soon as the
// service puts it there.  A blocking receive cut by a timer after
// timeout_ms: the length of the message's text, or -1.
inline void OnAlarm(int) {}
inline long ReceiveAnswer(KX_SERVICE_MSG* m, int timeout_ms) {
  static const bool installed = [] {
    struct sigaction sa{};
    sa.sa_handler = OnAlarm;  // no SA_RESTART: the receive returns EINTR
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGALRM, &sa, nullptr) == 0;
  }();
  if (!installed) return -1;
  struct itimerval t{};
  t.it_value.tv_sec = timeout_ms / 1000;
  t.it_value.tv_usec = (timeout_ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &t, nullptr);
  ssize_t n = msgrcv(KxInterface::msgQueue, m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, MSG_NOERROR);
  int e = errno;
  struct itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  errno = e;
  return n;
}

// One command through the queue with the blocking receive (the blocking
// client): 0 when the answer to this command came (its errors in c), else -1.
inline int QueueIo(KxCommand& c, int timeout_ms) {
  if (KxInterface::Flush() != 0) return -1;
  if (KxInterface::SendCmdRequest(const_cast<char*>(c.GetBuffer()), c.GetLength()) != 0) return -1;
  const int code = c.GetCmdCode() & 0xFF, id = c.GetPacketId();
  double end = NowMs() + timeout_ms;
  KX_SERVICE_MSG m;
  while (NowMs() < end) {
    long n = ReceiveAnswer(&m, (int)(end - NowMs()) + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // a frame starts with STX; a real-time answer left by the start is dropped
    if (n < 2 || m.kind != KX_KIND_CMD || m.data[0] != 0x02) continue;
    KxCommand answer;
    const char* frame = reinterpret_cast<const char*>(m.data);
    if (answer.SetPacket(frame, (unsigned)(n - 1)) < 1) return -1;
    if (answer.GetCmdCode() != code || answer.GetCmdId() != id) continue;
    return c.SetPacket(frame, (unsigned)(n - 1)) < 1 ? -1 : 0;
  }
  return -1;
}

// A real-time request (DLE and c) with the blocking receive: the status
// byte, or -1.
inline int QueueDle(char ch, int timeout_ms) {
  unsigned char req[2] = {0x10, (unsigned char)ch};
  if (KxInterface::SendCmdRequest(req, 2) != 0) return -1;
  double end = NowMs() + timeout_ms;
  KX_SERVICE_MSG m;
  while (NowMs() < end) {
    long n = ReceiveAnswer(&m, (int)(end - NowMs()) + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 2 && m.kind == KX_KIND_CMD) return m.data[0];
  }
  return -1;
}

}  // namespace svcbench
