// Receipts end to end through the running service: the server started by
// the client library on its own device root, registered and its shift open
// through the queue, the drive simulator answering at once on its
// pseudo-terminal.  A receipt is its commands built by the client library
// (open, n items, total, tender, close) and sent on the service queue.
//
// Two ways to wait for an answer:
//   queue   the answer taken off the queue as soon as the service puts it
//           there (a blocking receive of the benchmark's own): the service's
//           own time, the floor of any client;
//   client  KxInterface::IO, as the cashier application waits.
// Items/client gives the client's time over the queue's for each size
// (client_x_queue_N); Compare/N makes the receipts of both ways in turn, so
// that its ratio (client_x_queue) sees the same disk.  History makes receipts on a device of its own, one
// after another (KKT_BENCH_HISTORY, 1,000 by default), and gives the median
// time of the last 50 over that of receipts 10 to 59 (x_receipt_10): costs that
// grow with the device's history (the drive simulator's state, the printer
// stand-in's jobs, the service's journal) show there.
//
// Reported per receipt: its time, receipts and commands a second, the drive
// exchanges and the bytes on the drive line (from the simulator's log), and
// the time as a ratio of the line time of those bytes at 115200 baud (10 bits
// a byte), the floor of a receipt on the real line, measured in the same run.
// Beside the line time, a second floor: the disk work every command of the
// receipt must do to commit (the image replaced crash-safely, a journal block
// synced), timed on the same disk in the same run (x_disk_floor).
// The journal text a receipt adds is read from the journal's write position
// in the image the server keeps in cmos.txt.  After the timed receipts of the
// queue runs a few more are made with strace on the server (strace -ff -y):
// the bytes its write calls hand to cmos.txt (the image, written whole
// through cmos.txt.tmp), to skl.txt (the journal's blocks), to the printer's
// pictures and to other files, and its fsync/fdatasync calls.  The last
// benchmark of each way compares the sizes: the time an item adds between 1
// and 10 items and between 10 and 100 (equal when the time grows linearly).
// KKT_BENCH_RECEIPTS=k makes k times the receipts; KKT_BENCH_WRITES lists
// where the traced bytes went.  loop_wakeups: the eventfd writes that wake
// the server's loop, a receipt.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KxService.h"
#include "receipt_bench.h"
#include "service_bench.h"

namespace {

using svcbench::NowMs;
using svcbench::Service;

constexpr int kTracedReceipts = 3;

// The one service of the run: started, registered and its shift opened by
// the first benchmark that needs it.
Service* g_service = nullptr;
std::string g_setup_error;

Service* Shared() {
  static std::unique_ptr<Service> s;
  if (!s && g_setup_error.empty()) {
    s = std::make_unique<Service>(kkt::test::bin_path("kkt"));
    if (!s->ok) g_setup_error = "the service did not start";
    else g_setup_error = svcbench::RegisterAndOpenShift();
    if (g_setup_error.empty()) g_service = s.get();
  }
  return g_service;
}

using svcbench::QueueIo;

enum Wait { kQueue, kClient };

struct Outcome {
  int commands = 0;
  int failed = 0;  // commands refused or unanswered
  std::string first_error;
};

// One receipt of n items of 1.00 in cash.
Outcome Receipt(int items, Wait wait) {
  Outcome o;
  auto io = [&](KxCommand& c, const char* what) {
    ++o.commands;
    int r = wait == kQueue ? QueueIo(c, 30000) : KxInterface::IO(c, 30000);
    if (r == 0 && c.GetMainError() == 0) return;
    ++o.failed;
    if (o.first_error.empty()) {
      char b[96];
      if (r != 0) snprintf(b, sizeof b, "%s: no answer", what);
      else snprintf(b, sizeof b, "%s: error %02X/%02X", what, c.GetMainError(), c.GetSubError());
      o.first_error = b;
    }
  };
  KxCommand c;
  c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", "");
  io(c, "receipt opening");
  for (int i = 0; i < items; ++i) {
    char name[24];
    snprintf(name, sizeof name, "ITEM %d", i + 1);
    c.CmdReceiptItem(name, "", "1.00", "1", "", 2, 4, 1, 0, 1, "", "");
    io(c, "item");
  }
  c.CmdReceiptTotal("");
  io(c, "total");
  char total[24];
  snprintf(total, sizeof total, "%d.00", items);
  c.CmdReceiptTender(0, total, "", "");
  io(c, "tender");
  c.CmdReceiptClose();
  io(c, "close");
  return o;
}

// Requests and bytes on the drive line so far, from the simulator's log.
struct Line {
  long requests = 0;
  long bytes = 0;
};

Line LineSoFar(Service& s) {
  Line l;
  l.bytes = rcbench::LineBytes(s.root.path("/tmp/fnsim.log"));
  l.requests = rcbench::HistoryCount(s.Ctl("history"));
  return l;
}

// Bytes handed to write calls and sync calls, from strace -ff -y output
// files (one a thread): by the path of the descriptor written.
struct Writes {
  std::map<std::string, long long> bytes;
  long syncs = 0;
};

Writes ParseTrace(const std::string& dir, const std::string& prefix) {
  Writes w;
  DIR* d = opendir(dir.c_str());
  if (!d) return w;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix + ".", 0) != 0) continue;
    std::ifstream in(dir + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("fsync(", 0) == 0 || line.rfind("fdatasync(", 0) == 0) {
        ++w.syncs;
        continue;
      }
      if (line.rfind("write", 0) != 0 && line.rfind("pwrite", 0) != 0) continue;
      size_t lt = line.find('<'), gt = line.find(">,");
      size_t eq = line.rfind(") = ");
      if (lt == std::string::npos || gt == std::string::npos || gt < lt || eq == std::string::npos) continue;
      long long n = atoll(line.c_str() + eq + 4);
      if (n > 0) w.bytes[line.substr(lt + 1, gt - lt - 1)] += n;
    }
  }
  closedir(d);
  return w;
}

