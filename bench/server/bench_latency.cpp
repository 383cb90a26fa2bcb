// Round trips through the running service (the client library against the
// server with the fiscal drive simulator), the disk work of a command of each
// kind, and the wake-ups of the idle server.  Times are given as ratios of the
// client's own poll (KX_POLL_MS), the floor of any round trip.
//
// With KKT_BENCH_BEFORE naming another build of kkt, every measurement runs
// against that build too ("before") in the same run, beside this build's
// ("after").
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "cmos.h"
#include "kkt/clock.h"
#include "kkt_startup.h"
#include "kkt_test.h"

namespace {

using namespace kkt::test;

constexpr int kCommands = 200;

// A sound CMOS image with the factory settings and the work started in the
// root's cmos.txt: the image of a register in use (a fresh root has none,
// and the core cannot make one without the drive's consistency check; the
// build before has no start command).
bool SeedImage() {
  using namespace core;
  RegisterRooms();  // the settings hold the rooms' labels
  CmosFactoryImage();
  SetStateWord(kStWorkStarted);
  return WriteCmosFile();
}

// The service of one build of kkt on its own device root, with the drive
// simulator on its line.
struct Service {
  DeviceRoot root;
  Process fnsim;
  pid_t server = 0;
  bool ok = false;

  explicit Service(const std::string& kkt) {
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
    if (server > 0) stop_pid(server);
    fnsim.stop();
    KxInterface::msgQueue = -1;
  }
};

struct Build {
  std::string name;
  std::string kkt;
};

std::vector<Build> Builds() {
  std::vector<Build> b;
  if (const char* before = getenv("KKT_BENCH_BEFORE"); before && *before) b.push_back({"before", before});
  b.push_back({"after", bin_path("kkt")});
  return b;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void Report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["median_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["median_x_poll"] = Percentile(ms, 0.5) / KX_POLL_MS;
  state.counters["p99_x_poll"] = Percentile(ms, 0.99) / KX_POLL_MS;
}

enum Kind { kQuery, kRefused, kDle, kSetting, kReceiptLine };

int g_last_sub = 0;  // the sub error of the last answer of Run

// One command of the kind; its main error (the status byte for a real-time request).
int Run(Kind kind, int i) {
  KxCommand c;
  switch (kind) {
    case kQuery:
      c.MakeHeader(0x95);
      c.MakeTail();
      break;
    case kRefused:
      c.CmdSetPayment(99, "x", 0, 0, 0, 0, "1.00");  // no such payment: refused
      break;
    case kSetting: {
      char name[24];
      snprintf(name, sizeof name, "CARD %d", i);  // every command changes the image
      c.CmdSetPayment((unsigned char)(5 + i % 10), name, 0, 0, 0, 0, "1.00");
      break;
    }
    case kReceiptLine: {
      char text[32];
      snprintf(text, sizeof text, "COMMENT LINE %d", i);
      c.CmdReceiptComment(text);
      break;
    }
    case kDle: {
      unsigned char req[2] = {0x10, '9'};
      if (KxInterface::SendCmdRequest(req, 2) != 0) return -1;
      unsigned char buf[64], k = 0xFF;
      int n = KxInterface::RecvResponse(&k, buf, sizeof buf, 5000);
      return n == 1 ? buf[0] : -1;
    }
  }
  if (KxInterface::IO(c, 10000) != 0) return -1;
  g_last_sub = c.GetSubError();
  return c.GetMainError();
}

void BM_RoundTrip(benchmark::State& state, Build build, Kind kind) {
  Service s(build.kkt);
  if (!s.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  std::vector<double> ms;
  int last = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCommands; ++i) {
      uint64_t t0 = kkt_monotonic_ms();
      last = Run(kind, i);
      ms.push_back((double)(kkt_monotonic_ms() - t0));
    }
  }
  Report(state, ms);
  state.counters["last_result"] = last;
}

// /proc/<pid>/io: bytes handed to write calls (wchar).
long long WrittenBytes(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long v;
  while (f >> key >> v)
    if (key == "wchar:") return v;
  return -1;
}

// The calls of the named system calls in an strace -c summary.
std::map<std::string, long> StraceCalls(const std::string& file) {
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

// The disk work per command of the kind: fdatasync and fsync calls, opens and
// bytes written, counted by strace on the server for kCommands/4 commands.
// One command of the set-up; "" when it was taken, else what refused it.
std::string Step(const char* what, KxCommand& c, int timeout_ms = 20000) {
  if (KxInterface::IO(c, timeout_ms) != 0) return std::string(what) + ": no answer";
  if (c.GetMainError() == 0) return "";
  char b[96];
  snprintf(b, sizeof b, "%s: error %02X/%02X", what, c.GetMainError(), c.GetSubError());
  return b;
}

// Brings the register into the state the kind's commands need: for receipt
// lines the drive registered, a shift open and a receipt open.  "" or the
// step that failed.
std::string Prepare(Kind kind) {
  if (kind != kReceiptLine) return "";
  KxCommand reg;
  reg.CmdRegistration_1_1("OOO ROMASHKA", "771234567890", 1, "0000000001012345", 0, "", "IVANOV", "",
                          "MOSCOW", "7704211201", "01", 0, 0, 0, "OFD", "shop@romashka.ru", "nalog.gov.ru", "SHOP 1", 0);
  if (auto e = Step("registration", reg, 60000); !e.empty()) return e;
  KxCommand shift;
  shift.CmdShiftOpen("IVANOV", "", "", "", "");
  if (auto e = Step("shift opening", shift, 60000); !e.empty()) return e;
  KxCommand open;
  open.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", "");
  return Step("receipt opening", open);
}

// The disk work per command of the kind: fdatasync and fsync calls, opens and
// bytes written, counted by strace on the server for kCommands/4 commands.
// A kind whose set-up or commands are refused reports no figures.
void BM_DiskWork(benchmark::State& state, Build build, Kind kind) {
  Service s(build.kkt);
  if (!s.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  if (std::string e = Prepare(kind); !e.empty()) {
    state.SkipWithError(("set-up refused (" + e + ")").c_str());
    return;
  }
  const int n = kCommands / 4;
  std::string out = s.root.path("/tmp/strace.txt");
  Process tracer = Process::start("/usr/bin/strace", {"-f", "-c", "-o", out, "-e", "trace=fdatasync,fsync,openat,rename",
                                                      "-p", std::to_string(s.server)}, s.root.path("/tmp/strace.log"));
  kkt_sleep_ms(1000);  // attached
  long long w0 = WrittenBytes(s.server);
  int errors = 0;
  int last = 0;
  for (auto _ : state)
    for (int i = 0; i < n; ++i) errors += (last = Run(kind, i)) != 0;
  long long w1 = WrittenBytes(s.server);
  kkt_sleep_ms(300);
  kill(tracer.pid(), SIGINT);
  tracer.wait(10000);
  if (errors) {
    char b[96];
    snprintf(b, sizeof b, "%d of %d commands refused (last error %02X/%02X)", errors, n, last, g_last_sub);
    state.SkipWithError(b);
    return;
  }
  auto calls = StraceCalls(out);
  state.counters["fdatasync_per_cmd"] = (double)calls["fdatasync"] / n;
  state.counters["fsync_per_cmd"] = (double)calls["fsync"] / n;
  state.counters["opens_per_cmd"] = (double)calls["openat"] / n;
  state.counters["renames_per_cmd"] = (double)calls["rename"] / n;
  state.counters["bytes_per_cmd"] = (double)(w1 - w0) / n;
}

// Context switches of every thread of the server over 3 s of nothing to do.
long Switches(pid_t pid) {
  long total = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += atol(line.substr(line.find(':') + 1).c_str());
  }
  closedir(d);
  return total;
}

void BM_IdleWakeups(benchmark::State& state, Build build) {
  Service s(build.kkt);
  if (!s.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  kkt_sleep_ms(1500);
  double per_second = 0;
  for (auto _ : state) {
    long a = Switches(s.server);
    uint64_t t0 = kkt_monotonic_ms();
    kkt_sleep_ms(3000);
    long b = Switches(s.server);
    per_second = (double)(b - a) * 1000.0 / (double)(kkt_monotonic_ms() - t0);
  }
  state.counters["wakeups_per_s"] = per_second;
}

const int registered = [] {
  const std::pair<const char*, Kind> trips[] = {{"query", kQuery}, {"refused", kRefused}, {"dle", kDle}};
  const std::pair<const char*, Kind> disk[] = {{"query", kQuery}, {"setting", kSetting}, {"receipt_line", kReceiptLine}};
  for (const auto& b : Builds()) {
    for (const auto& t : trips)
      benchmark::RegisterBenchmark(("RoundTrip/" + b.name + "/" + t.first).c_str(), BM_RoundTrip, b, t.second)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    for (const auto& t : disk)
      benchmark::RegisterBenchmark(("DiskWork/" + b.name + "/" + t.first).c_str(), BM_DiskWork, b, t.second)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("IdleWakeups/" + b.name).c_str(), BM_IdleWakeups, b)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
