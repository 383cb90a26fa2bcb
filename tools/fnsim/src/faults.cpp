/*
 * Turns one-line fault rules into Fault records and decides, request by request, which of them
 * fire. A rule passes through parse_fault, which checks and fills the record, then through
 * FaultSet::add, which numbers and stores it. From then on match advances the counters kept inside
 * each stored rule. The faults are not carried out here: match hands back copies, and acting on
 * them is up to its caller.
 */
#include "faults.h"

#include <sstream>

#include "util.h"

namespace fnsim {

bool parse_fault(const std::string& rule, Fault& f, std::string& err) {
  std::istringstream in(rule);
  std::string kind;
  in >> kind;
  // Starts from the defaults so that options left out keep them. After a failed parse the record
  // may be partly filled, so use it only when the result is true.
  f = Fault{};
  f.text = rule;
  if (kind == "noanswer") f.kind = Fault::Kind::NoAnswer;
  else if (kind == "half") f.kind = Fault::Kind::Half;
  else if (kind == "badcrc") f.kind = Fault::Kind::BadCrc;
  else if (kind == "badlen") f.kind = Fault::Kind::BadLen;
  else if (kind == "error") f.kind = Fault::Kind::Error;
  else if (kind == "delay") f.kind = Fault::Kind::Delay;
  else if (kind == "flag") f.kind = Fault::Kind::Flag;
  else if (kind == "noise") f.kind = Fault::Kind::Noise;
  else if (kind == "powercut") f.kind = Fault::Kind::PowerCut;
  else {
    err = "unknown fault '" + kind + "'";
    return false;
  }
  bool have_code = false;
  std::string word;
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) {
      err = "expected key=value, got '" + word + "'";
      return false;
    }
    std::string k = word.substr(0, eq), v = word.substr(eq + 1);
    int64_t n = 0;
    // Tried on every value, even words such as "any"; each branch below decides whether a number
    // is required.
    bool num = parse_num(v, n);
    if (k == "cmd") {
      if (v == "any") f.cmd = -1;
      else if (num && n >= 0 && n <= 255) f.cmd = static_cast<int>(n);
      else { err = "bad cmd '" + v + "'"; return false; }
    } else if (k == "nth") {
      if (!num || n < 1) { err = "bad nth '" + v + "'"; return false; }
      f.nth = static_cast<unsigned>(n);
    } else if (k == "count") {
      if (v == "always") f.count = 0;
      else if (num && n >= 1) f.count = static_cast<unsigned>(n);
      else { err = "bad count '" + v + "'"; return false; }
    } else if (k == "code" && f.kind == Fault::Kind::Error) {
      if (!num || n < 1 || n > 127) { err = "bad code '" + v + "' (1..127)"; return false; }
      f.code = static_cast<uint8_t>(n);
      have_code = true;
    } else if (k == "delta" && f.kind == Fault::Kind::BadLen) {
      if (!num || n == 0 || n < -1000 || n > 1000) { err = "bad delta '" + v + "'"; return false; }
      f.delta = static_cast<int>(n);
    } else if (k == "len" && f.kind == Fault::Kind::BadLen) {
      if (!num || n < 0 || n > 65535) { err = "bad len '" + v + "'"; return false; }
      f.len = static_cast<int>(n);
    } else if (k == "ms" && f.kind == Fault::Kind::Delay) {
      if (!num || n < 0 || n > 600000) { err = "bad ms '" + v + "'"; return false; }
      f.ms = static_cast<unsigned>(n);
    } else if (k == "bytes" && f.kind == Fault::Kind::Noise) {
      if (!num || n < 1 || n > 4096) { err = "bad bytes '" + v + "'"; return false; }
      f.bytes = static_cast<unsigned>(n);
    } else if (k == "exec" && f.kind == Fault::Kind::NoAnswer) {
      if (v != "0" && v != "1") { err = "bad exec '" + v + "' (0 or 1)"; return false; }
      f.exec = v == "1";
    } else if (k == "when" && f.kind == Fault::Kind::PowerCut) {
      if (v == "before") f.before = true;
      else if (v == "after") f.before = false;
      else { err = "bad when '" + v + "'"; return false; }
    } else {
      // An option that belongs to another kind also ends here, because the branches above test the
      // kind too: "delay code=5" is refused.
      err = "unknown option '" + k + "' for " + kind;
      return false;
    }
  }
  if (f.kind == Fault::Kind::Error && !have_code) {
    err = "error needs code=E";
    return false;
  }
  return true;
}

// Ids keep counting up even after clear(), so one is not reused for a later rule.
int FaultSet::add(Fault f) {
  f.id = next_id_++;
  rules_.push_back(f);
  return f.id;
}

std::vector<Fault> FaultSet::match(uint8_t cmd) {
  std::vector<Fault> out;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if (it->cmd >= 0 && it->cmd != cmd) {
      ++it;
      continue;
    }
    ++it->seen;
    // Only requests that pass the command filter are counted in seen. With nth=3 and count=2 the
    // rule fires on the third and fourth of them, then is erased.
    if (it->seen >= it->nth) {
      ++it->fired;
      out.push_back(*it);
      if (it->count != 0 && it->fired >= it->count) {
        // erase returns the following rule, so the increment at the loop's end must be skipped or
        // that rule would miss this request.
        it = rules_.erase(it);
        continue;
      }
    }
    ++it;
  }
  return out;
}

std::string FaultSet::describe() const {
  std::string s;
  for (auto& r : rules_) {
    if (!s.empty()) s += "; ";
    s += std::to_string(r.id) + ": " + r.text;
  }
  return s.empty() ? "none" : s;
}

}  // namespace fnsim
