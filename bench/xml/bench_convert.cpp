// Code-page conversion throughput of libzuext, per KB of text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zuext_util.h"

namespace {

// About 1 KB of mixed Russian and Latin text in UTF-8, as settings hold it.
std::string utf8Kb() {
  // The loop stops at the first repeat that reaches 1024 bytes, so the cut at exactly 1024 can
  // fall inside a two- or three-byte character.
  std::string s;
  while (s.size() < 1024) s += "Товар №12 \"Молоко 3,2%\" 1 л, цена 89.90 руб. ";
  s.resize(1024);
  // Continuation bytes (10xxxxxx) and lead bytes (0xC0 and up) are popped until the text ends in
  // an ASCII byte, so no broken UTF-8 sequence is left at the end.
  while ((static_cast<unsigned char>(s.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(s.back()) >= 0xC0)
    s.pop_back();
  return s;
}

void BM_Utf8toWin1251_1KB(benchmark::State& state) {
  std::string src = utf8Kb();
  std::vector<char> dst(src.size() + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zuext_Utf8toWin1251(src.c_str(), dst.data(), dst.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Utf8toWin1251_1KB);

void BM_Win1251toUtf8_1KB(benchmark::State& state) {
  std::string u = utf8Kb();
  std::vector<char> w(u.size() + 1);
  // The CP1251 source is prepared once, outside the timed loop.
  zuext_Utf8toWin1251(u.c_str(), w.data(), w.size());
  std::string src(w.data());
  // A CP1251 character takes at most three bytes in UTF-8, as № does, plus one byte for the
  // terminator.
  std::vector<char> dst(src.size() * 3 + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zuext_Win1251toUtf8(src.c_str(), dst.data(), dst.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_Win1251toUtf8_1KB);

}  // namespace

BENCHMARK_MAIN();
