// The event record that one pass of a modal loop hands to the shown form, its
// widgets and the user callback, and the answer codes of HandleEvent.
#pragma once

#include <stdint.h>

struct zuEvent {
  unsigned char keyCode;   // released key, injected character, or 0
  unsigned char phase;     // touch: 0 none, 1 press, 2 move, 3 release
  int32_t x;               // touch point in UI coordinates
  int32_t y;
  uint32_t duration;       // ms since the press
  unsigned char flags;     // gesture flags (ZU_TOUCH_*)
  unsigned char screenKey; // key of the on-screen keyboard that was tapped
  unsigned char handled;   // set once a receiver consumed the event
  uint32_t keyMask;        // keypad keys down after this pass
};

// Touch phases.
enum { ZU_PHASE_NONE = 0, ZU_PHASE_PRESS = 1, ZU_PHASE_MOVE = 2, ZU_PHASE_RELEASE = 3 };

// Touch gesture flags.
enum : unsigned char {
  ZU_TOUCH_LEFT = 0x01,
  ZU_TOUCH_RIGHT = 0x02,
  ZU_TOUCH_UP = 0x04,
  ZU_TOUCH_DOWN = 0x08,
  ZU_TOUCH_AWAY = 0x10,     // no direction, but away from the press point
  ZU_TOUCH_CLICK = 0x20,
  ZU_TOUCH_TURNED = 0x80,   // set with all four directions when a stroke turned back
};

// Answers of HandleEvent, of the user callback and results of a modal run.
enum {
  ZU_RESULT_NONE = 0,
  ZU_RESULT_OK = 1,
  ZU_RESULT_REDRAW = 2,
  ZU_RESULT_FOCUS = 3,
  ZU_RESULT_CANCEL = -1,
  ZU_RESULT_TIMEOUT = 10,
  ZU_RESULT_CLOSE0 = 20,   // close codes 0..7: 20..27
  ZU_RESULT_USER = 100,    // user codes from 100 on
};

// Kinds the key callback is called with.
enum {
  ZU_KEY_PENDING_AT_END = 2,  // the run ended while an injected character was pending
  ZU_KEY_MASK_CHANGED = 16,
  ZU_KEY_RELEASED = 17,
  ZU_KEY_INJECTED = 18,
};

// The distance in pixels beyond which a touch counts as a movement, and the
// longest touch that is still a click.
constexpr int ZU_TOUCH_MOVE_LIMIT = 14;
constexpr uint32_t ZU_CLICK_MS = 500;

// How the result of a pass takes the user callback's answer w: -1, 1, 10 and
// 100 or more replace it; 2 asks for a redraw when there is no result yet.
inline int zuEvent_MergeCallback(int result, int w) {
  if (w == -1 || w == 1 || w == 10 || w >= 100) return w;
  if (w == 2 && result == 0) return 2;
  return result;
}
