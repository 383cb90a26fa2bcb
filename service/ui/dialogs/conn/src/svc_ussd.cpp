// The USSD request of the service program (svc_conn.h): the device room's
// request with the service program's form and texts.
#include <memory>

#include "device.h"
#include "device_toolkit.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "svc_runner.h"
#include "svc_settings.h"
#include "svc_conn.h"
#include "svc_dialog.h"
#include "zuUI.h"

namespace {

// The device room's environment in the service program: its settings tree,
// its serial number, one SIM slot, no sales reports.
class SvcDevEnv : public DevEnv {
 public:
  mxml_node_t* Settings() override { return SvcSettings_Root(); }
  const char* SerialNo() override { return Svc_SerialNo(); }
  std::string TextReportPath() override { return ""; }
  std::string XmlReportPath() override { return ""; }
  void DeleteTextReport() override {}
  void DeleteXmlReport() override {}
  int SimSlots() override { return 1; }
  void Reboot() override { sys_reboot(); }
};

SvcDevEnv g_env;

}  // namespace

void Svc_BindDeviceEnv() { Dev_BindEnv(&g_env); }

void Dlg_Ussd(SvcNotifier*, const char*) {
  static std::unique_ptr<DevToolkitNotifier> notifier;
  static zuUI* bound = nullptr;
  if (!notifier || bound != zuUI::GetUI()) {
    bound = zuUI::GetUI();
    notifier = std::make_unique<DevToolkitNotifier>(bound, Svc_ResourceDir() + "/");
  }
  static const UssdTexts texts = {"kkt_dlg_ussd.xml", KX_CP1251("GPRS модуль не открыт (%i)\n\n%s"),
                                  KX_CP1251("Слот SIM не выбран (%i)\n\n"),
                                  KX_CP1251("Ошибка получения ответа беспроводного модуля %d")};
  DevPorts dev;
  dev.ui = notifier.get();
  dev.conn = Svc_ConnNotifier();
  USSD_Request(&dev, texts);
}
