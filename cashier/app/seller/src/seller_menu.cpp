// The seller menu "КАССИР", the cashier registration, shift opening and the
// records a shift close leaves in the reports.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KxCommand.h"
#include "atomic_file.h"
#include "card.h"
#include "catalog.h"
#include "conn_cashier.h"
#include "fiscal.h"
#include "kkt/devroot.h"
#include "ofd_cashier.h"
#include "ofd_fiscal.h"
#include "sales.h"
#include "seller_internal.h"
#include "settings.h"
#include "shift_settings.h"
#include "text_report.h"
#include "users.h"
#include "users_dialogs.h"
#include "xml_report.h"
#include "xmltext.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuUI.h"
#include "zuext_util.h"

using namespace seller;

namespace {

// Runs a cashier's session from login to logout: the menu is built from the seller file or from
// four built-in entries, and each choice goes to a port, a cash-box function or a tree node.
// Before the menu appears, the cashier must log in with seller rights and a shift must be open.
// Register state is read again on every pass, so an expired shift, an open receipt or a closed
// shift is handled before the next choice. Shift and receipt records take the shared shift counter
// and go to both the text and XML reports.
unsigned g_shiftCounter = 0;
unsigned g_lastDoc = 0;

// Callers dereference the result without a check: when no settings are loaded they get one shared
// fallback object, and writes through it stay there.
ShiftSettings* ss() {
  static ShiftSettings none;
  ShiftSettings* s = Shift_GetSettings();
  return s ? s : &none;
}

// The seller file: the data folder's, else the resource folder's.
mxml_node_t* load_seller_file() {
  // The resource copy is used when the data copy fails to load. The caller owns the returned tree,
  // or gets null when neither loads.
  std::string p = kkt::path(SELLER_FILE_DATA);
  mxml_node_t* doc = Xml_LoadFile(p.c_str(), nullptr);
  if (doc) return doc;
  p = kkt::path(SELLER_FILE_RES);
  return Xml_LoadFile(p.c_str(), nullptr);
}

bool is(mxml_node_t* n, const char* name) {
  return n && mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0;
}

// A built-in entry has a null node. A file entry borrows its node from the seller tree, so that
// tree must outlive the list.
struct Item {
  std::string text;   // CP1251
  std::string image;  // device path or ""
  int builtin;        // 1..4, 0 an element of the seller file
  mxml_node_t* node;
};

void add_file_items(mxml_node_t* doc, const char* section, std::vector<Item>* items) {
  if (!doc) return;
  mxml_node_t* seller = mxmlFindElement(doc, doc, "seller", nullptr, nullptr, MXML_DESCEND);
  // The section is looked for only among the direct children of the seller element, so a deeper
  // element of the same name is not taken.
  mxml_node_t* sec = seller ? mxmlFindElement(seller, seller, section, nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
  for (mxml_node_t* c = sec ? mxmlGetFirstChild(sec) : nullptr; c; c = mxmlGetNextSibling(c)) {
    if (!is(c, "menu")) continue;
    char text[256] = "";
    // An entry whose name can't be read is dropped; the rest of the section is still added.
    if (Xml_GetAttrCp1251(c, "name", text, sizeof text) < 0) continue;
    Item it{text, "", 0, c};
    const char* img = mxmlElementGetAttr(c, "image");
    // An image that fails the path check costs the entry only its icon; the entry itself stays in
    // the menu.
    if (img && Path_IsInside(img)) it.image = kkt::path("/home/user0/cortalyfn//res/") + img;
    items->push_back(it);
  }
}

void user_status(FrNotifier* ui) { StatusLine_UpdateAuth(ui); }

// The menu "КАССИР" shown once: the index chosen, -1 cancelled.
int show_menu(const std::vector<Item>& items) {
  auto* menu = new zuMenu(KX_CP1251("КАССИР"), nullptr, 0);
  menu->SetOption(0x600E);
  // Entries are added in vector order, so the chosen index addresses items directly.
  for (const Item& it : items) {
    zuImage* icon = it.image.empty() ? nullptr : zuImage::CreateFromFile(it.image.c_str());
    menu->AddItem(it.text.c_str(), icon, 0);
  }
  return RunListMenu(menu, items.size());
}

int not_landed(FrNotifier* ui, const char* key) {
  char text[256];
  snprintf(text, sizeof text, KX_CP1251("ФУНКЦИЯ:\n%s\nНЕ РЕАЛИЗОВАНА"), key);
  Box(ui, FR_BOX_ERROR, KX_CP1251("ОШИБКА"), text);
  return -1;
}

int run_builtin(FrNotifier* ui, int which) {
  switch (which) {
    case 1: return Ports().payment ? Ports().payment(ui) : not_landed(ui, "Seller_Payment");
    case 2: return Ports().reverse ? Ports().reverse(ui) : not_landed(ui, "Seller_Reverse");
    case 3: return Seller_CashBoxMenu(ui);
    case 4: return Seller_LastPrint(ui);
    default: return 0;
  }
}

void record_shift(FrNotifier* ui, ReceiptRecord* r, int close) {
  Log_Write(close ? "closeshift" : "openshift", r);
  LogXml_Shift(ui, close, r);
}

}  // namespace

unsigned Seller_ShiftCounter(void) { return g_shiftCounter; }
void Seller_SetShiftCounter(unsigned counter) { g_shiftCounter = counter; }
unsigned Seller_LastDocument(void) { return g_lastDoc; }
// Keeps the low 16 bits, the range of a four-digit hex word: 70000 is stored as 4464.
void Seller_SetLastDocument(unsigned doc) { g_lastDoc = doc & 0xFFFF; }

void Seller_NoteLastDocument(void) {
  KxCommand c;
  char f[16] = "";
  // The number changes only when the register answers and field 5 is exactly four characters long;
  // otherwise the previous one stays.
  if (c.CmdGetCurCounters() > 0 && FR_RunCommand(nullptr, c, 3000) == 0 && c.GetFieldValue(5, f, sizeof f) == 4)
    g_lastDoc = KxCommand::HexToWord(f);
}

ReceiptRecord* Seller_PrepareReceipt(void) {
  return Seller_NewReceipt(FR_GetSerialNo(), FR_GetFnNumber(), g_shiftCounter, User_GetName(), User_GetInn());
}

// Accepts at least two words divided by single spaces, with no digits and no space at either end.
// "Иванов Иван" passes; "Иванов" has one word and fails.
int Seller_IsValidCashierName(const char* name) {
  if (!name || !*name || name[0] == ' ') return 0;
  int words = 1;
  for (const char* p = name; *p; ++p) {
    // The cast matters because Cyrillic CP1251 bytes can be negative as plain char, which isdigit
    // must not receive.
    if (isdigit(static_cast<unsigned char>(*p))) return 0;
    if (*p == ' ') {
      if (p[1] == ' ' || p[1] == 0) return 0;
      words++;
    }
  }
  return words >= 2 ? 1 : 0;
}

// A short string stops at its terminator, which is not a digit, so nothing past the end is read.
// Twelve digits followed by a non-digit also pass, hence the separate length check at
// registration.
int Seller_IsInn12(const char* text) {
  if (!text) return 0;
  for (int i = 0; i < 12; ++i)
    if (!isdigit(static_cast<unsigned char>(text[i]))) return 0;
  return isdigit(static_cast<unsigned char>(text[12])) ? 0 : 1;
}

// Returns 0 when the name is accepted or its input is switched off for this user, and -1 when the
// form can't be used or is cancelled.
int Seller_RegisterCashier(FrNotifier* ui) {
  if (User_GetFlags() & USER_FLAG_NOTINPUTNAME) return 0;
  zuForm* f = OpenDialog("cortaly_dlg_reg_seller.xml");
  if (!f) return -1;
  zuInput* op = Input(f, "operator");
  zuInput* inn = Input(f, "inn");
  if (!op || !inn) {
    Close(f);
    return -1;
  }
  if (User_GetFlags() & USER_FLAG_GROUP) {
    f->SetHeaderText(KX_CP1251("ГРУППОВОЙ ЛОГИН"));
    op->SetValue("");
    inn->SetValue("");
  } else {
    op->SetValue(User_GetNameRaw());
    inn->SetValue(User_GetInn());
  }
  const char* title = KX_CP1251("ВНИМАНИЕ");
  // A rejected value shows its message and reruns the same form. An empty name is refused even
  // when name validation is off.
  for (;;) {
    if (RunModal(f) != 1) {
      Close(f);
      return -1;
    }
    std::string name = Value(op), i = Value(inn);
    if (name.empty()) {
      Box(ui, FR_BOX_ERROR, title, KX_CP1251("ПОЛE \"ИМЯ КАССИРА\" НЕ МОЖЕТ БЫТЬ ПУСТЫМ!"));
      continue;
    }
    if (ss()->validatename && !Seller_IsValidCashierName(name.c_str())) {
      Box(ui, FR_BOX_ERROR, title, KX_CP1251("ПОЛE \"ИМЯ КАССИРА\" ЗАПОЛНЕНО НЕКОРРЕКТНО!"));
      continue;
    }
    if (ss()->validateinn && (i.size() != 12 || !Seller_IsInn12(i.c_str()))) {
      Box(ui, FR_BOX_ERROR, title, KX_CP1251("ПОЛE \"ИНН\" ЗАПОЛНЕНО НЕКОРРЕКТНО!"));
      continue;
    }
    if (name != User_GetNameRaw()) {
      User_SetName(name.c_str());
      if (!i.empty()) User_SetInn(i.c_str());
    }
    break;
  }
  Close(f);
  return 0;
}

void Seller_LoadTaxModes(void) {
  KxCommand c;
  if (c.CmdGetRegParam(1062) <= 0 || FR_RunCommand(nullptr, c, 3000) != 0) return;
  char f[16] = "";
  if (c.GetFieldValue(5, f, sizeof f) <= 0) return;
  unsigned r = static_cast<unsigned>(strtoul(f, nullptr, 16)) & 0xFF;
  ShiftSettings* s = Shift_GetSettings();
  // Zero also covers a field that does not parse as hex; the configured modes then stay as they
  // are.
  if (!s || r == 0) return;
  if (r == 1) {
    s->taxmode = 0;
  } else {
    // Keeps the configured modes the register also has, or takes all of the register's when none
    // match. With r = 6, a setting of 3 gives 2, while a setting of 1 gives 6.
    unsigned m = r & static_cast<unsigned>(s->taxmode);
    s->taxmode = static_cast<int>(m ? m : r);
  }
  Seller_Settings()->taxmode = static_cast<unsigned>(s->taxmode);
}

int Seller_OpenShift(FrNotifier* ui) {
  if (Guard_CheckBattery(ui) != 0) return -1;
  ReceiptRecord* r = Seller_PrepareReceipt();
  const char* title = KX_CP1251("ВНИМАНИЕ");
  // Both report checks come before the open command, so a refusal leaves the register's shift
  // untouched.
  if (ss()->xmlreportmustupload && LogXml_HasCheques()) {
    Box(ui, FR_BOX_ERROR, title,
        KX_CP1251("ФАЙЛ XML-ОТЧЕТА НЕ ВЫГРУЖЕН!\n\nПОЖАЛУЙСТА ВЫГРУЗИТЕ ФАЙЛ ОТЧЕТА ПЕРЕД ОТКРЫТИЕМ СМЕНЫ"));
    return -1;
  }
  if (ss()->textreportmustupload && Log_Exists()) {
    Box(ui, FR_BOX_ERROR, title,
        KX_CP1251("ФАЙЛ ОТЧЕТА НЕ ВЫГРУЖЕН!\n\nПОЖАЛУЙСТА ВЫГРУЗИТЕ ФАЙЛ ОТЧЕТА ПЕРЕД ОТКРЫТИЕМ СМЕНЫ"));
    return -1;
  }
  FR_ShowFnWarnings(ui);
  if (Ports().settingsPort) Settings_SyncFiscalParams(Ports().settingsPort);
  KxCommand counters;
  if (counters.CmdGetCurCounters() > 0 && FR_RunCommand(nullptr, counters, 3000) == 0) {
    char f[16] = "";
    // The opening takes the number after the last document. If the counters can't be read, the
    // prepared receipt's number stays.
    if (counters.GetFieldValue(5, f, sizeof f) == 4) r->receiptNumber = static_cast<uint16_t>(KxCommand::HexToWord(f) + 1);
  }
  // One clock reading serves both the record and the register command, so their times agree.
  time_t now = time(nullptr);
  Receipt_SetTime(*r, now);
  struct tm tm;
  localtime_r(&now, &tm);
  KxCommand c;
  if (c.CmdShiftOpen(&tm, r->cashier, r->cashierInn, "", "", "") <= 0) {
    Box(ui, FR_BOX_NOTICE, KX_CP1251("ОШИБКА"), KX_CP1251("Ошибка подготовки команды ShiftOpen"));
    return -1;
  }
  if (FR_RunCommand(ui, c, 5000) != 0) return -1;
  FR_GetResources(ui);
  // Read again after the command succeeds, since the value taken on entering the menu predates
  // this shift.
  g_shiftCounter = ss()->useshiftnumber ? RegisterShift() : 0;
  r->shiftNumber = static_cast<uint16_t>(g_shiftCounter + 1);
  Seller_ReadFnDoc(*r, 0);
  record_shift(ui, r, 0);
  // Totals run when the setting is 0 or has bit 0 set: 0, 1 and 3 run them, 2 does not.
  if (CardModule_GetType() != 0 && (ss()->flagcardtotal == 0 || (ss()->flagcardtotal & 1))) CardModule_MakeTotal(ui);
  return 0;
}

void Seller_ShiftCloseRecord(FrNotifier* ui, ReceiptRecord* r) {
  if (g_shiftCounter == 0 && ss()->useshiftnumber) {
    unsigned n = RegisterShift();
    // The counter is stored one below the number recorded: a register answer of 5 leaves 4, and
    // the record gets 5. The zero test keeps the unsigned subtraction from wrapping.
    g_shiftCounter = n ? n - 1 : 0;
  }
  r->shiftNumber = static_cast<uint16_t>(g_shiftCounter + 1);
  record_shift(ui, r, 1);
}

// Unlike Seller_ShiftCloseRecord, this leaves the counter alone and records the shift number
// already in r.
void Seller_ShiftCloseHook(FrNotifier* ui, ReceiptRecord* r) { record_shift(ui, r, 1); }

void Seller_AfterClose(FrNotifier* ui, ReceiptRecord* r) {
  if (!r) return;
  LogXml_Cheque(ui, r);
  Log_Write(r->kind == RECEIPT_KIND_RETURN ? "reverse" : "sale", r);
  Seller_NoteLastDocument();
  // Holds pointers into the receipt's own positions, so r must stay unchanged until the removal
  // call returns.
  std::vector<const char*> sold;
  for (unsigned i = 0; i < r->count && i < RECEIPT_MAX_POSITIONS; ++i) {
    const ReceiptPosition& p = r->pos[i];
    if (!p.deleted && p.markConfirmed && p.mark[0]) sold.push_back(p.mark);
  }
  // A return takes no marks off the premarked goods; only confirmed marks of positions not deleted
  // are passed on.
  if (!sold.empty() && r->kind != RECEIPT_KIND_RETURN) Goods_RemoveSoldPremarked(sold.data(), static_cast<int>(sold.size()));
}

int Seller_Menu(FrNotifier* ui) {
  FR_SyncTerminalClock(ui);
  mxml_node_t* file = load_seller_file();
  g_shiftCounter = ss()->useshiftnumber ? RegisterShift() : 0;
  bool linked = false;
  // Read once, so the teardown follows the same mode as the start. It and the other locals precede
  // the first goto, because C++ forbids jumping over their initialization.
  int ofdmode = ss()->ofdmode;
  std::vector<Item> items;
  if (FR_CheckShiftDuration(ui) != 0) goto leave;
  User_PurgeGuests(0);
  {
    unsigned rights = User_LoginDialog(zuUI::GetUI(), KX_CP1251("РЕГИСТРАЦИЯ КАССИРА"));
    if (!(rights & USER_RIGHTS_SELLER)) goto leave;
  }
  user_status(ui);
  if (ss()->notinputname == 0 && Seller_RegisterCashier(ui) < 0) goto leave;
  if (!(DynStatus() & FR_DS_SHIFT_OPEN)) {
    // The outcome is judged by the register's shift bit, not by the return value.
    Seller_OpenShift(ui);
    if (!(DynStatus() & FR_DS_SHIFT_OPEN)) goto leave;
  }
  if (ofdmode) {
    const char* name = Settings_GetAttr("cortalyfn/shift/ofd", "name");
    // A failed connection does not stop the session; linked stays false and the teardown skips the
    // exchange and the disconnect.
    if (name && *name && Conn_Connect(Conn_CashierNotifier(), name) >= 0) linked = true;
    if (linked && ofdmode == 2) {
      OfdOverrides ov = OFD_OverridesOf(Settings_GetOfdNode());
      OFD_StartThread(Ofd_CashierUi(), 1, &ov);
    } else if (linked && ofdmode == 1 && Ports().afterDocument) {
      Ports().afterDocument(ui);
    }
  }
  {
    const char* place = Settings_GetAttr("cortalyfn/shift/settings", "defaultclientaddr");
    char cp[257] = "";
    if (place) zuext_Utf8toWin1251Text(place, cp, sizeof cp);
    // Without a configured address cp is empty, so both copies are cleared and keep no earlier
    // value.
    snprintf(ss()->settlementplace, sizeof ss()->settlementplace, "%s", cp);
    snprintf(Seller_Settings()->place, sizeof Seller_Settings()->place, "%s", cp);
  }
  Goods_Free();
  Dep_Free();
  Goods_Load();
  Dep_Load();
  Seller_LoadTaxModes();
  add_file_items(file, "mainmenu", &items);
  // Built-in entries appear only when the file's main section gives none; the extended section is
  // appended in either case.
  if (items.empty()) {
    items.push_back({KX_CP1251("ПРОДАЖА"), "", 1, nullptr});
    items.push_back({KX_CP1251("ВОЗВРАТ"), "", 2, nullptr});
    items.push_back({KX_CP1251("ДЕНЕЖНЫЙ ЯЩИК"), "", 3, nullptr});
    items.push_back({KX_CP1251("КОПИЯ ПОСЛЕД. ЧЕКА"), "", 4, nullptr});
  }
  add_file_items(file, "extmenu", &items);
  for (;;) {
    StatusLine_UpdateWait(ui);
    unsigned st = DynStatus();
    if (st & FR_DS_SHIFT_24H) {
      Box(ui, FR_BOX_NOTICE, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("НЕОБХОДИМО ЗАКРЫТЬ СМЕНУ"));
      break;
    }
    // After a cancel the loop starts over and reads the status again, so a receipt still open
    // brings the question back. Any answer but yes ends the session.
    if (st & FR_DS_RECEIPT_OPEN) {
      if (Box(ui, FR_BOX_QUESTION, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("ЕСТЬ ОТКРЫТЫЙ ЧЕК\nАННУЛИРОВАТЬ?")) != FR_YES) break;
      KxCommand c;
      if (c.CmdReceiptCancel() > 0) FR_RunCommand(ui, c, 5000);
      StatusLine_UpdateStatus(ui);
      if (DynStatus() & FR_DS_SHIFT_24H) {
        Box(ui, FR_BOX_NOTICE, KX_CP1251("ВНИМАНИЕ"), KX_CP1251("НЕОБХОДИМО ЗАКРЫТЬ СМЕНУ"));
        break;
      }
      continue;
    }
    if (!(st & FR_DS_SHIFT_OPEN)) {
      Box(ui, FR_BOX_NOTICE, KX_CP1251("ВНИМАНИЕ"),
          KX_CP1251("СМЕНА АВТОМАТИЧЕСКИ ЗАКРЫТА ИЛИ СМЕНУ ОТКРЫТЬ НЕ УДАЛОСЬ"));
      break;
    }
    int sel = show_menu(items);
    if (sel < 0) break;
    if (Guard_CheckBattery(ui) < 0) continue;
    const Item& it = items[static_cast<size_t>(sel)];
    if (it.builtin)
      run_builtin(ui, it.builtin);
    else if (it.node && Ports().runMenuNode)
      Ports().runMenuNode(it.node, User_GetRights());
  }
  Goods_Free();
  Dep_Free();
leave:
  // Early exits land here too, all of them from before the goods and departments are loaded, so
  // those lists are freed above the label.
  if (linked) {
    if (ofdmode == 2) {
      // The exchange thread is stopped while the connection is still up; mode 1 instead sends the
      // waiting documents now, if there are any.
      OFD_StopThread(Ofd_CashierUi());
    } else if (ofdmode == 1) {
      unsigned n = FR_CountWaitDocs();
      if (n) {
        OfdOverrides ov = OFD_OverridesOf(Settings_GetOfdNode());
        OFD_ExchangeDialog(Ofd_CashierUi(), n, &ov);
      }
    }
    StatusLine_UpdateWait(ui);
    Conn_Disconnect();
  }
  User_Logout();
  user_status(ui);
  // Deleted last, as the menu items point into this tree.
  if (file) mxmlDelete(file);
  return 0;
}
