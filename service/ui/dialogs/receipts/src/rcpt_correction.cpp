// Receipt cancel, the correction menu and the FFD 1.05 correction
// (svc_receipts.h), and the menu's entries on the toolkit.
#include <stdio.h>
#include <string.h>

#include <memory>

#include "KxCommand.h"
#include "field_check.h"
#include "kx_cp1251.h"
#include "rcpt_internal.h"
#include "svc_receipts.h"
#include "svc_runner.h"
#include "svc_settings.h"

namespace {

// Runs the FFD 1.05 correction as a four-page loop over SvcPages, along with the receipt cancel,
// the correction menu and the Dlg_ entries that start these dialogs on toolkit pages.
// Rcpt_RunCorrection105 fills the forms from defaults and saved settings, lets PageOk guard each
// step forward, and has Send turn the widgets into one KxCommand after the operator agrees. The
// forms themselves hold the entered values between pages, so they must stay loaded until the
// settings are written back. File names are listed in the order of the kPgCorr page numbers, which
// index them.
const char* const kCorrectionFiles[kPgCorrCount] = {
    "kkt_dlg_correction_1.xml",
    "kkt_dlg_correction_tax.xml",
    "kkt_dlg_correction_3.xml",
    "kkt_dlg_correction_4.xml",
};

// One widget whose value survives between runs in the CmdCorrection settings section. With convert
// set the text passes between the settings' UTF-8 and the screen's CP1251; otherwise it is copied
// as it is.
struct Kept {
  const char* name;
  int page;
  const char* widget;
  bool convert;
};
const Kept kKept[] = {
    {"SellerName", kPgCorr1, "name", true}, {"SellerINN", kPgCorr1, "inn", true},
    {"Comment", kPgCorr4, "comment", true}, {"Total", kPgCorr3, "total", false},
    {"OnCome", kPgCorr3, "oncome", false},  {"Cash", kPgCorr3, "cash", false},
    {"NoCash", kPgCorr3, "nocash", false},  {"Advance", kPgCorr3, "advance", false},
    {"Credit", kPgCorr3, "credit", false},
};
// Send passes these to CmdCorrection by position, so the order here is the order of the command's
// amount arguments, not just a list to check.
const char* const kAmounts[] = {"total", "cash", "nocash", "advance", "credit", "oncome"};

// Checks only the page being confirmed, and names the first bad widget in a box. The tax page has
// nothing to check and falls to the default.
bool PageOk(SvcNotifier* ui, SvcPages& p, int page) {
  unsigned char b = 0;
  char a[64];
  auto bad = [&](const char* w) {
    Rcpt_BoxBadValue(ui, w);
    return false;
  };
  switch (page) {
    case kPgCorr1:
      if (Field_Check(p.Text(page, "name").c_str(), FIELD_CASHIER) != 0) return bad("name");
      if (Field_Check(p.Text(page, "inn").c_str(), FIELD_CASHIER) != 0) return bad("inn");
      if (Rcpt_Byte(p.Text(page, "copies").c_str(), &b) != 0) return bad("copies");
      break;
    case kPgCorr3:
      for (const char* w : kAmounts)
        if (Rcpt_Amount(p.Text(page, w).c_str(), 2, a, sizeof a) != 0) return bad(w);
      break;
    case kPgCorr4:
      if (Field_Check(p.Text(page, "comment").c_str(), FIELD_MULTILINE) != 0) return bad("comment");
      if (Field_Check(p.Text(page, "numdoc").c_str(), FIELD_LINE) != 0) return bad("numdoc");
      break;
    default:
      break;
  }
  return true;
}

// Sends the correction: 1 done, 0 page 3 again.
int Send(SvcNotifier* ui, const char* title, SvcPages& p) {
  uint32_t date = 0;
  if (Rcpt_CorrectionDate(p.Text(kPgCorr4, "date").c_str(), &date) != 0) {
    Rcpt_BoxBadValue(ui, "date");
    return 0;
  }
  std::string amounts[6];
  // The result needs no check here: page kPgCorr3 cannot be left forwards until PageOk has
  // converted the same texts with the same buffer size.
  for (int i = 0; i < 6; ++i) {
    char a[64];
    Rcpt_Amount(p.Text(kPgCorr3, kAmounts[i]).c_str(), 2, a, sizeof a);
    amounts[i] = a;
  }
  unsigned char copies = 0;
  Rcpt_Byte(p.Text(kPgCorr1, "copies").c_str(), &copies);
  // Items 2 to 6 become 1 to 5, so item 4 gives 3; no choice or item 1 gives 0.
  const unsigned taxSel = p.Sel(kPgCorr3, "taxindex");
  KxCommand c;
  if (c.CmdCorrection(p.Sel(kPgCorr1, "type") == 2 ? 2 : 0, p.Text(kPgCorr1, "name").c_str(),
                      p.Text(kPgCorr1, "inn").c_str(), copies, Rcpt_TaxSystem(p.Sel(kPgCorrTax, "type")),
                      amounts[0].c_str(), amounts[1].c_str(), amounts[2].c_str(), amounts[3].c_str(),
                      amounts[4].c_str(), amounts[5].c_str(), p.Sel(kPgCorr4, "type") == 2 ? 1 : 0,
                      p.Text(kPgCorr4, "comment").c_str(), date, p.Text(kPgCorr4, "numdoc").c_str(),
                      taxSel >= 2 && taxSel <= 6 ? (unsigned char)(taxSel - 1) : 0) <= 0) {
    // Nothing was sent, yet 1 ends the dialog as a success does. Only a bad date or a failed run
    // returns 0, which keeps the forms open for another try.
    if (ui) ui->Box(Svc_TextError(), Rcpt_TextBuildError(), kSvcBoxError);
    return 1;
  }
  if (Svc_RunCommand(ui, c, 5000) != 0) return 0;
  if (ui) {
    char text[256];
    snprintf(text, sizeof text, KX_CP1251("УСПЕШНО!\n\nДОКУМЕНТ: %u\n\nФИСК.ПРИЗНАК: %u"),
             (unsigned)c.GetFieldHexDW(5), (unsigned)c.GetFieldHexDW(6));
    ui->Box(title, text, kSvcBoxOk);
  }
  return 1;
}

}  // namespace

