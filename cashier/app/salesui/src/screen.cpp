// The receipt screen: positions added and cancelled, the buyer's contacts,
// the way to payment.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "money.h"
#include "sales.h"
#include "salesui.h"
#include "salesui_internal.h"
#include "scanner.h"
#include "shift_settings.h"
#include "ui.h"
#include "users.h"
#include "zuEvent.h"
#include "zuMenuBox.h"
#include "zuUI.h"
#include "zuext_util.h"

#include <mxml.h>

using namespace salesui;

namespace {

const char* const kAttention = KX_CP1251("ВНИМАНИЕ");
const char* const kError = KX_CP1251("ОШИБКА");

// Settings for the whole screen: the loaded ones, or a static default set when there are none, so
// callers need no null test. The defaults are filled once, because SendFlag writes into this
// structure and a second fill would lose the cashier's choice.
ShiftSettings* S() {
  static ShiftSettings defaults;
  static bool init = false;
  if (!init) {
    ShiftSettings_SetDefaults(&defaults);
    init = true;
  }
  ShiftSettings* s = Shift_GetSettings();
  return s != nullptr ? s : &defaults;
}

// The key handler of the screen: focus to the menu; code 20 toggles "send".
zuForm* g_screen = nullptr;
int OperationKeys(zuEvent* e, intptr_t) {
  // Sales_ReceiptScreen clears g_screen before it drops the form, so a late key finds nothing to
  // touch.
  if (e == nullptr || g_screen == nullptr) return 0;
  Focus(g_screen, "menu");
  if (e->keyCode == 20) {
    // The tick changes in the widget alone; the setting follows when the screen's run ends.
    SetChecked(g_screen, "send", !Checked(g_screen, "send"));
    e->handled = 1;
    return ZU_RESULT_REDRAW;
  }
  return 0;
}

// True for an empty receipt too.
bool AllDeleted(const ReceiptRecord& r) {
  for (unsigned i = 0; i < r.count; ++i)
    if (!r.pos[i].deleted) return false;
  return true;
}

// The storno menu: the chosen position marked deleted; its number or -1.
int StornoMenu(ReceiptRecord& r) {
  std::vector<std::string> items;
  // Maps menu rows to receipt positions, since deleted ones are left out. With positions 0, 1, 2
  // and 1 already deleted, index is {0, 2}, so choosing row 1 cancels position 2.
  std::vector<unsigned> index;
  for (unsigned i = 0; i < r.count; ++i) {
    const ReceiptPosition& p = r.pos[i];
    if (p.deleted) continue;
    items.push_back(std::string(p.price) + " " + p.quantity + " " + p.name);
    index.push_back(i);
  }
  int c = Menu(KX_CP1251("СТОРНО ПОЗИЦИИ"), items, 2);
  if (c < 0) return -1;
  // The position stays in the array and count is unchanged, so the numbers of the others do not
  // shift.
  r.pos[index[(size_t)c]].deleted = 1;
  return (int)index[(size_t)c];
}

// The send-contacts flag the screen's check box keeps (the unnamed field
// after clientaskcontacts).
int& SendFlag() { return S()->flag1; }

int AskBuyerContacts(ReceiptRecord& r) {
  // With sending off, the contacts already in the receipt stay as they are and payment goes on.
  if (!SendFlag()) return 0;
  zuForm* f = Load("cortaly_dlg_client_phone.xml");
  if (f == nullptr) return -1;
  f->Reset();
  char digits[sizeof r.phone];
  RECEIPT_SET(digits, r.phone);
  Dec_DigitsOnly(digits);
  std::string d = digits;
  // The form takes the ten digits without the country code. "+79161234567" gives 79161234567, the
  // leading 7 goes, and 9161234567 is shown; a longer number without the plus keeps its last ten
  // digits.
  if (d.size() >= 1 && d[0] == '7' && r.phone[0] == '+') d = d.substr(1);
  size_t n = 10;
  if (d.size() > n) d = d.substr(d.size() - n);
  SetText(f, "phone", d.c_str());
  SetText(f, "email", r.email);
  const bool comment = S()->enachequecomment != 0;
  Show(f, "comment_s", comment);
  Show(f, "comment", comment);
  if (comment) SetText(f, "comment", r.comment);
  int st = Run(f);
  // The fields are read back whatever the end state, so a cancelled form still updates the
  // receipt; the return value alone tells the caller to stop.
  std::string phone = GetText(f, "phone");
  std::string phoneDigits;
  for (char c : phone)
    if (c >= '0' && c <= '9') phoneDigits += c;
  // An empty field is stored as an empty string, not as a bare "+7".
  RECEIPT_SET(r.phone, phoneDigits.empty() ? "" : ("+7" + phoneDigits).c_str());
  std::string mail = GetText(f, "email");
  if (mail.size() > 32) mail.resize(32);
  RECEIPT_SET(r.email, mail.c_str());
  Seller_CleanValue(r.email);
  if (comment) {
    std::string c = GetText(f, "comment");
    if (c.size() > 255) c.resize(255);
    RECEIPT_SET(r.comment, c.c_str());
    Seller_CleanValue(r.comment);
  }
  Drop(f);
  return st == ZU_RESULT_OK ? 0 : -1;
}

// The buyer from client.xml: 0 chosen, -1 otherwise.
int ChooseClient(FrNotifier* ui, ReceiptRecord& r) {
  std::string path = kkt::path("/home/user0/cortalyfn//data/client.xml");
  FILE* fp = fopen(path.c_str(), "r");
  // A missing file is no error: -1 without a box lets the caller go on to the manual form. A file
  // that cannot be parsed is reported first.
  if (fp == nullptr) return -1;
  mxml_node_t* doc = mxmlLoadFile(nullptr, fp, MXML_OPAQUE_CALLBACK);
  fclose(fp);
  mxml_node_t* root = doc != nullptr ? mxmlFindElement(doc, doc, "client", nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
  if (root == nullptr) {
    Box(ui, FR_BOX_ERROR, kError, KX_CP1251("ОШИБКА ЧТЕНИЯ ФАЙЛА client.xml"));
    if (doc) mxmlDelete(doc);
    return -1;
  }
  const char* ml = mxmlElementGetAttr(root, "maxlines");
  std::vector<std::string> items;
  std::vector<mxml_node_t*> nodes;
  // The first search looks at the children of client and the next ones move along the siblings, so
  // nested items are not listed.
  for (mxml_node_t* it = mxmlFindElement(root, root, "item", nullptr, nullptr, MXML_DESCEND_FIRST); it != nullptr;
       it = mxmlFindElement(it, root, "item", nullptr, nullptr, MXML_NO_DESCEND)) {
    const char* name = mxmlElementGetAttr(it, "name");
    // Skipping here, before both pushes, keeps items and nodes in step, so the menu's index also
    // picks the node.
    if (name == nullptr || !name[0]) continue;
    char cp[512];
    zuext_Utf8toWin1251(name, cp, sizeof cp);
    items.push_back(cp);
    nodes.push_back(it);
  }
  int result = -1;
  if (!items.empty()) {
    int c = Menu(KX_CP1251("КЛИЕНТ"), items, ml ? (unsigned)atoi(ml) : 1);
    if (c >= 0) {
      const char* name = mxmlElementGetAttr(nodes[(size_t)c], "name");
      const char* inn = mxmlElementGetAttr(nodes[(size_t)c], "inn");
      // An item without an inn leaves the receipt untouched and the result at -1, as if nothing
      // had been chosen.
      if (name && inn) {
        char cp[512];
        zuext_Utf8toWin1251(name, cp, sizeof cp);
        RECEIPT_SET(r.buyer, cp);
        RECEIPT_SET(r.buyerInn, inn);
        Seller_CleanValue(r.buyer);
        Seller_CleanValue(r.buyerInn);
        result = 0;
      }
    }
  }
  // name and inn point into the tree, so it is freed after they are copied.
  mxmlDelete(doc);
  return result;
}

int AskBuyerNameInn(ReceiptRecord& r) {
  const bool name = S()->clientaskname != 0, inn = S()->clientaskinn != 0;
  // With both questions switched off the result is success, so a missing or unused client list
  // does not block payment.
  if (!name && !inn) return 0;
  zuForm* f = Load("cortaly_dlg_client_name_inn.xml");
  if (f == nullptr) return -1;
  f->Reset();
  Show(f, "name_s", name);
  Show(f, "name", name);
  Show(f, "inn_s", inn);
  Show(f, "inn", inn);
  SetText(f, "name", r.buyer);
  SetText(f, "inn", r.buyerInn);
  int st = Run(f);
  // A hidden field is not read back, so its value in the receipt stays.
  if (name) {
    std::string v = GetText(f, "name");
    RECEIPT_SET(r.buyer, v.c_str());
    Seller_CleanValue(r.buyer);
  }
  if (inn) {
    std::string v = GetText(f, "inn");
    RECEIPT_SET(r.buyerInn, v.c_str());
    Seller_CleanValue(r.buyerInn);
  }
  Drop(f);
  return st == ZU_RESULT_OK ? 0 : -1;
}

void ShowTotal(zuForm* f, ReceiptRecord& r) {
  char total[18];
  Seller_CalcTotal(r, total, nullptr, nullptr);
  // The total goes into the record as well as onto the form, so the two agree after each change.
  RECEIPT_SET(r.total, total);
  SetText(f, "total", total);
}

}  // namespace

// Each turn of the outer loop carries out one action (1 add, 2 storno, -1 none), refreshes the
// total, then shows the screen until the cashier picks the next action, payment or a way out. A
// nonzero leave ends the loop and is the result.
int Sales_ReceiptScreen(FrNotifier* ui, int kind) {
  SalesUi_LoadSettings();
  ShiftSettings* s = S();
  FrShiftInfo* shift = FR_GetShiftInfo();
  // The counter stays 0 unless the setting asks for the shift number and shift information is
  // available.
  unsigned counter = s->useshiftnumber && shift != nullptr ? shift->lastShift : 0;
  ReceiptRecord& r = *Seller_NewReceipt(FR_GetSerialNo(), FR_GetFnNumber(), counter, User_GetName(), User_GetInn());
  r.kind = (uint8_t)kind;
  const char* title = Seller_ReceiptTypeName((unsigned)kind);
  zuForm* f = Load("cortaly_dlg_seller_operation.xml");
  if (f == nullptr) return SALES_SCREEN_LEFT;
  f->SetHeaderText(title);
  Show(f, "discinfo", false);
  Show(f, "discount", false);
  if (auto* m = dynamic_cast<zuMenuBox*>(f->GetByName("menu"))) {
    m->SetControlCodes(5, 6, 0, 0);
    m->SelectOnReset(0);
  }
  const bool scanner = Settings_GetUseBarScan() != 0;
  if (scanner) Scanner_Start();
  g_screen = f;
  // Starting with action 1 opens the add dialog before the screen itself is first seen.
  int action = 1, leave = 0;
  while (leave == 0) {
    unsigned next = 0;
    int res = 0;
    if (action == 1) {
      if (r.count >= RECEIPT_MAX_POSITIONS) {
        Box(ui, FR_BOX_NOTICE, kAttention,
            KX_CP1251("НЕВОЗМОЖНО ДОБАВИТЬ ПОЗИЦИЮ:\nКОЛИЧЕСТВО ПОЗИЦИЙ В ЧЕКЕ ДОСТИГЛО МАКСИМУМА"));
        action = -1;
      } else {
        // The slot past the last position is zeroed before the dialog, so nothing from an earlier,
        // abandoned entry shows through.
        memset(&r.pos[r.count], 0, sizeof r.pos[r.count]);
        res = AddPosition(ui, title, r, &next);
      }
    } else if (action == 2) {
      if (r.count == 0 || AllDeleted(r)) {
        Box(ui, FR_BOX_NOTICE, kAttention, KX_CP1251("НЕТ ПОЗИЦИЙ ДЛЯ СТОРНИРОВАНИЯ"));
        action = -1;
      } else {
        res = StornoMenu(r);
      }
    }
    // A cancelled or refused step drops a request to add or cancel again, but next 3 (payment) and
    // 4 (leave) still count below.
    if (res < 0) action = -1;
    ShowTotal(f, r);
    bool pay = false;
    if (next == 4) {
      leave = SALES_SCREEN_LEFT;
      break;
    }
    if (action > 0 && (next == 1 || next == 2)) {
      action = (int)next;
      continue;
    }
    if (next == 3 || action == 3) pay = true;
    while (!pay) {
      // The screen itself.
      f->Reset();
      SetChecked(f, "send", SendFlag());
      Focus(f, "menu");
      int st = Run(f, OperationKeys);
      // Saved after each run, confirmed or not, because the next turn sets the box from this flag
      // again.
      SendFlag() = Checked(f, "send");
      if (st == ZU_RESULT_OK) {
        int code = -1;
        if (auto* m = dynamic_cast<zuMenuBox*>(f->GetByName("menu")))
          if (MENU_ITEM_EXT* ext = m->GetSelectedExt()) code = (int)ext->tag;
        if (code == 3) {
          pay = true;
        } else if (code == 1 || code == 2) {
          action = code;
          break;
        } else if (code >= 4) {
          leave = code;
          break;
        }
        // Without a usable menu code the screen is run again; after code 3 the loop's own
        // condition ends it.
        continue;
      }
      // With universalfiscaldoc the cashier may leave an open receipt after a question; otherwise
      // leaving takes a menu choice or payment.
      if (s->universalfiscaldoc) {
        if (Box(ui, FR_BOX_QUESTION, kAttention, KX_CP1251("ЖЕЛАЕТЕ ЗАВЕРШИТЬ РАБОТУ С ЧЕКОМ?")) == FR_YES) {
          leave = SALES_SCREEN_LEFT;
          break;
        }
      } else {
        Box(ui, FR_BOX_NOTICE, kAttention,
            KX_CP1251("ЧЕК ОТКРЫТ\n\nДЛЯ ВЫХОДА АННУЛИРУЙТЕ ЧЕК ЛИБО ПРОИЗВЕДИТЕ РАСЧЕТ"));
      }
    }
    // Reached without pay when the menu chose an action, which the next turn carries out, or when
    // leave is set and the loop ends.
    if (leave != 0 || !pay) continue;
    // Payment.
    action = -1;
    if (r.count == 0) {
      Box(ui, FR_BOX_NOTICE, kAttention,
          KX_CP1251("РАСЧЕТ НЕ ДОСТУПЕН\n\nНУЖНО ДОБАВИТЬ В ЧЕК ХОТЯ БЫ ОДНУ ПОЗИЦИЮ"));
      continue;
    }
    // Giving up any question returns to the screen with the receipt intact, since action is now
    // -1.
    if (AskBuyerContacts(r) < 0) continue;
    // The manual form is asked when no client was chosen from the list, for whatever reason;
    // payment is dropped only if that form fails too.
    if (ChooseClient(ui, r) < 0 && AskBuyerNameInn(r) < 0) continue;
    int paid = Sales_MakeTotal(ui, r, kind != RECEIPT_KIND_SALE ? 1 : 0);
    ShowTotal(f, r);
    // Zero means the payment step came back without closing the receipt: the cashier returns to
    // the screen to change positions, unless retaddpositiondisable forbids it.
    if (paid < 0) leave = SALES_SCREEN_LEFT;
    else if (paid > 0) leave = SALES_SCREEN_CLOSED;
    else if (s->retaddpositiondisable) leave = SALES_SCREEN_LEFT;
  }
  g_screen = nullptr;
  Drop(f);
  if (scanner) Scanner_Stop(0);
  // Runs for a closed receipt and also for menu codes of 4 and above, which are returned to the
  // caller unchanged.
  if (leave != SALES_SCREEN_LEFT) Sales_AfterDocument(ui);
  return leave;
}

// The pointer is cast straight back from void*, so the caller must pass a FrNotifier* and not a
// pointer to another base or derived type.
int Seller_Payment(void* ui) { return Sales_ReceiptScreen(static_cast<FrNotifier*>(ui), RECEIPT_KIND_SALE); }
int Seller_Reverse(void* ui) { return Sales_ReceiptScreen(static_cast<FrNotifier*>(ui), RECEIPT_KIND_RETURN); }
