// The sales room's ports on the toolkit and the card module, and its
// settings from the shift settings.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "card.h"
#include "kx_cp1251.h"
#include "sales.h"
#include "salesui.h"
#include "shift_settings.h"
#include "ui.h"

// Connects the sales room to the toolkit: one static port object reverses payments, prints the
// slip and asks for the tax system, while SalesUi_LoadSettings copies the shift settings over.
// SalesUi_Bind has to run before the port is used, since it stores the Notifier that the port's
// calls pass on.
SalesOnlinePort* SalesUi_Online();

namespace {

const char* const kTaxNames[6] = {KX_CP1251("Общая"),        KX_CP1251("Упр.Доход"),
                                  KX_CP1251("Упр.Доход-Расход"), KX_CP1251("Единый налог"),
                                  KX_CP1251("Ед.сельхоз налог"), KX_CP1251("Патентная система")};

FrNotifier* g_ui = nullptr;
bool g_bound = false;

class ToolkitPayPort : public SalesPayPort {
 public:
  int Reverse(const ReceiptRecord& r) override {
    if (r.payKind == 2) {
      char data[80], auth[16], ref[16];
      RECEIPT_SET(data, r.cardData);
      RECEIPT_SET(auth, r.cardAuth);
      RECEIPT_SET(ref, r.cardRef);
      // Set before the cancel, so PrintSlip acts after a failed cancel too; other payment kinds
      // reset it.
      slip_ = true;
      // The tendered amount is given back, or the total where none was recorded.
      return CardModule_Cancel(g_ui, r.tendered[0] ? r.tendered : r.total, data, auth, ref) == 0 ? 0 : -1;
    }
    slip_ = false;
    if (r.payKind == 4) {
      SalesOnlinePort* online = SalesUi_Online();
      if (online == nullptr) {
        fprintf(stderr, "salesui: online payment port not bound: the payment stays recorded\n");
        return -1;
      }
      return online->Refund(g_ui, r);
    }
    return 0;
  }
  void PrintSlip() override {
    if (slip_) CardModule_PrintSlip(g_ui, 0, 0);
  }
  unsigned ChooseTaxSystem(unsigned taxmode) override {
    std::vector<std::string> items;
    std::vector<unsigned> codes;
    for (unsigned i = 0; i < 6; ++i) {
      // Bit i stands for code i + 1. With taxmode 5 the menu has two lines and codes holds 1 and
      // 3, so choosing the second returns 3.
      if (!(taxmode & (1u << i))) continue;
      items.push_back(kTaxNames[i]);
      codes.push_back(i + 1);
    }
    // Shown again until a system is chosen.
    for (;;) {
      int c = salesui::Menu(KX_CP1251("РЕЖИМ НАЛОГООБЛОЖЕНИЯ"), items);
      if (c >= 0) return codes[(size_t)c];
    }
  }

 private:
  bool slip_ = false;
};

ToolkitPayPort g_port;

}  // namespace


void SalesUi_LoadSettings() {
  SalesSettings* d = Seller_Settings();
  ShiftSettings* s = Shift_GetSettings();
  // Without shift settings the sales settings keep their present values.
  if (s == nullptr) return;
  d->taxmode = (unsigned)s->taxmode;
  d->sendboth1008 = s->sendboth1008;
  d->enachequecomment = s->enachequecomment;
  d->usereporttax = s->usereporttax;
  d->placeofchangedialog = s->placeofchangedialog;
  d->enazeroprice = s->enazeroprice;
  d->goodcalcmethod = s->goodcalcmethod;
  d->goodcalcobject = s->goodcalcobject;
  RECEIPT_SET(d->clientphoneprefix, s->clientphoneprefix);
  RECEIPT_SET(d->clientemailprefix, s->clientemailprefix);
  RECEIPT_SET(d->place, s->settlementplace);
}

void SalesUi_Bind(FrNotifier* ui) {
  g_ui = ui;
  Seller_BindPayPort(&g_port);
  SalesUi_LoadSettings();
  g_bound = true;
}

bool SalesUi_Bound() { return g_bound && Seller_PayPort() != nullptr; }
