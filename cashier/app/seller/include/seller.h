// The seller's working place on the toolkit: the menu "КАССИР" (login,
// cashier registration, shift opening, the link and the OFD thread, the
// built-in items and those of seller.xml), the cash box, returns of recorded
// sales, the copy of the last receipt, cleaning; the X and Z reports, the
// journal prints with their dialogs, the goods and departments screens and
// the restart question.  Every operation takes the fiscal layer's Notifier
// (the shell's toolkit one) as its UI; the dialogs come from res/.
#pragma once

#include <mxml.h>

#include "receipt_record.h"

class CommandPort;
class FrNotifier;
class GoodsMenuPort;

#define SELLER_FILE_DATA "/home/user0/cortalyfn//data/seller.xml"
#define SELLER_FILE_RES "/home/user0/cortalyfn//res/seller.xml"

// ---- what the room needs of the code around it (bound at start-up) ------------
struct SellerPorts {
  // Runs an item of seller.xml as a menu node with the user's rights (the
  // menu runner of the main menu).
  void (*runMenuNode)(mxml_node_t* node, unsigned rights);
  // The sale screen (the receipt): the built-in item "ПРОДАЖА"; null: the
  // item says it has not landed.
  int (*payment)(FrNotifier* ui);
  // The return screen (free positions): the item "ВОЗВРАТ"; null as above.
  int (*reverse)(FrNotifier* ui);
  // The payment step of a prepared return: 1 closed, 0 nothing sent, -1
  // failed (the caller cancels); null: the return's own payment as recorded.
  int (*makeTotal)(FrNotifier* ui, ReceiptRecord* r);
  // After a document: the OFD exchange by its mode (OFD mode 1 runs it when
  // the seller menu's link comes up); null: nothing.
  void (*afterDocument)(FrNotifier* ui);
  // The settings' command port (the fiscal parameters written at shift opening).
  CommandPort* settingsPort;
};
void Seller_BindPorts(const SellerPorts* ports);
bool Seller_PortsBound(void);

// ---- the seller menu and shifts -------------------------------------------------------
int Seller_Menu(FrNotifier* ui);
// 0 shift opened, -1 otherwise.
int Seller_OpenShift(FrNotifier* ui);
// 0 registered or not needed, -1 cancelled.
int Seller_RegisterCashier(FrNotifier* ui);
// No digit, single spaces between at least two words, none at either end.
int Seller_IsValidCashierName(const char* name);
// Exactly 12 digits at the start (then no further digit).
int Seller_IsInn12(const char* text);
// Narrows the settings' taxmode to the registration's tax systems.
void Seller_LoadTaxModes(void);
// The shift counter of the sale code (the record's shift is counter + 1).
unsigned Seller_ShiftCounter(void);
void Seller_SetShiftCounter(unsigned counter);
// The records of a shift close (the Z report's, and the one replayed at start).
void Seller_ShiftCloseRecord(FrNotifier* ui, ReceiptRecord* r);
void Seller_ShiftCloseHook(FrNotifier* ui, ReceiptRecord* r);
// A new record with the register's and the cashier's identity.
ReceiptRecord* Seller_PrepareReceipt(void);
// What a closed receipt leaves behind: the XML and text report records, the
// last-document counter, the sold premarked goods removed from the list.
void Seller_AfterClose(FrNotifier* ui, ReceiptRecord* r);
// The last-document counter (the document printed again by the copy).
unsigned Seller_LastDocument(void);
void Seller_SetLastDocument(unsigned doc);
// After a document: the register's last document number (0x35's counter, the
// journal's numbering) becomes the last-document counter; unchanged when it
// cannot be read.
void Seller_NoteLastDocument(void);

// ---- cash box, returns, copy, cleaning -----------------------------------------------
int Seller_CashBoxMenu(FrNotifier* ui);
int Seller_CashBoxOperation(FrNotifier* ui, int operation);  // 0 in, 1 out
int Seller_CashBoxSum(FrNotifier* ui);
int Seller_ReverseLast(FrNotifier* ui);
int Seller_ReverseByNum(FrNotifier* ui);
int Seller_AskReceiptNumber(FrNotifier* ui);
int Seller_LastPrint(FrNotifier* ui);
int Seller_Clean(FrNotifier* ui);

// ---- reports and journal keys -----------------------------------------------------
int Seller_XReport(FrNotifier* ui);
int Seller_ZReport(FrNotifier* ui);
// At start-up: a shift close cut short is recorded once when the register
// shows the shift closed.
int Seller_ZReportRecover(FrNotifier* ui);
int Seller_EJShiftReport(FrNotifier* ui);
int Seller_EJShiftCloseReport(FrNotifier* ui);
int Seller_EJTimeReport(FrNotifier* ui);
int Seller_EJNoReport(FrNotifier* ui);
int Seller_EJNoDoc(FrNotifier* ui);
int Seller_EJClear(FrNotifier* ui);
// "ПЕРЕЗАГРУЗИТЬ ККМ?": yes restarts the terminal.
int Common_Reboot(FrNotifier* ui);

// ---- goods screens ----------------------------------------------------------------
// The level menus and the code search on the toolkit.
GoodsMenuPort* Seller_GoodsScreens(void);
// The payment kind menu "ВИД ПЛАТЕЖА" of the payment QR (the catalog's chooser).
int Seller_ChoosePaymentKind(const char* const* names, int count, void* ctx);
