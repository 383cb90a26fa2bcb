// The information screen on the toolkit (menu key Info_View): the text from
// the service and the terminal, the key '0' prints it.
#include <string.h>

#include <chrono>
#include <string>

#include "KxCommand.h"
#include "KxInterface.h"
#include "KxService.h"
#include "command_port.h"
#include "fiscal.h"
#include "info.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "uihelp.h"
#include "zuForm.h"
#include "zuMultiLine.h"
#include "zuUI.h"

namespace {

// The screen's commands: silent, through the fiscal layer.
class SilentPort : public CommandPort {
 public:
  int Run(KxCommand& cmd, unsigned timeout_ms, bool) override { return FR_RunCommand(nullptr, cmd, timeout_ms); }
  int PrintParam(const KX_PRN_PARAM&, unsigned) override { return -1; }
  unsigned FirmwareBuild() override { return FR_GetFirmwareBuild(); }
  void Notify(const char*, const char*, int) override {}
};

// Answers after a request of kind `want`: each awaited up to 500 ms, for at
// most 2 s in all; the first of that kind is copied into buf.  The length of
// its data, or -1.  Receives take the longest message, so no answer of
// another size stays on the queue in front of ours.
int awaitKind(unsigned char want, unsigned char* buf, unsigned size) {
  static unsigned char msg[KX_MSG_TEXT_MAX];
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    unsigned char kind = 0;
    int n = KxInterface::RecvResponse(&kind, msg, sizeof msg, 500);
    if (n <= 0) return -1;
    if (kind == want) {
      unsigned len = static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : size;
      memcpy(buf, msg, len);
      return static_cast<int>(len);
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1999)) return -1;
  }
}

// The service's build date and version words, read under the fiscal-service
// mutex so that no other thread's exchange takes their answers.
void serviceFacts(InfoFacts* f) {
  FR_Lock();
  unsigned char buf[64];
  if (KxInterface::SendInfoRequest() >= 0) {
    int n = awaitKind(KX_KIND_INFO, buf, 15);
    if (n > 0) {
      std::string d(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      f->service_build_date = d.substr(0, d.find('\0'));
    }
  }
  if (KxInterface::SendVerRequest() >= 0) {
    int n = awaitKind(KX_KIND_VER, buf, 16);
    if (n == 16) {
      for (int i = 0; i < 4; ++i) {
        uint32_t w;
        memcpy(&w, buf + 4 * i, 4);
        f->service_version[i] = w;
      }
      f->have_service_version = true;
    }
  }
  FR_Unlock();
  f->have_kkt_version = KxInterface::GetServiceVersion(&f->kkt_version[0], &f->kkt_version[1], &f->kkt_version[2]) == 0;
}

int infoKeys(zuEvent* e, intptr_t) {
  if (e == nullptr || e->keyCode == 0) return 0;
  int r = Info_KeyHandler(e->keyCode);
  if (r != 0) e->handled = 1;
  return r;
}

void printInfo(FrNotifier* ui, const std::string& text) {
  if (ui != nullptr) ui->MessageBox(FR_BOX_WAIT, KX_CP1251("ПОДОЖДИТЕ"), KX_CP1251("ИДЕТ ПEЧАТЬ ИНФОРМАЦИИ"));
  bool first = (FR_GetParamFlags() & 0x10) != 0;
  auto header = [] {
    KxCommand h;
    if (h.CmdPrintHeader() > 0) FR_RunCommand(nullptr, h, 5000);
  };
  if (first) header();
  // The title on a line of its own, then the text.
  std::string title = std::string(KX_CP1251("ИНФОРМАЦИЯ:")) + "\n";
  KxCommand::CP1251toCP866(title.data(), static_cast<unsigned>(title.size()));
  KX_PRN_ANSWER a{};
  FR_PrintData(title.data(), static_cast<unsigned>(title.size()), 3000, &a);
  std::string body = text;
  KxCommand::CP1251toCP866(body.data(), static_cast<unsigned>(body.size()));
  FR_PrintData(body.data(), static_cast<unsigned>(body.size()), 5000, &a);
  if (!first) header();
}

}  // namespace

int Info_View(FrNotifier* ui) {
  if (ui != nullptr) ui->MessageBox(FR_BOX_WAIT, KX_CP1251("ПОДОЖДИТЕ"), KX_CP1251("ИДЕТ СБОР ИНФОРМАЦИИ О КАССЕ"));
  InfoFacts f;
  const char* built = Info_GetBuildDate();
  f.build_date = built != nullptr ? built : "";
  serviceFacts(&f);
  f.ffd_version = FR_ReadFfdVersion();
  f.hard_status = FR_GetHardStatus();
  f.dyn_status = FR_GetDynStatus();
  char sn[200] = "";
  sys_get_sn(sn, sizeof sn);
  f.terminal_serial = sn;
  char model[POS_HWCONFIG_LEN] = "";
  if (sys_get_hardware_config("machine", model, nullptr) >= 0) f.terminal_model = model;
  SilentPort port;
  std::string text = Info_BuildText(&port, f);

  zuUI* zui = zuUI::GetUI();
  zuForm* form = LoadDialog(zui, "cortaly_dlg_info.xml");
  if (form == nullptr) return -1;
  if (auto* m = dynamic_cast<zuMultiLine*>(form->GetByName("info"))) m->SetValue(text.c_str());
  if (zuUI::Add(form) < 0) {
    delete form;
    return -1;
  }
  form->Reset();
  form->SetState(0);
  int state = -1;
  if (zuUI::Show(form, infoKeys) >= -1 && zuUI::WaitEndModal() == 0) state = form->GetState();
  if (state == INFO_STATE_PRINT) printInfo(ui, text);
  zuUI::Del(form);
  return 0;
}
