// The floors of the file-exchange benchmarks: the best of several timed runs,
// the figure reported as a ratio of its floor, and the same bytes sent over a loopback TCP connection into a file (synced
// or not), which is what a transfer could at best cost on this machine.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace benchfloor {

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The shortest of n runs of f, in seconds.
template <class F>
double Best(int n, F f) {
  double best = 1e9;
  for (int i = 0; i < n; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
  }
  return best;
}

// data over a loopback TCP connection into target, read in blocks of
// readBlock bytes; fsync'd when sync is set.
inline void SocketCopy(const std::string& data, const std::string& target, bool sync, size_t readBlock = 65536) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  listen(ls, 1);
  std::thread sender([&] {
    int c = accept(ls, nullptr, nullptr);
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = write(c, data.data() + off, std::min<size_t>(65536, data.size() - off));
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(c);
  });
  int s = socket(AF_INET, SOCK_STREAM, 0);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(readBlock);
  ssize_t n;
  while ((n = read(s, buf.data(), buf.size())) > 0)
    if (write(out, buf.data(), static_cast<size_t>(n)) != n) break;
  if (sync) fsync(out);
  close(out);
  close(s);
  sender.join();
  close(ls);
}

// The mean time of an iteration as a ratio of the floor ("x_floor"), the
// floor itself, and bytes moved an iteration.
inline void Report(benchmark::State& state, double total, double floor, size_t bytes) {
  double per = total / static_cast<double>(state.iterations());
  state.counters["x_floor"] = per / floor;
  state.counters["floor_ms"] = floor * 1000;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

}  // namespace benchfloor
