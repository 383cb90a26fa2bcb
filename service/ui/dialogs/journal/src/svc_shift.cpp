// The shift, report and cash dialogs (svc_journal.h).
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "field_check.h"
#include "journal_form.h"
#include "kx_cp1251.h"
#include "money.h"
#include "svc_journal.h"
#include "svc_runner.h"
#include "svc_settings.h"
#include "zuInput.h"
#include "zuMultiLine.h"
#include "zuRadio.h"

using namespace svcjournal;

namespace {

// Opens and closes shifts, moves cash in and out of the drawer and shows reports. Paired handlers
// share one dialog function, and a bool picks the template, the settings group and the command.
// Input is checked in a loop that shows the form again until it is accepted or cancelled; then the
// command runs and its answer is turned into text. The report texts rest on SvcReport_Lines, which
// ties labels to answer fields by position, so the order and number of labels must follow the
// service's layout. The shift and cash dialogs store their texts after the command.
constexpr unsigned kRunMs = 5000;
// Buffer sizes for the stored texts in the screen's encoding; loading and storing a text must use
// the same one.
constexpr size_t kShiftText = 512, kCashText = 256;

// The texts a shift form sends, checked before the frame is built.
bool TextsFit(SvcNotifier* ui, const std::string& name, const std::string& inn,
              std::initializer_list<const std::string*> lines) {
  // Name and INN go through the same cashier check, the other texts through the multi-line one.
  // One box answers for whichever failed.
  bool ok = Field_Check(name.c_str(), FIELD_CASHIER) == 0 && Field_Check(inn.c_str(), FIELD_CASHIER) == 0;
  for (const std::string* l : lines) ok = ok && Field_Check(l->c_str(), FIELD_MULTILINE) == 0;
  if (!ok) Error(ui, KX_CP1251("НЕДОПУСТИМЫЕ СИМВОЛЫ В ТЕКСТЕ"));
  return ok;
}

// Pointers into the form, which nothing here frees. comment is set for a shift opening only and
// stays null for a closing.
struct ShiftWidgets {
  zuInput* name = nullptr;
  zuInput* inn = nullptr;
  zuMultiLine* msg = nullptr;
  zuMultiLine* add = nullptr;
  zuMultiLine* comment = nullptr;
};

// Shift open (comment: true) and close share their frame.
void ShiftDialog(SvcNotifier* ui, bool open) {
  // This name is the key under which the texts were stored before, so changing it would lose what
  // was remembered.
  const char* group = open ? "CmdShiftOpen" : "CmdCloseShift";
  // The null title leaves the header as the template has it.
  DialogForm form(ui, open ? "kkt_dlg_shift_open.xml" : "kkt_dlg_shift_close.xml", nullptr);
  if (!form.ok()) return;
  ShiftWidgets w;
  w.name = form.Input("name");
  // A missing widget makes the later lookups null too, so the check of add below also covers name,
  // inn and msg.
  w.inn = w.name ? form.Input("inn") : nullptr;
  w.msg = w.inn ? form.Multi("msg") : nullptr;
  w.add = w.msg ? form.Multi("add") : nullptr;
  w.comment = w.add && open ? form.Multi("comment") : nullptr;
  if (w.add == nullptr || (open && w.comment == nullptr)) return;
  // A key that is not stored leaves its widget untouched, so whatever the template put there
  // remains.
  if (SvcSettings_Get(group, "Operator")) SetValue(w.name, StoredText(group, "Operator", kShiftText));
  // The INN is shown and stored without conversion between encodings, unlike the other texts; both
  // sides have to stay that way together.
  if (const char* inn = SvcSettings_Get(group, "OperatorINN")) SetValue(w.inn, inn);
  if (SvcSettings_Get(group, "Message")) SetValue(w.msg, StoredText(group, "Message", kShiftText));
  if (SvcSettings_Get(group, "Add")) SetValue(w.add, StoredText(group, "Add", kShiftText));
  if (open && SvcSettings_Get(group, "Shift")) SetValue(w.comment, StoredText(group, "Shift", kShiftText));
  for (;;) {
    if (form.Run() != 1) return;
    const std::string name = Value(w.name), inn = Value(w.inn), msg = Value(w.msg), add = Value(w.add),
                      comment = open ? Value(w.comment) : std::string();
    // The name is the one field that must be filled. A refusal goes back to the same form, and
    // nothing is stored yet.
    if (name.empty()) {
      Error(ui, KX_CP1251("НЕ ВВЕДЕНО ИМЯ КАССИРА!"));
      continue;
    }
    if (!TextsFit(ui, name, inn, {&msg, &add, &comment})) continue;
    KxCommand c;
    int b = open ? c.CmdShiftOpen(name.c_str(), inn.c_str(), msg.c_str(), add.c_str(), comment.c_str())
                 : c.CmdShiftClose(name.c_str(), inn.c_str(), msg.c_str(), add.c_str(), 0);
    // None of the three branches leaves the function, so the texts are stored after a failed build
    // too.
    if (b < 0) {
      BuildFailed(ui);
    } else if (open) {
      // The result is not needed: the runner shows a failure itself, and storing the texts does
      // not depend on it.
      Svc_RunCommand(ui, c, kRunMs);
    } else {
      Svc_RunPrintCommand(ui, c, 0);
    }
    // stored after the command, also when the service refused it
    SvcSettings_Set(group, "OperatorINN", inn.c_str());
    StoreText(group, "Operator", name, kShiftText);
    StoreText(group, "Message", msg, kShiftText);
    StoreText(group, "Add", add, kShiftText);
    if (open) StoreText(group, "Shift", comment, kShiftText);
    // Saved once, after the last value of the group has been set.
    SvcSettings_Save();
    // One command for each accepted form: the loop repeats for refused input, not for a failed
    // command.
    return;
  }
}

// The payment-type index of a report form: items 1..5 of `type` give 0..4,
// else the number typed into `index` (-1 when it is none of 0..15).
long PaymentIndex(zuRadio* type, zuInput* index) {
  // Without a radio widget the item counts as 0, which leads to the typed index.
  unsigned item = type ? type->GetSelected() : 0;
  // Item 1 gives 0 and item 5 gives 4. Item 6 falls through to the typed number, where "16" gives
  // -1 and an empty text gives 0.
  if (item >= 1 && item <= 5) return (long)item - 1;
  long v = SvcJournal_Number(Value(index).c_str(), 15);
  return v;
}

const char* IndexRefused() {
  return KX_CP1251("НЕДОПУСТИМЫЙ ИНДЕКС ВИДА ОПЛАТЫ\n\nДОПУСТИМОЕ ЗНАЧЕНИЕ 0..15");
}

// "ОТЧЕТ ПО (%u)\n%s\n\n" with the payment type's name: false after a failed run.
bool PaymentHead(SvcNotifier* ui, long index, std::string* text) {
  KxCommand c;
  // The caller has already limited index to 0..15, so it fits the byte.
  if (c.CmdGetPayment((unsigned char)index) < 0) {
    BuildFailed(ui);
    return false;
  }
  if (Svc_RunCommand(ui, c, kRunMs) != 0) return false;
  // Cleared first, so an answer that leaves the name unfilled gives a blank line and not stray
  // bytes.
  char name[256] = {};
  c.GetFieldString(6, name, sizeof name);
  char b[400];
  snprintf(b, sizeof b, KX_CP1251("ОТЧЕТ ПО (%u)\n%s\n\n"), (unsigned)index, name);
  *text += b;
  return true;
}

void ReportDialog(SvcNotifier* ui, const char* title, bool department) {
  DialogForm form(ui, department ? "kkt_dlg_report_dep.xml" : "kkt_dlg_report_payment.xml", title);
  if (!form.ok()) return;
  // Looked up for the department report only; for the payment report it stays null, which SetValue
  // further down ignores.
  zuInput* num = department ? form.Input("num") : nullptr;
  if (department && num == nullptr) return;
  zuRadio* type = form.Radio("type");
  zuInput* index = type ? form.Input("index") : nullptr;
  if (index == nullptr) return;
  SetValue(num, "1");
  long dep = 0, idx = 0;
  for (;;) {
    if (form.Run() != 1) return;
    // The payment index is judged before the department, so with both wrong its box comes first.
    idx = PaymentIndex(type, index);
    if (idx < 0) {
      Error(ui, IndexRefused());
      continue;
    }
    if (department) {
      dep = SvcJournal_Number(Value(num).c_str(), 40);
      // One test covers both refusals: "41" comes back as -1, and an empty text or "0" as 0.
      if (dep < 1) {
        Error(ui, KX_CP1251("НЕДОПУСТИМЫЙ НОМЕР ОТДЕЛА\n\nДОПУСТИМОЕ ЗНАЧЕНИЕ 1..40"));
        continue;
      }
    }
    break;
  }
  // From here up to three commands run in turn: department names, payment type, report. If one
  // fails the dialog ends and the text gathered so far is not shown.
  std::string text;
  if (department) {
    KxCommand names;
    if (names.CmdGetDepNames() < 0) return BuildFailed(ui);
    if (Svc_RunCommand(ui, names, kRunMs) != 0) return;
    char b[64];
    snprintf(b, sizeof b, KX_CP1251("ОТДЕЛ %u\n"), (unsigned)dep);
    text = b;
    // The names come in pairs from field 5 on, number then name. For department 2, with 1 in field
    // 5 and 2 in field 7, the loop passes the first pair and takes the name from field 8. The
    // condition asks for a complete pair.
    for (unsigned f = 5; (int)f + 1 <= names.GetFieldCount(); f += 2) {
      unsigned len = 0;
      if (names.GetField(f, &len) == nullptr) break;
      if (names.GetFieldHexB(f) != dep) continue;
      char name[256] = {};
      names.GetFieldString(f + 1, name, sizeof name);
      text += name;
      text += "\n";
      break;
    }
    // Added whether or not a name was found; a department without one shows its number alone.
    text += "\n";
  }
  if (!PaymentHead(ui, idx, &text)) return;
  KxCommand r;
  // The form loop has let through dep 1..40 and idx 0..15 only, so both casts keep the value.
  int b = department ? r.CmdGetReportDep((unsigned char)dep, (unsigned char)idx)
                     : r.CmdGetReportPayment((unsigned char)idx);
  if (b < 0) return BuildFailed(ui);
  if (Svc_RunCommand(ui, r, kRunMs) != 0) return;
  text += department ? SvcReport_DepLines(r) : SvcReport_PaymentLines(r);
  if (ui) ui->Box(title ? title : "", text.c_str(), kSvcBoxText);
}

void CashDialog(SvcNotifier* ui, const char* title, bool out) {
  const char* group = out ? "CmdFromCash" : "CmdToCash";
  DialogForm form(ui, out ? "kkt_dlg_from_cash.xml" : "kkt_dlg_to_cash.xml", title);
  if (!form.ok()) return;
  zuInput* name = form.Input("name");
  zuInput* sum = name ? form.Input("sum") : nullptr;
  if (sum == nullptr) return;
  // The form takes kopecks, so this initial value stands for 1.00.
  SetValue(sum, "100");
  if (SvcSettings_Get(group, "Seller")) SetValue(name, StoredText(group, "Seller", kCashText));
  std::string amount;
  for (;;) {
    if (form.Run() != 1) return;  // a cancel stores nothing
    // Fills amount with the form the command gets; on a refusal the form comes back and amount is
    // not used.
    if (!SvcCash_Amount(Value(sum).c_str(), &amount)) {
      Error(ui, KX_CP1251("НЕ ВВЕДЕНА СУММА!"));
      continue;
    }
    if (Field_Check(Value(name).c_str(), FIELD_CASHIER) != 0) {
      Error(ui, KX_CP1251("НЕДОПУСТИМЫЕ СИМВОЛЫ В ТЕКСТЕ"));
      continue;
    }
    break;
  }
  const std::string seller = Value(name);
  KxCommand c;
  // The sum stays a text with two decimals all the way, so no rounding through floating point can
  // change it.
  int b = out ? c.CmdFromCash(amount.c_str(), seller.c_str()) : c.CmdToCash(amount.c_str(), seller.c_str());
  if (b < 0) {
    BuildFailed(ui);
  } else if (Svc_RunCommand(ui, c, kRunMs) == 0) {
    char before[24] = {}, after[24] = {};
    // Fields 5 and 6 are the drawer sums before and after the operation, in the order the box
    // prints them.
    c.GetFieldValue(5, before, sizeof before);
    c.GetFieldValue(6, after, sizeof after);
    char text[512];
    snprintf(text, sizeof text,
             out ? KX_CP1251("ЗАВЕРШЕННО УСПЕШНО!\n\nСУММА ДЕН.ЯЩИКА\nДО ИНКАССАЦИИ:\n%s\nПОСЛЕ ИНКАССАЦИИ:\n%s")
                 : KX_CP1251("ЗАВЕРШЕННО УСПЕШНО!\n\nСУММА ДЕН.ЯЩИКА\nДО ПОДКРЕПЛЕНИЯ:\n%s\nПОСЛЕ ПОДКРЕПЛЕНИЯ:\n%s"),
             before, after);
    if (ui) ui->Box(title ? title : "", text, kSvcBoxOk);
  }
  // Reached after a failed build or run as well, but not after a cancel. The sum is not stored and
  // starts at 100 on each opening.
  StoreText(group, "Seller", seller, kCashText);
  SvcSettings_Save();
}

// ---- report layouts ----

const char* const kDepLabels[] = {
    KX_CP1251("Сумма прихода: %s\n"),          KX_CP1251("Кол-во по приходу: %s\n"),
    KX_CP1251("Сумма возврата прихода: %s\n"), KX_CP1251("Кол-во по возв.прихода: %s\n"),
    KX_CP1251("Сумма расхода: %s\n"),          KX_CP1251("Кол-во по расходу: %s\n"),
    KX_CP1251("Сумма возврата расхода: %s\n"), KX_CP1251("Кол-во по возв.расхода: %s\n"),
    nullptr};
// The order is that of the answer fields from 5 on, and the closing null ends the loop in
// SvcReport_Lines.
const char* const kPaymentLabels[] = {KX_CP1251("Приход: %s\n"), KX_CP1251("Возврат прихода: %s\n"),
                                      KX_CP1251("Расход: %s\n"), KX_CP1251("Возврат расхода: %s\n"), nullptr};

}  // namespace

