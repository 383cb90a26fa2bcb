// The toolkit's millisecond clock: every loop, time-out, multi-tap entry, the
// keypad and the touch pad count time with it.  It is the system's 64-bit
// monotonic clock, so differences never wrap and a test's fake clock drives
// all of them at once.
#pragma once

#include <stdint.h>

// Milliseconds now.
uint64_t zu_now_ms();
// Milliseconds since an earlier reading (0 when the reading lies ahead).
inline uint64_t zu_since_ms(uint64_t then) {
  uint64_t now = zu_now_ms();
  return now > then ? now - then : 0;
}
