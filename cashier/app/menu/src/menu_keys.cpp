// The key table of the cashier application: every function key a menu may
// name, in the order the dispatcher compares them, with its handler.  A key
// whose function has not landed yet has no handler; the room that builds it
// puts its function into its row.
#include "menu.h"

#include <string.h>

#include "conn_cashier.h"
#include "fiscal.h"
#include "info.h"
#include "sberqr.h"
#include "ofd_cashier.h"
#include "ofd_fiscal.h"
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
int keyPayOnline(void*) { return PayOnline_Service(zuUI::GetUI()); }
int keyInspectorService(void* ui) {
  FR_InspectorService(nf(ui), 1);
  return 0;
}

const MenuKey kKeys[] = {
    {"Seller_Menu", nullptr, 0},
    {"Seller_OpenShift", nullptr, 0},
    {"FR_XReport", nullptr, 0},
    {"FR_ZReport", nullptr, 0},
    {"FR_SetDateTime", keySetDateTime, 0},
    {"Info_View", keyInfoView, 0},
    {"EJ_ShiftReport", nullptr, 0},
    {"EJ_NoDoc", nullptr, 0},
    {"EJ_NoReport", nullptr, 0},
    {"EJ_TimeReport", nullptr, 0},
    {"EJ_ShiftCloseReport", nullptr, 0},
    {"EJ_Clear", nullptr, 1},
    {"Common_Reboot", nullptr, 0},
    {"CardModule_Service", nullptr, 0},
    {"CardModule_MakeTotal", nullptr, 0},
    {"PayOnline_Service", keyPayOnline, 0},
    {"FR_InspectorService", keyInspectorService, 0},
    {"Seller_CashBoxMenu", nullptr, 0},
    {"Seller_CashBoxIn", nullptr, 0},
    {"Seller_CashBoxOut", nullptr, 0},
    {"Seller_CashBoxSum", nullptr, 0},
    {"Seller_LastPrint", nullptr, 0},
    {"Seller_Payment", Seller_Payment, 0},
    {"Seller_Reverse", Seller_Reverse, 0},
    {"Seller_ReverseByNum", nullptr, 0},
    {"Seller_ReverseLast", nullptr, 0},
    {"Seller_Clean", nullptr, 1},
    {"Seller_DeleteFiles", keyDeleteFiles, 1},
    {"OFD_TransferAuto", keyOfdAuto, 0},
    {"OFD_TransferManual", keyOfdManual, 0},
    {"Conn_SetParam", keyConnSetParam, 0},
    {"ExtDisk_Load", nullptr, 0},
    {"ExtDisk_Upload", nullptr, 0},
    {"Client_Menu", nullptr, 0},
    {"USSD_Request", nullptr, 0},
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
