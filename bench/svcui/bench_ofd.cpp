// The service program's OFD read-out (Svc_ReadOfdMessage, through the real
// client port) of a 300-byte, a 4-KB and a 64-KB message, against its
// floor: as many 0x43 round trips (date and time) as the read-out made
// exchanges, measured in the same run, alternating, so both see the same
// machine.  A scripted service on its own queue answers at once: the OFD
// status, the FFD version, the connection status, the read's start, its
// blocks (the bytes of a message of the asked size) and its end.
// Reported: the read-out's median time, the floor's, the exchanges and the
// ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "KxInterface.h"
#include "fake_service.h"
#include "kkt_test.h"
#include "ofd_read_serve.h"
#include "svc_ports.h"
#include "svc_real_ports.h"
#include "svc_runner.h"

namespace {

unsigned g_message = 300;
std::atomic<long> g_requests{0};

// Nothing open, one message waiting; the message of the asked size.
void Serve(kxtest::FakeService& s, const kxtest::Message& m) {
  benchofd::ServeOfdRead(s, m, 1, g_message, &g_requests);
}

struct Setup {
  kkt::test::DeviceRoot root;
  kxtest::FakeService service{root.service_key(), Serve};
  bool ok = false;
  Setup() {
    KxInterface::msgQueue = -1;
    ok = service.ok() && KxInterface::Init() == 0;
    Svc_BindPorts(Svc_KxPort(), nullptr);  // no boxes: the read-out's own cost
  }
  ~Setup() {
    Svc_BindPorts(nullptr, nullptr);
    KxInterface::msgQueue = -1;
  }
};

void BM_SvcReadOfdMessage(benchmark::State& state) {
  Setup s;
  if (!s.ok) return state.SkipWithError("no service queue");
  g_message = (unsigned)state.range(0);
  std::vector<unsigned char> buf(65536);
  std::vector<double> mine, base;
  long exchanges = 0;
  for (auto _ : state) {
    char err[256] = {};
    unsigned len = 0;
    long before = g_requests.load();
    auto t0 = std::chrono::steady_clock::now();
    int r = Svc_ReadOfdMessage(nullptr, err, sizeof err, buf.data(), (unsigned)buf.size(), &len);
    auto t1 = std::chrono::steady_clock::now();
    if (r != (int)g_message || len != g_message) return state.SkipWithError(err[0] ? err : "the read-out failed");
    exchanges = g_requests.load() - before;
    for (long i = 0; i < exchanges; ++i) {
      KxCommand c;
      if (c.CmdGetDateTime() <= 0 || KxInterface::IO(c, 5000) != 0 || c.GetMainError() != 0)
        return state.SkipWithError("a 0x43 round trip failed");
    }
    auto t2 = std::chrono::steady_clock::now();
    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    base.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  double m = benchofd::Median(mine), b = benchofd::Median(base);
  state.counters["readout_ms"] = m;
  state.counters["io_ms"] = b;
  state.counters["exchanges"] = (double)exchanges;
  state.counters["ratio"] = b > 0 ? m / b : 0;
}
BENCHMARK(BM_SvcReadOfdMessage)->Arg(300)->Arg(4096)->Arg(65535)->ArgName("bytes")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
