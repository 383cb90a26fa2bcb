// The cash box (cash in, cash out, the cash in the drawer), returns of the
// sales the XML report recorded, the copy of the last receipt, cleaning.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "KxCommand.h"
#include "fiscal.h"
#include "kkt/devroot.h"
#include "money.h"
#include "sales.h"
#include "seller_internal.h"
#include "shift_settings.h"
#include "text_report.h"
#include "users.h"
#include "xml_report.h"
#include "zuForm.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuext_util.h"

using namespace seller;

namespace {

const char* kAttention() { return KX_CP1251("ВНИМАНИЕ"); }
const char* kError() { return KX_CP1251("ОШИБКА"); }

bool four_hex(KxCommand& c, unsigned* value) {
  char f[16] = "";
  if (c.GetFieldValue(5, f, sizeof f) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!isxdigit(static_cast<unsigned char>(f[i]))) return false;
  *value = KxCommand::HexToWord(f);
  return true;
}

int enazeroprice() {
  ShiftSettings* s = Shift_GetSettings();
  return s ? s->enazeroprice : 0;
}

}  // namespace

int Seller_CashBoxMenu(FrNotifier* ui) {
  zuForm* f = OpenDialog("cortaly_menu_cashbox.xml");
  auto* menu = dynamic_cast<zuMenu*>(f);
  if (!menu) {
    Close(f);
    return -1;
  }
  for (;;) {
    menu->Reset();
    if (RunModal(menu) == -1) break;
    MENU_ITEM_EXT* ext = menu->GetSelectedExt();
    intptr_t code = ext ? ext->tag : 0;
    if (code == 1)
      Seller_CashBoxOperation(ui, 0);
    else if (code == 2)
      Seller_CashBoxOperation(ui, 1);
    else if (code == 3)
      Seller_CashBoxSum(ui);
  }
  Close(menu);
  return 0;
}

int Seller_CashBoxOperation(FrNotifier* ui, int op) {
  ReceiptRecord* r = Seller_PrepareReceipt();
  r->kind = static_cast<uint8_t>(op ? 1 : 0);
  Receipt_SetTime(*r, time(nullptr));
  KxCommand counters;
  unsigned n = 0;
  if (counters.CmdGetCurCounters() > 0 && FR_RunCommand(nullptr, counters, 3000) == 0 && four_hex(counters, &n))
    r->receiptNumber = static_cast<uint16_t>(n + 1);
  zuForm* f = OpenDialog("cortaly_dlg_cashbox_oper.xml");
  if (!f) return -1;
  f->SetHeaderText(op ? KX_CP1251("ВЫПЛАТА") : KX_CP1251("ВНЕСЕНИЕ"));
  zuInput* sum = Input(f, "sum");
  int result = -1;
  for (;;) {
    if (RunModal(f) != 1) break;
    char amount[32];
    snprintf(amount, sizeof amount, "%s", Value(sum).c_str());
    Dec_DigitsOnly(amount);
    if (!Dec_InsertPoint(amount, sizeof amount, 2)) continue;
    if (!enazeroprice() && Dec_IsZero(amount)) {
      Box(ui, FR_BOX_NOTICE, kAttention(), KX_CP1251("ВВЕДЕННАЯ СУММА НЕ МОЖЕТ БЫТЬ НУЛЕВОЙ\n\nВВЕДИТЕ СУММУ ЕЩЕ РАЗ"));
      continue;
    }
    RECEIPT_SET(r->total, amount);
    KxCommand c;
    int built = op ? c.CmdFromCash(amount, r->cashier) : c.CmdToCash(amount, r->cashier);
    if (built <= 0) {
      Box(ui, FR_BOX_ERROR, kError(),
          op ? KX_CP1251("Ошибка подготовки команды FromCash") : KX_CP1251("Ошибка подготовки команды ToCash"));
      break;
    }
    Guard_SetFlagFile(FR_FLAG_PRINT, nullptr, 0);
    int rc = FR_RunCommand(ui, c, 5000);
    Guard_ClearFlagFile();
    if (rc == 0) {
      Log_Write(op ? "cashboxout" : "cashboxin", r);
      LogXml_CashBox(ui, op, r);
      result = 0;
    }
    break;
  }
  Close(f);
  return result;
}

int Seller_CashBoxSum(FrNotifier* ui) {
  KxCommand c;
  if (c.CmdGetMoney() <= 0) {
    Box(ui, FR_BOX_NOTICE, kError(), KX_CP1251("Ошибка подготовки команды GetMoney"));
    return -1;
  }
  if (FR_RunCommand(ui, c, 5000) != 0) return -1;
  // The cash in the drawer is the answer's last field: 31 from FFD code 2
  // on, 23 below.
  unsigned field = FR_GetFfdVersion() >= 2 ? 31 : 23;
  if (FR_GetFfdVersion() == 0 && c.GetFieldCount() > 0) field = static_cast<unsigned>(c.GetFieldCount() - 1);
  char value[65] = "";
  if (c.GetFieldValue(field, value, sizeof value) < 0) {
    Box(ui, FR_BOX_NOTICE, kError(), KX_CP1251("Ошибка формата ответа команды GetMoney"));
    return -1;
  }
  zuForm* f = OpenDialog("cortaly_dlg_cashbox_sum.xml");
  if (!f) return -1;
  SetText(f, "sum", value);
  RunModal(f);
  Close(f);
  return 0;
}

