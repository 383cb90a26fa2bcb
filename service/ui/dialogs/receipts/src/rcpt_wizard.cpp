// The page machine of the receipt wizard and of the FFD 1.1 correction
// wizard (svc_receipts.h): every step is sent as its page is confirmed.
#include <stdio.h>
#include <string.h>

#include "KxCommand.h"
#include "field_check.h"
#include "kx_cp1251.h"
#include "money.h"
#include "rcpt_internal.h"
#include "svc_receipts.h"
#include "svc_runner.h"
#include "svc_settings.h"

namespace {

// The position is the page number. SvcPages::Load keeps the form of entry i as page i, so an entry
// moved without its kPg constant shows the wrong form, and widgets not found on it read as empty
// text or 0.
const char* const kSaleFiles[kPgCount] = {
    "kkt_dlg_receipt_open_1.xml",      "kkt_dlg_receipt_open_2.xml",  "kkt_dlg_receipt_open_3.xml",
    "kkt_dlg_receipt_good_1.xml",      "kkt_dlg_receipt_calc_method.xml",
    "kkt_dlg_receipt_calc_object.xml", "kkt_dlg_receipt_agent_1.xml", "kkt_dlg_receipt_agent_2.xml",
    "kkt_dlg_receipt_agent_3.xml",     "kkt_dlg_receipt_good_2.xml",  "kkt_dlg_receipt_discount.xml",
    "kkt_dlg_receipt_payment.xml",     "kkt_dlg_receipt_client.xml",
};
// Page numbers are the same as in the sale list, so one machine serves both wizards. The null
// entry leaves a hole at the discount page: Load skips it, and Machine goes from a correction's
// item straight to MoreOrTotal.
const char* const kCorrFiles[kPgCount] = {
    "kkt_dlg_receipt_corr_1.xml",      "kkt_dlg_receipt_open_2.xml",  "kkt_dlg_receipt_corr_3.xml",
    "kkt_dlg_receipt_good_1.xml",      "kkt_dlg_receipt_calc_method.xml",
    "kkt_dlg_receipt_calc_object.xml", "kkt_dlg_receipt_agent_1.xml", "kkt_dlg_receipt_agent_2.xml",
    "kkt_dlg_receipt_agent_3.xml",     "kkt_dlg_receipt_good_2.xml",  nullptr,
    "kkt_dlg_receipt_payment.xml",     "kkt_dlg_receipt_client.xml",
};

// The values the wizards remember: group value, page, widget, converted
// between UTF-8 (file) and CP1251 (screen), and in which wizard.
struct Remembered {
  // The key inside the settings group that Group() picks, so a seller remembered for sales is kept
  // apart from the one for corrections.
  const char* name;
  int page;
  const char* widget;
  bool convert;
  // A row is used only in the wizards flagged here. Account and CorrDoc both sit on kPgOpen3, but
  // that page is a different form in each wizard.
  bool sale, corr;
};
// Read in both directions: Defaults fills the widgets from it and Store writes them back, so one
// new row is enough to remember one more value.
const Remembered kRemembered[] = {
    {"Seller", kPgOpen2, "seller", true, true, true},
    {"SellerINN", kPgOpen2, "seller_inn", false, true, true},
    {"Account", kPgOpen3, "account", true, true, false},
    {"CorrDoc", kPgOpen3, "doc", true, false, true},
    {"CorrDesc", kPgOpen3, "desc", true, false, true},
    {"GoodName", kPgGood1, "name", true, true, true},
    {"GoodUnit", kPgGood1, "unit", true, true, true},
    {"AgentPhone", kPgAgent2, "agent_phone", false, true, true},
    {"OperGetPhone", kPgAgent2, "oper_get_phone", false, true, true},
    {"OperTransPhone", kPgAgent2, "oper_trans_phone", false, true, true},
    {"OperTransINN", kPgAgent2, "oper_trans_inn", false, true, true},
    {"ProviderINN", kPgAgent3, "provider_inn", false, true, true},
    {"ProviderPhone", kPgAgent3, "provider_phone", false, true, true},
    {"AgentOper", kPgAgent2, "agent_oper", true, true, true},
    {"OperTransName", kPgAgent2, "oper_trans_name", true, true, true},
    {"OperTransAddr", kPgAgent2, "oper_trans_addr", true, true, true},
    {"ProviderName", kPgAgent3, "provider_name", true, true, true},
};

// What a page's widgets must be before its step is sent.
enum Check { kLine, kCashier, kMulti, kTagLine, kTagMulti, kByte, kAmount2, kAmount3, kDate1178 };
struct PageCheck {
  int page;
  const char* widget;
  Check check;
  bool sale, corr;
};
// Within a page the order of rows decides which widget the box names, as PageOk stops at the first
// bad one. The payment page's index has no row because its validity depends on the chosen type;
// PageOk tests the two together.
const PageCheck kChecks[] = {
    {kPgOpen1, "copies", kByte, true, true},
    {kPgOpen2, "seller", kCashier, true, true},
    {kPgOpen2, "seller_inn", kCashier, true, true},
    {kPgOpen3, "table", kLine, true, false},
    {kPgOpen3, "place", kLine, true, false},
    {kPgOpen3, "account", kLine, true, false},
    {kPgOpen3, "addr", kTagMulti, true, false},
    {kPgOpen3, "doc", kTagLine, false, true},
    {kPgOpen3, "desc", kTagLine, false, true},
    {kPgOpen3, "date", kDate1178, false, true},
    {kPgOpen3, "comment", kMulti, true, true},
    {kPgGood1, "name", kLine, true, true},
    {kPgGood1, "code", kLine, true, true},
    {kPgGood1, "price", kAmount2, true, true},
    {kPgGood1, "qty", kAmount3, true, true},
    {kPgGood1, "unit", kLine, true, true},
    {kPgGood1, "tax", kByte, true, true},
    {kPgGood1, "dep_num", kByte, true, true},
    {kPgGood1, "dep_name", kLine, true, true},
    {kPgAgent2, "agent_phone", kTagLine, true, true},
    {kPgAgent2, "oper_get_phone", kTagLine, true, true},
    {kPgAgent2, "oper_trans_phone", kTagLine, true, true},
    {kPgAgent2, "agent_oper", kTagLine, true, true},
    {kPgAgent2, "oper_trans_name", kTagLine, true, true},
    {kPgAgent2, "oper_trans_addr", kTagLine, true, true},
    {kPgAgent2, "oper_trans_inn", kTagLine, true, true},
    {kPgAgent3, "provider_inn", kTagLine, true, true},
    {kPgAgent3, "provider_phone", kTagLine, true, true},
    {kPgAgent3, "provider_name", kTagMulti, true, true},
    {kPgGood2, "good_rekv", kTagMulti, true, true},
    {kPgGood2, "good_nom_code", kTagMulti, true, true},
    {kPgGood2, "comment", kMulti, true, true},
    {kPgDiscount, "percent", kAmount2, true, false},
    {kPgDiscount, "sum", kAmount2, true, false},
    {kPgDiscount, "name", kLine, true, false},
    {kPgPayment, "sum", kAmount2, true, true},
    {kPgPayment, "add", kLine, true, true},
    {kPgPayment, "comment", kMulti, true, true},
    {kPgClient, "phone", kTagLine, true, true},
    {kPgClient, "email", kTagLine, true, true},
};

// For the byte and amount kinds the parse itself is the test and its result is dropped. Byte() and
// Amount() parse the same text again when the command is built.
bool Passes(Check check, const std::string& v) {
  char b[64];
  unsigned char byte = 0;
  std::string date;
  switch (check) {
    case kLine: return Field_Check(v.c_str(), FIELD_LINE) == 0;
    case kCashier: return Field_Check(v.c_str(), FIELD_CASHIER) == 0;
    case kMulti: return Field_Check(v.c_str(), FIELD_MULTILINE) == 0;
    case kTagLine: return Rcpt_TagValueOk(v.c_str(), false);
    case kTagMulti: return Rcpt_TagValueOk(v.c_str(), true);
    case kByte: return Rcpt_Byte(v.c_str(), &byte) == 0;
    case kAmount2: return Rcpt_Amount(v.c_str(), 2, b, sizeof b) == 0;
    case kAmount3: return Rcpt_Amount(v.c_str(), 3, b, sizeof b) == 0;
    // An empty date passes because Open then leaves tag 1178 out.
    case kDate1178: return v.empty() || Rcpt_Tag1178(v.c_str(), &date) == 0;
  }
  return false;
}

// Drives one document from the first page to its end. Machine shows a page, PageOk tests its
// texts, and the step's method builds a command from the widgets and sends it. The widgets are the
// only store of what the user entered; the class itself keeps just the last total and whether the
// last command was answered, which Annul needs.
class Wizard {
 public:
  // Borrows ui and pages, so both must outlive the wizard. A null title becomes an empty text,
  // because a std::string must not be built from a null pointer.
  Wizard(SvcNotifier* ui, const char* title, SvcPages& pages, bool corr)
      : ui_(ui), title_(title ? title : ""), p_(pages), corr_(corr) {}

