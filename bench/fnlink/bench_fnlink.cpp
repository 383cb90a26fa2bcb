// One exchange of the fiscal drive link with the drive simulator on a real
// pseudo-terminal.  The counter "ratio" is the time of one exchange over what
// the same bytes need on the real line at 115200 baud 8N1 (10 bits a byte)
// plus the serial line's 50 ms read poll: below 1 the link adds nothing of
// its own to the line's time.
#include <benchmark/benchmark.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "cmos.h"
#include "fn_link.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "serial.h"
#include "server_state.h"

using namespace core;
using namespace fn;
using namespace server;

namespace {

bool Ping(const std::string& socket_path) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path.c_str());
  bool ok = connect(s, (sockaddr*)&a, sizeof a) == 0 && write(s, "ping\n", 5) == 5;
  char buf[8] = {0};
  ok = ok && read(s, buf, 3) >= 2 && strncmp(buf, "ok", 2) == 0;
  close(s);
  return ok;
}

struct Drive {
  kkt::test::DeviceRoot root;
  kkt::test::Process sim;
  bool up = false;
  Drive() {
    std::string link = root.path("/dev/ttyS3");
    sim = kkt::test::Process::start(kkt::test::bin_path("fnsim"), {"--link", link},
                                    root.path("/tmp/fnsim.out"));
    up = kkt::test::wait_until([&] { return Ping(link + ".ctl"); }, 10000);
    if (up) FnLinkFd = SerialOpen();
    up = up && FnLinkFd >= 0;
  }
  ~Drive() {
    if (FnLinkFd >= 0) SerialClose(FnLinkFd);
    FnLinkFd = -1;
    sim.stop();
  }
};

// Line time of n bytes at 115200 baud plus one 50 ms poll step, in ms.
double LineBudgetMs(unsigned bytes) { return bytes * 10.0 * 1000.0 / 115200.0 + 50.0; }

void RunExchanges(benchmark::State& state, unsigned bytes, bool (*one)()) {
  Drive d;
  if (!d.up) {
    state.SkipWithError("the drive simulator did not start");
    return;
  }
  memset(CMOS, 0, sizeof CMOS);
  double total_ms = 0;
  for (auto _ : state) {
    uint64_t t0 = kkt_monotonic_ms();
    bool ok = one();
    total_ms += (double)(kkt_monotonic_ms() - t0);
    if (!ok) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  double per = state.iterations() ? total_ms / (double)state.iterations() : 0;
  state.counters["ms"] = per;
  state.counters["ratio"] = per / LineBudgetMs(bytes);
}

// The status query: a 6-byte request and the 36-byte answer.
void BM_StatusExchange(benchmark::State& state) {
  RunExchanges(state, 6 + 36, [] { return FnQueryStatus(); });
}
BENCHMARK(BM_StatusExchange)->Unit(benchmark::kMillisecond)->Iterations(200);

// The version query: a 6-byte request and a 23-byte answer.
void BM_VersionExchange(benchmark::State& state) {
  RunExchanges(state, 6 + 23, [] { return SendFnCommand(0x33); });
}
BENCHMARK(BM_VersionExchange)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