// Label i belongs to field first + i, whether or not earlier fields were printed. With first 5 and
// field 6 empty, the third label still takes field 7. A label is used as the format itself, so a
// literal percent sign in it has to be doubled.
std::string SvcReport_Lines(KxCommand& a, unsigned first, const char* const* labels) {
  std::string out;
  for (unsigned i = 0; labels && labels[i]; ++i) {
    char v[256] = {};
    if (a.GetFieldValue(first + i, v, sizeof v) <= 0 || v[0] == 0) continue;
    char line[512];
    snprintf(line, sizeof line, labels[i], v);
    out += line;
  }
  return out;
}

std::string SvcReport_DepLines(KxCommand& a) { return SvcReport_Lines(a, 5, kDepLabels); }
std::string SvcReport_PaymentLines(KxCommand& a) { return SvcReport_Lines(a, 5, kPaymentLabels); }

// The field numbers follow from the count of kinds. For code 2 there are six: totals in 5..10,
// cash in 11..13, running totals in 14..19. Any other code has eight: 5..12, 13..15 and 16..23.
std::string SvcReport_ExtText(KxCommand& a, unsigned ffd) {
  // the operation kinds the service answers: all eight, two corrections for
  // code 2 (no corrections of returns there)
  static const char* const kAll[] = {
      KX_CP1251("Приход: %s\n"),           KX_CP1251("Возврат прихода: %s\n"),
      KX_CP1251("Расход: %s\n"),           KX_CP1251("Возврат расхода: %s\n"),
      KX_CP1251("Коррекция прихода: %s\n"), KX_CP1251("Коррекция возврата прихода: %s\n"),
      KX_CP1251("Коррекция расхода: %s\n"), KX_CP1251("Коррекция возврата расхода: %s\n")};
  std::vector<const char*> kinds;
  for (unsigned k = 0; k < 8; ++k)
    if (!(ffd == 2 && (k == 5 || k == 7))) kinds.push_back(kAll[k]);
  // A copy takes the closing null, so that kinds.size() stays the number of fields to step over.
  std::vector<const char*> labels = kinds;
  labels.push_back(nullptr);
  std::string t = KX_CP1251("ИТОГ:\n");
  unsigned f = 5;
  t += SvcReport_Lines(a, f, labels.data());
  f += (unsigned)kinds.size();
  // The heading is part of the first label and is printed only when that field has a value.
  static const char* const kCash[] = {KX_CP1251("\nДЕНЕЖНЫЙ ЯЩИК:\nПодкрепление: %s\n"),
                                      KX_CP1251("Инкассация: %s\n"), KX_CP1251("Сумма в кассе: %s\n"), nullptr};
  t += SvcReport_Lines(a, f, kCash);
  // Must equal the number of labels in kCash, or the running totals would be read from the wrong
  // fields.
  f += 3;
  std::vector<std::string> grand;
  for (size_t i = 0; i < kinds.size(); ++i)
    grand.push_back(i == 0 ? std::string(KX_CP1251("\nНАРАСТАЮЩИЙ ИТОГ:\n")) + kinds[i] : std::string(kinds[i]));
  std::vector<const char*> g;
  // The pointers are taken only once grand is complete; a later push_back could move the strings
  // and leave them dangling.
  for (const auto& s : grand) g.push_back(s.c_str());
  g.push_back(nullptr);
  t += SvcReport_Lines(a, f, g.data());
  return t;
}