int Seller_AskReceiptNumber(FrNotifier*) {
  zuForm* f = OpenDialog("cortaly_dlg_input_cheque.xml");
  if (!f) return -1;
  zuInput* num = Input(f, "num");
  if (!num) {
    Close(f);
    return -1;
  }
  int result = -1;
  for (;;) {
    if (RunModal(f) != 1) break;
    std::string v = Value(num);
    if (v.empty() || Dec_IsZero(v.c_str())) continue;
    result = static_cast<int>(zuext_StrToUint(v.c_str()));
    if (result > 0) break;
  }
  Close(f);
  return result;
}

namespace {

int reverse(FrNotifier* ui, int n) {
  if (!(DynStatus() & FR_DS_SHIFT_OPEN)) {
    Box(ui, FR_BOX_NOTICE, kAttention(), KX_CP1251("ФУНКЦИЯ НЕ ДОСТУПНА ПРИ ЗАКРЫТОЙ СМЕНЕ!"));
    return -1;
  }
  if (n < 0) {
    n = Seller_AskReceiptNumber(ui);
    if (n <= 0) return -1;
  }
  ReceiptRecord* r = Seller_PrepareReceipt();
  r->kind = RECEIPT_KIND_RETURN;
  int d = LogXml_FindForReturn(ui, r, n);
  if (d <= 0) return -1;
  char ask[128];
  snprintf(ask, sizeof ask, KX_CP1251("СДЕЛАТЬ ВОЗВРАТ ЧЕКА %i\n\nНА СУММУ:\n%s"), d, r->total);
  if (Box(ui, FR_BOX_QUESTION, kAttention(), ask) != FR_YES) return 0;
  int rc;
  if (Ports().makeTotal) {
    rc = Ports().makeTotal(ui, r);
  } else {
    // The sale's own payment, given back as it was taken.
    RECEIPT_SET(r->tendered, r->total);
    rc = Seller_CloseReceipt(ui, *r, r->payIndex);
    if (rc != SELLER_CLOSED) rc = -1;
  }
  if (rc == 1) {
    LogXml_MarkReversed(ui, d, r->shiftNumber);
    if (Ports().makeTotal) {
      // the payment step has recorded the return itself
      Seller_NoteLastDocument();
    } else {
      Seller_AfterClose(ui, r);
    }
  } else if (rc < 0) {
    Seller_CancelReceipt(ui);
  }
  return rc;
}

}  // namespace

int Seller_ReverseLast(FrNotifier* ui) { return reverse(ui, 0); }
int Seller_ReverseByNum(FrNotifier* ui) { return reverse(ui, -1); }

int Seller_LastPrint(FrNotifier* ui) {
  if (Seller_LastDocument() == 0) {
    if (Box(ui, FR_BOX_QUESTION, kAttention(),
            KX_CP1251("НЕТ ИНФОРМАЦИИ О ПОСЛЕДНЕМ ЧЕКЕ\nПЕЧАТАТЬ ПОСЛЕДНИЙ ДОКУМЕНТ ИЗ ЭЛЕКТРОННОГО ЖУРНАЛА?")) != FR_YES)
      return -1;
    KxCommand k;
    if (k.CmdGetCurCounters() <= 0) {
      Box(ui, FR_BOX_NOTICE, kError(), KX_CP1251("Ошибка подготовки команды GetCurCounters"));
      return -1;
    }
    if (FR_RunCommand(ui, k, 5000) != 0) return -1;
    unsigned n = 0;
    if (four_hex(k, &n)) Seller_SetLastDocument(n);
  }
  KxCommand c;
  if (c.CmdEJNoDoc(static_cast<unsigned short>(Seller_LastDocument()), 0) <= 0) {
    Box(ui, FR_BOX_NOTICE, kError(), KX_CP1251("Ошибка подготовки команды EJNoDoc"));
    return -1;
  }
  return FR_RunCommand(ui, c, 5000);
}

int Seller_Clean(FrNotifier* ui) {
  if (DynStatus() & FR_DS_SHIFT_OPEN) {
    Box(ui, FR_BOX_ERROR, kAttention(), KX_CP1251("ОЧИСТКА ККМ НЕ РАЗРЕШЕНА ПРИ ОТКРЫТОЙ СМЕНЕ!\nЗАКРОЙТЕ СМЕНУ"));
    return -1;
  }
  if (Box(ui, FR_BOX_QUESTION, kAttention(),
          KX_CP1251("ФАЙЛ ОТЧЕТА И СПИСОК ТОВАРОВ/ОТДЕЛОВ БУДУТ УДАЛЕНЫ С ККМ!\n\nОЧИСТИТЬ ККМ?")) != FR_YES)
    return 1;
  unlink(kkt::path("/home/user0/cortalyfn//data/goodlist.xml").c_str());
  unlink(kkt::path("/home/user0/cortalyfn//data/deplist.xml").c_str());
  Log_Delete(0);
  LogXml_Delete(0);
  Box(ui, FR_BOX_NOTICE, kAttention(), KX_CP1251("ККМ УСПЕШНО ОЧИЩЕН!"));
  return 0;
}
