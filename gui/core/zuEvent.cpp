// Sampling of touches and keys into the event record of a pass.
#include "zuKeyboard.h"
#include "zuTick.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {

// Event records keep 32-bit times; their differences are taken modulo 2^32.
uint32_t ms_now() { return static_cast<uint32_t>(zu_now_ms()); }

// Compares the touch with the reference point (rx, ry) and adds to the gesture flags gathered
// since the press. From x 100 to 120 the step is 20, over the limit of 14, so the right flag is
// set.
void update_flags(zuEvent& e, int32_t rx, int32_t ry, int32_t pressX, int32_t pressY) {
  int32_t dx = e.x - rx, dy = e.y - ry;
  // A step against a direction already seen replaces the flags with 0x8F, all four directions plus
  // the turned mark.
  auto set_dir = [&](unsigned char bit, unsigned char opposite) {
    if (e.flags & opposite)
      e.flags = 0x8F;
    else
      e.flags |= bit;
  };
  if (dx < -ZU_TOUCH_MOVE_LIMIT) set_dir(ZU_TOUCH_LEFT, ZU_TOUCH_RIGHT);
  if (dx > ZU_TOUCH_MOVE_LIMIT) set_dir(ZU_TOUCH_RIGHT, ZU_TOUCH_LEFT);
  if (dy < -ZU_TOUCH_MOVE_LIMIT) set_dir(ZU_TOUCH_UP, ZU_TOUCH_DOWN);
  if (dy > ZU_TOUCH_MOVE_LIMIT) set_dir(ZU_TOUCH_DOWN, ZU_TOUCH_UP);
  // Catches a slow drift whose single steps stay within the limit: two steps of 10 pixels set no
  // direction, yet end 20 from the press point.
  if ((e.flags & 0x1F) == 0) {
    int32_t ax = e.x - pressX, ay = e.y - pressY;
    if (ax < 0) ax = -ax;
    if (ay < 0) ay = -ay;
    if (ax > ZU_TOUCH_MOVE_LIMIT || ay > ZU_TOUCH_MOVE_LIMIT) e.flags |= ZU_TOUCH_AWAY;
  }
}

}  // namespace

// Advances the touch by one phase per call, so the caller must keep the same records between
// passes. In last, duration holds the time of the last sample, not a length. The answer is 1 only
// during contact; a release shows in the phase alone.
int zuUI::getTouchState(zuEvent& event, zuEvent& last, uint32_t& pressTime, int32_t& pressX, int32_t& pressY) {
  event.screenKey = 0;
  if (!zuTouchPad::presence) return 0;
  int px = 0, py = 0;
  int contact = zuTouchPad::GetState(&px, &py) == 1;
  uint32_t now = ms_now();
  int answer = 0;
  if (contact && (event.phase == ZU_PHASE_NONE || event.phase == ZU_PHASE_RELEASE)) {
    event.phase = ZU_PHASE_PRESS;
    event.duration = 0;
    event.flags = 0;
    event.x = px;
    event.y = py;
    pressTime = now;
    pressX = px;
    pressY = py;
    last.x = px;
    last.y = py;
    last.duration = now;
    answer = 1;
  } else if (contact) {
    event.x = px;
    event.y = py;
    // The reference point moves on only after more than 50 ms, so a direction is judged over a
    // stretch of movement and not between two close passes.
    if (now - last.duration > 50) {
      update_flags(event, last.x, last.y, pressX, pressY);
      last.x = px;
      last.y = py;
      last.duration = now;
    }
    event.duration = now - pressTime;
    event.phase = ZU_PHASE_MOVE;
    answer = 1;
  } else if (event.phase == ZU_PHASE_PRESS || event.phase == ZU_PHASE_MOVE) {
    // The release keeps the last point that had contact.
    if (now - last.duration > 20) {
      update_flags(event, last.x, last.y, pressX, pressY);
      last.x = event.x;
      last.y = event.y;
    }
    event.phase = ZU_PHASE_RELEASE;
    event.duration = now - pressTime;
    // A touch of 499 ms without movement flags is a click, one of 500 ms is not.
    if ((event.flags & 0x1F) == 0 && event.duration < ZU_CLICK_MS) event.flags |= ZU_TOUCH_CLICK;
  } else {
    event.phase = ZU_PHASE_NONE;
    event.duration = 0;
  }
  if (touchCallback != nullptr) touchCallback(&event);
  return answer;
}

int zuUI::getKeyCode() {
  int kind = 0;
  unsigned char code = 0;
  // A released key goes first, and an injected character then waits for a later pass. The exchange
  // takes and clears it in one step, so it is delivered once.
  if (zuKeyboard::IsHit()) {
    code = static_cast<unsigned char>(zuKeyboard::GetKey());
    kind = ZU_KEY_RELEASED;
  } else if (unsigned char c = pendingChar.exchange(0)) {
    code = c;
    kind = ZU_KEY_INJECTED;
  }
  uint32_t mask = static_cast<uint32_t>(zuKeyboard::GetState());
  if (kind == 0) {
    if (mask == keyMask) return 0;
    // A changed mask alone reaches the callback, but the caller gets code 0.
    kind = ZU_KEY_MASK_CHANGED;
  }
  keyMask = mask;
  if (keyCallback != nullptr) keyCallback(static_cast<unsigned char>(kind), code, mask);
  return code;
}
