// Faults that tests arm while the simulator runs.
//
// A rule is one line: KIND [cmd=CODE|any] [nth=K] [count=N|always] [options]
//   noanswer [exec=1]        the request is dropped: not executed, not answered
//                            (exec=1: executed, only the answer is lost)
//   half                     executed; only the first half of the answer is sent
//   badcrc                   executed; the answer's CRC is wrong
//   badlen [delta=N]         executed; the answer is a well-formed frame whose
//                            DATA is N bytes shorter (N < 0) or longer (N > 0)
//   badlen len=N             executed; only the LEN field says N, the bytes
//                            sent are those of the true answer
//   error code=E             not executed; answered with drive error E
//   delay ms=N               executed; the answer leaves N ms late
//   flag                     executed; the answer's warnings flag (bit 7) is set
//   noise [bytes=N]          executed; N stray bytes (default 3) go out before
//                            the answer
//   powercut [when=after|before]
//                            the process ends without answering: "after" once
//                            the command has been executed and stored, "before"
//                            as soon as it has arrived
// nth: the rule fires from the K-th matching request after it was armed (1);
// count: how many times it fires (1; "always" for every one from then on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fnsim {

struct Fault {
  enum class Kind { NoAnswer, Half, BadCrc, BadLen, Error, Delay, Flag, Noise, PowerCut };
  Kind kind = Kind::NoAnswer;
  int id = 0;
  int cmd = -1;          // -1: any command
  unsigned nth = 1;
  unsigned count = 1;    // 0: always
  uint8_t code = 0;      // error
  int delta = -1;        // badlen
  int len = -1;          // badlen: a LEN field of this value, bytes unchanged
  unsigned ms = 0;       // delay
  unsigned bytes = 3;    // noise
  bool before = false;   // powercut
  bool exec = false;     // noanswer: execute, lose only the answer
  unsigned seen = 0;
  unsigned fired = 0;
  std::string text;      // the rule as given
};

// Parses a rule; false with a message when it is not one.
bool parse_fault(const std::string& rule, Fault& out, std::string& err);

class FaultSet {
 public:
  int add(Fault f);
  void clear() { rules_.clear(); }
  // Counts the request against every rule and returns the rules that fire
  // for it (used-up rules are removed).
  std::vector<Fault> match(uint8_t cmd);
  std::string describe() const;
  bool empty() const { return rules_.empty(); }

 private:
  std::vector<Fault> rules_;
  int next_id_ = 1;
};

}  // namespace fnsim
