// The OFD exchange's cost: one document through the worker's dialog-mode
// cycle (the drive's read-out through the service, the 30-byte header and the
// message to the OFD peer on loopback, its answer back into the drive)
// against the same read-out and write-back of a ticket made here, without the
// network, alternating in one run (each side spends one waiting document;
// receipts are made with the timing paused).  Also: a 64-KB answer read by
// OFD_SockRecv, one byte per recv, against one plain recv loop of it.
// Reported: documents per minute of each side and their ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

#include "fiscal.h"
#include "ofd_fiscal.h"
#include "ofd_testkit.h"
#include "service_bench.h"

namespace {

using svcbench::NowMs;

struct World {
  std::unique_ptr<svcbench::Service> service;
  std::unique_ptr<ofdtest::Peer> peer;
  std::string error;
};

World* Shared() {
  static World w;
  static bool done = false;
  if (done) return w.error.empty() ? &w : nullptr;
  done = true;
  w.service = std::make_unique<svcbench::Service>(kkt::test::bin_path("kkt"));
  if (!w.service->ok) return w.error = "the service did not start", nullptr;
  w.error = svcbench::RegisterAndOpenShift();
  if (!w.error.empty()) return nullptr;
  w.peer = std::make_unique<ofdtest::Peer>(w.service->root);
  if (!w.peer->start()) return w.error = "the OFD peer did not start", nullptr;
  KxCommand p;
  p.CmdOFDSetParam("127.0.0.1", static_cast<unsigned short>(w.peer->port), 60, 5, 5);
  if (auto e = svcbench::Step("OFD parameters", p); !e.empty()) return w.error = e, nullptr;
  FR_ResetState();
  FR_StartChecks(nullptr);
  OFD_BindDrive(OFD_FiscalDrive());
  return &w;
}

using svcbench::CashReceipt;
using svcbench::MessageFd;

// Each side's documents per minute, measured alternately.
void BM_OfdDocumentsPerMinute(benchmark::State& state) {
  World* w = Shared();
  if (!w) return state.SkipWithError(w ? "" : "set-up failed");
  if (OFD_StartThread(nullptr, 0, nullptr) != 0) return state.SkipWithError("no worker");
  double net = 0, local = 0;
  long n = 0;
  static unsigned char buf[65536];
  for (auto _ : state) {
    state.PauseTiming();
    if (!CashReceipt() || !CashReceipt()) return state.SkipWithError("receipt");
    state.ResumeTiming();
    // through the network: one dialog-mode cycle
    double t0 = NowMs();
    if (OFD_StartCycle(nullptr) < 0) return state.SkipWithError("start cycle");
    int r = 0;
    while ((r = OFD_CheckCycle(nullptr)) == 0) usleep(200);
    if (r != 1) return state.SkipWithError("cycle failed");
    double t1 = NowMs();
    // the floor: the same read-out and write-back, a ticket made here
    char err[256] = {}, text[384] = {};
    unsigned len = 0;
    if (FR_ReadOfdMessage(nullptr, err, buf, sizeof buf, &len) <= 0) return state.SkipWithError("read");
    uint32_t fd = MessageFd(buf, len);
    unsigned char t[12] = {7, 0, 8, 0, 0x10, 0x04, 4, 0, (unsigned char)fd, (unsigned char)(fd >> 8),
                           (unsigned char)(fd >> 16), (unsigned char)(fd >> 24)};
    if (FR_WriteOfdAnswer(nullptr, err, text, t, sizeof t) != 0) return state.SkipWithError("write");
    double t2 = NowMs();
    net += t1 - t0;
    local += t2 - t1;
    ++n;
  }
  OFD_StopThread(nullptr);
  if (n) {
    state.counters["net_docs_per_min"] = 60000.0 * n / net;
    state.counters["floor_docs_per_min"] = 60000.0 * n / local;
    state.counters["ratio"] = net / local;
  }
}
BENCHMARK(BM_OfdDocumentsPerMinute)->Iterations(20)->Unit(benchmark::kMillisecond);

// A 64-KB answer: OFD_SockRecv (one byte per recv, a poll when none waits)
// against one recv loop of the same bytes.
void BM_AnswerReadOneBytePerRecv(benchmark::State& state) {
  const unsigned kSize = 65535;
  std::vector<unsigned char> data(kSize, 0x5A), got(kSize);
  double one = 0, plain = 0;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return state.SkipWithError("socketpair");
      std::thread writer([&] {
        size_t done = 0;
        while (done < kSize) {
          ssize_t r = write(sv[1], data.data() + done, kSize - done);
          if (r <= 0) break;
          done += static_cast<size_t>(r);
        }
      });
      double t0 = NowMs();
      if (side == 0) {
        int s = sv[0];
        if (OFD_SockRecv(&s, got.data(), kSize, 5000) <= 0) state.SkipWithError("recv");
      } else {
        size_t done = 0;
        while (done < kSize) {
          ssize_t r = recv(sv[0], got.data() + done, kSize - done, 0);
          if (r <= 0) break;
          done += static_cast<size_t>(r);
        }
      }
      (side == 0 ? one : plain) += NowMs() - t0;
      writer.join();
      close(sv[0]);
      close(sv[1]);
    }
  }
  state.counters["ratio"] = plain > 0 ? one / plain : 0;
}
BENCHMARK(BM_AnswerReadOneBytePerRecv)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
