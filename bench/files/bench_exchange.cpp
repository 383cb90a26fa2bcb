// Download and upload of a 50 MB file through the FTP, FTPS and SFTP
// clients against vsftpd and sshd on loopback, and a download job of 100
// small files over FTP.  Each figure is also given as a ratio ("x_floor") of
// its floor measured in the same run: a plain loopback TCP copy of the same
// bytes into a file (synced for a download, as the client's file is; not for
// an upload, as the servers do not sync), and for the job 100 such copies of
// the small files.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "client_proto.h"
#include "exchange.h"
#include "ftp_kit.h"
#include "kkt_test.h"
#include "loopback_floor.h"
#include "ssh_kit.h"

using namespace files_test;

namespace {

// 50 * 1048576 = 52428800 bytes, the exact count a download must return.
constexpr size_t kSize = 50u << 20;
constexpr int kSmallFiles = 100;
constexpr size_t kSmallSize = 2000;

using benchfloor::Best;
using benchfloor::Seconds;
using benchfloor::SocketCopy;

// Answers the job's questions without a screen or an operator, and keeps the latest message box so
// that the benchmark can judge the outcome.
class QuietPort : public ClientJobPort {
 public:
  int MessageBox(const char* title, const char* text, int) override {
    last = std::string(title) + "|" + text;
    return 1;
  }
  int Choose(const char*, const std::vector<std::string>&) override { return -1; }
  ClientUi* Progress() override { return nullptr; }
  UpdateUi* Update() override { return nullptr; }
  ConnNotifier* Conn() override { return nullptr; }
  // The benchmark sets section before it starts the job; until then this returns null.
  mxml_node_t* Section() override { return section; }
  const char* SerialNo() override { return "0001234567"; }
  bool ShiftOpen() override { return false; }
  int NextShift() override { return 1; }
  void LocalTime(struct tm* out) override { *out = tm{}; }
  void Reboot() override {}
  mxml_node_t* section = nullptr;
  std::string last;
};

// Everything the three benchmarks share. Members are destroyed in reverse order, so the servers go
// before the keys, the certificates and the directories they were started with.
struct World {
  kkt::test::DeviceRoot root;
  TempDir dir;
  TestCa ca;
  SshKeys keys;
  Vsftpd ftp, ftps;
  Sshd sshd;
  std::string data, small, src, local;
  double getFloor = 0, putFloor = 0, jobFloor = 0;
  mxml_node_t* tree = nullptr;
  World() {
    data = RandomBytes(kSize, 3);
    small = RandomBytes(kSmallSize, 4);
    src = dir / "src.bin";
    WriteFile(src, data);
    // Certificates and keys come first: the FTPS options below take their paths, and sshd starts
    // with the keys.
    ca.Make(dir.path());
    keys.Make(dir.path());
    ftp.Start();
    VsftpdOptions o;
    o.tls = true;
    o.cert = ca.srvPem;
    o.key = ca.srvKey;
    ftps.Start(o);
    sshd.Start(keys);
    for (const std::string& d : {ftp.root(), ftps.root(), sshd.root()}) WriteFile(d + "/big.bin", data);
    local = dir.path() + "/";
    // Open hands the client this folder and bare file names, so the credentials are copied here
    // under those names. The trailing slash lets names be appended directly.
    WriteFile(local + "ca.pem", ReadFile(ca.caPem));
    WriteFile(local + "id.pub", ReadFile(keys.clientPub));
    WriteFile(local + "id", ReadFile(keys.clientKey));
    // Written only after sshd has started, because the line contains its port.
    WriteFile(local + "known_hosts", KnownHostsLine(sshd.port(), keys.hostPub));
    // the job's files and its settings
    std::string files;
    for (int i = 0; i < kSmallFiles; ++i) {
      std::string name = "f" + std::to_string(i) + ".dat";
      WriteFile(ftp.root() + "/" + name, small);
      files += "<file>" + name + "</file>";
    }
    // Builds a client section holding one load element, with the FTP address as its url and a file
    // child for each of f0.dat to f99.dat.
    std::string doc = "<cortalyfn><client><load name=\"job\" url=\"" + ftp.Url("/") + "\">" + files +
                      "</load></client></cortalyfn>";
    tree = mxmlLoadString(nullptr, doc.c_str(), MXML_OPAQUE_CALLBACK);
    mkdir(root.path("/home/user0/cortalyfn").c_str(), 0755);
    mkdir(Client_DataFolder().c_str(), 0755);
    // The shortest of three runs keeps a passing disturbance from raising the floor and flattering
    // the client. Both floors reuse floor.bin, which SocketCopy truncates at each open.
    getFloor = Best(3, [&] { SocketCopy(data, dir / "floor.bin", true); });
    putFloor = Best(3, [&] { SocketCopy(data, dir / "floor.bin", false); });
    // Each small file gets its own connection and its own fsync, so this floor is mostly per-file
    // cost: only 200000 bytes move in all.
    jobFloor = Best(3, [&] {
      for (int i = 0; i < kSmallFiles; ++i) SocketCopy(small, dir / ("s" + std::to_string(i)), true);
    });
  }
  // 2 selects SFTP with a user, a key pair and its passphrase; 1 is FTPS, which adds the CA file;
  // 0 is plain FTP. The caller owns the client and must check for null.
  std::unique_ptr<ClientProto> Open(int proto) {
    if (proto == 2)
      return std::unique_ptr<ClientProto>(Client_Open(nullptr, sshd.Url().c_str(), Sshd::User().c_str(),
                                                      keys.passphrase.c_str(), local.c_str(), nullptr, "id.pub", "id",
                                                      30000));
    return std::unique_ptr<ClientProto>(Client_Open(nullptr, (proto ? ftps : ftp).Url("/").c_str(), nullptr, "b@",
                                                    local.c_str(), proto ? "ca.pem" : nullptr, nullptr, nullptr,
                                                    30000));
  }
};

// Built at the first call and kept until exit, so the servers, the data and the floors are set up
// once however often the library calls a benchmark. Each benchmark makes that first call before
// its timed loop.
World& W() {
  static World w;
  return w;
}

using benchfloor::Report;

// 0 ftp, 1 ftps, 2 sftp
void BM_Download(benchmark::State& state) {
  // Opened outside the loop: connecting and logging in are not timed, and all iterations share one
  // session.
  auto c = W().Open(static_cast<int>(state.range(0)));
  if (!c) {
    state.SkipWithError(Client_GetLastError());
    return;
  }
  std::string dst = W().dir / "dst.bin";
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Download returns the number of bytes, so a short transfer counts as a failure too; Upload
    // below returns 0 for success instead.
    if (c->Download(nullptr, "big.bin", dst.c_str()) != static_cast<long long>(kSize))
      state.SkipWithError(Client_GetLastError());
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  // Four downloads taking 2 s in all average 0.5 s; with a floor of 0.1 s, x_floor is 5.
  Report(state, total, W().getFloor, kSize);
}

void BM_Upload(benchmark::State& state) {
  auto c = W().Open(static_cast<int>(state.range(0)));
  if (!c) {
    state.SkipWithError(Client_GetLastError());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (c->Upload(nullptr, "put.bin", W().src.c_str()) != 0) state.SkipWithError(Client_GetLastError());
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  Report(state, total, W().putFloor, kSize);
}

void BM_JobOf100SmallFiles(benchmark::State& state) {
  World& w = W();
  QuietPort port;
  // The job is given the load element and reaches its enclosing client section through the port,
  // so both must come from the same tree.
  port.section = mxmlFindElement(w.tree, w.tree, "client", nullptr, nullptr, MXML_DESCEND);
  mxml_node_t* op = mxmlFindElement(port.section, port.section, "load", nullptr, nullptr, MXML_DESCEND);
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Unlike the transfers above, the job receives no open client, so any connecting it does is
    // timed, as it is in its floor.
    Client_DownloadJob(&port, op);
    total += Seconds(std::chrono::steady_clock::now() - t0);
    // MessageBox joins title and text with a bar, and both must match exactly. Only the latest box
    // is kept, so success has to be the last thing reported.
    if (port.last != "УСПЕШНО|ФАЙЛЫ УСПЕШНО ЗАГРУЖЕНЫ") state.SkipWithError(port.last.c_str());
  }
  Report(state, total, w.jobFloor, kSmallFiles * kSmallSize);
}

}  // namespace

// The arguments are the selector values of Open. Wall-clock time is used because the servers work
// in other processes and waiting on them costs this one no CPU time.
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->Arg(2)->ArgName("ftp_ftps_sftp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Arg(2)->ArgName("ftp_ftps_sftp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JobOf100SmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
