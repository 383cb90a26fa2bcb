// Round trips through the running service (the client library against the
// server with the fiscal drive simulator), the disk work of a command of each
// kind, the wake-ups of the idle server and of a client waiting long.  Each
// round trip is measured twice in turn, through the client library (IO,
// RecvResponse) and through a blocking receive on the same queue (the
// blocking client, the floor of any client): the figures are the client's,
// the blocking client's beside them, the client's over the blocking client's
// (x_blocking) and over the old poll of 20 ms (x_poll).
//
// With KKT_BENCH_BEFORE naming another build of kkt, every measurement runs
// against that build too ("before") in the same run, beside this build's
// ("after").
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "service_bench.h"

namespace {

using namespace kkt::test;

constexpr int kCommands = 200;

using svcbench::NowMs;
using svcbench::Service;
using svcbench::Step;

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

void Report(benchmark::State& state, const std::vector<double>& ms, const std::vector<double>& floor) {
  double m = Percentile(ms, 0.5), p = Percentile(ms, 0.99);
  double fm = Percentile(floor, 0.5), fp = Percentile(floor, 0.99);
  state.counters["median_ms"] = m;
  state.counters["p99_ms"] = p;
  state.counters["blocking_median_ms"] = fm;
  state.counters["blocking_p99_ms"] = fp;
  state.counters["median_x_blocking"] = fm > 0 ? m / fm : 0;
  state.counters["p99_x_blocking"] = fp > 0 ? p / fp : 0;
  state.counters["median_x_poll"] = m / KX_POLL_MS;
  state.counters["p99_x_poll"] = p / KX_POLL_MS;
}

enum Kind { kQuery, kCounters, kRefused, kDle, kSetting, kReceiptLine };

int g_last_sub = 0;  // the sub error of the last answer of Run

// One command of the kind, through the client library or (blocking) the
// blocking receive; its main error (the status byte for a real-time request).
int Run(Kind kind, int i, bool blocking = false) {
  KxCommand c;
  switch (kind) {
    case kQuery:
      c.MakeHeader(0x95);
      c.MakeTail();
      break;
    case kCounters:
      c.CmdGetDocCounters();  // 0x3D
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
      if (blocking) return svcbench::QueueDle('9', 5000);
      unsigned char req[2] = {0x10, '9'};
      if (KxInterface::SendCmdRequest(req, 2) != 0) return -1;
      unsigned char buf[64], k = 0xFF;
      int n = KxInterface::RecvResponse(&k, buf, sizeof buf, 5000);
      return n == 1 ? buf[0] : -1;
    }
  }
  if ((blocking ? svcbench::QueueIo(c, 10000) : KxInterface::IO(c, 10000)) != 0) return -1;
  g_last_sub = c.GetSubError();
  return c.GetMainError();
}

void BM_RoundTrip(benchmark::State& state, Build build, Kind kind) {
  Service s(build.kkt);
  if (!s.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  std::vector<double> ms, floor;
  int last = 0, last_blocking = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCommands; ++i) {
      double t0 = NowMs();
      last = Run(kind, i);
      double t1 = NowMs();
      last_blocking = Run(kind, i, true);
      floor.push_back(NowMs() - t1);
      ms.push_back(t1 - t0);
    }
  }
  Report(state, ms, floor);
  state.counters["last_result"] = last;
  state.counters["last_result_blocking"] = last_blocking;
}

// Brings the register into the state the kind's commands need: for receipt
// lines the drive registered, a shift open and a receipt open.  "" or the
// step that failed.
std::string Prepare(Kind kind) {
  if (kind != kReceiptLine) return "";
  if (auto e = svcbench::RegisterAndOpenShift(); !e.empty()) return e;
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
  // The first commands after the start settle the image (the service writes
  // it once, whatever they are): not counted.
  for (int i = 0; i < 2; ++i) Run(kind, 1000 + i);
  std::string out = s.root.path("/tmp/strace.txt");
  Process tracer = Process::start("/usr/bin/strace", {"-f", "-c", "-o", out, "-e", "trace=fdatasync,fsync,openat,rename",
                                                      "-p", std::to_string(s.server)}, s.root.path("/tmp/strace.log"));
  kkt_sleep_ms(1000);  // attached
  long long w0 = svcbench::WrittenBytes(s.server);
  int errors = 0;
  int last = 0;
  for (auto _ : state)
    for (int i = 0; i < n; ++i) errors += (last = Run(kind, i)) != 0;
  long long w1 = svcbench::WrittenBytes(s.server);
  kkt_sleep_ms(300);
  kill(tracer.pid(), SIGINT);
  tracer.wait(10000);
  if (errors) {
    char b[96];
    snprintf(b, sizeof b, "%d of %d commands refused (last error %02X/%02X)", errors, n, last, g_last_sub);
    state.SkipWithError(b);
    return;
  }
  auto calls = svcbench::StraceCalls(out);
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

// A client waiting about 10 s for an answer (the drive's answer held back
// 9.5 s by the simulator, within the service's 10 s for a status): the
// waiting thread's wake-ups a second.
void BM_SlowWait(benchmark::State& state, Build build) {
  Service s(build.kkt);
  if (!s.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  double per_second = 0, took = 0;
  int r = 0;
  for (auto _ : state) {
    if (s.Ctl("fault delay ms=9500").rfind("ok", 0) != 0) {
      state.SkipWithError("the simulator took no fault");
      return;
    }
    struct rusage a{}, b{};
    getrusage(RUSAGE_THREAD, &a);
    double t0 = NowMs();
    KxCommand c;
    c.CmdFNGetStatus();  // asks the drive
    r = KxInterface::IO(c, 30000);
    took = NowMs() - t0;
    getrusage(RUSAGE_THREAD, &b);
    long woke = (b.ru_nvcsw - a.ru_nvcsw) + (b.ru_nivcsw - a.ru_nivcsw);
    per_second = took > 0 ? (double)woke * 1000.0 / took : 0;
  }
  state.counters["wait_ms"] = took;
  state.counters["result"] = r;
  state.counters["client_wakeups_per_s"] = per_second;
}

const int registered = [] {
  const std::pair<const char*, Kind> trips[] = {
      {"query", kQuery}, {"counters", kCounters}, {"refused", kRefused}, {"dle", kDle}};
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
    benchmark::RegisterBenchmark(("SlowWait/" + b.name).c_str(), BM_SlowWait, b)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
