// The key table of the cashier application: every function key a menu may
// name, in the order the dispatcher compares them, with its handler.  A key
// whose function has not landed yet has no handler; the room that builds it
// puts its function into its row.
#include "menu.h"

#include <string.h>

#include "card.h"
#include "conn_cashier.h"
#include "device.h"
#include "device_toolkit.h"
#include "exchange.h"
#include "fiscal.h"
#include "info.h"
#include "sberqr.h"
#include "ofd_cashier.h"
#include "ofd_fiscal.h"
#include "seller.h"
#include "salesui.h"
#include "settings.h"
#include "uihelp.h"
#include "zuUI.h"
#include "zuext_msgbox.h"
#include "kx_cp1251.h"

namespace {

// The handle is the shell's fiscal notifier (FrNotifier); the link room has
// its own.
FrNotifier* nf(void* ui) { return static_cast<FrNotifier*>(ui); }
int keyConnSetParam(void*) { return Conn_SetParam(Conn_CashierNotifier()); }
int keyInfoView(void* ui) { return Info_View(nf(ui)); }
int keySetDateTime(void* ui) {
  FR_SetDateTime(nf(ui));
  return 0;
}
// Files of the data folder, only while no shift is open.
int keyDeleteFiles(void*) {
  if (FR_GetDynStatus() & 0x0800) {
    zuext_MessageBox(zuUI::GetUI(), KX_CP1251("ВНИМАНИЕ"),
                     KX_CP1251("УДАЛЕНИЕ ФАЙЛОВ НЕ РАЗРЕШЕНО ПРИ ОТКРЫТОЙ СМЕНЕ!\nЗАКРОЙТЕ СМЕНУ"),
                     ZUEXT_MB_OK | ZUEXT_MB_ALERT);
    return -1;
  }
  return Files_DeleteDialog(zuUI::GetUI(), SETTINGS_DATA_DIR);
}
// The OFD exchange on the toolkit dialog, with the ofd element's overrides.
int keyOfdManual(void*) {
  OfdOverrides ov = OFD_OverridesOf(Settings_GetOfdNode());
  OFD_TransferManual(Ofd_CashierUi(), Conn_CashierNotifier(), &ov);
  return 0;
}
int keyOfdAuto(void*) {
  OfdOverrides ov = OFD_OverridesOf(Settings_GetOfdNode());
  OFD_TransferAuto(Ofd_CashierUi(), Conn_CashierNotifier(), &ov);
  return 0;
}
// The device room's ports of a key: its toolkit notifier, the fiscal one and
// the link room's.
DevPorts devPorts(void* ui) {
  DevPorts d;
  d.ui = Dev_ToolkitNotifier();
  d.fr = nf(ui);
  d.conn = Conn_CashierNotifier();
  return d;
}
// The USSD request on the device room's form (its key step builds the code).
int keyUssd(void* ui) {
  DevPorts d = devPorts(ui);
  USSD_Request(&d);
  return 0;
}
// The file-exchange operations of the settings.
int keyClientMenu(void*) { return Client_Menu(Client_Port()); }
// USB disk: files of the data folder in and out.
int keyExtDiskLoad(void* ui) {
  DevPorts d = devPorts(ui);
  ExtDisk_Load(&d);
  return 0;
}
int keyExtDiskUpload(void* ui) {
  DevPorts d = devPorts(ui);
  ExtDisk_Upload(&d);
  return 0;
}
int keyPayOnline(void*) { return PayOnline_Service(zuUI::GetUI()); }
// The card module's service menu and its totals (type 0: the module box),
// then the package-list runner.
int keyCardService(void* ui) {
  CardModule_Service(nf(ui));
  return 0;
}
int keyCardTotal(void* ui) {
  CardModule_MakeTotal(nf(ui));
  return 0;
}
int keyInspectorService(void* ui) {
  FR_InspectorService(nf(ui), 1);
  return 0;
}

// The seller's operations (cashier/app/seller).
int keySellerMenu(void* ui) { return Seller_Menu(nf(ui)); }
int keyOpenShift(void* ui) { return Seller_OpenShift(nf(ui)); }
int keyXReport(void* ui) { return Seller_XReport(nf(ui)); }
int keyZReport(void* ui) { return Seller_ZReport(nf(ui)); }
int keyEjShift(void* ui) { return Seller_EJShiftReport(nf(ui)); }
int keyEjNoDoc(void* ui) { return Seller_EJNoDoc(nf(ui)); }
int keyEjNoReport(void* ui) { return Seller_EJNoReport(nf(ui)); }
int keyEjTime(void* ui) { return Seller_EJTimeReport(nf(ui)); }
int keyEjShiftClose(void* ui) { return Seller_EJShiftCloseReport(nf(ui)); }
int keyEjClear(void* ui) { return Seller_EJClear(nf(ui)); }
int keyReboot(void* ui) { return Common_Reboot(nf(ui)); }
int keyCashBoxMenu(void* ui) { return Seller_CashBoxMenu(nf(ui)); }
int keyCashBoxIn(void* ui) { return Seller_CashBoxOperation(nf(ui), 0); }
int keyCashBoxOut(void* ui) { return Seller_CashBoxOperation(nf(ui), 1); }
int keyCashBoxSum(void* ui) { return Seller_CashBoxSum(nf(ui)); }
int keyLastPrint(void* ui) { return Seller_LastPrint(nf(ui)); }
int keyReverseByNum(void* ui) { return Seller_ReverseByNum(nf(ui)); }
int keyReverseLast(void* ui) { return Seller_ReverseLast(nf(ui)); }
int keyClean(void* ui) { return Seller_Clean(nf(ui)); }

const MenuKey kKeys[] = {
    {"Seller_Menu", keySellerMenu, 0},
    {"Seller_OpenShift", keyOpenShift, 0},
    {"FR_XReport", keyXReport, 0},
    {"FR_ZReport", keyZReport, 0},
    {"FR_SetDateTime", keySetDateTime, 0},
    {"Info_View", keyInfoView, 0},
    {"EJ_ShiftReport", keyEjShift, 0},
    {"EJ_NoDoc", keyEjNoDoc, 0},
    {"EJ_NoReport", keyEjNoReport, 0},
    {"EJ_TimeReport", keyEjTime, 0},
    {"EJ_ShiftCloseReport", keyEjShiftClose, 0},
    {"EJ_Clear", keyEjClear, 1},
    {"Common_Reboot", keyReboot, 0},
    {"CardModule_Service", keyCardService, 0},
    {"CardModule_MakeTotal", keyCardTotal, 0},
    {"PayOnline_Service", keyPayOnline, 0},
    {"FR_InspectorService", keyInspectorService, 0},
    {"Seller_CashBoxMenu", keyCashBoxMenu, 0},
    {"Seller_CashBoxIn", keyCashBoxIn, 0},
    {"Seller_CashBoxOut", keyCashBoxOut, 0},
    {"Seller_CashBoxSum", keyCashBoxSum, 0},
    {"Seller_LastPrint", keyLastPrint, 0},
    {"Seller_Payment", Seller_Payment, 0},
    {"Seller_Reverse", Seller_Reverse, 0},
    {"Seller_ReverseByNum", keyReverseByNum, 0},
    {"Seller_ReverseLast", keyReverseLast, 0},
    {"Seller_Clean", keyClean, 1},
    {"Seller_DeleteFiles", keyDeleteFiles, 1},
    {"OFD_TransferAuto", keyOfdAuto, 0},
    {"OFD_TransferManual", keyOfdManual, 0},
    {"Conn_SetParam", keyConnSetParam, 0},
    {"ExtDisk_Load", keyExtDiskLoad, 0},
    {"ExtDisk_Upload", keyExtDiskUpload, 0},
    {"Client_Menu", keyClientMenu, 0},
    {"USSD_Request", keyUssd, 0},
};

}  // namespace

const MenuKey* Menu_KeyTable(size_t* count) {
  if (count) *count = sizeof kKeys / sizeof kKeys[0];
  return kKeys;
}

const MenuKey* Menu_FindKey(const char* key) {
  if (!key) return nullptr;
  for (const MenuKey& k : kKeys)
    if (strcmp(k.key, key) == 0) return &k;
  return nullptr;
}
