// Test kit of the OFD exchange: the OFD peer (tools/ofdsim) as a process on
// a free loopback port with its control socket and log, and a recording
// dialog port.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kkt_test.h"
#include "ofd.h"

namespace ofdtest {

class Peer {
 public:
  explicit Peer(const kkt::test::DeviceRoot& root, const std::string& name = "ofdsim");
  ~Peer();
  bool start(const std::vector<std::string>& extra = {});
  void stop();
  void kill() { proc_.kill_hard(); }  // SIGKILL, as a server that dies
  std::string ctl(const std::string& line);  // the answer line without its line feed
  std::string log() const;
  unsigned port = 0;
  std::string control, logPath, outPath;

 private:
  kkt::test::Process proc_;
};

// Records the dialog and its boxes (texts turned into UTF-8); Escape after
// `escapeAfter` ticks, or at the first "ОШИБКА" line when escapeOnError.
class RecordingUi : public OfdUiPort {
 public:
  struct BoxRec {
    int flags;
    std::string title, text;
    unsigned autoclose;
  };
  void Box(int flags, const char* title, const char* text, unsigned autoclose_ms) override;
  bool DialogOpen() override { return opened = true; }
  void DialogClose() override { closed = true; }
  void AddLine(const char* text) override;
  const char* InfoText() override { return info.c_str(); }
  void Beep() override { ++beeps; }
  bool WaitTick() override;
  std::vector<std::string> lines;  // UTF-8
  std::vector<BoxRec> boxes;
  std::string info;                // CP1251, as the widget holds it
  int beeps = 0;
  int ticks = 0;
  int escapeAfter = 600;           // 600 ticks of 20 ms
  bool escapeOnError = false;
  bool opened = false, closed = false;
  bool HasLine(const std::string& utf8) const;
};

}  // namespace ofdtest
