// The shell's private pieces shared by its sources.
#pragma once

#include "command_port.h"
#include "fr_ports.h"

class CardEnv;
class DevEnv;

namespace shell {

// The settings' command port on the fiscal layer.
CommandPort* SettingsPort();
// The fiscal layer's environment on the settings and users rooms.
FrEnv* Env();
// The card module's environment (mutex, kavret settings, list runner).
CardEnv* CardEnvPort();
// The device room's environment (settings tree, serial number, restart).
DevEnv* DeviceEnvPort();

}  // namespace shell
