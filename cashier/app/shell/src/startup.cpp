// Start-up and shut-down of the cashier application, in their fixed order.
// Steps whose rooms are not part of this build yet (links, card module,
// scanner, network time, pending payments) are named where they go.
#include <openssl/ssl.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "KxInterface.h"
#include "card.h"
#include "conn_cashier.h"
#include "device.h"
#include "device_toolkit.h"
#include "fiscal.h"
#include "kkt/devroot.h"
#include "libpos.h"
#include "pays.h"
#include "sales.h"
#include "scanner.h"
#include "xml_report.h"
#include "sberqr.h"
#include "settings.h"
#include "shell.h"
#include "shell_internal.h"
#include "shift_settings.h"
#include "uihelp.h"
#include "zuBatLevel.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuStatusLine.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

namespace {

// ---- the battery indicator
std::atomic<zuProgressObject*> g_battery{nullptr};
std::thread g_batteryThread;
sem_t g_batteryStop;
bool g_batteryStarted = false;

unsigned short batteryDraw(intptr_t indicator) {
  unsigned status = Battery_GetStatus();
  auto* o = reinterpret_cast<zuProgressObject*>(indicator);
  if (o != nullptr) {
    char text[16] = "";
    uint32_t colour = 0xFFFFFF;
    Battery_Text(status, text, sizeof text, &colour);
    const char* now = o->GetText();
    if (now == nullptr || strcmp(now, text) != 0) o->SetText(text);
    o->SetTextColor(colour);
  }
  return (unsigned short)status;
}

void applyBackImage(const char* path, void*) {
  zuImage* img = zuImage::CreateFromFile(path);
  if (img == nullptr) {
    fprintf(stderr, "cortalyfn: the background image %s cannot be read\n", path);
    return;
  }
  zuUI::SetBackgroundImage(img);
}

}  // namespace

void Battery_StartThread(zuUI*, const char*) {
  zuStatusLine* line = zuUI::GetStatusLine();
  if (line == nullptr) return;
  auto* bat = dynamic_cast<zuProgressObject*>(line->GetByName("batlevel"));
  if (bat == nullptr) return;
  if (sem_init(&g_batteryStop, 0, 0) != 0) return;
  // The status thread only waits for its end: the indicator draws itself.
  g_batteryThread = std::thread([] {
    while (sem_wait(&g_batteryStop) != 0) {
    }
  });
  g_batteryStarted = true;
  g_battery = bat;
  bat->SetUserFunc(batteryDraw);
  zuUI::Refresh();
}

void Battery_StopThread() {
  if (!g_batteryStarted) return;
  sem_post(&g_batteryStop);
  g_batteryThread.join();
  sem_destroy(&g_batteryStop);
  g_batteryStarted = false;
  if (zuProgressObject* bat = g_battery.exchange(nullptr)) bat->SetUserFunc(nullptr);
}

int Shell_Main() {
  // 2. A peer closing a socket never ends the program.
  signal(SIGPIPE, SIG_IGN);
  // 3. The fiscal service's server runs (the result is not needed).
  KxInterface::CallService(3);
  // 4. TLS.
  OPENSSL_init_ssl(0, nullptr);
  // 5. The UI; without it nothing can be shown: restart at once.
  int err = 0;
  std::string uiFile = kkt::path(SHELL_UI_FILE);
  zuUI* ui = zuextUIFromFile(uiFile.c_str(), &err);
  if (ui == nullptr) {
    fprintf(stderr, "cortalyfn: no UI from %s (%d): restart\n", uiFile.c_str(), err);
    sys_reboot();
    return 0;
  }
  Shell_BindPorts(ui);
  FrNotifier* nf = Shell_Notifier();
  // 6. A link left up by the last run goes down.
  Conn_Disconnect();
  // 7. Settings; without them the application does not run.
  int s = Settings_Load();
  if (s < 0) {
    // The restore from a USB disk restarts the terminal once the file is
    // copied; without its dialog the restart comes at once.
    fprintf(stderr, "cortalyfn: settings %s not usable (%d): the restore from a USB disk\n", Settings_Path(), s);
    if (Usb_RestoreSettings(ui, "cortaly") == 0) return 0;
    zuUI::Done();
    sys_reboot();
    return 0;
  }
  Settings_ForEachBackImage(applyBackImage, nullptr);
  unsigned backlight = 0;
  if (Settings_GetBacklightTime(&backlight) == 0) sys_backlight_set_time((int)backlight);
  // 8. Shift settings.
  Shift_LoadSettings(shell::SettingsPort());
  // The XML sales report of the shift, when it is on.
  LogXml_Load();
  // 9. Payment types.
  Pays_Load();
  // 10. The first GPRS attach (the OFD's profile, else the first GPRS one).
  Conn_StartupAttach(Conn_CashierNotifier());
  // 11. The fiscal drive: returns once it is ready (or restarts itself).
  FR_InitFn(nf);
  // 12. The barcode scanner: detected by its name, its reader started when
  // there is one (the sale screen starts it otherwise once a goods list
  // found the scanner).
  if (Scanner_Detect() == 1) Scanner_Start();
  // 13. The card module (type from cortalyfn/kavret; none: nothing runs).
  CardModule_Reset(nf);
  // 14. The battery indicator.
  Battery_StartThread(ui, Settings_GetAttr("cortalyfn/terminal", "pwrindicator"));
  // 15. Network time; when it does not set the clock the terminal follows
  // the controller's.
  DevPorts dev;
  dev.ui = Dev_ToolkitNotifier();
  dev.fr = nf;
  dev.conn = Conn_CashierNotifier();
  if (Ntp_SyncTime(&dev, Settings_GetNtpNode()) != 0) FR_SyncTerminalClock(nf);
  // 16. The start-up notice.
  char intro[2048];
  if (Settings_GetIntro(intro, sizeof intro) > 0) nf->MessageBox(FR_BOX_NOTICE, "ABOUT", intro);
  // 17.-18. A card or online payment a stopped run left in tmp.cheque:
  // reversed once when the drive did not book its receipt, never when it did.
  Seller_RecoverPendingCard(nf);
  // 19. An online order a run cut short left open is settled in the service.
  SberQR_CheckPendingAtStart(ui);
  std::string missing;
  if (!Shell_PortsBound(&missing)) fprintf(stderr, "cortalyfn: ports not bound:%s\n", missing.c_str());
  // 20. The main menu, for ever.
  StatusLine_UpdateWait(nf);
  StatusLine_UpdateAuth(nf);
  MainMenu_Run(kkt::path(SHELL_MAIN_MENU_FILE).c_str());
  // 21.-22. Every end is a restart.
  Battery_StopThread();
  Scanner_Stop(0);
  zuUI::Done();
  sys_reboot();
  return 0;
}
