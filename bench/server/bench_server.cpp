// The server's hot paths: bytes into the core's host line, the splitter on
// mixed answer and print data, and the CPU an idle server uses.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "hostline.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "server_state.h"
#include "splitter.h"

using namespace core;
using namespace server;

namespace {

// One byte fed by the queue thread into the receive ring.
void BM_HostReceiveByte(benchmark::State& state) {
  HostLinkReset();
  const unsigned char frame[] = "\x02QJXW A1\x1c" "00000001\x1c\x03" "1A2B";
  size_t i = 0;
  for (auto _ : state) {
    HostReceiveByte(frame[i]);
    if (++i == sizeof frame - 1) i = 0;
    if (HostRingFree() < 2) BPos.store(OldPos.load());  // the core has read them
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostReceiveByte);

// 8 KB of the core's output: answer frames and receipt print data in turn.
std::string MixedOutput() {
  std::string out;
  int n = 0;
  while (out.size() < 8192 - 200) {
    char answer[64];
    snprintf(answer, sizeof answer, "\x02%c11\x1c" "00\x1c" "0000\x1c" "0000\x1c" "1612121218\x1c\x03" "ABCD",
             'A' + n % 26);
    out += "\x1b\x1b\x1b" "MILK 3.2%            1 x 89.90 =89.90\n\x1b\x1b\x1b";
    out += answer;
    ++n;
  }
  return out;
}

void SplitAll(const std::string& data) {
  PutHostAnswer(data.data(), (unsigned short)data.size());
  unsigned char msg[4095];
  while (SplitHostAnswer(msg, sizeof msg) > 0) {
  }
}

void BM_SplitMixed8K(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  CoreThreadCreated = true;
  std::string data = MixedOutput();
  ReqCode = 0x11;  // receipt item: print data goes to the receipt file
  ItemLinesFlag = 1;
  ChequeMode = state.range(0) ? 0 : 1;  // 1: item lines are left out, no file writes
  for (auto _ : state) {
    SplitAll(data);
    if (!ChequeMode) {
      state.PauseTiming();
      RemoveChequeFiles();
      ItemLinesFlag = 1;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
  HostAnswerClear();
  CoreThreadCreated = false;
}
BENCHMARK(BM_SplitMixed8K)->Arg(0)->Arg(1)->ArgName("to_file");

long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t p = s.rfind(')');
  if (p == std::string::npos) return -1;
  std::istringstream in(s.substr(p + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = atol(field.c_str());
    if (i == 15) stime = atol(field.c_str());
  }
  return utime + stime;
}

// The real server process ("kkt 3") with nothing to do, measured over 2 s.
void BM_IdleServerCpu(benchmark::State& state) {
  using namespace kkt::test;
  DeviceRoot root;
  root.install_kkt();
  Pty pty;
  pty.link_at(root.path("/dev/ttyS3"));
  Process::start(root.path("/home/user0/kkt/kkt"), {"3"}, root.path("/tmp/kkt.log")).wait(20000);
  pid_t pid = 0;
  wait_until([&] {
    pid = root.exists("/tmp/kkt_server.pid") ? atoi(root.read_file("/tmp/kkt_server.pid").c_str()) : 0;
    return pid > 0;
  }, 10000);
  kkt_sleep_ms(1000);  // past its start-up
  double percent = 0;
  for (auto _ : state) {
    long t0 = CpuTicks(pid);
    uint64_t w0 = kkt_monotonic_ms();
    kkt_sleep_ms(2000);
    long t1 = CpuTicks(pid);
    uint64_t w1 = kkt_monotonic_ms();
    double cpu_ms = (double)(t1 - t0) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
    percent = 100.0 * cpu_ms / (double)(w1 - w0);
    state.SetIterationTime((double)(w1 - w0) / 1000.0);
  }
  state.counters["cpu_percent"] = percent;
  if (pid > 0) stop_pid(pid);
}
BENCHMARK(BM_IdleServerCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
