// GPRS bring-up on the scripted terminal: the CPU time it takes as a share of
// its wall time.  The terminal attaches 2 s after power-on and ppp0 gets its
// address 2 s after PPP is up, so the bring-up waits about 4 s; a loop that
// polls without a pause would burn a whole core for that time (ratio near 1).
// The floor is 0: waiting costs nothing.  cpu_per_wall is the ratio.
#include <benchmark/benchmark.h>
#include <mxml.h>
#include <time.h>

#include "conn.h"
#include "kkt_test.h"
#include "libpos.h"

namespace {

mxml_node_t* g_tree = nullptr;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_GprsBringupCpuShare(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  root.write_file("/etc/terminal.ctl", "power_on=0\nattach=-1~2000,0\nppp_open=0\nppp0=127.0.0.3\nppp0_delay=2000\n");
  g_tree = mxmlLoadString(nullptr,
                          "<?xml version=\"1.0\"?><cortalyfn><connections>"
                          "<conn name=\"G\" type=\"GPRS\" apn=\"internet\" number=\"*99#\" timeout=\"10\"/>"
                          "</connections></cortalyfn>",
                          MXML_OPAQUE_CALLBACK);
  ConnSettings s;
  s.root = []() { return g_tree; };
  s.save = []() { return 0; };
  Conn_BindSettings(s);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    pos_reset_terminal();
    double c0 = cpu_seconds(), w0 = wall_seconds();
    int r = Conn_Connect(nullptr, nullptr);
    cpu += cpu_seconds() - c0;
    wall += wall_seconds() - w0;
    if (r != 0) state.SkipWithError("bring-up failed");
    Conn_Disconnect();
  }
  state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
  state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
  mxmlDelete(g_tree);
  g_tree = nullptr;
}
BENCHMARK(BM_GprsBringupCpuShare)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
