// GET and PUT of a 50 MB file through the HTTP client against nginx on
// loopback, over http and https, and extraction of a 50 MB zip.  Each figure
// is also given as a ratio ("x_floor") of its floor measured in the same run:
// for the transfers a plain loopback TCP copy of the same bytes into a file
// (synced for GET, as a download is; not for PUT, as nginx does not sync), for the extraction a plain copy of
// the archive's bytes into a file.
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "client_http.h"
#include "loopback_floor.h"
#include "nginx_kit.h"
#include "update.h"

using namespace files_test;

namespace {

constexpr size_t kSize = 50u << 20;

using benchfloor::Best;
using benchfloor::Seconds;

struct World {
  TempDir dir;
  TestCa ca;
  Nginx http, https;
  std::string data;
  std::string src;
  double socketFloor = 0, socketFloorNoSync = 0, copyFloor = 0;
  std::string zip;
  World() {
    data = RandomBytes(kSize, 3);
    src = dir / "src.bin";
    WriteFile(src, data);
    ca.Make(dir.path());
    http.Start();
    NginxOptions o;
    o.tls = true;
    o.cert = ca.srvPem;
    o.key = ca.srvKey;
    https.Start(o);
    WriteFile(http.www() + "/big.bin", data);
    WriteFile(https.www() + "/big.bin", data);
    zip = dir / "big.zip";
    char err[256];
    // random bytes: the zip is itself about 50 MB
    Archive_PackFile(src.c_str(), nullptr, zip.c_str(), "zip", err);
    socketFloor = Best(3, [&] { SocketCopy(true); });
    socketFloorNoSync = Best(3, [&] { SocketCopy(false); });
    copyFloor = Best(3, [&] { PlainCopy(zip, dir / "copy.bin"); });
  }
  // The same bytes over a loopback TCP connection into a file.
  void SocketCopy(bool sync) { benchfloor::SocketCopy(data, dir / "floor.bin", sync, 4096); }
  static void PlainCopy(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[8192];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0)
      if (write(out, buf, static_cast<size_t>(n)) != n) break;
    fsync(out);
    close(in);
    close(out);
  }
};

World& W() {
  static World w;
  return w;
}

void Report(benchmark::State& state, double total, double floor) { benchfloor::Report(state, total, floor, kSize); }

std::unique_ptr<ClientProto> Open(bool tls) {
  World& w = W();
  std::string d = w.ca.dir + "/";
  return std::unique_ptr<ClientProto>(Client_Open(nullptr, (tls ? w.https : w.http).Url().c_str(), nullptr, nullptr,
                                                  d.c_str(), tls ? "ca.pem" : nullptr, nullptr, nullptr, 30000));
}

void BM_Get(benchmark::State& state) {
  bool tls = state.range(0) != 0;
  auto c = Open(tls);
  std::string dst = W().dir / "dst.bin";
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (c->Download(nullptr, "big.bin", dst.c_str()) != static_cast<long long>(kSize))
      state.SkipWithError(Client_GetLastError());
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  Report(state, total, W().socketFloor);
}

void BM_Put(benchmark::State& state) {
  bool tls = state.range(0) != 0;
  auto c = Open(tls);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (c->Upload(nullptr, "put.bin", W().src.c_str()) != 0) state.SkipWithError(Client_GetLastError());
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  Report(state, total, W().socketFloorNoSync);
}

void BM_Extract(benchmark::State& state) {
  World& w = W();
  std::string out = w.dir / "out";
  mkdir(out.c_str(), 0755);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    World::PlainCopy(w.zip, w.dir / "work.zip");  // the extraction deletes its archive
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    char msg[256];
    if (Archive_Extract((w.dir / "work.zip").c_str(), nullptr, out.c_str(), msg) != 0) state.SkipWithError(msg);
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  Report(state, total, w.copyFloor);
}

}  // namespace

BENCHMARK(BM_Get)->Arg(0)->Arg(1)->ArgName("tls")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Put)->Arg(0)->Arg(1)->ArgName("tls")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
