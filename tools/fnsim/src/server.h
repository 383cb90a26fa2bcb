// The simulator process: serves the drive on a pseudo-terminal, takes
// control commands on a Unix socket and logs every exchange.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "drive.h"

namespace fnsim {

// Exit status of a simulated power cut.
constexpr int kPowerCutExit = 75;

struct ServerOptions {
  std::string link;       // where the pty slave is linked
  std::string state;      // state file
  std::string control;    // control socket
  std::string log;        // exchange log ("" none)
  std::optional<int64_t> time;  // drive clock at start
  NewDriveOptions fresh;  // for a drive without a state file
  std::vector<std::string> faults;
  uint8_t warnings = 0;
  uint64_t gap_ms = 1000; // a frame not finished within this is dropped
  size_t compact_at = 256 * 1024;  // the journal's length that makes a new state file
};

int run_server(const ServerOptions& o);

// Sends one control line to a running simulator and returns its answer line
// ("" with err set when it cannot be reached).
std::string control_request(const std::string& socket_path, const std::string& line, std::string& err);

}  // namespace fnsim
