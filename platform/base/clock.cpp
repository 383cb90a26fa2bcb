/*
 * Reads the monotonic clock and sleeps, unless a replacement function is installed for either; the
 * two are set independently.
 */
#include "kkt/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<uint64_t (*)(void)> g_source{nullptr};
std::atomic<void (*)(uint32_t)> g_sleep{nullptr};
}

extern "C" uint64_t kkt_monotonic_ms(void) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

extern "C" uint64_t kkt_now_ms(void) {
  // Loaded once, so a concurrent reset to null cannot fall between the test and the call.
  auto src = g_source.load(std::memory_order_acquire);
  return src != nullptr ? src() : kkt_monotonic_ms();
}

extern "C" void kkt_set_clock_source(uint64_t (*source)(void)) {
  g_source.store(source, std::memory_order_release);
}

extern "C" void kkt_set_sleep_hook(void (*hook)(uint32_t)) {
  g_sleep.store(hook, std::memory_order_release);
}

extern "C" void kkt_sleep_ms(uint32_t ms) {
  if (auto hook = g_sleep.load(std::memory_order_acquire)) {
    hook(ms);
    return;
  }
  // tv_nsec must stay below one second: 2500 ms becomes 2 s and 500000000 ns.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}
