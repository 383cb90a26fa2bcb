// The one millisecond clock of the system.
//
// 64-bit milliseconds of CLOCK_MONOTONIC: it never wraps, so a deadline is
// simply "now + timeout" and a wait is over when now() >= deadline.  Tests can
// replace the source to drive time-outs without sleeping.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Milliseconds since an arbitrary fixed point (the current source).
uint64_t kkt_now_ms(void);
// Milliseconds of CLOCK_MONOTONIC, ignoring any replacement.
uint64_t kkt_monotonic_ms(void);
// Replaces the clock's source (NULL: back to CLOCK_MONOTONIC).
void kkt_set_clock_source(uint64_t (*source)(void));
// Sleeps for ms milliseconds of real time (restarted after signals), or,
// while a sleep hook is set, calls the hook instead (a test's fake clock
// advances there, so polling loops run without real waits).
void kkt_sleep_ms(uint32_t ms);
// Replaces the sleep (NULL: back to real sleeping).
void kkt_set_sleep_hook(void (*hook)(uint32_t ms));

#ifdef __cplusplus
}

namespace kkt {
inline uint64_t now_ms() { return kkt_now_ms(); }
// True once the clock has reached the deadline.
inline bool expired(uint64_t deadline_ms) { return kkt_now_ms() >= deadline_ms; }
}  // namespace kkt
#endif