// Each payment kind takes four fields, the total four more, and three cash fields follow. Below
// code 2 that is 5..20 and then 21..23; otherwise 5..28 and then 29..31.
std::string SvcReport_MoneyText(KxCommand& a, unsigned ffd) {
  static const char* const kKinds[] = {KX_CP1251("Налич."), KX_CP1251("Безнал."), KX_CP1251("Аванс"),
                                       KX_CP1251("Кредит"), KX_CP1251("Иное")};
  static const char* const kOps[] = {KX_CP1251("приход"), KX_CP1251("возврат прихода"), KX_CP1251("расход"),
                                     KX_CP1251("возврат расхода")};
  // below code 2 the service keeps three payment kinds, else five
  const unsigned types = ffd < 2 ? 3 : 5;
  std::vector<std::string> labels;
  // Adds four labels for one kind, one for each operation. The first of them starts with a line
  // break, except in the very first group, so a blank line parts the groups.
  auto group = [&](const char* kind) {
    for (unsigned k = 0; k < 4; ++k)
      labels.push_back(std::string(k == 0 && !labels.empty() ? "\n" : "") + kind + " " + kOps[k] + ": %s\n");
  };
  for (unsigned t = 0; t < types; ++t) group(kKinds[t]);
  group(KX_CP1251("Итого"));
  labels.push_back(KX_CP1251("\nВнесение: %s\n"));
  labels.push_back(KX_CP1251("Инкассация: %s\n"));
  labels.push_back(KX_CP1251("Сумма в кассе: %s\n"));
  std::vector<const char*> l;
  // As in the extended report, labels must not grow after this, since l points into its strings.
  for (const auto& s : labels) l.push_back(s.c_str());
  l.push_back(nullptr);
  return SvcReport_Lines(a, 5, l.data());
}

