// The touch screen through tslib.
#include "zuTouchPad.h"

#include <fcntl.h>
#include <stdlib.h>
#include <tslib.h>

#include <string>

#include "zuTick.h"
#include "kkt/devroot.h"
#include "libpos.h"

// Drains the waiting tslib samples on each GetState call into static state, so the whole process
// shares a single point. GetState reports nothing until Init has opened and configured the device,
// and GetPoint serves the points that the latest GetState collected in sign mode. CorrectMotion
// stands apart: it works on the position, step and call count that the caller passes in and keeps
// between calls.
tsdev* zuTouchPad::dev = nullptr;
uint16_t zuTouchPad::presence = 0;
uint8_t zuTouchPad::state = 0;
int32_t zuTouchPad::x = 0;
int32_t zuTouchPad::y = 0;
uint64_t zuTouchPad::last = 0;
int32_t zuTouchPad::corX = 0;
int32_t zuTouchPad::corY = 0;
uint8_t zuTouchPad::signMode = 0;
uint16_t zuTouchPad::pointsCount = 0;
uint16_t zuTouchPad::pointsX[zuTouchPad::kMaxPoints];
uint16_t zuTouchPad::pointsY[zuTouchPad::kMaxPoints];

void zuTouchPad::Init() {
  state = 0;
  x = y = 0;
  corX = corY = 0;
  if (dev) Done();
  const char* env = getenv("TSLIB_TSDEVICE");
  std::string name = env ? std::string(env) : kkt::path("/dev/input/by-path/platform-touchscreen-event");
  // Opened non-blocking, so the read loop in GetState ends when no sample is waiting.
  dev = ts_open(name.c_str(), 1);
  if (dev && ts_config(dev) == 0) {
    presence = 1;
    // Samples count from the top of the screen, while the window starts below the status bar. With
    // a bar of 30 a raw y of 100 becomes 70, and a touch on the bar itself is clamped to 0.
    corY = -sys_get_status_bar_height();
  }
  signMode = 0;
  pointsCount = 0;
}

void zuTouchPad::Done() {
  if (dev) {
    ts_close(dev);
    dev = nullptr;
  }
  presence = 0;
  signMode = 0;
  pointsCount = 0;
}

int zuTouchPad::GetState(int* outX, int* outY) {
  pointsCount = 0;
  if (!presence || !dev) return 0;

  bool released = false;
  int32_t relX = 0, relY = 0;
  bool sampled = false;
  // A press read in this very poll: its release is a tap even when the
  // previous reading poll lies far back (or the point was reset meanwhile).
  bool pressedNow = false;
  ts_sample s;
  while (ts_read(dev, &s, 1) == 1) {
    sampled = true;
    if (s.pressure != 0) {
      state = 1;
      x = s.x + corX;
      y = s.y + corY;
      if (x < 0) x = 0;
      if (y < 0) y = 0;
      pressedNow = true;
      if (signMode && pointsCount < kMaxPoints) {
        pointsX[pointsCount] = (uint16_t)x;
        pointsY[pointsCount] = (uint16_t)y;
        ++pointsCount;
      }
    } else {
      state = 0;
      if (pressedNow || zu_now_ms() - last <= kReleaseMs) {
        released = true;
        relX = x;
        relY = y;
      }
      x = y = 0;
    }
  }

  // Taken before the idle reset below, so the poll that forgets a held point still reports it one
  // last time.
  int result = state;
  if (state == 1) {
    if (outX) *outX = x;
    if (outY) *outY = y;
  }
  uint64_t now = zu_now_ms();
  if (!sampled) {
    if (now - last > kIdleMs) {
      last = 0;
      x = y = 0;
      state = 0;
    }
    return result;
  }
  // Zero coordinates double as "no point", so a tap released at exactly 0,0 is not reported.
  if (state == 0 && released && (relX != 0 || relY != 0)) {
    if (outX) *outX = relX;
    if (outY) *outY = relY;
    result = 1;
  }
  last = now;
  return result;
}

void zuTouchPad::Flush() {
  GetState(nullptr, nullptr);
  signMode = 0;
  x = y = 0;
  state = 0;
  last = 0;
  pointsCount = 0;
}

void zuTouchPad::SetSignMode(unsigned char mode) { signMode = mode; }

int zuTouchPad::GetPoint(unsigned short n, unsigned short* px, unsigned short* py) {
  if (n >= pointsCount) return 0;
  if (px) *px = pointsX[n];
  if (py) *py = pointsY[n];
  return 1;
}

// One step on offsets of either width: the 16-bit offsets of the classic
// interface and the 32-bit ones of the widgets' drag state.
template <class Pos, class Limit>
static int correct_motion(short dir, Limit limit, Pos& pos, short& step, unsigned short& count) {
  if (limit <= 0) return 0;
  if (dir == 0 && step == 0) return 0;
  if (step == 0) {
    step = dir > 0 ? 1 : -1;
    count = 0;
  }
  auto move = [&]() {
    // The speed rule may just have set step to 0; the position then stays, but the caller is still
    // told to redraw.
    if (step != 0) {
      pos = static_cast<Pos>(pos + step);
      ++count;
    }
    return 2;
  };
  // Keeps the speed for three calls, then doubles it while the drag goes on
  // in its direction and halves it (down to a stop) otherwise.
  auto speedRule = [&]() {
    if (step == -4) {
      if (dir >= 0) {
        step = -2;
        count = 0;
      }
      return move();
    }
    // From position 0 with a far limit and dir held at 1, successive calls give 1, 2, 3, then 5,
    // 7, 9, then 13: three moves at each speed before it doubles, up to 4.
    if (count <= 2) return move();
    if (step > 0)
      step = dir > 0 ? (short)(step * 2) : (step == 2 ? 1 : 0);
    else
      step = dir < 0 ? (short)(step * 2) : (step == -2 ? -1 : 0);
    count = 0;
    return move();
  };

  if (step > 0) {
    if (pos + step >= limit) {
      pos = static_cast<Pos>(limit);
      step = 0;
      count = 0;
      return 2;
    }
    if (step == 1) return speedRule();
    // Braking near the end ignores dir: a faster step drops to 1 with 2 or less to go, and a step
    // of 4 drops to 2 within 8.
    if (limit - pos <= 2) {
      step = 1;
      count = 0;
      return move();
    }
    if (step == 2) return speedRule();
    if (limit - pos <= 8) {
      step = 2;
      count = 0;
      return move();
    }
    if (step == 4) {
      if (dir <= 0) {
        step = 2;
        count = 0;
      }
      return move();
    }
    return speedRule();
  }
  if (pos < -step) {
    pos = 0;
    step = 0;
    count = 0;
    return 2;
  }
  if (step == -1) return speedRule();
  if (pos <= 2) {
    step = -1;
    count = 0;
    return move();
  }
  if (step == -2) return speedRule();
  if (pos > 8) return speedRule();
  step = -2;
  count = 0;
  return move();
}

int zuTouchPad::CorrectMotion(short dir, short limit, unsigned short& pos, short& step, unsigned short& count) {
  return correct_motion(dir, limit, pos, step, count);
}

int zuTouchPad::CorrectMotion(short dir, int32_t limit, int32_t& pos, short& step, unsigned short& count) {
  return correct_motion(dir, limit, pos, step, count);
}
