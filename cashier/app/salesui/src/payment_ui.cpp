// The payment step: the total dialog, the money taken by the entry's kind,
// the fiscal sequence of the sales room, what follows a closed receipt.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "card.h"
#include "catalog.h"
#include "conn.h"
#include "conn_cashier.h"
#include "kx_cp1251.h"
#include "money.h"
#include "ofd.h"
#include "ofd_cashier.h"
#include "ofd_fiscal.h"
#include "pay_tables.h"
#include "payment.h"
#include "sales.h"
#include "salesui.h"
#include "salesui_internal.h"
#include "settings.h"
#include "shift_settings.h"
#include "text_report.h"
#include "ui.h"
#include "unidoc.h"
#include "uihelp.h"
#include "xml_report.h"
#include "zuMenuBox.h"
#include "zuUI.h"

using namespace salesui;

namespace {

const char* const kAttention = KX_CP1251("ВНИМАНИЕ");

// Null until SalesUi_BindOnline is called. PayOnline refuses the payment while it is null.
SalesOnlinePort* g_online = nullptr;

// Never returns null, so callers in this file read fields without a check. The fallback is
// refilled on each call, so nothing written into it lasts.
ShiftSettings* S() {
  static ShiftSettings defaults;
  ShiftSettings* s = Shift_GetSettings();
  if (s != nullptr) return s;
  ShiftSettings_SetDefaults(&defaults);
  return &defaults;
}

// Needs r.total, r.tendered and r.change filled beforehand. It only informs: however the dialog
// ends, the payment goes on.
void ShowChange(const ReceiptRecord& r) {
  zuForm* f = Load("cortaly_dlg_seller_view_total.xml");
  if (f == nullptr) return;
  f->Reset();
  SetText(f, "total", r.total);
  SetText(f, "summ", r.tendered);
  SetText(f, "zuruck", r.change);
  Run(f);
  Drop(f);
}

// Takes the exact total with no amount typed. Returns 0 with r.tendered equal to r.total, or -1
// with r.tendered emptied when the dialog is cancelled or cannot be loaded.
int ConfirmPayment(ReceiptRecord& r) {
  zuForm* f = Load("cortaly_dlg_seller_pay_confirm.xml");
  if (f == nullptr) {
    r.tendered[0] = 0;
    return -1;
  }
  f->Reset();
  f->SetHeaderText(kAttention);
  SetText(f, "type", Seller_ReceiptTypeName(r.kind));
  SetText(f, "value", r.total);
  int st = Run(f);
  Drop(f);
  if (st != ZU_RESULT_OK) {
    r.tendered[0] = 0;
    return -1;
  }
  RECEIPT_SET(r.tendered, r.total);
  return 0;
}

int PayCash(FrNotifier* ui, ReceiptRecord& r) {
  // Only a sale takes typed cash and can give change. For other receipt kinds the seller just
  // confirms the total.
  if (r.kind != RECEIPT_KIND_SALE) return ConfirmPayment(r);
  zuForm* f = Load("cortaly_dlg_seller_get_cash.xml");
  if (f == nullptr) {
    r.tendered[0] = 0;
    return -1;
  }
  int result = -1;
  for (;;) {
    f->Reset();
    SetText(f, "total", r.total);
    // The field starts with the total, so pressing OK at once pays the exact sum.
    SetText(f, "cash", Input_ValueFromDecimal(r.total, 2).c_str());
    if (Run(f) != ZU_RESULT_OK) {
      r.tendered[0] = 0;
      break;
    }
    std::string typed = GetText(f, "cash");
    if (Seller_CashTendered(r, typed.c_str(), r.tendered) == 0) {
      result = 0;
      break;
    }
    Box(ui, FR_BOX_NOTICE, kAttention, KX_CP1251("ВВЕДЕННАЯ СУММА МЕНЬШЕ ИТОГА ЧЕКА\n\nВВЕДИТЕ СУММУ ЕЩЕ РАЗ"));
    // Seller_CashTendered was given r.tendered to write to, so it is emptied before the next try
    // and a refused sum cannot remain in the receipt.
    r.tendered[0] = 0;
  }
  Drop(f);
  return result;
}

// Returns 0 only when the card was charged and the payment was recorded. A refusal by the card
// module leaves the receipt without a tendered sum, so the seller can choose another way to pay.
int PayByCard(FrNotifier* ui, ReceiptRecord& r) {
  // All start empty, so whatever the card module does not fill in is stored in the receipt as
  // empty.
  char amount[24] = "", text[32] = "", reference[80] = "", auth[16] = "", rrn[16] = "";
  int rc = CardModule_Operation(ui, r.total, r.kind, 0, amount, text, reference, auth, rrn);
  if (rc != 0) {
    r.tendered[0] = 0;
    if (S()->bankrefuseprint) CardModule_PrintSlip(ui, 0, 0);
    return -1;
  }
  // The amount reported by the card module goes first, and the receipt total stands in when it
  // reported none.
  RECEIPT_SET(r.tendered, amount[0] ? amount : r.total);
  RECEIPT_SET(r.tenderText, text);
  RECEIPT_SET(r.cardData, reference);
  RECEIPT_SET(r.cardAuth, auth);
  RECEIPT_SET(r.cardRef, rrn);
  // The money is taken: recorded before anything else, or given back now.
  if (Seller_PaymentTaken(ui, r) != 0) {
    Seller_FailReceipt(ui, r);
    return -1;
  }
  Seller_Step("paid");
  // The slip comes after the payment is recorded, and its result does not matter to the return
  // value: a slip that fails to print does not turn a taken payment into a refused one.
  CardModule_PrintSlip(ui, S()->bankcopies, 0);
  return 0;
}

// Follows the same order as PayByCard: take the money, record it, and hand over to
// Seller_FailReceipt if recording fails. On success r.tendered is not written here; the port gets
// the whole receipt to work on.
int PayOnline(FrNotifier* ui, ReceiptRecord& r) {
  if (g_online == nullptr) {
    fprintf(stderr, "salesui: online payment port not bound\n");
    Box(ui, FR_BOX_NOTICE, kAttention, KX_CP1251("ОНЛАЙН-ОПЛАТА НЕ ПОДКЛЮЧЕНА"));
    r.tendered[0] = 0;
    return -1;
  }
  if (g_online->Pay(ui, r) != 0) {
    r.tendered[0] = 0;
    return -1;
  }
  if (Seller_PaymentTaken(ui, r) != 0) {
    Seller_FailReceipt(ui, r);
    return -1;
  }
  Seller_Step("paid");
  return 0;
}

// The settlement place of the receipt (tag 1187) when the settings ask for
// it: OK keeps the text typed, cancel clears it.
void AskSettlementPlace() {
  if (!S()->enainputclientaddr) return;
  zuForm* f = Load("cortaly_dlg_client_location.xml");
  if (f == nullptr) return;
  f->Reset();
  SetText(f, "addr", Seller_Settings()->place);
  int st = Run(f);
  std::string v = st == ZU_RESULT_OK ? GetText(f, "addr") : std::string();
  // Cut to 256 bytes before it is stored in the seller settings, where it stays after this dialog
  // is gone.
  if (v.size() > 256) v.resize(256);
  RECEIPT_SET(Seller_Settings()->place, v.c_str());
  Seller_CleanValue(Seller_Settings()->place);
  Drop(f);
}

// What follows a closed receipt: the reports and the print's end.
void AfterClose(FrNotifier* ui, ReceiptRecord& r) {
  char total[18];
  // The total is calculated again from the positions, so both logs below get a figure that matches
  // them.
  Seller_CalcTotal(r, total, nullptr, nullptr);
  RECEIPT_SET(r.total, total);
  // Holds pointers into r.pos, not copies, so r must not change until Goods_RemoveSoldPremarked
  // has returned. One slot per possible position means the array cannot overrun.
  const char* codes[RECEIPT_MAX_POSITIONS];
  int n = 0;
  for (unsigned i = 0; i < r.count; ++i)
    if (!r.pos[i].deleted && r.pos[i].marked && r.pos[i].mark[0]) codes[n++] = r.pos[i].mark;
  if (n > 0) Goods_RemoveSoldPremarked(codes, n);
  // Every kind other than a sale is logged as "reverse".
  Log_Write(r.kind == RECEIPT_KIND_SALE ? "sale" : "reverse", &r);
  LogXml_Cheque(ui, &r);
  FR_CheckPrintJob(ui);
}

// The universal document in place of open ... close: the change computed
// here, the document built (its template checked before the money was
// taken), tmp.cheque, the frame run as the close is.
int CloseUniversal(FrNotifier* ui, ReceiptRecord& r, unsigned payIndex) {
  // With 500.00 tendered for a total of 432.50 the change is 67.50. It has to be set before the
  // document is built from r.
  Dec_Sub(r.tendered, r.total, r.change, sizeof r.change);
  r.payIndex = (uint8_t)payIndex;
  unsigned last = 0;
  // The number this document should get: if the last one is 120, 121 is expected. A number already
  // in r is kept, and if the last one cannot be read the field stays 0.
  if (r.fnDoc == 0 && Seller_LastFnDoc(&last) == 0) r.fnDoc = last + 1;
  Receipt_SetTime(r, time(nullptr));
  KxCommand c;
  if (UniDoc_Build(ui, c, r, Settings_GetNode("cortalyfn/shift")) <= 0) {
    Box(ui, FR_BOX_ERROR, KX_CP1251("ОШИБКА"), KX_CP1251("Ошибка подготовки команды UniDoc"));
    return Seller_FailReceipt(ui, r);
  }
  // Written before the command runs, so the receipt is on disk if the program stops while the
  // outcome is still open. It is removed below only once the document is known to be closed.
  if (Seller_SaveReceiptFile(r, Seller_ReceiptFilePath().c_str()) != 0) {
    Box(ui, FR_BOX_ERROR, KX_CP1251("ОШИБКА"), KX_CP1251("НЕ УДАЛОСЬ ЗАПИСАТЬ tmp.cheque"));
    return Seller_FailReceipt(ui, r);
  }
  // The flag stays set during the command and the queries after it, and is cleared once these have
  // ended, whatever they found.
  Guard_SetFlagFile(FR_FLAG_PRINT, nullptr, 0);
  Seller_Step("close");
  int rc = FR_RunPrintCommand(ui, c);
  Seller_Step("closed");
  // 1 means booked, 0 means not booked, and a negative value means not known yet. An accepted
  // command needs no query; after an error the receipt may still have been booked, so that is
  // checked.
  int settled = rc == 0 ? 1 : Seller_SettleClose(r);
  // Asks again only when the command failed with a negative code and the state is unknown: up to
  // five more queries, 200 ms before each, so about one second of waiting. A positive code is not
  // retried.
  for (int tries = 0; rc < 0 && settled < 0 && tries < 5; ++tries) {
    usleep(200000);
    settled = Seller_SettleClose(r);
  }
  Guard_ClearFlagFile();
  // Leaves the receipt file in place and undoes nothing. Sales_MakeTotal goes on asking and
  // removes the file once the receipt proves booked.
  if (settled < 0) return FR_E_OUTCOME_UNKNOWN;
  if (settled == 0) return Seller_FailReceipt(ui, r);
  // The expected number is passed on only when the command reported an error but the receipt
  // turned out to be booked.
  Seller_ReadFnDoc(r, rc == 0 ? 0 : r.fnDoc);
  unlink(Seller_ReceiptFilePath().c_str());
  return SELLER_CLOSED;
}

// A universal document whose template cannot take this receipt is refused
// before any money is taken.
bool UniversalReady(FrNotifier* ui, const ReceiptRecord& r) {
  UniDocTemplate t;
  int rc = UniDoc_Template(Settings_GetNode("cortalyfn/shift"), r.kind, &t);
  // The receipt is checked only against a template that was found. Otherwise the error code of the
  // lookup itself appears in the box.
  if (rc == 0) rc = UniDoc_Check(t, r);
  if (rc == 0) return true;
  char text[160];
  snprintf(text, sizeof text, KX_CP1251("ШАБЛОН ДОКУМЕНТА НЕ ПОДХОДИТ К ЧЕКУ (%d)\n\nРАСЧЕТ НЕВОЗМОЖЕН"), rc);
  Box(ui, FR_BOX_ERROR, kAttention, text);
  return false;
}

}  // namespace

