/*
 * Plays back scripted results: a comma-separated text gives the value for each call, by call count
 * ("value*calls") or by elapsed time ("value~ms"). Sequences keeps a start time, a call count and
 * the last text for each key. next parses the text anew on every call and walks the items from the
 * front, while reset restarts a key's clock and count.
 */
#include "script.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kkt/clock.h"

namespace pos {

namespace {

struct Item {
  int value = 0;
  long calls = 1;    // items by call
  long until_ms = -1;  // items by time (>= 0)
};

bool parse_long(const std::string& s, long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool parse(const std::string& text, int fallback, std::vector<Item>* items) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) continue;
    Item it;
    long v = fallback;
    size_t star = part.find('*'), tilde = part.find('~');
    std::string head = part.substr(0, star != std::string::npos ? star : tilde);
    if (!parse_long(head, &v)) return false;
    it.value = static_cast<int>(v);
    if (star != std::string::npos) {
      if (!parse_long(part.substr(star + 1), &it.calls) || it.calls < 1) return false;
    } else if (tilde != std::string::npos) {
      if (!parse_long(part.substr(tilde + 1), &it.until_ms) || it.until_ms < 0) return false;
    }
    items->push_back(it);
  }
  // One malformed item or an empty list rejects the whole text, and next then returns the fallback
  // without counting the call.
  return !items->empty();
}

}  // namespace

void Sequences::reset(const std::string& key) {
  Place& p = places_[key];
  p.started = true;
  p.start_ms = kkt_now_ms();
  p.calls = 0;
}

int Sequences::next(const std::string& key, const char* text, int fallback) {
  if (text == nullptr) return fallback;
  Place& p = places_[key];
  if (!p.started || p.text != text) {
    if (!p.started) p.start_ms = kkt_now_ms();
    p.started = true;
    // The first text after a reset finds no old text and no calls, so the start time set by reset
    // is kept.
    if (!p.text.empty() || p.calls != 0) {  // a changed value begins again
      p.start_ms = kkt_now_ms();
      p.calls = 0;
    }
    p.text = text;
  }
  std::vector<Item> items;
  if (!parse(text, fallback, &items)) return fallback;
  uint64_t elapsed = kkt_now_ms() - p.start_ms;
  long call = p.calls++;  // 0-based index of this call
  // For "5*2,7~1000,0" calls 0 and 1 give 5; later calls give 7 until 1000 ms after the start,
  // then 0. The last item is left out of the loop because it repeats without end, whatever limit
  // it carries.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    const Item& it = items[i];
    if (it.until_ms >= 0) {
      if (elapsed < static_cast<uint64_t>(it.until_ms)) return it.value;
      continue;  // time items do not use up calls
    }
    if (call < it.calls) return it.value;
    call -= it.calls;
  }
  return items.back().value;
}

}  // namespace pos