  // Defaults needs the loaded forms and Store must read them before Close drops them. Store also
  // runs after a cancelled or annulled receipt, since Machine returns normally in those cases;
  // only a failed load skips it.
  void Run() {
    if (p_.Load(Rcpt_WizardFiles(corr_), kPgCount) != 0) return;
    Defaults();
    Machine();
    Store();
    p_.Close();
  }

 private:
  std::string T(int page, const char* w) { return p_.Text(page, w); }
  unsigned S(int page, const char* w) { return p_.Sel(page, w); }
  const char* Group() const { return corr_ ? "FiscalCorr" : "FiscalReceipt"; }
  // Uses the same low-byte mask as Item, so the pages shown and the tags sent agree: a selection
  // of 0x100 counts as no agent in both places.
  bool Agent() { return (S(kPgAgent1, "agent") & 0xFF) != 0; }

  // Built-in values go in first, then the remembered ones over them. A key absent from the
  // settings leaves the built-in value standing.
  void Defaults() {
    p_.SetText(kPgOpen1, "copies", "1");
    p_.SetText(kPgGood1, "price", "100");
    p_.SetText(kPgGood1, "qty", "1000");
    p_.SetText(kPgGood1, "dep_num", "1");
    p_.SetSel(kPgMethod, "method", 4);
    p_.SetText(kPgGood1, "name", KX_CP1251("Товар"));
    p_.SetText(kPgGood1, "unit", KX_CP1251("шт."));
    for (const Remembered& r : kRemembered) {
      if (!(corr_ ? r.corr : r.sale)) continue;
      const char* v = SvcSettings_Get(Group(), r.name);
      if (v == nullptr) continue;
      if (!r.convert) {
        p_.SetText(r.page, r.widget, v);
      } else if (strlen(v) < 512) {
        char b[512];
        if (Rcpt_FromUtf8(v, b, sizeof b)) p_.SetText(r.page, r.widget, b);
      }
    }
    if (corr_) p_.SetText(kPgOpen3, "date", Rcpt_Today().c_str());
  }

