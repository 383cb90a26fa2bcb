// The discount menu of the payment dialog: a percent or an amount on one
// position or on the whole receipt, and the clearing of every discount.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "discount.h"
#include "kx_cp1251.h"
#include "money.h"
#include "salesui_internal.h"
#include "shift_settings.h"
#include "ui.h"
#include "uihelp.h"
#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuUI.h"

using namespace salesui;

namespace {

const char* const kError = KX_CP1251("ОШИБКА");
const char* const kRefused = KX_CP1251("ЗНАЧЕНИЕ ДОЛЖНО БЫТЬ БОЛЬШЕ НУЛЯ И НЕ БОЛЬШЕ МАКСИМАЛЬНОГО");

// The limit is a whole percent: atoi drops the fraction, so a missing or empty setting falls back
// to "99.99" and gives 99, and "15.5" gives 15.
int MaxPercent() {
  ShiftSettings* s = Shift_GetSettings();
  const char* m = s != nullptr && s->maxdiscount[0] ? s->maxdiscount : "99.99";
  return atoi(m);
}

// 1 and "%i.00" of the percent, 0 when cancelled.
int AskPercent(FrNotifier* ui, char* out, size_t size) {
  // One form serves both kinds of discount, so each asking function shows its own field and hides
  // the other one's.
  zuForm* f = Load("cortaly_dlg_set_discount.xml");
  if (f == nullptr) return 0;
  f->SetHeaderText(KX_CP1251("ПРОЦЕНТ СКИДКИ"));
  Show(f, "amount", false);
  Show(f, "percent", true);
  const int m = MaxPercent();
  char max[64];
  snprintf(max, sizeof max, KX_CP1251("Не более %i%%"), m);
  int result = 0;
  for (;;) {
    f->Reset();
    SetText(f, "max", max);
    Focus(f, "percent");
    if (Run(f) != ZU_RESULT_OK) break;
    int p = atoi(GetText(f, "percent").c_str());
    // Text that is not a number reads as 0 and is refused here together with a typed 0. With a
    // limit of 15, entering 15 is accepted and returns "15.00", while 16 brings the error box and
    // the dialog again.
    if (p >= 1 && p <= m) {
      snprintf(out, size, "%i.00", p);
      result = 1;
      break;
    }
    Box(ui, FR_BOX_ERROR, kError, kRefused);
  }
  Drop(f);
  return result;
}

// 1 and the amount (two places), 0 when cancelled.
int AskAmount(FrNotifier* ui, const char* maximum, char* out, size_t size) {
  zuForm* f = Load("cortaly_dlg_set_discount.xml");
  if (f == nullptr) return 0;
  f->SetHeaderText(KX_CP1251("СУММА СКИДКИ"));
  Show(f, "percent", false);
  Show(f, "amount", true);
  std::string max = std::string(KX_CP1251("Не более ")) + maximum + KX_CP1251(" руб");
  int result = 0;
  for (;;) {
    f->Reset();
    SetText(f, "max", max.c_str());
    SetText(f, "amount", "");
    Focus(f, "amount");
    if (Run(f) != ZU_RESULT_OK) break;
    std::string a = Input_DecimalFromValue(GetText(f, "amount").c_str(), 2);
    // An amount equal to the maximum passes. Empty, zero, negative and larger input gets the error
    // box and another try, with the field emptied.
    if (!a.empty() && !Dec_IsZero(a.c_str()) && a[0] != '-' && Dec_Compare(a.c_str(), maximum) <= 0) {
      snprintf(out, size, "%s", a.c_str());
      Dec_SetScale(out, size, 2);
      result = 1;
      break;
    }
    Box(ui, FR_BOX_ERROR, kError, kRefused);
  }
  Drop(f);
  return result;
}

// Lets the seller discount positions one after another: kind 1 asks a percent, any other kind an
// amount. The list is rebuilt on each round so a discount just given shows in its row, and only
// leaving the menu ends the loop.
void PositionMenu(FrNotifier* ui, ReceiptRecord& r, int kind) {
  for (;;) {
    std::vector<std::string> items;
    // Maps a menu row to its position, because deleted positions get no row. With position 1 of
    // 0..2 deleted, row 1 stands for position 2.
    std::vector<unsigned> index;
    for (unsigned i = 0; i < r.count; ++i) {
      const ReceiptPosition& p = r.pos[i];
      if (p.deleted) continue;
      std::string prefix;
      // A scaled copy is shown, so the stored discount stays as it is. If a position holds both
      // values, the amount is the one displayed.
      if (p.discountAmount[0]) {
        char a[24];
        snprintf(a, sizeof a, "%s", p.discountAmount);
        Dec_SetScale(a, sizeof a, 2);
        prefix = std::string("(-") + a + KX_CP1251(" руб) ");
      } else if (p.discountPercent[0]) {
        prefix = std::string("(") + p.discountPercent + "%) ";
      }
      items.push_back(prefix + p.quantity + "*" + p.price + " " + p.name);
      index.push_back(i);
    }
    int c = Menu(kind == 1 ? KX_CP1251("Скидка-процент") : KX_CP1251("Скидка-сумма"), items, 2);
    if (c < 0) return;
    // A reference into the receipt, so the discount below takes effect at once and leaving the
    // menu does not undo it.
    ReceiptPosition& p = r.pos[index[(size_t)c]];
    char value[24];
    if (kind == 1) {
      if (AskPercent(ui, value, sizeof value)) {
        // Done only after a value was accepted: cancelling the dialog leaves the earlier discount
        // of the position in place.
        Discount_Clear(p);
        p.discountKind = 1;
        RECEIPT_SET(p.discountPercent, value);
      }
    } else {
      char max[40];
      // The cap is the cost of the whole position: a price of 50.00 and a quantity of 3 allow up
      // to 150.00. If the product cannot be computed, the seller is taken back to the list.
      if (Dec_Mul(p.price, p.quantity, max, sizeof max) < 0) continue;
      Dec_SetScale(max, sizeof max, 2);
      if (AskAmount(ui, max, value, sizeof value)) {
        Discount_Clear(p);
        p.discountKind = 1;
        RECEIPT_SET(p.discountAmount, value);
      }
    }
  }
}

}  // namespace

