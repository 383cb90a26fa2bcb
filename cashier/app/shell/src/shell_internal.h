// The shell's private pieces shared by its sources.
#pragma once

#include "command_port.h"
#include "fr_ports.h"

namespace shell {

// The settings' command port on the fiscal layer.
CommandPort* SettingsPort();
// The fiscal layer's environment on the settings and users rooms.
FrEnv* Env();

}  // namespace shell