  void Store() {
    for (const Remembered& r : kRemembered) {
      if (!(corr_ ? r.corr : r.sale)) continue;
      std::string v = T(r.page, r.widget);
      if (r.convert) {
        char b[512];
        // A text that does not convert is skipped, so the setting saved earlier stays as it was.
        if (!Rcpt_ToUtf8(v.c_str(), b, sizeof b)) continue;
        SvcSettings_Set(Group(), r.name, b);
      } else {
        SvcSettings_Set(Group(), r.name, v.c_str());
      }
    }
    // One save after the loop writes all the changed values together.
    SvcSettings_Save();
  }

  // The page's values may go into its commands; else a box says which.
  bool PageOk(int page) {
    for (const PageCheck& c : kChecks) {
      if (c.page != page || !(corr_ ? c.corr : c.sale)) continue;
      // The first bad widget ends the check. Machine then shows the same page again, and nothing
      // has been sent.
      if (!Passes(c.check, T(page, c.widget))) return Refuse(c.widget);
    }
    // Only the return code matters here, so the drop flag is passed as false and the type is
    // thrown away. Tender repeats the call with the real flag and relies on this check having
    // passed.
    if (page == kPgPayment) {
      unsigned char t = 0;
      if (Rcpt_PaymentType(S(kPgPayment, "type"), T(kPgPayment, "index").c_str(), false, &t) != 0)
        return Refuse("index");
    }
    return true;
  }
  // Always returns false, so a check can report and fail in one statement; BuildError does the
  // same for the steps.
  bool Refuse(const char* widget) {
    Rcpt_BoxBadValue(ui_, widget);
    return false;
  }

