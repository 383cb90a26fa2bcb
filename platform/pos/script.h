// Result sequences of the scriptable terminal.
//
// A control value is a comma-separated list of items, used in turn:
//   R       the result R for one call
//   R*N     R for N calls
//   R~MS    R until MS milliseconds have passed since the sequence began
// The last item repeats for ever.  "-1~2000,0" fails for two seconds and then
// succeeds; "1032*3,0" is still connecting for three calls.  A sequence begins
// at the event its key belongs to (the modem's power-on for attach, ppp_open
// for ppp_check, ...; README), or at its first call.  A changed value starts
// its sequence again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace pos {

class Sequences {
 public:
  // The next result for key whose control value is text (nullptr: absent,
  // fallback returned).  A malformed item counts as fallback.
  int next(const std::string& key, const char* text, int fallback);
  // The key's sequence begins again now.
  void reset(const std::string& key);

 private:
  struct Place {
    bool started = false;
    uint64_t start_ms = 0;
    long calls = 0;
    std::string text;
  };
  std::map<std::string, Place> places_;
};

}  // namespace pos
