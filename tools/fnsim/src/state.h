// The state file of the drive: a readable text file, written whole under a
// temporary name, synced and renamed over the old one.
#pragma once

#include <string>

#include "drive.h"

namespace fnsim {

// Returns 0 on success; on failure -1 with a message in err.
int save_state(const std::string& path, const DriveState& s, std::string& err);
// 1 loaded, 0 no such file, -1 unreadable (message in err).
int load_state(const std::string& path, DriveState& s, std::string& err);

}  // namespace fnsim