  // Zero is success, a positive result is an answer with an error, and a negative one means no
  // answer came. The flag is rewritten by each command, so it always speaks of the latest one.
  int Run(KxCommand& c) {
    int r = Svc_RunCommand(ui_, c, 5000);
    unanswered_ = r < 0;
    return r;
  }
  // Nothing was sent when a command could not be built, so unanswered_ keeps the state left by the
  // previous command.
  bool BuildError() {
    if (ui_) ui_->Box(Svc_TextError(), Rcpt_TextBuildError(), kSvcBoxError);
    return false;
  }
  // A question; without a notifier the answer that ends soonest (the
  // annul question yes, the question of more goods no).
  int Ask(const char* text, int unasked) { return ui_ ? ui_->Box(title_.c_str(), text, kSvcBoxQuestion) : unasked; }

  // Leaving: the open document cancelled when the core reports one.
  void Annul() {
    bool unknown = false;
    if (unanswered_) {
      // the cache is of the answer before the one that never came
      KxCommand q;
      // Any answer refreshes the cached status, even one that carries an error, so only a negative
      // result or a query that was not built leaves the state unknown.
      unknown = q.CmdGetDateTime() <= 0 || Svc_RunCommand(nullptr, q, 5000) < 0;
    }
    // The low three bits tell of an open document: a status of 0x0A gives 2 and goes on to the
    // cancel, while 0x08 gives 0 and returns. When the state is unknown the cancel is sent without
    // this test.
    if (!unknown && (Svc_DinamicStatus() & 0x07) == 0) return;
    KxCommand c;
    // The box that reports the annulment appears only when the cancel was answered with success.
    if (c.CmdReceiptCancel() > 0 && Svc_RunCommand(ui_, c, 5000) == 0 && ui_)
      ui_->Box(title_.c_str(), Rcpt_TextAnnulled(), kSvcBoxOk);
  }

  // Gives an empty text when the value does not parse. The callers pass the same number of
  // fraction digits as the widget's row in kChecks, 2 for money and 3 for the quantity, so PageOk
  // has already ruled that out.
  std::string Amount(int page, const char* w, unsigned frac) {
    char b[64];
    return Rcpt_Amount(T(page, w).c_str(), frac, b, sizeof b) == 0 ? std::string(b) : std::string();
  }
  // The parse result can be ignored because each widget read this way has a kByte row in kChecks.
  unsigned char Byte(int page, const char* w) {
    unsigned char v = 0;
    Rcpt_Byte(T(page, w).c_str(), &v);
    return v;
  }