// Works on the digits alone: "100" becomes "1.00", "5" is padded to "005" and becomes "0.05", and
// "007" loses its zeros first and becomes "0.07". On false, *amount is left as it was.
bool SvcCash_Amount(const char* kopecks, std::string* amount) {
  if (kopecks == nullptr || Dec_IsZero(kopecks)) return false;
  std::string d;
  for (const char* p = kopecks; *p; ++p) {
    // A sign, a dot or a space is refused too, so "1.50" does not pass as an amount.
    if (*p < '0' || *p > '9') return false;
    if (d.empty() && *p == '0') continue;  // leading zeros
    d += *p;
  }
  if (d.empty()) return false;
  while (d.size() < 3) d.insert(d.begin(), '0');
  // The padding to three digits guarantees a digit before the dot.
  d.insert(d.end() - 2, '.');
  if (amount) *amount = d;
  return true;
}

// The menu title is not used here: ShiftDialog shows the header of its template.
void Dlg_ShiftOpen(SvcNotifier* ui, const char*) { ShiftDialog(ui, true); }
void Dlg_ShiftClose(SvcNotifier* ui, const char*) { ShiftDialog(ui, false); }

void Dlg_ShiftReport(SvcNotifier* ui, const char*) {
  KxCommand c;
  if (c.CmdShiftReport() < 0) return BuildFailed(ui);
  Svc_RunPrintCommand(ui, c, 0);
}

