// The drive's information dialogs (svc_fninfo.h).
#include <stdio.h>
#include <string.h>

#include <memory>

#include "kx_cp1251.h"
#include "svc_fninfo.h"
#include "svc_runner.h"
#include "zuext_util.h"

namespace {

// Builds a drive command, runs it through Svc_RunCommand or Svc_RunPrintCommand and shows the
// answer in a box. Status and exchange share one helper that takes the builder and the text
// function as parameters. The parameter, totals and document dialogs first read their input from
// an SvcPages form, and their entry points only create the toolkit pages and pass them on. The
// answer stays in the KxCommand that was sent, so its text has to be made from that same object.
const char* Title(const char* t) { return t ? t : ""; }

void BuildError(SvcNotifier* ui) {
  if (ui) ui->Box(Svc_TextError(), KX_CP1251("Ошибка создания команды."), kSvcBoxError);
}

// One command, its answer's text under the title (nothing when it fails).
void Simple(SvcNotifier* ui, const char* title, int (KxCommand::*build)(), std::string (*text)(KxCommand&),
            unsigned short kind) {
  KxCommand c;
  if ((c.*build)() <= 0) return BuildError(ui);
  // A failed run ends here without a box of its own. A null ui only drops the boxes; the command
  // is still built and run.
  if (Svc_RunCommand(ui, c, 5000) != 0) return;
  std::string t = text(c);
  if (ui) ui->Box(Title(title), t.c_str(), kind);
}

// The decimal number of a text's leading digits (the title of a tag).
unsigned Decimal(const std::string& s) {
  // Stops at the first character that is no digit: "1018x" gives 1018, while "x1018" and an empty
  // text give 0.
  unsigned v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') break;
    v = v * 10 + (unsigned)(ch - '0');
  }
  return v;
}

}  // namespace

void Dlg_FnStatus(SvcNotifier* ui, const char* title) {
  Simple(ui, title, &KxCommand::CmdFNGetStatus, Fn_StatusText, kSvcBoxText);
}

void Dlg_FnExchangeStatus(SvcNotifier* ui, const char* title) {
  Simple(ui, title, &KxCommand::CmdFNGetCommStatus, Fn_ExchangeText, kSvcBoxText);
}

void Dlg_FnError(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdFNGetError() <= 0) return BuildError(ui);
  if (Svc_RunCommand(ui, c, 5000) != 0) return;
  char b[513] = {};
  // A field that can't be read is treated like an empty one, so both end in the box saying there
  // is no data.
  if (c.GetFieldString(5, b, sizeof b) < 0) b[0] = 0;
  if (ui == nullptr) return;
  if (b[0] == 0)
    ui->Box(Svc_TextAttention(), KX_CP1251("НЕТ ДАННЫХ ДЛЯ ОТОБРАЖЕНИЯ!"), kSvcBoxOk);
  else
    ui->Box(Title(title), b, kSvcBoxOk);
}

void Fn_RunRegParam(SvcNotifier* ui, const char*, SvcPages& p) {
  static const char* const kFiles[] = {"kkt_dlg_get_reg_param.xml"};
  if (p.Load(kFiles, 1) != 0) return;
  for (;;) {
    p.Reset(0);
    int state = p.Show(0);
    if (state == -1) break;
    // Only state 1 submits the form and only -1 leaves it; after any other state the page is reset
    // and shown again.
    if (state != 1) continue;
    const std::string tlv = p.Text(0, "tlv");
    if (tlv.empty()) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕ ВВЕДЕН ИДЕНТИФИКАТОР TLV ПАРАМЕТРА!"), kSvcBoxError);
      continue;
    }
    KxCommand c;
    if (c.CmdGetRegParam((unsigned short)zuext_StrToUint(tlv.c_str())) <= 0) {
      BuildError(ui);
      continue;
    }
    // A failed command returns to the form for another tag, while a successful one shows its box
    // and ends the loop.
    if (Svc_RunCommand(ui, c, 5000) != 0) continue;
    char b[513] = {};
    if (c.GetFieldString(5, b, sizeof b) < 0) b[0] = 0;
    char head[64];
    snprintf(head, sizeof head, KX_CP1251("ПАРАМЕТР %u"), Decimal(tlv));
    if (ui) ui->Box(head, b, kSvcBoxOk);
    break;
  }
  p.Close();
}

