// The fiscal core's command path.
//
// In process (no queue): frames fed byte by byte through the host line and
// read, checked and dispatched by the core loop.  Through the running service:
// the round trip of a real-time request and of a refused frame from a client
// on the service queue, reported also as a ratio of the queue loop's 50 ms
// idle poll (the Part's polling floor: a request that arrives while the loop
// sleeps waits for the end of that sleep).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>

#include "KxService.h"
#include "core_fixture.h"
#include "kkt/clock.h"

using namespace core;

using namespace coretest;

namespace {

constexpr double kPollFloorMs = 50.0;

void Ok() { EndCommandOk(); }

struct InProcess {
  kkt::test::DeviceRoot root;
  InProcess() {
    CoreThreadCreated = true;
    MakeHealthyImage();
    WriteCmosFile();
    HostLinkReset();
    ResetCommandState();
    for (int i = 0; i < 5; ++i) PrinterStatus[i] = i == 0 ? 0x16 : 0x12;
    SetStateWord(kStWorkStarted);
  }
  ~InProcess() { CoreThreadCreated = false; }
  size_t Feed(const std::string& f) {
    for (unsigned char b : f) {
      HostReceiveByte(b);
      while (CoreLoopPass()) {
      }
    }
    unsigned char buf[8192];
    size_t n, total = 0;
    while ((n = HostAnswerTake(buf, sizeof buf)) > 0) total += n;
    return total;
  }
};

// A frame with fields that the reader parses and the executor refuses (no
// handler): reader and dispatcher only, no file write.
void BM_ReadAndDispatchRefused(benchmark::State& state) {
  InProcess core;
  std::string f = Frame(0x11, {"Tea with lemon", "", "12.50", "1.5", "", "12345678", ""});
  for (auto _ : state) benchmark::DoNotOptimize(core.Feed(f));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * (int64_t)f.size());
}
BENCHMARK(BM_ReadAndDispatchRefused);

// The same frame handled by a handler that commits: the image is written
// whole (through a flushed temporary file) at every command.
void BM_ReadDispatchCommit(benchmark::State& state) {
  InProcess core;
  SetCommandHandler(0x11, Ok);
  std::string f = Frame(0x11, {"Tea with lemon", "", "12.50", "1.5", "", "12345678", ""});
  for (auto _ : state) benchmark::DoNotOptimize(core.Feed(f));
  SetCommandHandler(0x11, nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDispatchCommit)->Unit(benchmark::kMicrosecond);

// ---- through the running service ----
struct Service {
  kkt::test::DeviceRoot root;
  kkt::test::Pty pty;
  pid_t server = -1;
  int queue = -1;
  Service() {
    root.install_kkt();
    pty.link_at(root.path("/dev/ttyS3"));
    MakeHealthyImage();
    WriteCmosFile();
    kkt::test::Process p = kkt::test::Process::start(root.path("/home/user0/kkt/kkt"), {"3"});
    p.wait(20000);
    kkt::test::wait_until([&] { return (queue = msgget(root.service_key(), 0)) >= 0; }, 10000);
    kkt::test::wait_until([&] {
      std::string s = root.exists("/tmp/kkt_server.pid") ? root.read_file("/tmp/kkt_server.pid") : "";
      server = atoi(s.c_str());
      return server > 0;
    }, 10000);
    // wait for the core
    kkt::test::wait_until([&] { return RoundTrip(std::string{DLE, '9'}) > 0; }, 10000, 50);
  }
  ~Service() {
    if (server > 0) kkt::test::stop_pid(server);
  }
  // Sends one request and polls without sleeping for its answer.
  size_t RoundTrip(const std::string& data) {
    KX_SERVICE_MSG m;
    m.type = KX_MSG_REQUEST;
    m.kind = KX_KIND_CMD;
    memcpy(m.data, data.data(), data.size());
    if (msgsnd(queue, &m, data.size() + 1, IPC_NOWAIT) != 0) return 0;
    uint64_t deadline = kkt_monotonic_ms() + 5000;
    while (kkt_monotonic_ms() < deadline) {
      ssize_t n = msgrcv(queue, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT);
      if (n > 0) return (size_t)n;
    }
    return 0;
  }
};

void RunRoundTrip(benchmark::State& state, const std::string& request) {
  Service s;
  uint64_t total_us = 0, n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    size_t got = s.RoundTrip(request);
    auto t1 = std::chrono::steady_clock::now();
    if (got == 0) state.SkipWithError("no answer");
    total_us += (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
    ++n;
  }
  double mean_ms = n ? total_us / 1000.0 / (double)n : 0;
  state.counters["mean_ms"] = mean_ms;
  state.counters["ratio_to_50ms_poll"] = mean_ms / kPollFloorMs;
}

void BM_RoundTripRealTime(benchmark::State& state) { RunRoundTrip(state, std::string{DLE, '0'}); }
BENCHMARK(BM_RoundTripRealTime)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RoundTripRefusedFrame(benchmark::State& state) {
  RunRoundTrip(state, Frame(0x38, {"01", "02"}, '!', "ABCD"));  // wrong password
}
BENCHMARK(BM_RoundTripRefusedFrame)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RoundTripVersion(benchmark::State& state) { RunRoundTrip(state, Frame(0x95, {})); }
BENCHMARK(BM_RoundTripVersion)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