  // Each returns the next page, or -1 to end (after the annul path when
  // `annul` is set).
  bool Open() {
    RcptTagText tags;
    unsigned char type = Rcpt_ReceiptType(S(kPgOpen1, "type"), corr_, (S(kPgOpen1, "isprint") & 1) != 0);
    if (corr_) {
      unsigned sel = S(kPgOpen3, "type");
      // The selection counts from one and the tag from zero: selection 2 sends <1173>1, and both 0
      // and 1 send <1173>0.
      tags.AddRaw("<1173>" + std::to_string(sel > 0 ? sel - 1 : 0));
      tags.Add(1177, T(kPgOpen3, "desc"));
      std::string d;
      if (!T(kPgOpen3, "date").empty() && Rcpt_Tag1178(T(kPgOpen3, "date").c_str(), &d) == 0) tags.Add(1178, d);
      tags.Add(1179, T(kPgOpen3, "doc"));
    } else {
      tags.Add(1187, T(kPgOpen3, "addr"));
    }
    tags.Comment(T(kPgOpen3, "comment"));
    KxCommand c;
    // These three widgets exist only on the sale form, so a correction passes empty texts for
    // them.
    const std::string table = corr_ ? "" : T(kPgOpen3, "table"), place = corr_ ? "" : T(kPgOpen3, "place"),
                      account = corr_ ? "" : T(kPgOpen3, "account");
    if (c.CmdReceiptOpen(type, T(kPgOpen2, "seller").c_str(), T(kPgOpen2, "seller_inn").c_str(), table.c_str(),
                         place.c_str(), Byte(kPgOpen1, "copies"), Rcpt_TaxSystem(S(kPgOpen2, "tax_mode")),
                         account.c_str(), tags.Text().c_str()) <= 0)
      return BuildError();
    // An error and a missing answer both give false here. Machine then takes the annul path, which
    // finds out whether the document was opened after all.
    return Run(c) == 0;
  }

  // 1 sent, 0 not sent (the page again), -1 not built.
  int Item() {
    RcptTagText tags;
    tags.Add(1191, T(kPgGood2, "good_rekv"));
    tags.Add(1162, T(kPgGood2, "good_nom_code"));
    const unsigned agent = S(kPgAgent1, "agent") & 0xFF;
    // The wizard does not reset the agent pages between items, so their texts may remain from an
    // earlier one. They are sent only if this item has an agent.
    if (agent) {
      static const struct {
        unsigned tag;
        int page;
        const char* widget;
      } kAgentTags[] = {
          {1073, kPgAgent2, "agent_phone"},     {1074, kPgAgent2, "oper_get_phone"},
          {1075, kPgAgent2, "oper_trans_phone"}, {1044, kPgAgent2, "agent_oper"},
          {1026, kPgAgent2, "oper_trans_name"},  {1005, kPgAgent2, "oper_trans_addr"},
          {1016, kPgAgent2, "oper_trans_inn"},   {1226, kPgAgent3, "provider_inn"},
          {1171, kPgAgent3, "provider_phone"},   {1225, kPgAgent3, "provider_name"},
      };
      for (const auto& a : kAgentTags) tags.Add(a.tag, T(a.page, a.widget));
    }
    tags.Comment(T(kPgGood2, "comment"));
    KxCommand c;
    // The temporary strings behind the c_str() calls live until the whole call ends, so the
    // pointers stay valid while the command is built.
    if (c.CmdReceiptItem(T(kPgGood1, "name").c_str(), T(kPgGood1, "code").c_str(),
                         Amount(kPgGood1, "price", 2).c_str(), Amount(kPgGood1, "qty", 3).c_str(),
                         T(kPgGood1, "unit").c_str(), Byte(kPgGood1, "tax"), (unsigned char)S(kPgMethod, "method"),
                         (unsigned char)S(kPgObject, "object"), (unsigned char)agent, Byte(kPgGood1, "dep_num"),
                         T(kPgGood1, "dep_name").c_str(), tags.Text().c_str()) <= 0) {
      BuildError();
      return -1;
    }
    return Run(c) == 0 ? 1 : 0;
  }

  bool Discount() {
    unsigned sel = S(kPgDiscount, "type");
    // Selections 0 and 1 mean there is nothing to send, which counts as success. Selection 2
    // becomes kind 0 in the command and any higher one becomes kind 1.
    if (sel <= 1) return true;
    KxCommand c;
    if (c.CmdReceiptComission(sel == 2 ? 0 : 1, Amount(kPgDiscount, "percent", 2).c_str(),
                              Amount(kPgDiscount, "sum", 2).c_str(), T(kPgDiscount, "name").c_str()) <= 0)
      return BuildError();
    // Unlike a refused item, which shows its page again, a refused discount returns false and
    // leads to the annul path.
    return Run(c) == 0;
  }

