// Receipts of 1, 10 and 64 positions on the receipt screen of the running
// cortalyfn (the application test kit: fnsim, "kkt 3", headless DirectFB),
// from the cash dialog's OK key to the receipts' menu after the close,
// against the same receipt's commands sent directly through the client
// library (open, items, total, tender, close) in the same run on the same
// service and drive.  Positions come from the goods list (one goods entry,
// sets of 9 and 63) so that a receipt of 64 takes a few keys.  Reported:
// the median of each and their ratio.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "KxInterface.h"
#include "appkit.h"

namespace {

using kkt::apptest::AppKit;

const char kMain[] = "menu form=0 header=\"ГЛАВНОЕ МЕНЮ\"";
const char kReceipts[] = "menu form=0 header=\"ЧЕКИ\"";

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string Set(const char* name, int n) {
  std::string s = std::string("  <set name=\"") + name + "\" code=\"9" + std::to_string(n) + "\">\n";
  for (int i = 0; i < n; ++i)
    s += "    <item name=\"TEA " + std::to_string(i) + "\" price=\"10.00\" code=\"" + std::to_string(100 + i) +
         "\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n";
  return s + "  </set>\n";
}

AppKit* g_kit = nullptr;
bool g_ok = false;

bool Box(const std::string& text) {
  for (const auto& it : g_kit->Screen())
    if (it.kind == "msgbox") return text.empty() || it.get("text") == text;
  return false;
}

bool Start() {
  if (g_kit) return g_ok;
  g_kit = new AppKit();
  AppKit& k = *g_kit;
  std::string s = k.root().read_file("/home/user0/cortalyfn/res/settings.sample.xml");
  size_t a = s.find("<shift>"), b = s.find("</shift>") + 8;
  s.replace(a, b - a,
            "<shift><settings goodcalcmethod=\"4\" goodcalcobject=\"1\"/><totaldialog>"
            "<item fiscalindex=\"0\" typeofpayment=\"1\" name=\"НАЛИЧНЫЕ\"/></totaldialog>"
            "<taxdialog><tax index=\"2\" name=\"НДС 20%\" id=\"A\"/></taxdialog><ofd mode=\"0\"/></shift>"
            "<menu name=\"ГЛАВНОЕ МЕНЮ\" type=\"0\" showmode=\"0\"><menu name=\"ЧЕКИ\" login=\"1\">"
            "<menu name=\"ПРОДАЖА\" func=\"Seller_Payment\"/></menu></menu>");
  k.root().write_file("/home/user0/cortalyfn/data/settings.xml", s);
  k.root().write_file("/home/user0/cortalyfn/data/goodlist.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<goodlist name=\"ТОВАРЫ\">\n"
                      "  <item name=\"COFFEE\" price=\"10.00\" code=\"1\" tax=\"2\" calcmethod=\"4\" calcobject=\"1\"/>\n" +
                          Set("SET9", 9) + Set("SET63", 63) + "</goodlist>\n");
  if (!k.StartDrive() || !k.StartService()) return false;
  if (KxInterface::Init() != 0) return false;
  KxCommand c;
  if (c.CmdShiftOpen("IVANOV", "", "", "", "") <= 0 || KxInterface::IO(c, 30000) != 0 || c.GetMainError() != 0)
    return false;
  if (!k.StartProgram("cortalyfn") || !k.WaitScreen(kMain, 60000)) return false;
  // The login is typed by multi-tap: typed again when a letter went wrong.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (Box("")) k.Enter();
    if (k.WaitScreen(kMain, 2000)) k.Enter();
    if (!k.WaitScreen("name=\"login\"")) continue;
    k.TypeOnKeypad("kassir");
    if (!k.WaitScreen("name=\"login\" kind=input value=\"kassir\"", 3000)) {
      for (int i = 0; i < 8; ++i) k.Key("#8");
      k.Escape();
      continue;
    }
    k.Enter();
    if (!k.WaitScreen("name=\"pass\" kind=input value=\"\" focus=1")) continue;
    k.Type("1111");
    k.Enter();
    if (k.WaitScreen(kReceipts, 10000)) return g_ok = true;
  }
  return false;
}

