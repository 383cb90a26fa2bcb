// The drive's information and archive commands through the fiscal core: a
// host frame fed into the core's host line, read by the frame reader, run by
// the handler against the drive simulator on a pseudo-terminal, answered.
//
// The floor is the line: the drive's own serial line at 115200 baud 8N1 (10
// bits a byte) needs that long for the bytes the command exchanged with the
// drive, counted in the same run by a relay between the core's line and the
// simulator's.  "ratio" is the command's time over that line time: below 1
// the core and the simulator together are faster than the real line could
// carry the frames (the pseudo-terminal has no baud rate), so the command's
// time on the device is the line's.  "link_ratio" compares with the same
// drive exchanges made straight on the link in the same run: what the host
// line, the reader, the handler and the answer add to the exchanges.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KxFrame.h"
#include "cmos.h"
#include "core_thread.h"
#include "fn_drive.h"
#include "fn_link.h"
#include "fnsim_client.h"
#include "frame_reader.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "kkt_startup.h"
#include "kkt_test.h"
#include "serial.h"
#include "server_state.h"
#include "splitter.h"

using namespace core;
using namespace fn;
using namespace server;

namespace {

constexpr double kBaud = 115200.0, kBitsPerByte = 10.0;

double LineMs(uint64_t bytes) { return (double)bytes * kBitsPerByte * 1000.0 / kBaud; }

// The monotonic clock in milliseconds, to the microsecond.
double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A relay between the register's line ("/dev/ttyS3", a pty of its own) and
// the simulator's line: every byte passes and is counted.
class CountingRelay {
 public:
  bool Start(const std::string& link, const std::string& drive_link) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* slave = ptsname(master_);
    if (!slave) return false;
    // held open so that the master never sees the line hang up between opens
    hold_ = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (hold_ < 0 || !Raw(hold_)) return false;
    unlink(link.c_str());
    if (symlink(slave, link.c_str()) != 0) return false;
    drive_ = open(drive_link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (drive_ < 0 || !Raw(drive_)) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~CountingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : {master_, hold_, drive_})
      if (fd >= 0) close(fd);
  }
  uint64_t Bytes() const { return to_drive_ + from_drive_; }

