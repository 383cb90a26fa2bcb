// The shell of the service program (svc_shell.h).
#include "svc_shell.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KxCommand.h"
#include "KxInterface.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "svc_bridge.h"
#include "svc_conn.h"
#include "svc_dialog.h"
#include "svc_fninfo.h"
#include "svc_info.h"
#include "svc_journal.h"
#include "svc_real_ports.h"
#include "svc_runner.h"
#include "svc_receipts.h"
#include "svc_settings.h"
#include "svc_setup.h"
#include "svc_terminal.h"
#include "zuColor.h"
#include "zuKeyScheme.h"
#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuUI.h"
#include "zuext_form.h"

namespace {

// Called only through g_reboot, so Svc_BindReboot can put another function in its place without
// any change in Svc_InitFiscalDrive.
void RealReboot() { sys_reboot(); }
void (*g_reboot)() = RealReboot;

// The rows of the key table.  Later dialogs add their rows here and their
// entries to the menus in res/.
void RunInit(SvcNotifier* ui, const char*) { Svc_InitFiscalDrive(ui, 2); }

// The keys are compared with the item names of the second-level menus, so a key changed here must
// change in the menu description too. Svc_FindRow returns the first match, so a second row with
// the same key would never run. Two keys may share one screen, as journal_shift and
// journal_shift_close do. The last row has to stay: the search stops only at its null key.
const SvcMenuRow kRows[] = {
    {"tech_activ", RunInit, nullptr},
    {"sets_dt", Dlg_DateTime, "kkt_dlg_set_date_time.xml"},
    {"sets_header", Dlg_Header, "kkt_dlg_header.xml"},
    {"sets_header_ext", Dlg_HeaderExt, "kkt_dlg_header_ext.xml"},
    {"sets_header_graph", Dlg_GraphHeader, nullptr},
    {"sets_tail", Dlg_Tail, "kkt_dlg_tail.xml"},
    {"sets_tax", Dlg_TaxRates, "kkt_menu_select_tax_type.xml"},
    {"sets_pay", Dlg_PaymentTypes, "kkt_menu_select_pay_type.xml"},
    {"sets_params", Dlg_DeviceParams, "kkt_dlg_param_1.xml"},
    {"fn_reg", Dlg_Registration, "kkt_dlg_registration_1.xml"},
    {"fn_close", Dlg_FnClose, "kkt_dlg_pass_input.xml"},
    {"tech_start", Dlg_TechStart, nullptr},
    {"tech_info", Dlg_TechInfo, nullptr},
    {"prn_stat", Dlg_PrinterStatus, nullptr},
    {"receipt_fiscal", Dlg_SaleReceipt, "kkt_dlg_receipt_open_1.xml"},
    {"receipt_cancel", Dlg_CancelReceipt, nullptr},
    {"receipt_correct", Dlg_ReceiptCorrect, "kkt_menu_correction.xml"},
    {"fn_doc", Dlg_FnDocument, "kkt_dlg_fn_get_doc.xml"},
    {"fn_stat", Dlg_FnStatus, nullptr},
    {"fn_fisc", Dlg_RegistrationTotals, "kkt_dlg_fn_get_total.xml"},
    {"fn_par", Dlg_RegParam, "kkt_dlg_get_reg_param.xml"},
    {"fn_comm", Dlg_FnExchangeStatus, nullptr},
    {"fn_err", Dlg_FnError, nullptr},
    {"ofd_par", Dlg_OfdParams, "kkt_dlg_ofd_param.xml"},
    {"ofd_ticket", Dlg_OfdTicket, "kkt_dlg_ofd_get_ticket.xml"},
    {"ofd_doc_wait", Dlg_OfdWaitingDocs, nullptr},
    {"ofd_pay_state", Dlg_OfdPaymentState, nullptr},
    {"certification", Dlg_Certification, "kkt_dlg_certification.xml"},
    {"ext_mode", Bridge_Dialog, "kkt_dlg_external.xml"},
    {"get_ussd", Dlg_Ussd, "kkt_dlg_ussd.xml"},
    {"ofd_conn", Dlg_OfdConn, "kkt_dlg_ofd.xml"},
    {"Conn_SetParam", Dlg_ConnSetParam, "kkt_menu_conn.xml"},
    {"shift_report", Dlg_ShiftReport, nullptr},
    {"shift_close", Dlg_ShiftClose, "kkt_dlg_shift_close.xml"},
    {"shift_open", Dlg_ShiftOpen, "kkt_dlg_shift_open.xml"},
    {"money_info", Dlg_MoneyInfo, nullptr},
    {"report_payment", Dlg_ReportPayment, "kkt_dlg_report_payment.xml"},
    {"report_dep", Dlg_ReportDep, "kkt_dlg_report_dep.xml"},
    {"report_ext", Dlg_ReportExt, nullptr},
    {"cashbox_to", Dlg_CashTo, "kkt_dlg_to_cash.xml"},
    {"cashbox_from", Dlg_CashFrom, "kkt_dlg_from_cash.xml"},
    {"journal_shift", Dlg_JournalShift, "kkt_dlg_input_shift_num.xml"},
    {"journal_shift_close", Dlg_JournalShiftClose, "kkt_dlg_input_shift_num.xml"},
    {"journal_doc", Dlg_JournalDoc, "kkt_dlg_ej_no_doc.xml"},
    {"journal_nums", Dlg_JournalNums, "kkt_dlg_ej_no_report.xml"},
    {"journal_time", Dlg_JournalTime, "kkt_dlg_ej_time_report.xml"},
    {"journal_param", Dlg_JournalParams, nullptr},
    {"journal_clean", Dlg_JournalErase, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

// Digits followed by other text still count: "2x" gives 2. A number outside -1000 to 1000 gives 0,
// so "5000" starts as mode 0. A negative one is returned as it is, and Svc_Main handles it like
// mode 0.
int Svc_ModeOf(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  long v = strtol(argv[1], &end, 10);
  // strtol reports overflow through errno only, which is why errno is cleared before the call.
  if (end == argv[1] || errno != 0 || v < -1000 || v > 1000) return 0;
  return (int)v;
}

// The entries stand in the order of the digit keys and each begins with its own digit. Keys 2 to 9
// then hold Russian capitals, Russian small letters, Latin capitals and Latin small letters. Q and
// Z are on key 1 because the Latin groups of three, from ABC on key 2 to WXY on key 9, leave them
// out.
const char** Svc_LetterScheme() {
  static const char* table[] = {
      "0 @-+*/=#\r",
      "1.,QZqz_'\"",
      KX_CP1251("2АБВГабвгABCabc"),
      KX_CP1251("3ДЕЖЗдежзDEFdef"),
      KX_CP1251("4ИЙКЛийклGHIghi"),
      KX_CP1251("5МНОПмнопJKLjkl"),
      KX_CP1251("6РСТУрстуMNOmno"),
      KX_CP1251("7ФХЦЧфхцчPRSprs"),
      KX_CP1251("8ШЩЪЫшщъыTUVtuv"),
      KX_CP1251("9ЬЭЮЯьэюяWXYwxy"),
      nullptr,
  };
  // The table is static, so the pointer stays valid after the return, as the installed scheme
  // needs.
  return table;
}

// A to F lie on keys 1 to 6 as the second character; keys 7 to 9 and 0 give only their digit.
const char** Svc_HexScheme() {
  static const char* table[] = {"0", "1A", "2B", "3C", "4D", "5E", "6F", "7", "8", "9", nullptr};
  return table;
}

void Svc_InstallScheme() { zuKeyScheme::setScheme(0, Svc_LetterScheme()); }

// Null puts the real reboot back, so g_reboot can be called without a check.
void Svc_BindReboot(void (*reboot)()) { g_reboot = reboot ? reboot : RealReboot; }

// For "A110-216" the build is 216, from the last three characters, and the characters after the
// first read 110, so the level is 3. A null text counts as an empty one and leaves both at 0.
void Svc_ParseFirmware(const char* version, uint16_t* level, uint16_t* build) {
  *level = 0;
  *build = 0;
  size_t n = version ? strlen(version) : 0;
  if (n <= 3) return;
  *build = (uint16_t)atoi(version + n - 3);
  // The length check above guarantees at least four characters, so index 3 is still inside the
  // text.
  char mid[4] = {version[1], version[2], version[3], 0};
  *level = atoi(mid) == 110 ? 3 : 2;
}

// Each cached value is set to its empty state before its query, so a query that fails leaves 0 or
// an empty text and not the value of an earlier run. A failure does not stop the later queries.
// The ui may be null; then only the firmware warning is dropped.
void Svc_StartupQuery(SvcNotifier* ui) {
  SvcFiscalPort* port = Svc_Fiscal();
  {
    KxCommand c;
    // The result is ignored: the queries below are tried whether or not the start of work
    // succeeded.
    if (c.CmdStart() > 0) port->IO(c, 5000);
  }
  Svc_SetParamWord(0);
  {
    KxCommand c;
    if (c.CmdGetParams() > 0 && port->IO(c, 5000) == 0 && c.GetMainError() == 0) {
      Svc_StoreHardStatus((uint8_t)c.GetHardStatus());
      Svc_SetParamWord((uint16_t)c.GetFieldHexW(5));
    }
  }
  Svc_StoreFirmware(0, 0);
  Svc_StoreSerialNo("");
  {
    KxCommand c;
    if (c.CmdGetInfo() > 0 && port->IO(c, 5000) == 0 && c.GetMainError() == 0) {
      // Zeroed, so that a field that writes nothing reads as an empty text, which
      // Svc_ParseFirmware turns into level 0 and build 0.
      char version[129] = {};
      c.GetFieldValue(10, version, sizeof version);
      uint16_t level = 0, build = 0;
      Svc_ParseFirmware(version, &level, &build);
      Svc_StoreFirmware(level, build);
      char serial[17] = {};
      c.GetFieldValue(7, serial, sizeof serial);
      Svc_StoreSerialNo(serial);
      Svc_StoreHardStatus((uint8_t)c.GetHardStatus());
      // This sits inside the successful reply, so a failed query gives no warning. A version text
      // too short to parse does, since its build is 0.
      if (build <= 215 && ui != nullptr) {
        char text[256];
        snprintf(text, sizeof text,
                 KX_CP1251("ВЕРСИЯ ПРОШИВКИ ФИСКАЛЬНОГО МОДУЛЯ: %u.\nОБНОВИТЕ ДО ВЕРСИИ %u ДЛЯ УСТОЙЧИВОЙ РАБОТЫ!"),
                 (unsigned)build, 216u);
        ui->Box(Svc_TextAttention(), text, kSvcBoxError);
      }
    }
  }
  Svc_StoreFnNumber("");
  {
    KxCommand c;
    if (c.CmdFNGetStatus() > 0 && port->IO(c, 5000) == 0 && c.GetMainError() == 0) {
      char fn[25] = {};
      c.GetFieldValue(11, fn, sizeof fn);
      Svc_StoreFnNumber(fn);
      Svc_StoreHardStatus((uint8_t)c.GetHardStatus());
    }
  }
  Svc_ReadFfdVersion();
}

// The only way out is a successful activation followed by Svc_StartupQuery. Every other result
// leads to the choice below, and when the reboot function, the console or the password dialog
// returns, the loop tries again from the queue check. A null ui shows no boxes and takes the
// reboot.
void Svc_InitFiscalDrive(SvcNotifier* ui, int choice) {
  SvcFiscalPort* port = Svc_Fiscal();
  for (;;) {
    // Without the queue Activate is not tried at all; the message is followed directly by the
    // choice.
    if (!port->HasQueue()) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("Нет доступа к серверной части обслуживающей ФН"), kSvcBoxOk);
    } else {
      if (ui) ui->Box(Svc_TextWaitTitle(), KX_CP1251("ИДЕТ ИНИЦИАЛИЗАЦИЯ ФН"), kSvcBoxWait);
      int r = port->Activate(3, 10000);
      // There are three outcomes: a negative value is an error and is shown with its text, a
      // non-zero low byte means the drive is up, and a zero low byte goes to the choice without an
      // error box. So 0x101 succeeds and 0x100 does not.
      if (r < 0) {
        if (ui) {
          char text[256];
          snprintf(text, sizeof text, KX_CP1251("Ошибка %i инициализации ФН\n\n%s"), r, KxInterface::GetErrorText(r));
          ui->Box(Svc_TextError(), text, kSvcBoxOk);
        }
        // This overwrites the parameter, so the console stays on offer in all later passes too.
        if (r == -8) choice = 2;
      } else if (r & 0xFF) {
        Svc_StartupQuery(ui);
        return;
      }
    }
    // the choice: the service program always offers the console
    if (choice == 2) {
      int a = ui ? ui->Box(Svc_TextAttention(),
                           KX_CP1251("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА\nИЛИ В СЛУЧАЕ ОТМЕНЫ\nВЫХОД В РЕЖИМ ТЕРМИНАЛА"),
                           kSvcBoxAlertQuestion)
                 : 1;
      // Only the answer 1 reboots; any other result of the box opens the console.
      if (a == 1)
        g_reboot();
      else
        Svc_Terminal(ui, KX_CP1251("ТЕРМИНАЛ"));
    } else if (choice == 1) {
      // the cashier's form of the choice: the service program behind the
      // inspector's password (this program itself always passes 2)
      int a = ui ? ui->Box(Svc_TextAttention(),
                           KX_CP1251("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА\nИЛИ В СЛУЧАЕ ОТМЕНЫ\nВЫХОД В СЕРВИС ОБСЛУЖИВАНИЯ"),
                           kSvcBoxQuestion)
                 : 1;
      if (a == 1)
        g_reboot();
      else
        Svc_InspectorPassword(ui, 2);
    } else {
      if (ui) ui->Box(Svc_TextAttention(), KX_CP1251("БУДЕТ СДЕЛАНА ПЕРЕЗАГРУЗКА"), kSvcBoxOk);
      g_reboot();
    }
  }
}

const SvcMenuRow* Svc_MenuRows() { return kRows; }

// The comparison is case-sensitive, which matters for keys such as Conn_SetParam. A null key finds
// nothing.
const SvcMenuRow* Svc_FindRow(const char* key) {
  if (key == nullptr) return nullptr;
  for (const SvcMenuRow* r = kRows; r->key != nullptr; ++r)
    if (strcmp(r->key, key) == 0) return r;
  return nullptr;
}

// The 1 says only that a row was found and run; the dialogs return nothing, so their success is
// not reported.
int Svc_Dispatch(SvcNotifier* ui, const char* key, const char* title) {
  const SvcMenuRow* r = Svc_FindRow(key);
  if (r == nullptr) return 0;
  r->run(ui, title);
  return 1;
}

// The key "tech" gives "kkt_menu_tech.xml". An empty key or one longer than 64 characters is
// refused, and *file is then left as it was. A null file only checks the key.
bool Svc_MenuFileName(const char* key, std::string* file) {
  if (key == nullptr || *key == '\0' || strlen(key) > 64) return false;
  for (const char* p = key; *p; ++p) {
    char c = *p;
    // The allowed ranges leave out '/' and '.', so the key cannot lead the file name out of the
    // resource directory. Written as plain ranges, the test does not depend on the locale, and
    // CP1251 letters are refused.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  if (file) *file = std::string("kkt_menu_") + key + ".xml";
  return true;
}

// These are the same two names that Svc_MenuLoop compares before it falls back to a second-level
// menu; keep both places in step.
bool Svc_IsMainKey(const char* key) { return key && (strcmp(key, "info") == 0 || strcmp(key, "term") == 0); }

namespace {

void MenuError(SvcNotifier* ui, int err) {
  char text[128];
  snprintf(text, sizeof text, KX_CP1251("НЕ УДАЛОСЬ СОЗДАТЬ МЕНЮ\n\nКОД ОШИБКИ %i"), err);
  ui->Box(Svc_TextError(), text, kSvcBoxError);
}

// Null means nothing to run: the form is no menu, nothing is selected or the item has no name.
// *text is written only when there is an item, so callers set it to null first.
const char* NameOfSelected(zuForm* form, const char** text) {
  auto* menu = dynamic_cast<zuMenu*>(form);
  zuMenuItem* item = menu ? menu->GetSelectedObject() : nullptr;
  if (item == nullptr) return nullptr;
  *text = item->GetText();
  const char* name = item->GetName();
  return name && *name ? name : nullptr;
}

void SecondLevel(SvcNotifier* ui, const char* key) {
  std::string file;
  // Stays -1 when the key is refused and no file is tried, so the error box then shows code -1.
  int err = -1;
  zuForm* menu = nullptr;
  if (Svc_MenuFileName(key, &file)) menu = zuextFormFromFile(Svc_ResourceDir().c_str(), file.c_str(), &err);
  if (menu == nullptr) {
    MenuError(ui, err);
    return;
  }
  // Until Add succeeds the form belongs to this function and is deleted here; afterwards it is
  // taken out with zuUI::Del.
  if (zuUI::Add(menu) < 0) {
    delete menu;
    return;
  }
  menu->Reset();
  for (;;) {
    int state = Svc_RunForm(menu, nullptr);
    if (state == -1) break;
    const char* text = nullptr;
    const char* name = NameOfSelected(menu, &text);
    // A key without a row is ignored and the menu runs again, as it does after a dialog returns.
    // Only state -1 leaves this level.
    if (name != nullptr && state == 1) Svc_Dispatch(ui, name, text);
  }
  zuUI::Del(menu);
}

}  // namespace

int Svc_MenuLoop(SvcNotifier* ui) {
  int err = 0;
  zuForm* menu = zuextFormFromFile(Svc_ResourceDir().c_str(), "kkt_menu_main.xml", &err);
  if (menu == nullptr) {
    MenuError(ui, err);
    fprintf(stderr, "kkt: the main menu cannot be made (%s/kkt_menu_main.xml: error %d)\n", Svc_ResourceDir().c_str(),
            err);
    return 1;
  }
  menu->SetOption(4);
  if (zuUI::Add(menu) < 0) {
    delete menu;
    fprintf(stderr, "kkt: the main menu cannot be shown\n");
    return 1;
  }
  menu->Reset();
  // The header is set again in each pass, because the console or a dialog may have changed the
  // cached serial number.
  for (;;) {
    char header[64];
    snprintf(header, sizeof header, "SN: %s", Svc_SerialNo());
    menu->SetHeaderText(header);
    int state = Svc_RunForm(menu, nullptr);
    if (state == -1) {
      if (ui->Box(Svc_TextAttention(), KX_CP1251("ВЫ УВЕРЕНЫ, ЧТО ХОТИТЕ ЗАВЕРШИТЬ ИСПОЛЬЗОВАНИЕ СЕРВИСА ККТ?"),
                  kSvcBoxQuestion) == 1)
        break;
      continue;
    }
    if (state != 1) continue;
    const char* text = nullptr;
    const char* key = NameOfSelected(menu, &text);
    if (key == nullptr) continue;
    if (strcmp(key, "info") == 0) {
      Svc_InfoScreen(ui, KX_CP1251("Информация"));
    } else if (strcmp(key, "term") == 0) {
      Svc_Terminal(ui, KX_CP1251("Терминал"));
      Svc_RefreshInfo();
    } else {
      // Every other name is taken as the key of a menu file, so a new first-level entry needs its
      // file and table rows but no branch here.
      SecondLevel(ui, key);
    }
  }
  zuUI::Del(menu);
  return 0;
}

// The order matters: the UI comes first because later errors are shown in boxes, and the ports are
// bound before Svc_Notifier is asked for the notifier used from there on. When the UI cannot be
// made, the function returns before the settings are loaded, so there is nothing to save.
int Svc_Main(int mode) {
  int err = 0;
  zuUI* ui = zuextUIFromFile(Svc_ResourceDir().c_str(), "kkt_ui.xml", &err);
  if (ui == nullptr) {
    fprintf(stderr, "kkt: the service menus cannot start: no UI (%s/kkt_ui.xml: error %d)\n",
            Svc_ResourceDir().c_str(), err);
    return 1;
  }
  zuColor::SetColor(ZU_TYPE_FRAMEBUFFER, 0, 0);
  SvcSettings_Load();
  Svc_InstallScheme();
  Svc_BindPorts(Svc_KxPort(), Svc_ToolkitNotifier());
  Svc_BindConnections();
  SvcNotifier* n = Svc_Notifier();
  int result = 0;
  // On failure the menus are skipped, but the settings are still closed and the UI ended below.
  // The box shows errno, so no call that could change it should come in between.
  if (KxInterface::Init() != 0) {
    char text[160];
    snprintf(text, sizeof text, KX_CP1251("НЕДОСТУПЕН МОДУЛЬ РАБОТЫ С КОНТРОЛЛЕРОМ ФН\n\nКОД ОШИБКИ %i"), errno);
    n->Box(Svc_TextError(), text, kSvcBoxError);
  } else {
    // Mode 1 only fills the device cache and does not activate the drive. Mode 2 opens the console
    // before the activation. Any other number, 0 included, activates the drive at once.
    if (mode == 1) {
      Svc_StartupQuery(n);
    } else if (mode == 2) {
      Svc_Terminal(n, KX_CP1251("Терминал"));
      Svc_InitFiscalDrive(n, 2);
    } else {
      Svc_InitFiscalDrive(n, 2);
    }
    result = Svc_MenuLoop(n);
  }
  // A failed save is reported on standard error only and does not change the result.
  if (SvcSettings_Close() != 0) fprintf(stderr, "kkt: the settings could not be saved (%s)\n", SvcSettings_Path());
  zuUI::Done();
  return result;
}