namespace salesui {

// Changes the discounts in r but not r.total, so the caller has to recalculate the total
// afterwards. A discount on the whole receipt closes the menu, while position discounts and
// clearing return to it.
void DiscountMenu(FrNotifier* ui, ReceiptRecord& r) {
  zuForm* f = LoadDialog(zuUI::GetUI(), "cortaly_menu_discount.xml");
  auto* menu = dynamic_cast<zuMenu*>(f);
  if (menu == nullptr) {
    // The form is not yet registered with the toolkit here, so it is deleted directly. Once
    // zuUI::Add has succeeded, it is given back through zuUI::Del instead.
    delete f;
    return;
  }
  if (zuUI::Add(menu) < 0) {
    delete menu;
    return;
  }
  for (;;) {
    menu->Reset();
    if (Run(menu) != ZU_RESULT_OK) break;
    zuMenuItem* item = menu->GetSelectedObject();
    // A missing item or name becomes an empty key, which matches no branch and shows the menu
    // again.
    const char* key = item != nullptr && item->GetName() != nullptr ? item->GetName() : "";
    if (strcmp(key, "percent_pos") == 0) {
      PositionMenu(ui, r, 1);
    } else if (strcmp(key, "percent_all") == 0) {
      char value[24];
      if (AskPercent(ui, value, sizeof value)) {
        // The value comes back as "10.00" and atoi takes 10 from it. Nothing is lost, since
        // AskPercent returns whole percents only.
        Discount_PercentAll(r, atoi(value));
        break;
      }
    } else if (strcmp(key, "amount_pos") == 0) {
      PositionMenu(ui, r, 2);
    } else if (strcmp(key, "amount_all") == 0) {
      char max[18], value[24];
      Discount_MaxAll(r, max);
      if (AskAmount(ui, max, value, sizeof value)) {
        Discount_AmountAll(r, value);
        break;
      }
    } else if (strcmp(key, "clear_all") == 0) {
      Discount_ClearAll(r);
    }
  }
  zuUI::Del(menu);
}

}  // namespace salesui