  bool Total() {
    KxCommand c;
    if (c.CmdReceiptTotal("") <= 0) return BuildError();
    if (Run(c) != 0) return false;
    char b[64] = {};
    // An answer with an empty field 5 leaves lastTotal_ as it was, which is "000" before the first
    // total.
    if (c.GetFieldValue(5, b, sizeof b) >= 0 && c.GetFieldLen(5) > 0) lastTotal_ = Rcpt_DropPoint(b);
    // Puts the total into the payment page, so the user can pay in full by just confirming it.
    p_.SetText(kPgPayment, "sum", lastTotal_.c_str());
    return true;
  }

  // 1 paid in full, 0 the page again, -1 not built.
  int Tender() {
    unsigned char type = 0;
    Rcpt_PaymentType(S(kPgPayment, "type"), T(kPgPayment, "index").c_str(), (S(kPgPayment, "drop") & 1) != 0, &type);
    KxCommand c;
    if (c.CmdReceiptTender(type, Amount(kPgPayment, "sum", 2).c_str(), T(kPgPayment, "add").c_str(),
                           T(kPgPayment, "comment").c_str()) <= 0) {
      BuildError();
      return -1;
    }
    if (Run(c) != 0) return 0;
    // an answer without the rest is no proof of a paid receipt (an empty
    // text reads as zero): the page again
    char b[64] = {};
    if (c.GetFieldLen(5) <= 0 || c.GetFieldValue(5, b, sizeof b) < 0) return 0;
    // The rest still to pay replaces the sum just tendered, so a page shown again already offers
    // the remaining amount. That is how a receipt is split over several payments.
    p_.SetText(kPgPayment, "sum", Rcpt_DropPoint(b).c_str());
    // The test is on the answer's own text, not on the widget's form of it. A rest of zero moves
    // on to the buyer's page; any other keeps the payment page.
    return Dec_IsZero(b) ? 1 : 0;
  }

  // Each contact goes out twice, as a labelled comment line and as tag 1008. The results are not
  // examined, so a refused contact does not keep Close from running.
  void Buyer() {
    const struct {
      const char* widget;
      const char* label;
    } kContacts[] = {{"phone", KX_CP1251("ТЕЛ. ПОКУПАТЕЛЯ: ")}, {"email", KX_CP1251("ЭЛ.АДР.ПОКУПАТЕЛЯ: ")}};
    for (const auto& k : kContacts) {
      std::string v = T(kPgClient, k.widget);
      if (v.empty()) continue;
      const std::string text = k.label + v;
      KxCommand c;
      if (c.CmdReceiptComment(text.c_str()) > 0) Run(c);
      KxCommand t;
      if (t.CmdReceiptAddTLV(1008, v.c_str()) > 0) Run(t);
    }
  }

  // 1 closed, 0 the page again, -1 not built.
  int Close() {
    KxCommand c;
    if (c.CmdReceiptClose() <= 0) {
      BuildError();
      return -1;
    }
    int r;
    // The same bit went into the receipt type in Open, so the two steps must read it alike.
    if (S(kPgOpen1, "isprint") & 1) {
      r = Run(c);
    } else {
      r = Svc_RunPrintCommand(ui_, c, 0);
      // This call bypasses Run, so the flag has to be set by hand; otherwise it would still
      // describe the previous command.
      unanswered_ = r < 0;
    }
    if (r != 0) return 0;
    if (ui_) ui_->Box(title_.c_str(), Rcpt_TextDone(), kSvcBoxOk);
    return 1;
  }

  // After an item (and the discount): more goods, or the total.
  int MoreOrTotal() {
    // Going back to the goods page keeps the last item's texts in the widgets as a start for the
    // next one.
    if (Ask(Rcpt_TextAskMore(), 2) == 1) return kPgGood1;
    return Total() ? kPgPayment : -2;
  }

