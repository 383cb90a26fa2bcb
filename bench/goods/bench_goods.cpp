// Reported as ratios of a floor measured in the same run:
// - BM_XmlReportShift: 500 receipts of a shift, the report saved atomically
//   after each (temporary file, fsync, rename, folder fsync) against writing
//   the same bytes plainly; the growth is the time of the last 50 saves over
//   the first 50.
// - BM_GoodsLoadSearch: goodlist.xml of 10,000 entries loaded and searched by
//   code against a bare Mini-XML parse of the file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "catalog.h"
#include "kkt/devroot.h"
#include "settings.h"
#include "shift_settings.h"
#include "xml_report.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A throwaway folder tree for one run. KKT_ROOT has to name it before the first save or load, so a
// Root is made at the top of each benchmark body; the destructor removes the whole tree.
struct Root {
  std::string dir;
  Root() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/bench_goods.XXXXXX";
    dir = mkdtemp(t);
    setenv("KKT_ROOT", dir.c_str(), 1);
    Dir_MakePath((dir + "/home/user0/cortalyfn/data").c_str(), 0755);
  }
  ~Root() {
    std::string cmd = "rm -rf '" + dir + "'";
    // The empty test only uses the result; a failed removal does not fail the benchmark.
    if (system(cmd.c_str()) != 0) {}
  }
};

// One iteration is a whole shift in a fresh root. The counters are assigned and not summed, so the
// printed ones are those of the last shift.
void BM_XmlReportShift(benchmark::State& state) {
  for (auto _ : state) {
    Root root;
    Shift_GetSettings()->xmlreport = 1;
    LogXml_Free();
    auto r = std::make_unique<ReceiptRecord>();
    r->shiftNumber = 1;
    // Must match the number of positions filled below: 3 positions of 10.00 give the total of
    // 30.00.
    r->count = 3;
    for (int i = 0; i < 3; i++) {
      RECEIPT_SET(r->pos[i].name, "GOODS NAME");
      RECEIPT_SET(r->pos[i].quantity, "1");
      RECEIPT_SET(r->pos[i].price, "10.00");
      RECEIPT_SET(r->pos[i].sum, "10.00");
    }
    RECEIPT_SET(r->total, "30.00");
    std::string plain = root.dir + "/plain.xml";
    double mine = 0, base = 0, first = 0, last = 0;
    for (int i = 0; i < 500; i++) {
      r->docNumber = static_cast<uint16_t>(i + 1);
      // t0 to t1 is the save under test and t2 to t3 the plain write. Turning the tree into text
      // falls between t1 and t2 and counts for neither.
      auto t0 = Clock::now();
      if (LogXml_Cheque(nullptr, r.get()) != 0) return state.SkipWithError("the report was not saved");
      auto t1 = Clock::now();
      char* text = mxmlSaveAllocString(LogXml_GetReport(), MXML_NO_CALLBACK);
      auto t2 = Clock::now();
      int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write(fd, text, strlen(text)) < 0) return state.SkipWithError("plain write failed");
      close(fd);
      auto t3 = Clock::now();
      free(text);
      double m = Ms(t0, t1);
      mine += m;
      base += Ms(t2, t3);
      // Receipts 1 to 50 against 451 to 500: 100 ms and then 150 ms would give a growth of 1.5,
      // while 1 means that a save costs the same however long the report is.
      if (i < 50) first += m;
      if (i >= 450) last += m;
    }
    state.counters["report_ms"] = mine;
    state.counters["plain_ms"] = base;
    state.counters["ratio"] = base > 0 ? mine / base : 0;
    state.counters["growth"] = first > 0 ? last / first : 0;
    LogXml_Free();
  }
}
// Real time, because waiting for the disk in fsync uses hardly any CPU time.
BENCHMARK(BM_XmlReportShift)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_GoodsLoadSearch(benchmark::State& state) {
  Root root;
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<goodlist name=\"G\">\n";
  for (int i = 0; i < 10000; i++) {
    // 100 menus of 100 items: i = 0 opens M0 and i = 99 closes it. The item count must stay a
    // multiple of 100, or the last menu is left open.
    if (i % 100 == 0) text += "<menu name=\"M" + std::to_string(i / 100) + "\">\n";
    // Codes run from 100000 to 109999 without repeats; a barcode is "46" and 11 digits, 13 in all.
    text += "<item name=\"GOODS " + std::to_string(i) + "\" price=\"10.00\" code=\"" + std::to_string(100000 + i) +
            "\" barcode=\"46" + std::to_string(10000000000 + i) + "\"/>\n";
    if (i % 100 == 99) text += "</menu>\n";
  }
  text += "</goodlist>\n";
  std::string path = kkt::path(GOODS_FILE);
  File_WriteAtomic(path.c_str(), text.data(), text.size(), 0644);
  std::vector<double> mine, base;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (Goods_Load() != 0) return state.SkipWithError("goods list not loaded");
    // The code of the last item, i = 9999, which occurs once, so exactly one match is expected.
    int found = Goods_ForEachCode("109999", nullptr, nullptr);
    Goods_Free();
    auto t1 = Clock::now();
    FILE* f = fopen(path.c_str(), "r");
    // The tree is deleted inside the timed part, as Goods_Free is on the other side.
    mxml_node_t* tree = mxmlLoadFile(nullptr, f, MXML_OPAQUE_CALLBACK);
    fclose(f);
    mxmlDelete(tree);
    auto t2 = Clock::now();
    if (found != 1) return state.SkipWithError("the code was not found");
    mine.push_back(Ms(t0, t1));
    base.push_back(Ms(t1, t2));
  }
  std::sort(mine.begin(), mine.end());
  std::sort(base.begin(), base.end());
  // Medians, so that one slow run does not move the ratio; with 10 samples this is index 5, the
  // upper of the two middle ones.
  double m = mine[mine.size() / 2], b = base[base.size() / 2];
  state.counters["goods_ms"] = m;
  state.counters["parse_ms"] = b;
  state.counters["ratio"] = b > 0 ? m / b : 0;
}
BENCHMARK(BM_GoodsLoadSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
