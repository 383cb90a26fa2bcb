#include <stdio.h>

#include "KxCommand.h"
#include "fiscal.h"
#include "seller_internal.h"
#include "uihelp.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuStatic.h"
#include "zuUI.h"

namespace {
SellerPorts g_ports{};
bool g_bound = false;
}  // namespace

void Seller_BindPorts(const SellerPorts* ports) {
  g_ports = ports ? *ports : SellerPorts{};
  // the start-up check wants every port: a null one has its stand-in only
  // for the room's own tests
  g_bound = ports != nullptr && ports->runMenuNode != nullptr && ports->payment != nullptr &&
            ports->reverse != nullptr && ports->makeTotal != nullptr && ports->afterDocument != nullptr &&
            ports->settingsPort != nullptr;
}

bool Seller_PortsBound(void) { return g_bound; }

namespace seller {

const SellerPorts& Ports() {
  if (!g_bound) fprintf(stderr, "seller: ports not bound\n");
  return g_ports;
}

int Box(FrNotifier* ui, int style, const char* title, const char* text) {
  return ui ? ui->MessageBox(style, title, text) : (style == FR_BOX_QUESTION ? FR_NO : 0);
}

zuForm* OpenDialog(const char* file) {
  zuForm* f = LoadDialog(zuUI::GetUI(), file);
  if (f == nullptr) return nullptr;
  if (zuUI::Add(f) < 0) {
    delete f;
    return nullptr;
  }
  f->Reset();
  return f;
}

int RunModal(zuForm* f) {
  f->SetState(0);
  if (zuUI::Show(f) < -1 || zuUI::WaitEndModal() != 0) return -1;
  return f->GetState();
}

int RunListMenu(zuMenu* menu, size_t count) {
  menu->SetItemsBorder(1);
  menu->SetItemsTransparency(1);
  if (zuUI::Add(menu) < 0) {
    delete menu;
    return -1;
  }
  menu->Reset();
  int state = RunModal(menu);
  unsigned sel = menu->GetSelected();
  zuUI::Del(menu);
  if (state == -1 || sel < 1 || sel > count) return -1;
  return static_cast<int>(sel) - 1;
}

void Close(zuForm* f) {
  if (f) zuUI::Del(f);
}

zuInput* Input(zuForm* f, const char* name) { return f ? dynamic_cast<zuInput*>(f->GetByName(name)) : nullptr; }

void SetText(zuForm* f, const char* name, const char* text) {
  zuViewObject* o = f ? f->GetByName(name) : nullptr;
  if (o == nullptr) return;
  if (auto* s = dynamic_cast<zuStatic*>(o))
    s->SetText(text);
  else if (auto* m = dynamic_cast<zuMultiLine*>(o))
    m->SetValue(text);
  else if (auto* in = dynamic_cast<zuInput*>(o))
    in->SetValue(text);
}

std::string Value(zuInput* in) { return in && in->GetValue() ? in->GetValue() : ""; }

unsigned RegisterShift() { return FR_GetShiftInfo()->lastShift; }

unsigned DynStatus() {
  // Any answer carries the statuses; this one prints nothing and is taken
  // while a receipt is open.
  KxCommand c;
  if (c.CmdGetWaitDocs() > 0) FR_RunCommand(nullptr, c, 3000);
  return FR_GetDynStatus();
}

}  // namespace seller
