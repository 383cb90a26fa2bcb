// The device room's environment: the settings tree, the serial number, the
// SIM slots and the restart.  The sales reports' files are not kept by this
// build: no paths, nothing to delete.
#include "conn.h"
#include "device.h"
#include "fiscal.h"
#include "libpos.h"
#include "settings.h"
#include "shell_internal.h"

namespace {

class ShellDevEnv : public DevEnv {
 public:
  mxml_node_t* Settings() override { return Settings_GetRoot(); }
  const char* SerialNo() override { return FR_GetSerialNo(); }
  std::string TextReportPath() override { return ""; }
  std::string XmlReportPath() override { return ""; }
  void DeleteTextReport() override {}
  void DeleteXmlReport() override {}
  int SimSlots() override { return Conn_SimSlotCount(); }
  void Reboot() override { sys_reboot(); }
};

}  // namespace

namespace shell {

DevEnv* DeviceEnvPort() {
  static ShellDevEnv env;
  return &env;
}

}  // namespace shell
