// Receipts of 1, 10 and 64 positions from the payment key to the close
// answer (Seller_CloseReceipt: open, contacts, positions, total, tender,
// tmp.cheque, close, the document read back) against the same receipt's
// commands sent directly through KxInterface::IO (open, items, total,
// tender, close), alternating in the same run on the same running service
// and drive simulator.  Reported: the median of each and their ratio.
// And the tmp.cheque write (temporary file, fsync, rename, folder fsync)
// against a plain write and fsync of the same 202,748 bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fr_testkit.h"
#include "positions.h"
#include "sales.h"
#include "service_bench.h"

namespace {

svcbench::Service* g_service = nullptr;
frtest::FakeEnv g_env;

bool Ready() {
  if (g_service) return g_service->ok;
  g_service = new svcbench::Service(kkt::test::bin_path("kkt"));
  if (!g_service->ok || !svcbench::RegisterAndOpenShift().empty()) return g_service->ok = false;
  FR_ResetState();
  FR_BindEnv(&g_env);
  FR_BindPort(nullptr);
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool SalesReceipt(int n) {
  ReceiptRecord* r = Seller_NewReceipt("", "", 0, "IVANOV", "");
  for (int i = 0; i < n; ++i) {
    ReceiptPosition p;
    std::string name = "TEA NUMBER " + std::to_string(i);
    Seller_FreePosition(p, name.c_str(), "", "1", 1, "10.00");
    p.taxNumber = 2;
    p.taxGiven = 1;
    r->pos[r->count++] = p;
  }
  r->payKind = 1;
  RECEIPT_SET(r->tendered, "1000.00");
  return Seller_CloseReceipt(nullptr, *r, 0) == SELLER_CLOSED;
}

bool DirectReceipt(int n) {
  KxCommand c;
  c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", "");
  if (!svcbench::Step("open", c).empty()) return false;
  for (int i = 0; i < n; ++i) {
    std::string name = "TEA NUMBER " + std::to_string(i);
    c.CmdReceiptItem(name.c_str(), "", "10.00", "1", "", 2, 4, 1, 0, 1, "", "");
    if (!svcbench::Step("item", c).empty()) return false;
  }
  c.CmdReceiptTotal("");
  if (!svcbench::Step("total", c).empty()) return false;
  c.CmdReceiptTender(0, "1000.00", "", "");
  if (!svcbench::Step("tender", c).empty()) return false;
  c.CmdReceiptClose();
  return svcbench::Step("close", c).empty();
}

void BM_Receipt(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("the service did not start");
    return;
  }
  int n = (int)state.range(0);
  std::vector<double> mine, floor;
  for (auto _ : state) {
    double t0 = svcbench::NowMs();
    if (!SalesReceipt(n)) {
      state.SkipWithError("the receipt was not closed");
      return;
    }
    double t1 = svcbench::NowMs();
    if (!DirectReceipt(n)) {
      state.SkipWithError("the direct receipt was not closed");
      return;
    }
    double t2 = svcbench::NowMs();
    mine.push_back(t1 - t0);
    floor.push_back(t2 - t1);
  }
  state.counters["sales_ms"] = Median(mine);
  state.counters["direct_ms"] = Median(floor);
  state.counters["x_direct"] = Median(floor) > 0 ? Median(mine) / Median(floor) : 0;
}
BENCHMARK(BM_Receipt)->Arg(1)->Arg(10)->Arg(64)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_TmpChequeWrite(benchmark::State& state) {
  kkt::test::DeviceRoot root;
  ReceiptRecord* r = Seller_NewReceipt("1", "2", 0, "IVANOV", "");
  r->count = 64;
  std::string path = Seller_ReceiptFilePath(), plain = root.path("/tmp/plain.bin");
  std::string bytes(RECEIPT_FILE_SIZE, 'x');
  std::vector<double> mine, floor;
  for (auto _ : state) {
    double t0 = svcbench::NowMs();
    if (Seller_SaveReceiptFile(*r, path.c_str()) != 0) {
      state.SkipWithError("tmp.cheque not written");
      return;
    }
    double t1 = svcbench::NowMs();
    int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size() || fsync(fd) != 0) {
      state.SkipWithError("plain write failed");
      return;
    }
    close(fd);
    double t2 = svcbench::NowMs();
    mine.push_back(t1 - t0);
    floor.push_back(t2 - t1);
  }
  state.counters["atomic_ms"] = Median(mine);
  state.counters["plain_ms"] = Median(floor);
  state.counters["x_plain"] = Median(floor) > 0 ? Median(mine) / Median(floor) : 0;
}
BENCHMARK(BM_TmpChequeWrite)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