void Fn_RunTotals(SvcNotifier* ui, const char* title, SvcPages& p) {
  KxCommand c;
  int built;
  if (!Fn_TotalsAsksForm()) {
    built = c.CmdFNGetTotal();
  } else {
    static const char* const kFiles[] = {"kkt_dlg_fn_get_total.xml"};
    if (p.Load(kFiles, 1) != 0) return;
    const int state = p.Show(0);
    // Both inputs are taken before Close and before the state is tested, so the single Close
    // serves the submitted and the abandoned form alike. An empty number reads as registration 0.
    const unsigned num = Decimal(p.Text(0, "num")), flag = p.Sel(0, "isprint");
    p.Close();
    if (state != 1) return;
    // The core reads the registration as one byte (two hex digits; the
    // client's builder writes a word, which it refuses): built here from the
    // client's own encoders.  A number above 255 is refused, never wrapped.
    built = -1;
    // The parts must be appended in this order: header, registration byte, print flag word, tail.
    // If one step fails, the tail is never made and built stays -1, which leads to the build error
    // box.
    if (num <= 255 && c.MakeHeader(0x8F) >= 0 && c.MakeHexB((unsigned char)num) >= 0 &&
        c.MakeHexW((unsigned short)flag) >= 0)
      built = c.MakeTail();
  }
  if (built <= 0) return BuildError(ui);
  if (Svc_RunCommand(ui, c, 5000) != 0) return;
  std::string t = Fn_TotalsText(c);
  if (ui) ui->Box(Title(title), t.c_str(), kSvcBoxText);
}

void Fn_RunDocument(SvcNotifier* ui, const char* title, SvcPages& p) {
  static const char* const kFiles[] = {"kkt_dlg_fn_get_doc.xml"};
  if (p.Load(kFiles, 1) != 0) return;
  if (p.Show(0) == 1) {
    static const unsigned char kModes[] = {0, 1, 2, 5, 3};
    const unsigned sel = p.Sel(0, "mode");
    // The selection counts from 1 and the table from 0: selection 4 gives mode 5 and selection 5
    // gives mode 3. No selection, or one above 5, falls back to mode 0.
    const unsigned char mode = sel >= 1 && sel <= 5 ? kModes[sel - 1] : 0;
    const unsigned number = zuext_StrToUint(p.Text(0, "num").c_str());
    KxCommand c;
    if (c.CmdFNGetDoc(number, mode) <= 0) {
      BuildError(ui);
    } else if (Svc_RunPrintCommand(ui, c, 0) == 0 && c.GetMainError() == 0) {
      // For mode 3 the answer of c is not shown; the tags are fetched by separate queries, and
      // only after this command has succeeded.
      std::string t = mode == 3 ? Fn_DocumentTags(number) : Fn_DocumentText(c);
      if (ui) ui->Box(Title(title), t.c_str(), kSvcBoxText);
    }
  }
  p.Close();
}

// The pages object lives for this call only. The form logic takes an SvcPages reference, so it
// also runs on scripted pages without the toolkit.
void Dlg_RegParam(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Fn_RunRegParam(ui, title, *p);
}

void Dlg_RegistrationTotals(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Fn_RunTotals(ui, title, *p);
}

void Dlg_FnDocument(SvcNotifier* ui, const char* title) {
  std::unique_ptr<SvcPages> p(Svc_NewToolkitPages(ui));
  Fn_RunDocument(ui, title, *p);
}
