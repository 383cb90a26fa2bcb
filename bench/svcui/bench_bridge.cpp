// The PC bridge's cost: one command relayed PC -> service -> PC (a frame
// written on the pseudo-terminal the PC holds, the relay's passes, the
// answer read back) against the same command through KxInterface::IO, and
// 1 MiB of free-document print data through the bridge against
// KxInterface::Print of it in the bridge's own chunks; alternating in one
// run.  Also the service program's OFD exchange: documents per minute of the
// worker's dialog-mode cycle against the OFD peer (answering at once)
// against the drive's read-out and hand-over alone.  Reported: each side
// and the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "ofd_testkit.h"
#include "service_bench.h"
#include "svc_bridge.h"
#include "svc_conn.h"
#include "svc_real_ports.h"
#include "svc_runner.h"
#include "svc_shell.h"

namespace {

using svcbench::NowMs;

struct World {
  std::unique_ptr<svcbench::Service> service;
  std::unique_ptr<ofdtest::Peer> peer;
  int master = -1, fd = -1;
  SvcBridge bridge;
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
  Svc_BindPorts(Svc_KxPort(), nullptr);
  int slave = -1;
  if (openpty(&w.master, &slave, nullptr, nullptr, nullptr) != 0) return w.error = "no pty", nullptr;
  char name[64];
  if (ttyname_r(slave, name, sizeof name) != 0) return w.error = "no pty name", nullptr;
  struct termios t {};
  tcgetattr(w.master, &t);
  cfmakeraw(&t);
  tcsetattr(w.master, TCSANOW, &t);
  if (symlink(name, w.service->root.path("/dev/ttyUSB5").c_str()) != 0) return w.error = "no link", nullptr;
  w.fd = Bridge_OpenPort(nullptr);
  close(slave);
  if (w.fd < 0) return w.error = "the port did not open", nullptr;
  w.bridge.Reset(w.fd);
  if (getenv("BENCH_BRIDGE_LOG")) w.bridge.log = [](const std::string& l) { fprintf(stderr, "bridge: %s\n", l.c_str()); };
  w.peer = std::make_unique<ofdtest::Peer>(w.service->root);
  if (!w.peer->start()) return w.error = "the OFD peer did not start", nullptr;
  KxCommand p;
  p.CmdOFDSetParam("127.0.0.1", static_cast<unsigned short>(w.peer->port), 60, 5, 5);
  if (auto e = svcbench::Step("OFD parameters", p); !e.empty()) return w.error = e, nullptr;
  Svc_BindConnections();
  OFD_BindDrive(Svc_OfdDrive());
  Svc_StartupQuery(nullptr);
  return &w;
}

// Passes of the relay until the PC has read `frames` answer frames.
bool RelayUntil(World* w, size_t frames, double timeoutMs) {
  std::string got;
  size_t n = 0;
  const double end = NowMs() + timeoutMs;
  while (n < frames && NowMs() < end) {
    w->bridge.Relay(500);
    char b[4096];
    ssize_t r;
    struct pollfd p = {w->master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && (r = read(w->master, b, sizeof b)) > 0) {
      got.append(b, (size_t)r);
      for (size_t at = 0; (at = got.find('\x03')) != std::string::npos && got.size() >= at + 5;) {
        got.erase(0, at + 5);
        ++n;
      }
    }
  }
  return n >= frames;
}

void BM_BridgeCommandRoundTrip(benchmark::State& state) {
  World* w = Shared();
  if (!w) return state.SkipWithError("set-up failed");
  fcntl(w->master, F_SETFL, fcntl(w->master, F_GETFL) | O_NONBLOCK);
  double bridge = 0, direct = 0;
  for (auto _ : state) {
    KxCommand c;
    c.CmdGetSerialNo();
    double t0 = NowMs();
    if (write(w->master, c.GetBuffer(), c.GetLength()) != (ssize_t)c.GetLength()) return state.SkipWithError("write");
    if (!RelayUntil(w, 1, 5000)) return state.SkipWithError("no answer through the bridge");
    double t1 = NowMs();
    KxCommand d;
    d.CmdGetSerialNo();
    if (KxInterface::IO(d, 5000) != 0) return state.SkipWithError("IO");
    double t2 = NowMs();
    bridge += t1 - t0;
    direct += t2 - t1;
  }
  state.counters["bridge_ms"] = bridge / (double)state.iterations();
  state.counters["io_ms"] = direct / (double)state.iterations();
  state.counters["ratio"] = direct > 0 ? bridge / direct : 0;
}
BENCHMARK(BM_BridgeCommandRoundTrip)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_BridgePrintData(benchmark::State& state) {
  World* w = Shared();
  if (!w) return state.SkipWithError("set-up failed");
  std::string data;
  const size_t size = (size_t)state.range(0);
  while (data.size() < size) data += "PRINT DATA LINE " + std::to_string(data.size()) + "\n";
  data.resize(size);
  double bridge = 0, direct = 0;
  for (auto _ : state) {
    KxCommand open;
    open.CmdNonFiscalFree();
    double t0 = NowMs();
    std::string all(open.GetBuffer(), open.GetLength());
    all += data;
    all += "\x1B\x1B";
    std::thread writer([&] {
      size_t done = 0;
      while (done < all.size()) {
        ssize_t r = write(w->master, all.data() + done, all.size() - done);
        if (r > 0) {
          done += (size_t)r;
        } else if (r < 0 && errno == EAGAIN) {
          struct pollfd p = {w->master, POLLOUT, 0};
          poll(&p, 1, 100);
        } else {
          break;
        }
      }
    });
    // the answer to 0x70, then the held one again after the data's end
    bool ok = RelayUntil(w, 2, 600000);
    writer.join();
    if (!ok) return state.SkipWithError("the data did not end");
    double t1 = NowMs();
    // the bridge's own header print (its answer dropped by the relay) ends
    kkt_sleep_ms(200);
    KxInterface::Flush();
    const double t1b = NowMs();
    KxCommand again;
    again.CmdNonFiscalFree();
    int io = KxInterface::IO(again, 30000);
    if (io != 0) {
      fprintf(stderr, "0x70: %d\n", io);
      return state.SkipWithError("IO");
    }
    for (size_t at = 0; at < data.size(); at += SvcBridge::kInput) {
      unsigned n = (unsigned)std::min<size_t>(SvcBridge::kInput, data.size() - at);
      if (KxInterface::Print(data.data() + at, n, 10000) != 0) return state.SkipWithError("print");
    }
    KxCommand h;
    h.CmdPrintHeader();
    KxInterface::IO(h, 10000);
    double t2 = NowMs();
    bridge += t1 - t0;
    direct += t2 - t1b;
  }
  state.counters["bridge_ms"] = bridge / (double)state.iterations();
  state.counters["print_ms"] = direct / (double)state.iterations();
  state.counters["ratio"] = direct > 0 ? bridge / direct : 0;
}
// 64 KiB as a quick look, 1 MiB as asked of it.
BENCHMARK(BM_BridgePrintData)->Arg(64 << 10)->Arg(1 << 20)->Iterations(1)->Unit(benchmark::kMillisecond);

using svcbench::CashReceipt;
using svcbench::MessageFd;

// The service program's exchange: a dialog-mode cycle against the peer
// against the read-out and hand-over of a ticket made here.
void BM_ServiceOfdDocumentsPerMinute(benchmark::State& state) {
  World* w = Shared();
  if (!w) return state.SkipWithError("set-up failed");
  if (OFD_StartThread(nullptr, 0, nullptr) != 0) return state.SkipWithError("no worker");
  double net = 0, local = 0;
  static unsigned char buf[65536];
  for (auto _ : state) {
    state.PauseTiming();
    if (!CashReceipt() || !CashReceipt()) return state.SkipWithError("receipt");
    state.ResumeTiming();
    double t0 = NowMs();
    if (OFD_StartCycle(nullptr) < 0) return state.SkipWithError("start cycle");
    int r = 0;
    while ((r = OFD_CheckCycle(nullptr)) == 0) usleep(200);
    if (r != 1) return state.SkipWithError("cycle failed");
    double t1 = NowMs();
    char err[256] = {}, text[384] = {};
    unsigned len = 0;
    if (Svc_ReadOfdMessage(nullptr, err, sizeof err, buf, sizeof buf, &len) <= 0) return state.SkipWithError("read");
    uint32_t fd = MessageFd(buf, len);
    unsigned char t[12] = {7, 0, 8, 0, 0x10, 0x04, 4, 0, (unsigned char)fd, (unsigned char)(fd >> 8),
                           (unsigned char)(fd >> 16), (unsigned char)(fd >> 24)};
    if (Svc_WriteOfdAnswer(nullptr, err, sizeof err, text, sizeof text, t, sizeof t) != 0)
      return state.SkipWithError("write");
    double t2 = NowMs();
    net += t1 - t0;
    local += t2 - t1;
  }
  OFD_StopThread(nullptr);
  const double n = (double)state.iterations();
  if (net > 0 && local > 0) {
    state.counters["net_docs_per_min"] = 60000.0 * n / net;
    state.counters["floor_docs_per_min"] = 60000.0 * n / local;
    state.counters["ratio"] = net / local;
  }
}
BENCHMARK(BM_ServiceOfdDocumentsPerMinute)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