// The goods menu's entry n, then the dialog's OK.
bool Goods(int n) {
  AppKit& k = *g_kit;
  if (!kkt::test::wait_until([&] {
        if (Box("СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН")) k.Enter();
        return k.WaitScreen("menu form=0 header=\"ТОВАРЫ\"", 300);
      }, 20000))
    return false;
  for (int i = 1; i < n; ++i) k.Key("#6");
  if (!k.WaitScreen("item form=0 n=" + std::to_string(n) + " ")) return false;
  usleep(150000);
  k.Enter();
  if (!k.WaitScreen("name=\"price\"")) return false;
  usleep(150000);
  return k.Enter();
}

// A receipt of n positions up to the cash dialog; true when it is shown.
bool ToCash(int n) {
  AppKit& k = *g_kit;
  k.Enter();  // ПРОДАЖА
  if (n > 1 && !Goods(n == 10 ? 2 : 3)) return false;
  if (n > 1) {
    if (!k.WaitScreen("widget form=0 name=\"menu\"")) return false;
    usleep(150000);
    k.Enter();  // ДОБАВИТЬ ПОЗИЦИЮ
  }
  if (!Goods(1)) return false;
  char total[16];
  snprintf(total, sizeof total, "%d.00", n * 10);
  if (!k.WaitScreen(std::string("name=\"total\" kind=static text=\"") + total + "\"")) return false;
  if (!kkt::test::wait_until([&] { return k.Key("#6") && k.WaitScreen("text=\"РАСЧЕТ\" selected=1", 300); }, 10000))
    return false;
  k.Enter();  // РАСЧЕТ
  if (!k.WaitScreen("name=\"phone\"")) return false;
  k.Enter();
  if (!k.WaitScreen(std::string("name=\"summa\" kind=static text=\"") + total + "\"")) return false;
  usleep(150000);
  k.Enter();  // НАЛИЧНЫЕ
  return k.WaitScreen("name=\"cash\"");
}

bool Direct(int n) {
  KxCommand c;
  auto run = [&](int built) { return built > 0 && KxInterface::IO(c, 30000) == 0 && c.GetMainError() == 0; };
  if (!run(c.CmdReceiptOpen(0, "IVANOV", "", "", "", 1, 0, "", ""))) return false;
  for (int i = 0; i < n; ++i) {
    std::string name = "TEA " + std::to_string(i);
    if (!run(c.CmdReceiptItem(name.c_str(), "", "10.00", "1", "", 2, 4, 1, 0, 1, "", ""))) return false;
  }
  char total[16];
  snprintf(total, sizeof total, "%d.00", n * 10);
  return run(c.CmdReceiptTotal("")) && run(c.CmdReceiptTender(0, total, "", "")) && run(c.CmdReceiptClose());
}

void BM_ReceiptByKeys(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("the terminal did not start");
    return;
  }
  const int n = (int)state.range(0);
  std::vector<double> mine, floor;
  for (auto _ : state) {
    state.PauseTiming();
    bool ready = ToCash(n);
    state.ResumeTiming();
    if (!ready) {
      fprintf(stderr, "--- screen\n%s--- log\n%s\n", g_kit->ScreenText().c_str(), g_kit->ProgramLog().c_str());
      state.SkipWithError("the cash dialog was not reached");
      return;
    }
    double t0 = NowMs();
    g_kit->Enter();
    if (!kkt::test::wait_until([&] { return g_kit->WaitScreen(kReceipts, 100); }, 120000, 5)) {
      state.SkipWithError("the receipt was not closed");
      return;
    }
    double t1 = NowMs();
    if (!Direct(n)) {
      state.SkipWithError("the direct receipt was not closed");
      return;
    }
    double t2 = NowMs();
    mine.push_back(t1 - t0);
    floor.push_back(t2 - t1);
  }
  state.counters["screen_ms"] = Median(mine);
  state.counters["direct_ms"] = Median(floor);
  state.counters["x_direct"] = Median(floor) > 0 ? Median(mine) / Median(floor) : 0;
}
BENCHMARK(BM_ReceiptByKeys)->Arg(1)->Arg(10)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_kit;  // the terminal's programs stopped by their pids
  return 0;
}
