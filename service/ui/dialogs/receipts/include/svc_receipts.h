// Receipts of the service menu: the receipt wizard (thirteen pages, each
// step sent to the fiscal service as its page is confirmed), the receipt
// cancel, the correction menu, the FFD 1.05 correction (one command from
// four forms) and the FFD 1.1 correction (the wizard's machine with its own
// first pages).  The model below is GUI-free: values, checks, tag texts and
// the page machine over SvcPages; the Dlg_ calls run it on the toolkit.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>

#include "svc_pages.h"
#include "svc_ports.h"

// ---- the menu's entries (key table rows) -------------------------------------
void Dlg_SaleReceipt(SvcNotifier* ui, const char* title);
void Dlg_CancelReceipt(SvcNotifier* ui, const char* title);
void Dlg_CorrectionMenu(SvcNotifier* ui, const char* title);
void Dlg_CorrectionReceipt_1_05(SvcNotifier* ui, const char* title);
void Dlg_CorrectionReceipt_1_1(SvcNotifier* ui, const char* title);
// `receipt_correct`: the FFD 1.1 wizard when the firmware level and the
// registration's FFD are both 1.1 (Rcpt_CorrectOpensWizard), else the menu.
void Dlg_ReceiptCorrect(SvcNotifier* ui, const char* title);
bool Rcpt_CorrectOpensWizard();

// ---- values ----------------------------------------------------------------------
// An amount input's digits with a point before the last `frac` of them
// ("100" -> "1.00", "1000" with 3 -> "1.000", "5" -> "0.05"): 0, or -1 when
// the text holds anything but digits or does not fit.
int Rcpt_Amount(const char* digits, unsigned frac, char* out, size_t size);
// An amount of the core without its point ("1.00" -> "100").
std::string Rcpt_DropPoint(const char* amount);
// A number that goes into a command as one byte: empty is 0; 0 with the
// value, -1 for anything but decimal digits or a value above 255.
int Rcpt_Byte(const char* text, unsigned char* out);
// Receipt type byte of the open command: radio item 1..4 -> 0, 2, 4, 5
// (the correction wizard: 1, 2 -> 6, 8), other 0; bit 7 when not printed.
unsigned char Rcpt_ReceiptType(unsigned typeSel, bool correction, bool noPrint);
// Tax-system byte: items 2..7 -> 1..6, other 0.
unsigned char Rcpt_TaxSystem(unsigned sel);
// Payment type byte: items 1..5 -> 0..4, else the `index` number (-1 when
// not a number of one byte); bit 7 with `drop`.
int Rcpt_PaymentType(unsigned sel, const char* index, bool drop, unsigned char* out);

// ---- tag texts ------------------------------------------------------------------
// A value that goes into the tag text as one item: it may not hold '|',
// '<' or '>' (which would add or cut tags) and passes the field check.
bool Rcpt_TagValueOk(const char* value, bool multiLine);
// Items "<tag>value" of the non-empty values joined by '|', the comment's
// raw text last (after a '|' when items precede it).
class RcptTagText {
 public:
  void Add(unsigned tag, const std::string& value);
  void AddRaw(const std::string& item);  // an item already formed
  void Comment(const std::string& text);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
// The FFD 1.1 correction's tag-1178 item value "DD.MM.YY" from six digits
// of a calendar day: 0, or -1 (short, not digits, no such day).
int Rcpt_Tag1178(const char* date, std::string* out);
// The FFD 1.05 correction date: DDMMYY read as three two-digit numbers
// (1, 1, 18 for a part that cannot be read; a day or month of 0 is 1), the
// seconds of 00:00 local time of that day in 2000 + YY.  -1 for a day
// beyond its month or a month above 12 (never turned into another day).
int Rcpt_CorrectionDate(const char* text, uint32_t* seconds);

// ---- the machines -----------------------------------------------------------------
// Logical pages of the wizards (the correction wizard has no discount page;
// its head pages are its own files).
enum RcptPage {
  kPgOpen1 = 0,
  kPgOpen2,
  kPgOpen3,
  kPgGood1,
  kPgMethod,
  kPgObject,
  kPgAgent1,
  kPgAgent2,
  kPgAgent3,
  kPgGood2,
  kPgDiscount,
  kPgPayment,
  kPgClient,
  kPgCount
};
// The files of the pages (null: no such page).
const char* const* Rcpt_WizardFiles(bool correction);
// The receipt wizard (or the FFD 1.1 correction wizard) on the pages given.
void Rcpt_RunWizard(SvcNotifier* ui, const char* title, SvcPages& pages, bool correction);
// The FFD 1.05 correction's four pages.
enum { kPgCorr1 = 0, kPgCorrTax, kPgCorr3, kPgCorr4, kPgCorrCount };
const char* const* Rcpt_CorrectionFiles();
void Rcpt_RunCorrection105(SvcNotifier* ui, const char* title, SvcPages& pages);
// The correction menu (one page: "kkt_menu_correction.xml"); its entries
// run the two corrections on pages that `make` gives.
void Rcpt_RunCorrectionMenu(SvcNotifier* ui, const char* title, SvcPages& menu, SvcPages* (*make)(SvcNotifier*));
// The texts of the dialogs' boxes (CP1251).
const char* Rcpt_TextDone();       // "ЧЕК УСПЕШНО ЗАВЕРШЕН!"
const char* Rcpt_TextAnnulled();   // "ЧЕК АННУЛИРОВАН!"
const char* Rcpt_TextAskAnnul();   // "АННУЛИРОВАТЬ ЧЕК?"
const char* Rcpt_TextAskMore();    // "ДОБАВИТЬ ЕЩЕ ТОВАР?..."
const char* Rcpt_TextBuildError(); // "Ошибка создания команды."
