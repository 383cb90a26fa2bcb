// The real fiscal service for tests of GUI-free code: "kkt 3" started on a
// device root with the drive simulator on its line, and a fiscal port that
// runs commands through the client library as the cashier's fiscal layer
// does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KxCommand.h"
#include "command_port.h"
#include "kkt_test.h"

namespace fnsim_test {
class Sim;
}

namespace cfntest {

class ServicePort : public CommandPort {
 public:
  int Run(KxCommand& cmd, unsigned timeout_ms, bool with_ui) override;
  int PrintParam(const KX_PRN_PARAM& param, unsigned timeout_ms) override;
  unsigned FirmwareBuild() override { return build; }
  void Notify(const char*, const char* text, int) override { notes.push_back(text ? text : ""); }
  unsigned build = 413;
  std::vector<std::string> notes;
  std::vector<std::string> failures;  // "<result> <code hex> sub <n>"
};

// Starts the simulator and the service on root (whose environment is
// active); Stop (or the destructor) ends both.
class RealService {
 public:
  explicit RealService(const kkt::test::DeviceRoot& root);
  ~RealService();
  // "" when the service serves commands, else what went wrong.
  std::string Start();
  void Stop();
  ServicePort port;
  // The data fields (from field 5) of a command's answer; empty on failure.
  std::vector<std::string> Fields(KxCommand& cmd);

 private:
  const kkt::test::DeviceRoot& root_;
  std::unique_ptr<fnsim_test::Sim> sim_;
};

}  // namespace cfntest