const char* const* Rcpt_CorrectionFiles() { return kCorrectionFiles; }

void Rcpt_RunCorrection105(SvcNotifier* ui, const char* title, SvcPages& p) {
  // After a failed load no form stays loaded, so leaving here also keeps the saved settings from
  // being overwritten.
  if (p.Load(kCorrectionFiles, kPgCorrCount) != 0) return;
  p.SetText(kPgCorr1, "copies", "1");
  p.SetText(kPgCorr3, "total", "100");
  p.SetText(kPgCorr3, "cash", "100");
  p.SetText(kPgCorr4, "date", Rcpt_Today().c_str());
  // Runs after the defaults so that a saved value replaces them: a stored Total of 2500 overrides
  // the 100 set above. A name without a setting, or a text that does not fit once converted,
  // leaves the widget as it was.
  for (const Kept& k : kKept) {
    const char* v = SvcSettings_Get("CmdCorrection", k.name);
    if (v == nullptr) continue;
    char b[512];
    if (!k.convert)
      p.SetText(k.page, k.widget, v);
    else if (strlen(v) < 512 && Rcpt_FromUtf8(v, b, sizeof b))
      p.SetText(k.page, k.widget, b);
  }
  int page = kPgCorr1;
  while (page >= 0) {
    int state = p.Show(page);
    // Cancel steps back one page, and from the first page it makes page -1, which ends the loop.
    // Any other state, or a page that fails its check, shows the same page again with its values
    // intact.
    if (state == -1) {
      --page;
    } else if (state == 1 && PageOk(ui, p, page)) {
      if (page < kPgCorr4) {
        ++page;
      } else if (ui && ui->Box(Svc_TextAttention(), KX_CP1251("БУДЕТ ВЫПОЛНЕН ЧЕК КОРРЕКЦИИ\n\nПРОДОЛЖИТЬ?"),
                               kSvcBoxQuestion) == 1) {
        // A result of 0 leaves page at kPgCorr4, so the last form is shown again.
        if (Send(ui, title ? title : "", p) == 1) page = -1;
      }
    }
  }
  // Reached after a cancel as well as after a sent correction, so unfinished input is kept too. It
  // has to precede Close, which deletes the forms being read.
  for (const Kept& k : kKept) {
    std::string v = p.Text(k.page, k.widget);
    char b[512];
    if (!k.convert)
      SvcSettings_Set("CmdCorrection", k.name, v.c_str());
    else if (Rcpt_ToUtf8(v.c_str(), b, sizeof b))
      SvcSettings_Set("CmdCorrection", k.name, b);
  }
  SvcSettings_Save();
  p.Close();
}

void Rcpt_RunCorrectionMenu(SvcNotifier* ui, const char* title, SvcPages& menu, SvcPages* (*make)(SvcNotifier*)) {
  static const char* const kMenu[] = {"kkt_menu_correction.xml"};
  if (menu.Load(kMenu, 1) != 0) return;
  menu.SetHeader(0, title ? title : "");
  while (menu.Show(0) == 1) {
    unsigned item = menu.MenuSelected(0);
    if (item != 1 && item != 2) continue;
    // A fresh set of pages for each choice, deleted at the end of the pass, before the menu is
    // shown again. The menu's own form stays loaded meanwhile.
    std::unique_ptr<SvcPages> pages(make(ui));
    if (item == 1)
      Rcpt_RunCorrection105(ui, title, *pages);
    else
      Rcpt_RunWizard(ui, title, *pages, true);
  }
  menu.Close();
}

bool Rcpt_CorrectOpensWizard() { return Svc_FirmwareFfd() == 3 && Svc_FfdVersion() == 3; }

// ---- the menu's entries -------------------------------------------------------------

void Dlg_CancelReceipt(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdReceiptCancel() <= 0) {
    if (ui) ui->Box(Svc_TextError(), Rcpt_TextBuildError(), kSvcBoxError);
    return;
  }
  // The success box needs a zero result from the runner.
  if (Svc_RunCommand(ui, c, 5000) == 0 && ui) ui->Box(title ? title : "", KX_CP1251("ЧЕК УСПЕШНО АННУЛИРОВАН!"), kSvcBoxOk);
}

void Dlg_SaleReceipt(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Rcpt_RunWizard(ui, title, *p, false);
}

void Dlg_CorrectionReceipt_1_1(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Rcpt_RunWizard(ui, title, *p, true);
}

void Dlg_CorrectionReceipt_1_05(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Rcpt_RunCorrection105(ui, title, *p);
}

void Dlg_CorrectionMenu(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> m(Svc_NewToolkitPages(ui));
  // The factory is handed over rather than a page set, because the menu may start several
  // corrections in one visit.
  Rcpt_RunCorrectionMenu(ui, title, *m, Svc_NewToolkitPages);
}

void Dlg_ReceiptCorrect(SvcNotifier* ui, const char* title) {
  if (Rcpt_CorrectOpensWizard())
    Dlg_CorrectionReceipt_1_1(ui, title);
  else
    Dlg_CorrectionMenu(ui, title);
}