// The journal's write position in the image the server keeps in its file:
// the bytes of journal text so far.
long JournalPos(Service& s) {
  std::string img = s.root.read_file("/home/user0/kx/cmos.txt");
  if (img.size() != core::cmos::kSize) return -1;
  auto word = [&](unsigned at) { return (long)(uint8_t)img[at] | (long)(uint8_t)img[at + 1] << 8; };
  return word(core::cmos::kJournalWrite) * 256 + word(core::cmos::kJournalWriteOffset);
}

// The disk work a committing command cannot do without, timed on the
// server's own disk: the image written whole to a temporary file, synced,
// renamed over the old one and the folder synced, and one journal block
// written in place and synced.  Sampled between the receipts (the disk's
// speed changes with what else the machine does); the median, in ms.
class DiskFloor {
 public:
  explicit DiskFloor(Service& s) : dir_(s.root.path("/tmp/disk-floor")), image_(core::cmos::kSize, 0x5A) {
    mkdir(dir_.c_str(), 0700);
    dfd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    jfd_ = open((dir_ + "/journal").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ok_ = dfd_ >= 0 && jfd_ >= 0 && ftruncate(jfd_, 64 * 1024) == 0;
  }
  ~DiskFloor() {
    if (dfd_ >= 0) close(dfd_);
    if (jfd_ >= 0) close(jfd_);
  }
  void Sample() {
    if (!ok_) return;
    unsigned char block[256];
    memset(block, 0xA5, sizeof block);
    double t0 = NowMs();
    int fd = open((dir_ + "/image.tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ok_ = fd >= 0 && write(fd, image_.data(), image_.size()) == (ssize_t)image_.size() && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    ok_ = ok_ && rename((dir_ + "/image.tmp").c_str(), (dir_ + "/image").c_str()) == 0 && fsync(dfd_) == 0;
    ok_ = ok_ && pwrite(jfd_, block, sizeof block, (off_t)(ms_.size() % 200) * 256) == 256 && fdatasync(jfd_) == 0;
    ms_.push_back(NowMs() - t0);
  }
  double Median() {
    if (!ok_ || ms_.empty()) return 0;
    std::sort(ms_.begin(), ms_.end());
    return ms_[ms_.size() / 2];
  }

 private:
  std::string dir_;
  std::vector<unsigned char> image_;
  std::vector<double> ms_;
  int dfd_ = -1, jfd_ = -1;
  bool ok_ = false;
};

// Results kept for the comparison of the sizes: ms and line ms a receipt.
struct Figures {
  double ms = 0, line_ms = 0;
};
std::map<std::pair<int, int>, Figures> g_figures;  // (wait, items)

void BM_Receipt(benchmark::State& state, Wait wait, int items) {
  Service* s = Shared();
  if (!s) {
    state.SkipWithError(("set-up refused (" + g_setup_error + ")").c_str());
    return;
  }
  // One receipt first, not counted: the size's first print and journal work.
  Outcome warm = Receipt(items, wait);
  if (warm.failed) {
    state.SkipWithError(("receipt refused (" + warm.first_error + ")").c_str());
    return;
  }
  s->Ctl("history clear");
  Line l0 = LineSoFar(*s);
  long journal0 = JournalPos(*s);
  long receipts = 0, commands = 0, failed = 0;
  std::string error;
  DiskFloor floor(*s);
  double total_ms = 0;
  for (auto _ : state) {
    double t0 = NowMs();
    Outcome o = Receipt(items, wait);
    total_ms += NowMs() - t0;
    ++receipts;
    commands += o.commands;
    failed += o.failed;
    if (error.empty()) error = o.first_error;
    state.PauseTiming();
    for (int i = 0; i < 3; ++i) floor.Sample();
    state.ResumeTiming();
  }
  double ms = total_ms / (double)receipts;
  Line l1 = LineSoFar(*s);
  long journal1 = JournalPos(*s);
  if (failed) {
    state.SkipWithError((std::to_string(failed) + " commands refused (" + error + ")").c_str());
    return;
  }
  double line_ms = rcbench::LineMs((double)(l1.bytes - l0.bytes)) / (double)receipts;
  g_figures[{wait, items}] = {ms, line_ms};
  state.counters["receipts_per_s"] = benchmark::Counter((double)receipts, benchmark::Counter::kIsRate);
  state.counters["commands_per_s"] = benchmark::Counter((double)commands, benchmark::Counter::kIsRate);
  state.counters["ms_per_receipt"] = ms;
  state.counters["drive_exchanges"] = (double)(l1.requests - l0.requests) / (double)receipts;
  state.counters["line_bytes"] = (double)(l1.bytes - l0.bytes) / (double)receipts;
  state.counters["line_ms"] = line_ms;
  state.counters["x_line_time"] = line_ms > 0 ? ms / line_ms : 0;
  // Every command of a receipt commits (the drive's document moves): its
  // disk work's floor, measured between the receipts.
  double disk_ms = floor.Median() * (double)commands / (double)receipts;
  state.counters["disk_floor_ms"] = disk_ms;
  state.counters["x_disk_floor"] = disk_ms > 0 ? ms / disk_ms : 0;
  if (journal0 >= 0 && journal1 >= journal0)
    state.counters["journal_text"] = (double)(journal1 - journal0) / (double)receipts;
  if (wait != kQueue) return;
  if (access("/usr/bin/strace", X_OK) != 0) {
    state.SetLabel("no strace: the bytes written are not counted");
    return;
  }

  // The disk work of a receipt, counted by strace on the server.
  std::string dir = s->root.path("/tmp"), prefix = "trace-" + std::to_string(items);
  kkt::test::Process tracer = kkt::test::Process::start(
      "/usr/bin/strace",
      {"-f", "-ff", "-y", "-s", "0", "-qq", "-e", "trace=write,pwrite64,writev,pwritev,fsync,fdatasync",
       "-o", dir + "/" + prefix, "-p", std::to_string(s->server)},
      dir + "/strace.log");
  // and the simulator's own syncs (its state file), which a real drive does not
  // make on the register's disk
  std::string sim_summary = dir + "/sim-" + std::to_string(items) + ".txt";
  kkt::test::Process sim_tracer = kkt::test::Process::start(
      "/usr/bin/strace",
      {"-f", "-c", "-o", sim_summary, "-e", "trace=fsync,fdatasync", "-p", std::to_string(s->fnsim.pid())},
      dir + "/strace-sim.log");
  kkt_sleep_ms(1000);  // attached to every thread
  for (int i = 0; i < kTracedReceipts; ++i) failed += Receipt(items, wait).failed;
  kkt_sleep_ms(300);
  kill(tracer.pid(), SIGINT);
  kill(sim_tracer.pid(), SIGINT);
  tracer.wait(10000);
  sim_tracer.wait(10000);
  auto sim_calls = svcbench::StraceCalls(sim_summary);
  state.counters["drive_syncs"] = (double)(sim_calls["fsync"] + sim_calls["fdatasync"]) / kTracedReceipts;
  if (failed) {
    state.SkipWithError("a traced receipt was refused");
    return;
  }
  Writes w = ParseTrace(dir, prefix);
  long long cmos = 0, journal = 0, print = 0, other = 0, wakes = 0;
  for (auto& [path, n] : w.bytes) {
    if (path.find("eventfd") != std::string::npos) wakes += n / 8;  // the server loop's wake-ups
    if (path.rfind(s->root.dir(), 0) != 0) continue;  // pipes, event counters, the line
    std::string fixed = path.substr(s->root.dir().size()), file = fixed.substr(fixed.rfind('/') + 1);
    if (file == "cmos.txt" || file == "cmos.txt.tmp") cmos += n;
    else if (file == "skl.txt") journal += n;
    else if (fixed.rfind("/var/printer/", 0) == 0) print += n;  // the printer stand-in's pictures
    else if (fixed.rfind("/dev/", 0) != 0) other += n;
  }
  if (getenv("KKT_BENCH_WRITES"))  // where every byte went
    for (auto& [path, n] : w.bytes) fprintf(stderr, "  %d items: %s %lld\n", items, path.c_str(), n / kTracedReceipts);
  state.counters["cmos_bytes"] = (double)cmos / kTracedReceipts;
  state.counters["cmos_x_image"] = (double)cmos / kTracedReceipts / core::cmos::kSize;
  state.counters["journal_written"] = (double)journal / kTracedReceipts;
  state.counters["other_file_bytes"] = (double)other / kTracedReceipts;
  state.counters["print_bytes"] = (double)print / kTracedReceipts;
  state.counters["syncs"] = (double)w.syncs / kTracedReceipts;
  state.counters["loop_wakeups"] = (double)wakes / kTracedReceipts;
}

// How the time grows with the items: the time an item adds between 1 and 10
// items and between 10 and 100 (equal when it grows linearly), the 100-item
// time over ten times the 10-item time, and an item's time over its line time.
void BM_Items(benchmark::State& state, Wait wait) {
  auto f = [&](int n) { return g_figures.count({wait, n}) ? g_figures[{wait, n}] : Figures{}; };
  Figures a = f(1), b = f(10), c = f(100);
  for (auto _ : state) {
  }
  if (a.ms <= 0 || b.ms <= 0 || c.ms <= 0) {
    state.SkipWithError("the receipts of 1, 10 and 100 items did not all run");
    return;
  }
  double item_1_10 = (b.ms - a.ms) / 9, item_10_100 = (c.ms - b.ms) / 90;
  double line_item = (c.line_ms - b.line_ms) / 90;
  state.counters["item_ms_1_10"] = item_1_10;
  state.counters["item_ms_10_100"] = item_10_100;
  state.counters["slope_ratio"] = item_1_10 > 0 ? item_10_100 / item_1_10 : 0;
  state.counters["t100_over_10_t10"] = c.ms / (10 * b.ms);
  state.counters["item_line_ms"] = line_item;
  state.counters["item_x_line_time"] = line_item > 0 ? item_10_100 / line_item : 0;
  if (wait != kClient) return;
  // the client against the blocking receive, size by size
  for (int n : {1, 10, 100}) {
    auto q = g_figures.find({kQueue, n});
    if (q != g_figures.end() && q->second.ms > 0)
      state.counters["client_x_queue_" + std::to_string(n)] = f(n).ms / q->second.ms;
  }
}

int Count(const char* env, int fallback);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The client against the blocking receive with the receipts in turn (one
// through the queue, one through the client, ...), so that both meet the
// same disk: the medians and the client's over the queue's.
void BM_Compare(benchmark::State& state, int items) {
  Service* s = Shared();
  if (!s) {
    state.SkipWithError(("set-up refused (" + g_setup_error + ")").c_str());
    return;
  }
  std::vector<double> queue, client;
  long failed = 0;
  for (auto _ : state) {
    for (Wait w : {kQueue, kClient}) {
      double t0 = NowMs();
      failed += Receipt(items, w).failed;
      (w == kQueue ? queue : client).push_back(NowMs() - t0);
    }
  }
  if (failed) {
    state.SkipWithError("a receipt was refused");
    return;
  }
  double q = Median(queue), c = Median(client);
  state.counters["queue_ms"] = q;
  state.counters["client_ms"] = c;
  state.counters["client_x_queue"] = q > 0 ? c / q : 0;
}

// Receipts of one item on a device of its own, one after another through the
// client: the median time of the last 50 over that of receipts 10 to 59.
void BM_History(benchmark::State& state) {
  const int total = std::max(Count("KKT_BENCH_HISTORY", 1000), 20);
  Service s(kkt::test::bin_path("kkt"));
  if (!s.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  if (std::string e = svcbench::RegisterAndOpenShift(); !e.empty()) {
    state.SkipWithError(("set-up refused (" + e + ")").c_str());
    return;
  }
  std::vector<double> ms;
  std::string error;
  for (auto _ : state) {
    for (int i = 0; i < total; ++i) {
      double t0 = NowMs();
      Outcome o = Receipt(1, kClient);
      ms.push_back(NowMs() - t0);
      if (o.failed && error.empty()) error = "receipt " + std::to_string(i + 1) + ": " + o.first_error;
    }
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto median = [&](size_t from, size_t n) {
    std::vector<double> w(ms.begin() + (long)from, ms.begin() + (long)(from + n));
    std::sort(w.begin(), w.end());
    return w[w.size() / 2];
  };
  // medians of 50 receipts: the disk of a shared machine changes speed
  // from second to second
  const size_t window = std::min<size_t>(50, ms.size() / 2 - 9);
  double early = median(9, window), late = median(ms.size() - window, window);
  // the median of each tenth of the receipts: where the time goes with the history
  for (size_t d = 0; d < 10; ++d)
    state.counters["ms_tenth_" + std::to_string(d + 1)] = median(ms.size() * d / 10, ms.size() / 10);
  state.counters["receipts"] = (double)total;
  state.counters["ms_receipt_10"] = early;
  state.counters["ms_last"] = late;
  state.counters["x_receipt_10"] = early > 0 ? late / early : 0;
  struct stat st{};
  long long drive = 0;
  if (stat(s.root.path("/dev/ttyS3.state").c_str(), &st) == 0) drive += st.st_size;
  if (stat(s.root.path("/dev/ttyS3.state.journal").c_str(), &st) == 0) drive += st.st_size;
  state.counters["drive_state_bytes"] = (double)drive;
  state.counters["printer_jobs"] = (double)kkt::test::printer_jobs(s.root).size();
}

int Count(const char* env, int fallback) {
  const char* v = getenv(env);
  return v && atoi(v) > 0 ? atoi(v) : fallback;
}

const int registered = [] {
  const std::pair<const char*, Wait> waits[] = {{"queue", kQueue}, {"client", kClient}};
  for (const auto& [name, wait] : waits) {
    // about the same time for each size; KKT_BENCH_RECEIPTS scales them
    const int scale = Count("KKT_BENCH_RECEIPTS", 1);
    for (auto [items, receipts] : {std::pair{1, 60}, {10, 20}, {100, 5}})
      benchmark::RegisterBenchmark(("Receipt/" + std::string(name) + "/" + std::to_string(items)).c_str(), BM_Receipt,
                                   wait, items)
          ->Iterations(receipts * scale)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    benchmark::RegisterBenchmark(("Items/" + std::string(name)).c_str(), BM_Items, wait)->Iterations(1);
  }
  for (auto [items, rounds] : {std::pair{1, 30}, {10, 12}, {100, 4}})
    benchmark::RegisterBenchmark(("Compare/" + std::to_string(items)).c_str(), BM_Compare, items)
        ->Iterations(rounds * Count("KKT_BENCH_RECEIPTS", 1))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("History/client", BM_History)->Iterations(1)->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
