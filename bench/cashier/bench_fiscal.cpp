// The fiscal client layer's cost over the client library: FR_RunCommand
// with and without its wait box, and FR_ReadOfdMessage of a 300-byte, a
// 4-KB and a 64-KB message, each against the same exchanges made with
// KxInterface::IO in the same run (alternating, so both see the same
// machine).  A scripted service on its own queue answers at once: the OFD
// status, the FFD version, the connection status, the read's start, its
// blocks (the bytes of a message of the asked size) and its end.
// Reported: the layer's median time, the floor's, and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "KxInterface.h"
#include "fake_service.h"
#include "fr_testkit.h"
#include "kkt_test.h"
#include "ofd_read_serve.h"

namespace {

// A Notifier that shows nothing (the layer's own cost only).
class QuietUi : public FrNotifier {
 public:
  int MessageBox(int, const char*, const char*) override { return ++boxes, 0; }
  int MessageBeep(const char*, const char*) override { return 0; }
  void ShowStatus(const char*) override {}
  void ShowWaitCount(const char*, bool) override {}
  void ShowAuth(const char*, bool) override {}
  int PrintDialogOpen(const char*, bool) override { return 0; }
  bool PrintDialogClosed() override { return false; }
  void PrintDialogEnd() override {}
  int DateTimeDialog(FrDateTimeForm*) override { return 0; }
  void StopUi() override {}
  void StartUi() override {}
  long boxes = 0;
};

unsigned g_message = 300;

void Serve(kxtest::FakeService& s, const kxtest::Message& m) { benchofd::ServeOfdRead(s, m, g_message, g_message); }

struct Setup {
  kkt::test::DeviceRoot root;
  kxtest::FakeService service{root.service_key(), Serve};
  frtest::FakeEnv env;
  bool ok = false;
  Setup() {
    KxInterface::msgQueue = -1;
    ok = service.ok() && KxInterface::Init() == 0;
    FR_ResetState();
    FR_BindEnv(&env);
    FR_BindPort(nullptr);
  }
  ~Setup() {
    FR_BindEnv(nullptr);
    KxInterface::msgQueue = -1;
  }
};

template <class Layer, class Floor>
void Compare(benchmark::State& state, Layer layer, Floor floor) {
  std::vector<double> mine, base;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!layer()) {
      state.SkipWithError("the layer's exchange failed");
      return;
    }
    auto t1 = std::chrono::steady_clock::now();
    if (!floor()) {
      state.SkipWithError("the floor's exchange failed");
      return;
    }
    auto t2 = std::chrono::steady_clock::now();
    mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    base.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  double m = benchofd::Median(mine), b = benchofd::Median(base);
  state.counters["layer_ms"] = m;
  state.counters["io_ms"] = b;
  state.counters["ratio"] = b > 0 ? m / b : 0;
}

void BM_RunCommand(benchmark::State& state) {
  Setup s;
  if (!s.ok) return state.SkipWithError("no service queue");
  bool box = state.range(0) != 0;
  QuietUi ui;
  KxCommand c;
  Compare(
      state,
      [&] { return c.CmdGetDateTime() > 0 && FR_RunCommand(box ? &ui : nullptr, c, 5000) == 0; },
      [&] { return c.CmdGetDateTime() > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0; });
  if (box && ui.boxes == 0) state.SkipWithError("no wait box was shown");
}
BENCHMARK(BM_RunCommand)->Arg(0)->Arg(1)->ArgName("wait_box")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The read-out's exchanges made straight with the client library.
bool ReadWithIo(unsigned char* buf, unsigned size) {
  KxCommand c;
  auto io = [&](int built) { return built > 0 && KxInterface::IO(c, 5000) == 0 && c.GetMainError() == 0; };
  if (!io(c.CmdFNGetCommStatus())) return false;
  unsigned n = (unsigned)c.GetFieldHexW(7);
  if (!io(c.CmdGetRegParam(1209)) || !io(c.CmdFNSetConnStatus(1)) || !io(c.CmdFNReadOpen())) return false;
  unsigned total = (unsigned)c.GetFieldHexW(5);
  if (total != n || total > size) return false;
  for (unsigned got = 0; got < total;) {
    unsigned k = std::min(total - got, 256u);
    if (!io(c.CmdFNRead((unsigned short)got, (unsigned short)k))) return false;
    if (c.GetFieldBin(5, buf + got, size - got) != (int)k) return false;
    got += k;
  }
  return io(c.CmdFNReadClose());
}

void BM_ReadOfdMessage(benchmark::State& state) {
  Setup s;
  if (!s.ok) return state.SkipWithError("no service queue");
  g_message = (unsigned)state.range(0);
  static unsigned char buf[65536];
  char err[128];
  Compare(
      state,
      [&] {
        unsigned len = 0;
        return FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len) == (int)g_message;
      },
      [&] { return ReadWithIo(buf, sizeof buf); });
  state.SetBytesProcessed((int64_t)state.iterations() * g_message);
}
BENCHMARK(BM_ReadOfdMessage)->Arg(300)->Arg(4096)->Arg(65535)->ArgName("bytes")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