// Keeps the pointer without taking ownership, so the port must live as long as it is bound.
// Passing null unbinds it.
void SalesUi_BindOnline(SalesOnlinePort* port) { g_online = port; }
bool SalesUi_OnlineBound() { return g_online != nullptr; }
SalesOnlinePort* SalesUi_Online() { return g_online; }

// Runs the payment step until it has an answer: 1 when the receipt is closed, 0 when the seller
// goes back to it or the step cannot start, -1 when it is to be cancelled. A refused payment is
// not an answer and returns to the payment menu.
int Sales_MakeTotal(FrNotifier* ui, ReceiptRecord& r, int returnFlag) {
  if (Guard_CheckBattery(ui) < 0) return 0;
  char total[18];
  Seller_CalcTotal(r, total, nullptr, nullptr);
  RECEIPT_SET(r.total, total);
  ShiftSettings* s = S();
  if (Seller_ZeroTotalRefused(r, s->enazeroprice)) {
    Box(ui, FR_BOX_NOTICE, kAttention,
        KX_CP1251("ИТОГОВАЯ СУММА РАВНА НУЛЮ\n\nНУЖНО ДОБАВИТЬ ТОВАР ИЛИ АННУЛИРУЙТЕ ЧЕК"));
    return 0;
  }
  zuForm* f = Load("cortaly_dlg_seller_make_total.xml");
  if (f == nullptr) return 0;
  auto* menu = dynamic_cast<zuMenuBox*>(f->GetByName("menu"));
  SetText(f, "type", Seller_ReceiptTypeName(r.kind));
  // Set at the first card attempt. It keeps a second attempt from disconnecting again, and tells
  // the end of the function that the connection has to be restored.
  bool cardTried = false;
  int result = 0;
  for (;;) {
    // Cleared on every round, so the kind and text of a failed attempt do not pass into the next
    // payment.
    r.payKind = 0;
    r.tenderText[0] = 0;
    if (menu != nullptr) {
      menu->Clear();
      menu->SetControlCodes(5, 6, 0, 0);
      unsigned offers[PAYMENU_MAX];
      unsigned n = Seller_PayOffers(returnFlag, offers, PAYMENU_MAX);
      for (unsigned i = 0; i < n; ++i) {
        MENU_ITEM_EXT ext{};
        ext.text = const_cast<char*>(PayMenu_Table()[offers[i]].name);
        // The tag carries the index in the payment table, not the row on screen. The two differ as
        // soon as an entry is not offered, and the choice below is looked up by tag.
        ext.tag = (intptr_t)offers[i];
        menu->AddItemExt(&ext, nullptr, 0);
      }
      menu->SetItemsBorder(1);
      menu->SetItemsTransparency(1);
      menu->SelectOnReset(0);  // the first entry highlighted
    }
    SetText(f, "summa", r.total);
    f->Reset();
    Focus(f, "menu");
    int st = Run(f);
    if (st != ZU_RESULT_OK) {
      // With this setting the seller cannot go back to the positions. The dialog returns until the
      // receipt is paid or cancelled through the menu.
      if (s->retaddpositiondisable) continue;
      result = 0;
      break;
    }
    MENU_ITEM_EXT* ext = menu != nullptr ? menu->GetSelectedExt() : nullptr;
    // No selection, or a tag outside the payment table, shows the dialog again instead of reading
    // past the table.
    if (ext == nullptr || ext->tag < 0 || (unsigned)ext->tag >= PayMenu_Count()) continue;
    const PayMenuEntry e = PayMenu_Table()[ext->tag];
    // The discount entry is a row of the payment menu but takes no money. DiscountMenu changes
    // only the positions, so the total is recalculated before the dialog shows it again.
    if (e.index == PAYMENU_INDEX_DISCOUNT) {
      DiscountMenu(ui, r);
      Seller_CalcTotal(r, total, nullptr, nullptr);
      RECEIPT_SET(r.total, total);
      continue;
    }
    // Cancelling needs no template, so it stays possible when the universal document cannot take
    // this receipt.
    if (e.kind != PAYKIND_CANCEL && s->universalfiscaldoc && !UniversalReady(ui, r)) continue;
    r.payKind = e.kind;
    // Stays -1 for an unsupported kind, so only a payment function that returned 0 leads on to the
    // closing.
    int paid = -1;
    switch (e.kind) {
      case PAYKIND_CANCEL:
        result = -1;
        break;
      case PAYKIND_CASH:
        paid = PayCash(ui, r);
        break;
      case PAYKIND_CARD:
        // When the settings ask for it, the connection is dropped before the first card operation.
        // It is brought back after the loop, not after each attempt, so repeated card tries run
        // without reconnecting in between.
        if (!cardTried && s->cardstop && s->ofdmode) Conn_Disconnect();
        cardTried = true;
        paid = PayByCard(ui, r);
        break;
      case PAYKIND_CONFIRMED:
        paid = ConfirmPayment(r);
        break;
      case PAYKIND_ONLINE:
        paid = PayOnline(ui, r);
        break;
      default:
        Box(ui, FR_BOX_NOTICE, kAttention, KX_CP1251("НЕПОДДЕРЖИВАЕМЫЙ РЕЖИМ ОПЛАТЫ"));
        break;
    }
    // The break inside the switch left only the switch; this one leaves the payment loop with
    // result -1.
    if (e.kind == PAYKIND_CANCEL) break;
    if (paid != 0) continue;
    // The fiscal sequence.
    const bool cash = e.kind == PAYKIND_CASH;
    if (!s->universalfiscaldoc) AskSettlementPlace();
    // The setting picks the moment of the change dialog: 1 shows it before the receipt is closed,
    // 0 after. Other values show none, and neither does a change of zero.
    if (cash && s->placeofchangedialog == 1) {
      // The change the service will answer: tendered - total (its total is
      // checked against this one before the tender).
      Dec_Sub(r.tendered, r.total, r.change, sizeof r.change);
      if (!Dec_IsZero(r.change)) ShowChange(r);
    }
    int closed = s->universalfiscaldoc ? CloseUniversal(ui, r, e.index) : Seller_CloseReceipt(ui, r, e.index);
    while (closed == FR_E_OUTCOME_UNKNOWN) {
      // The drive could not say whether it booked the receipt: nothing is
      // given back or cancelled until it can.
      Box(ui, FR_BOX_ERROR, kAttention, KX_CP1251("НЕТ ОТВЕТА ФН\n\nСОСТОЯНИЕ ЧЕКА БУДЕТ ПРОВЕРЕНО ЕЩЕ РАЗ"));
      // There is no limit on the rounds: only a definite answer ends the loop. Booked counts as
      // closed and the file goes, not booked goes through Seller_FailReceipt, and unknown brings
      // the box again.
      int settled = Seller_SettleClose(r);
      if (settled == 1) {
        unlink(Seller_ReceiptFilePath().c_str());
        closed = SELLER_CLOSED;
      } else if (settled == 0) {
        closed = Seller_FailReceipt(ui, r);
      }
    }
    if (closed == SELLER_CLOSED) {
      AfterClose(ui, r);
      if (cash && s->placeofchangedialog == 0 && !Dec_IsZero(r.change)) ShowChange(r);
      result = 1;
      break;
    }
    // Any answer other than yes keeps the receipt and returns to the payment menu for another
    // attempt.
    if (Box(ui, FR_BOX_QUESTION, kAttention, KX_CP1251("Произошел сбой при закрытии чека\nАннулировать чек?")) ==
        FR_YES) {
      result = -1;
      break;
    }
  }
  // Every way out of the loop is a break, so this runs after success, cancellation and going back
  // alike. Without a name in the settings no connection is made.
  if (cardTried && s->cardstop && s->ofdmode) {
    const char* name = Settings_GetAttr("cortalyfn/shift/ofd", "name");
    if (name != nullptr && name[0]) Conn_Connect(Conn_CashierNotifier(), name);
  }
  Drop(f);
  return result;
}

// Deals with the documents waiting to be sent. Mode 1 opens the exchange dialog if there are any,
// mode 2 only triggers the exchange, and other modes do neither. The waiting count in the status
// line is updated in each case.
void Sales_AfterDocument(FrNotifier* ui) {
  ShiftSettings* s = S();
  if (s->ofdmode == 1) {
    unsigned n = FR_CountWaitDocs();
    if (n > 0) {
      OfdOverrides ov = OFD_OverridesOf(Settings_GetOfdNode());
      OFD_ExchangeDialog(Ofd_CashierUi(), n, &ov);
    }
  } else if (s->ofdmode == 2) {
    OFD_TriggerExchange();
  }
  StatusLine_UpdateWait(ui);
}