void Dlg_ReportDep(SvcNotifier* ui, const char* title) { ReportDialog(ui, title, true); }
void Dlg_ReportPayment(SvcNotifier* ui, const char* title) { ReportDialog(ui, title, false); }

void Dlg_ReportExt(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdGetReportExt() < 0) return BuildFailed(ui);
  if (Svc_RunCommand(ui, c, kRunMs) != 0) return;
  // The code read here must fit the layout of the answer in c, because the labels are matched by
  // position and a wrong count shifts the later fields.
  std::string t = SvcReport_ExtText(c, Svc_ReadFfdVersion());
  if (ui) ui->Box(title ? title : "", t.c_str(), kSvcBoxText);
}

void Dlg_MoneyInfo(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdGetMoney() < 0) return BuildFailed(ui);
  if (Svc_RunCommand(ui, c, kRunMs) != 0) return;
  // The code decides between three and five payment kinds, and with that where the cash fields are
  // looked for.
  std::string t = SvcReport_MoneyText(c, Svc_ReadFfdVersion());
  if (ui) ui->Box(title ? title : "", t.c_str(), kSvcBoxText);
}

// true takes cash out of the drawer, false puts it in.
void Dlg_CashFrom(SvcNotifier* ui, const char* title) { CashDialog(ui, title, true); }
void Dlg_CashTo(SvcNotifier* ui, const char* title) { CashDialog(ui, title, false); }
