// IPv4 address inputs.
#include "zuIPInput.h"

#include <stdio.h>
#include <string.h>

#include "zuViewContainerObject.h"
#include "zu_util.h"

namespace {

// Edits an IPv4 address as four numbers, with the octets as the master copy and the text buffer
// printed from them. SetIP and SetIPtext store the octets and call initValue; key handling changes
// one octet through addToValue or delFromValue and must then call toString, as those two leave the
// text alone. The cursor picks the octet as cursor / 3 and rests on its last place: 2, 5, 8 or 11.
constexpr unsigned kTextBytes = 13;  // "%3u%3u%3u%3u" and its terminator

}  // namespace

zuIPInput::zuIPInput(short x_, short y_, unsigned short w, unsigned short h, unsigned short opts)
    : zuPatternInput(x_, y_, w, h, static_cast<unsigned short>(opts | ZU_INPUT_NUMERIC), "###.###.###.###") {}

void zuIPInput::ensureBuffer() {
  if (valueSize >= kTextBytes) return;
  char* grown = new char[kTextBytes]();
  // The new buffer is zeroed and larger than the old one, so the copied text stays terminated.
  if (value != nullptr) memcpy(grown, value, valueSize);
  delete[] value;
  value = grown;
  valueSize = kTextBytes;
}

void zuIPInput::SetMaxLen(unsigned short n) {
  zuPatternInput::SetMaxLen(n);
  ensureBuffer();
  initValue();
}

void zuIPInput::SetPattern(const char* p) {
  zuPatternInput::SetPattern(p);
  ensureBuffer();
  initValue();
}

void zuIPInput::toString() {
  ensureBuffer();
  // Octets 10, 0, 0, 1 give " 10  0  0  1": octet i fills places 3i to 3i + 2.
  snprintf(value, valueSize, "%3u%3u%3u%3u", octets[0], octets[1], octets[2], octets[3]);
}

void zuIPInput::initValue() {
  hexShift = 0;
  toString();
  cursor = 2;
}

void zuIPInput::Reset() {
  // Cleared first, because the base Reset calls initValue, which prints the octets.
  memset(octets, 0, sizeof octets);
  zuInput::Reset();
}

void zuIPInput::SetIP(unsigned char* bytes) {
  if (bytes == nullptr) return;
  memcpy(octets, bytes, 4);
  initValue();
  if (octets[0] | octets[1] | octets[2] | octets[3]) cursor = 11;
}

int zuIPInput::SetIPtext(const char* text) {
  unsigned char parsed[4];
  if (inet_aton(text, parsed) != 1) return -1;  // octets and text stay as they were
  memcpy(octets, parsed, 4);
  initValue();
  if (octets[0] | octets[1] | octets[2] | octets[3]) cursor = 11;
  return 0;
}

void zuIPInput::GetIP(unsigned char* bytes) {
  if (bytes != nullptr) memcpy(bytes, octets, 4);
}

int zuIPInput::GetIPtext(char* buffer, unsigned short size) {
  char text[16];
  int n = snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
  if (buffer == nullptr || n < 0 || n >= size) return -1;
  memcpy(buffer, text, static_cast<size_t>(n) + 1);
  return 0;
}

unsigned char zuIPInput::addToValue(unsigned char ch) {
  const unsigned o = cursor / 3u;
  if (o > 3 || ch < '0' || ch > '9') return 0;
  if (octets[o] == 0 && ch == '0') return 0;
  const unsigned candidate = octets[o] * 10u + (ch - '0');
  // After 25 the digit 5 gives 255; the digit 6 would give 256 and leaves 25.
  if (candidate < 256) octets[o] = static_cast<unsigned char>(candidate);
  return 0;
}

void zuIPInput::delFromValue() {
  const unsigned o = cursor / 3u;
  if (o <= 3) octets[o] = static_cast<unsigned char>(octets[o] / 10);
}

int zuIPInput::HandleEvent(zuEvent* e) {
  if (e == nullptr) return 0;
  int a = 0;
  if (!e->handled && e->phase != ZU_PHASE_NONE && parent != nullptr) {
    short px = zu_clamp_pos(e->x), py = zu_clamp_pos(e->y);
    if (parent->ConvertPoint(px, py) && IsInside(px, py) && e->phase == ZU_PHASE_RELEASE && !IsActive()) {
      e->handled = 1;
      hexShift = 0;
      endKeyScheme();
      a = ZU_RESULT_FOCUS;
    }
  }
  if (!IsActive()) return a;
  const unsigned char k = e->keyCode;
  const unsigned o = cursor / 3u;
  if (k == 0) return a;
  if (k == 8) {
    if (o <= 3 && octets[o] != 0) {
      delFromValue();
      toString();
    } else if (cursor > 3) {
      // An octet already at 0 sends the cursor back to the one before, 5 to 2.
      cursor = static_cast<unsigned short>(cursor - 3);
    }
  } else if (k == 14) {
    memset(octets, 0, sizeof octets);
    initValue();
  } else if (k >= '0' && k <= '9') {
    addToValue(k);
    toString();
  } else if (k == pointCode) {
    // Steps 2, 5, 8, 11 and round to 2.
    cursor = cursor > 10 ? 2 : static_cast<unsigned short>(cursor + 3);
  } else {
    return a;
  }
  e->handled = 1;
  return ZU_RESULT_REDRAW;
}