  // Only a result of 1 from Show confirms a page; anything else, including the -1 for a page
  // without a form, is a cancel. Up to kPgOpen3 a cancel steps back or leaves. Once Open has
  // succeeded there is a document, so a cancel on the goods page asks about annulling instead of
  // returning to the opening pages.
  void Machine() {
    int page = kPgOpen1;
    for (;;) {
      const bool ok = p_.Show(page) == 1;
      int next = page;  // -2: the annul path and the end; -3: the end
      switch (page) {
        case kPgOpen1:
          // Nothing has been sent yet at this point, so Annul goes by the cached status and
          // returns at once unless that reports an open document.
          next = !ok ? -2 : PageOk(page) ? kPgOpen2 : page;
          break;
        case kPgOpen2:
          next = !ok ? kPgOpen1 : PageOk(page) ? kPgOpen3 : page;
          break;
        case kPgOpen3:
          if (!ok) next = kPgOpen2;
          else if (PageOk(page)) next = Open() ? kPgGood1 : -2;
          break;
        case kPgMethod:
          next = ok ? kPgObject : kPgGood1;
          break;
        case kPgObject:
          next = ok ? kPgAgent1 : kPgMethod;
          break;
        case kPgAgent1:
          // Without an agent both agent pages are skipped; the way back from kPgGood2 makes the
          // same choice.
          next = !ok ? kPgObject : Agent() ? kPgAgent2 : kPgGood2;
          break;
        case kPgAgent2:
          next = !ok ? kPgAgent1 : PageOk(page) ? kPgAgent3 : page;
          break;
        case kPgAgent3:
          next = !ok ? kPgAgent2 : PageOk(page) ? kPgGood2 : page;
          break;
        case kPgGood2:
          if (!ok) {
            next = Agent() ? kPgAgent3 : kPgAgent1;
          } else if (PageOk(page)) {
            int r = Item();
            // A refused item keeps the page so that it can be confirmed again. After a sent one a
            // sale goes to the discount, while a correction has no such page.
            next = r < 0 ? -2 : r == 0 ? page : corr_ ? MoreOrTotal() : kPgDiscount;
          }
          break;
        default:  // pages 3, 10, 11, 12: a cancel asks
          if (!ok) {
            next = Ask(Rcpt_TextAskAnnul(), 1) == 1 ? -2 : page;
          } else if (!PageOk(page)) {
            next = page;
          } else if (page == kPgGood1) {
            next = kPgMethod;
          } else if (page == kPgDiscount) {
            next = Discount() ? MoreOrTotal() : -2;
          } else if (page == kPgPayment) {
            int r = Tender();
            next = r < 0 ? -2 : r == 1 ? kPgClient : page;
          } else {
            Buyer();
            int r = Close();
            // A closed receipt ends with -3 and so passes by Annul, as there is nothing left to
            // cancel.
            next = r < 0 ? -2 : r == 1 ? -3 : page;
          }
          break;
      }
      // The negative codes are caught here, before next becomes the page for Show. MoreOrTotal
      // returns -2 as well when the total fails.
      if (next == -2) {
        Annul();
        return;
      }
      if (next == -3) return;
      page = next;
    }
  }

  SvcNotifier* ui_;
  std::string title_;
  SvcPages& p_;
  bool corr_;
  bool unanswered_ = false;
  std::string lastTotal_ = "000";
};

}  // namespace

// Both arrays are static, so the caller frees nothing. One who walks the correction list must
// expect the null entry.
const char* const* Rcpt_WizardFiles(bool correction) { return correction ? kCorrFiles : kSaleFiles; }

// Blocks until the user is through, and returns nothing about whether the receipt was closed or
// annulled.
void Rcpt_RunWizard(SvcNotifier* ui, const char* title, SvcPages& pages, bool correction) {
  Wizard(ui, title, pages, correction).Run();
}