 private:
  static bool Raw(int fd) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
  }
  static bool Pass(int from, int to, std::atomic<uint64_t>& count) {
    unsigned char buf[4096];
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return n == 0 || errno == EAGAIN || errno == EINTR;
    // counted before they pass: the far end cannot have them uncounted
    count += (uint64_t)n;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf + done, (size_t)(n - done));
      if (w < 0 && errno != EINTR && errno != EAGAIN) return false;
      if (w > 0) done += w;
    }
    return true;
  }
  void Run() {
    while (!stop_) {
      struct pollfd p[2] = {{master_, POLLIN, 0}, {drive_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if ((p[0].revents & POLLIN) && !Pass(master_, drive_, to_drive_)) break;
      if ((p[1].revents & POLLIN) && !Pass(drive_, master_, from_drive_)) break;
    }
  }
  int master_ = -1, hold_ = -1, drive_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> to_drive_{0}, from_drive_{0};
  std::thread thread_;
};

// The simulator with a registered drive (FFD 1.05) and one receipt, the
// relay in front of it and the core on the relay's line.
struct Drive {
  kkt::test::DeviceRoot root;
  kkt::test::Process sim;
  CountingRelay relay;
  std::string why;
  Drive() {
    std::string link = root.path("/dev/ttyS3"), drive_link = link + ".drive";
    sim = kkt::test::Process::start(kkt::test::bin_path("fnsim"),
                                    {"--link", drive_link, "--control", link + ".ctl"}, root.path("/tmp/fnsim.out"));
    if (!kkt::test::wait_until([&] { return kkt::test::control_line(link + ".ctl", "ping") == "ok"; }, 10000)) {
      why = "the drive simulator did not start";
      return;
    }
    {
      fnsim_test::Line line(drive_link);
      if (!line.is_open() || fnsim_test::register_drive(line) != 1) {
        why = "the drive could not be registered";
        return;
      }
    }
    if (!relay.Start(link, drive_link)) {
      why = "the relay could not be set up";
      return;
    }
    FnLinkFd = SerialOpen();
    if (FnLinkFd < 0) why = "the line could not be opened";
  }
  ~Drive() {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim.stop();
  }
};

std::string Frame(uint8_t code, const std::vector<std::string>& fields) {
  std::string f(1, (char)kx::STX);
  f += "QJXW!";
  f += kx::HexDigit(code >> 4);
  f += kx::HexDigit(code);
  f += (char)kx::FS;
  for (const std::string& x : fields) f += x + (char)kx::FS;
  f += (char)kx::ETX;
  unsigned char sum[4];
  kx::PutFrameSum(sum, kx::FrameSum((const unsigned char*)f.data(), (unsigned)f.size()));
  return f + std::string((const char*)sum, 4);
}

// One host command through the core's host line, frame reader, dispatcher
// and answer, run in this thread; its error pair.
uint16_t RunCommand(const std::string& frame) {
  for (unsigned char b : frame) {
    HostReceiveByte(b);
    for (int i = 0; i < 100000 && CoreLoopPass(); ++i) {
    }
  }
  unsigned char buf[4096];
  while (HostAnswerTake(buf, sizeof buf) > 0) {
  }
  return (uint16_t)(CMOS[cmos::kCmdError] << 8 | CMOS[cmos::kCmdSubError]);
}

// Runs frame; false (with why) unless its error pair is want.
bool Expect(const std::string& frame, uint16_t want, std::string* why) {
  uint16_t got = RunCommand(frame);
  if (got == want) return true;
  char b[64];
  snprintf(b, sizeof b, "a command answered %02X/%02X", got >> 8, got & 0xFF);
  *why = b;
  return false;
}

// host: the host commands of one iteration; same_on_link: the same drive
// exchanges made straight on the link.
void Compare(benchmark::State& state, const std::function<bool(std::string*)>& host,
             const std::function<bool()>& same_on_link) {
  Drive d;
  if (!d.why.empty()) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  RegisterRooms();
  CoreThreadCreated = true;
  memset(CMOS, 0, sizeof CMOS);
  FactoryDefaults(true);
  HostLinkReset();
  ResetCommandState();
  ReadCommand = WaitCommand;
  HostAnswerClear();
  SetStateWord(kStWorkStarted);  // the start command has been run
  FnQueryStatus();
  FnQueryLifetime();
  FiscalNum = FMLive[4];
  double host_ms = 0, link_ms = 0;
  uint64_t bytes = 0;
  std::string why;
  for (auto _ : state) {
    uint64_t before = d.relay.Bytes();
    double t0 = NowMs();
    bool ok = host(&why);
    double t1 = NowMs();
    bytes += d.relay.Bytes() - before;
    if (!ok) {
      state.SkipWithError(why.c_str());
      return;
    }
    ok = same_on_link();
    double t2 = NowMs();
    if (!ok) {
      state.SkipWithError("an exchange on the link failed");
      return;
    }
    host_ms += t1 - t0;
    link_ms += t2 - t1;
  }
  double n = state.iterations() ? (double)state.iterations() : 1;
  double line_ms = LineMs(bytes) / n;
  state.counters["ms"] = host_ms / n;
  state.counters["drive_bytes"] = (double)bytes / n;
  state.counters["line_ms"] = line_ms;
  state.counters["ratio"] = line_ms > 0 ? host_ms / n / line_ms : 0;
  state.counters["link_ratio"] = link_ms > 0 ? host_ms / link_ms : 0;
}

// 0x29: the resource, status, lifetime, version and shift queries.
void BM_DriveStatus(benchmark::State& state) {
  const std::string f = Frame(0x29, {});
  Compare(
      state, [&](std::string* why) { return Expect(f, 0, why); },
      [] { return FnQueryResource() && FnQueryStatus() && FnQueryLifetime() && FnQueryVersion() && FnQueryShift(); });
}
BENCHMARK(BM_DriveStatus)->Unit(benchmark::kMillisecond)->Iterations(50);

// 0x8B mode 0: the registration's summary (the status, then the lookup).
void BM_DocumentSummary(benchmark::State& state) {
  const std::string f = Frame(0x8B, {"01000000", "00"});
  Compare(
      state, [&](std::string* why) { return Expect(f, 0, why); },
      [] { return FnQueryStatus() && FnFindDocument(1); });
}
BENCHMARK(BM_DocumentSummary)->Unit(benchmark::kMillisecond)->Iterations(50);

// 0x8B modes 3 and 4: the registration's TLVs read back in answers of about
// 512 bytes until the drive has no more (mode 4 then answers 0x78).  Each
// answer begins with the status query.
void BM_DocumentTlvs(benchmark::State& state) {
  const std::string open = Frame(0x8B, {"01000000", "03"}), next = Frame(0x8B, {"01000000", "04"});
  int answers = 0;
  Compare(
      state,
      [&](std::string* why) {
        if (!Expect(open, 0, why)) return false;
        answers = 0;
        while (answers < 100 && RunCommand(next) == 0) ++answers;
        if (answers > 0 && CMOS[cmos::kCmdError] == 0x78) return true;
        *why = "the TLVs did not end with 0x78";
        return false;
      },
      [&] {
        uint16_t type = 0, length = 0;
        bool ok = FnQueryStatus() && FnQueryDocumentTlv(1, &type, &length);
        for (int i = 0; ok && i <= answers; ++i) ok = FnQueryStatus();
        for (int i = 0; ok && i < 1000; ++i) {
          ok = FnReadDocumentTlv();
          if (ok && FMError == 8) break;
        }
        return ok;
      });
}
BENCHMARK(BM_DocumentTlvs)->Unit(benchmark::kMillisecond)->Iterations(50);

// 0x8F: the lifetime, the FFD version of the registration and its totals.
void BM_RegistrationTotals(benchmark::State& state) {
  const std::string f = Frame(0x8F, {});
  Compare(
      state, [&](std::string* why) { return Expect(f, 0, why); },
      [] {
        uint8_t v;
        return FnQueryLifetime() && FnGetRegParamByte(1, 1209, &v) && FnQueryRegTotals(1);
      });
}
BENCHMARK(BM_RegistrationTotals)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
