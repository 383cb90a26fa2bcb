// The X and Z reports, the journal prints with their dialogs, the restart
// question.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "card.h"
#include "conn_cashier.h"
#include "fiscal.h"
#include "journal_reports.h"
#include "ofd_cashier.h"
#include "ofd_fiscal.h"
#include "sales.h"
#include "seller_internal.h"
#include "settings.h"
#include "shift_reports.h"
#include "shift_settings.h"
#include "users.h"
#include "xml_report.h"
#include "zuForm.h"
#include "zuInput.h"

using namespace seller;

namespace {

ShiftSettings* ss() {
  static ShiftSettings none;
  ShiftSettings* s = Shift_GetSettings();
  return s ? s : &none;
}

int register_for_close(FrNotifier* ui, ReceiptRecord* r) {
  if (Seller_RegisterCashier(ui) < 0) return -1;
  RECEIPT_SET(r->cashier, User_GetName());
  RECEIPT_SET(r->cashierInn, User_GetInn());
  return 0;
}

const void* record_bytes(const ReceiptRecord* r, unsigned* len) {
  static std::vector<uint8_t> bytes(RECEIPT_FILE_SIZE);
  Receipt_Serialise(*r, bytes.data());
  *len = RECEIPT_FILE_SIZE;
  return bytes.data();
}

void read_fn_doc(FrNotifier*, ReceiptRecord* r) {
  Seller_ReadFnDoc(*r, 0);
  // The closed shift's number as the sale code counts it.
  unsigned counter = Seller_ShiftCounter();
  if (counter == 0 && ss()->useshiftnumber) {
    unsigned n = RegisterShift();
    counter = n ? n - 1 : 0;
    Seller_SetShiftCounter(counter);
  }
  r->shiftNumber = static_cast<uint16_t>(counter + 1);
}

void purge_guests() { User_PurgeGuests(0); }

void ofd_transfer(FrNotifier*) {
  OfdOverrides ov = OFD_OverridesOf(Settings_GetOfdNode());
  OFD_TransferAuto(Ofd_CashierUi(), Conn_CashierNotifier(), &ov);
}

void card_totals(FrNotifier* ui) {
  if (CardModule_GetType() == 0) return;
  if (ss()->flagcardtotal != 0 && !(ss()->flagcardtotal & 2)) return;
  CardModule_MakeTotal(ui);
  usleep(500000);
}

ZReportSteps steps() {
  ZReportSteps s{};
  s.registerCashier = register_for_close;
  s.recordBytes = record_bytes;
  s.readFnDoc = read_fn_doc;
  s.onShiftClose = nullptr;  // no payment plug-ins in this build
  s.purgeGuests = purge_guests;
  s.ofdTransfer = ofd_transfer;
  s.cardTotals = card_totals;
  s.enainputnameonclose = ss()->enainputnameonclose;
  s.notprintshiftclose = ss()->notprintshiftclose;
  return s;
}

// A dialog of the journal: fields set, shown once; the typed values by
// name, empty when cancelled.
struct Field {
  const char* name;
  std::string value;
};

bool ask(const char* file, const char* header, std::vector<Field>* fields) {
  zuForm* f = OpenDialog(file);
  if (!f) return false;
  if (header) f->SetHeaderText(header);
  for (Field& x : *fields)
    if (zuInput* in = Input(f, x.name)) in->SetValue(x.value.c_str());
  bool ok = RunModal(f) == 1;
  if (ok)
    for (Field& x : *fields) x.value = Value(Input(f, x.name));
  Close(f);
  return ok;
}

}  // namespace

int Seller_XReport(FrNotifier* ui) { return FR_XReport(ui); }

int Seller_ZReport(FrNotifier* ui) {
  // The shift being closed as the sale code counts it (the main menu's Z
  // may come before any seller menu of this run).
  if (Seller_ShiftCounter() == 0 && ss()->useshiftnumber) Seller_SetShiftCounter(RegisterShift());
  ReceiptRecord* r = Seller_PrepareReceipt();
  ZReportSteps s = steps();
  int rc = FR_ZReport(ui, r, &s);
  if (rc == 0) Seller_SetShiftCounter(0);
  return rc;
}

int Seller_ZReportRecover(FrNotifier* ui) {
  ReceiptRecord* r = Seller_PrepareReceipt();
  ZReportSteps s = steps();
  return FR_ZReportRecover(ui, r, &s);
}

int Seller_EJShiftReport(FrNotifier* ui) {
  std::vector<Field> f{{"num", ""}};
  if (!ask("cortaly_dlg_ej_shift_num.xml", KX_CP1251("ОТЧЕТ ПО СМЕНЕ"), &f)) return -1;
  return EJ_ShiftReport(ui, f[0].value.c_str());
}

int Seller_EJShiftCloseReport(FrNotifier* ui) {
  std::vector<Field> f{{"num", ""}};
  if (!ask("cortaly_dlg_ej_shift_num.xml", KX_CP1251("ОТЧЕТ ЗАКР.СМЕНЫ"), &f)) return -1;
  return EJ_ShiftCloseReport(ui, f[0].value.c_str());
}

int Seller_EJTimeReport(FrNotifier* ui) {
  char date[7], from[5], to[5];
  EJ_TimeDefaults(time(nullptr), date, from, to);
  std::vector<Field> f{{"date", date}, {"from", from}, {"to", to}};
  if (!ask("cortaly_dlg_ej_time_report.xml", nullptr, &f)) return -1;
  return EJ_TimeReport(ui, f[0].value.c_str(), f[1].value.c_str(), f[2].value.c_str());
}

int Seller_EJNoReport(FrNotifier* ui) {
  std::vector<Field> f{{"from", EJ_NO_REPORT_FROM}, {"to", EJ_NO_REPORT_TO}, {"over", ""}};
  if (!ask("cortaly_dlg_ej_no_report.xml", nullptr, &f)) return -1;
  return EJ_NoReport(ui, f[0].value.c_str(), f[1].value.c_str(), f[2].value.c_str());
}

int Seller_EJNoDoc(FrNotifier* ui) {
  std::vector<Field> f{{"doc", ""}, {"over", ""}};
  if (!ask("cortaly_dlg_ej_no_doc.xml", nullptr, &f)) return -1;
  return EJ_NoDoc(ui, f[0].value.c_str(), f[1].value.c_str());
}

int Seller_EJClear(FrNotifier* ui) { return EJ_Clear(ui); }

int Common_Reboot(FrNotifier* ui) {
  if (Box(ui, FR_BOX_QUESTION, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("Вы уверены, что терминал нужно перезагрузить?")) !=
      FR_YES)
    return 1;
  FR_Env()->Reboot();
  return 0;
}
