// The header and tail texts with their preview, and the date and time
// dialog (svc_setup.h).
#include <string.h>
#include <time.h>

#include "field_check.h"
#include "libpos.h"
#include "setup_ui.h"
#include "svc_settings.h"
#include "svc_setup.h"
#include "uihelp.h"
#include "zuEvent.h"

using namespace setup;

namespace {

// Edits the header and tail texts with a live preview, and sets the date and time on the device
// and the terminal. Each text dialog is described by one constant table entry, and TextRun does
// the work for all three: it loads the saved or device text, previews it while the form runs, then
// sends the previewed lines. The date dialog reads the clocks, lets the user pick or type a time,
// checks it, and sets the device before the system. The key callbacks reach the open form through
// g_preview and g_clocks, so these must be set before the form runs and cleared before it is
// deleted.
struct TextDialog {
  const char* form;
  unsigned lines, width;
  bool tail;         // the tail's read and write, else the header's
  bool ext;          // the extended header (all six lines, 0x4E)
  unsigned first, last;  // the read answer's line fields
  const char* group;
  const char* name;
};

// In each entry the field range covers exactly the line count: 6 to 9 is four lines here, 5 to 10
// is six in the extended one. The entries are told apart by address, so they must not be copied.
const TextDialog kHeader = {"kkt_dlg_header.xml", 4, 38, false, false, 6, 9, "CmdSetHeader", "Header"};
const TextDialog kHeaderExt = {"kkt_dlg_header_ext.xml", 6, 40, false, true, 5, 10, "CmdSetHeaderExt", "Head"};
const TextDialog kTail = {"kkt_dlg_tail.xml", 4, 40, true, false, 5, 8, "CmdSetTail", "Tail"};

// The form shown now, for its preview callback.
struct Preview {
  // Null while no text dialog is open, which turns RunPreview into a no-op.
  zuForm* form = nullptr;
  const TextDialog* dialog = nullptr;
} g_preview;

// Wraps the edited text into lines and puts them into the widgets line0, line1 and so on. It
// always returns 0, also when the bound dialog is not the one asked for.
int RunPreview(const TextDialog& d) {
  zuForm* f = g_preview.form;
  if (f == nullptr || g_preview.dialog != &d) return 0;
  // The loop below indexes this by line number, so Setup_PreviewLines must return at least d.lines
  // entries.
  std::vector<std::string> lines = Setup_PreviewLines(InputText(f, "edit").c_str(), d.lines, d.width);
  for (unsigned i = 0; i < d.lines; ++i) {
    char name[16];
    snprintf(name, sizeof name, "line%u", i);
    if (auto* s = W<zuStatic>(f, name)) {
      const char* now = s->GetText() ? s->GetText() : "";
      // Only changed lines are set again, as this runs repeatedly while the user types.
      if (lines[i] != now) s->SetText(lines[i].c_str());
    }
  }
  return 0;
}

// Reads back what the preview shows, so the device gets the lines the user saw. A missing widget
// gives an empty line, which keeps the count at d.lines.
std::vector<std::string> PreviewedLines(zuForm* f, const TextDialog& d) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < d.lines; ++i) {
    char name[16];
    snprintf(name, sizeof name, "line%u", i);
    auto* s = W<zuStatic>(f, name);
    out.push_back(s && s->GetText() ? s->GetText() : "");
  }
  return out;
}

// The text comes first from the form file, then from the settings, then from the device if the
// user agrees; each later source overwrites the earlier one. The settings receive the text as
// typed, not the wrapped lines.
void TextRun(SvcNotifier* ui, const char* title, const TextDialog& d, int (*callback)(zuEvent*, intptr_t)) {
  zuForm* f = Svc_LoadDialog(ui, d.form);
  if (f == nullptr) return;
  if (title) f->SetHeaderText(title);
  if (zuUI::Add(f) < 0) {
    delete f;
    return;
  }
  f->Reset();
  bool remembered = false;
  std::string text = Setup_SettingText(d.group, d.name, &remembered);
  if (remembered) SetInput(f, "edit", text);
  const char* question =
      d.tail ? KX_CP1251("ПОЛУЧИТЬ ОКОНЧАНИЕ ДОКУМЕНТА ИЗ КФН?\n\nПРИ НАЖАТИИ 'ОТМЕНА' БУДЕТ ИСПОЛЬЗОВАТЬСЯ "
                         "ПОСЛЕДНЕЕ СОХРАНЕННОЕ В ККТ ОКОНЧАНИЕ")
             : KX_CP1251("ПОЛУЧИТЬ ЗАГОЛОВОК ИЗ КФН?\n\nПРИ НАЖАТИИ 'ОТМЕНА' БУДЕТ ИСПОЛЬЗОВАТЬСЯ ПОСЛЕДНИЙ "
                         "СОХРАНЕННЫЙ В ККТ ЗАГОЛОВОК");
  // A refusal or a failed read leaves the remembered text in the input, and the dialog carries on.
  if (ui && ui->Box(Svc_TextAttention(), question, kSvcBoxQuestion) == 1) {
    KxCommand r;
    if ((d.tail ? r.CmdGetTail() : r.CmdGetHeader()) <= 0) {
      BuildFailed(ui);
    } else if (Svc_RunCommand(ui, r, 5000) == 0) {
      SetInput(f, "edit", Setup_TextFromAnswer(r, d.first, d.last, d.width, &d == &kHeader));
    }
  }
  g_preview.form = f;
  g_preview.dialog = &d;
  // The first preview is drawn before the form runs, since the callback only acts on events.
  RunPreview(d);
  int state = Svc_RunForm(f, callback);
  // Refreshes once more after the form closes, so that the lines read below match the final input.
  RunPreview(d);
  if (state == 1) {
    std::vector<std::string> lines = PreviewedLines(f, d);
    std::vector<const char*> ptrs;
    bool clean = true;
    for (const std::string& l : lines) {
      // These pointers borrow from lines, which must stay unchanged until the command is built.
      ptrs.push_back(l.c_str());
      if (Field_Check(l.c_str(), FIELD_LINE) != 0) clean = false;
    }
    KxCommand w;
    // A line with a refused character gives -1 and so ends in the same box as a failed build.
    int built = !clean  ? -1
                : d.tail ? w.CmdSetTail(ptrs.data(), (unsigned)ptrs.size())
                : d.ext  ? w.CmdSetHeaderExt(ptrs.data(), (unsigned)ptrs.size())
                         : w.CmdSetHeader(ptrs.data(), (unsigned)ptrs.size());
    if (built <= 0) {
      BuildFailed(ui);
    } else if (Svc_RunCommand(ui, w, 5000) == 0 && ui) {
      ui->Box(Svc_TextAttention(),
              d.tail ? KX_CP1251("ОКОНЧАНИЕ УСПЕШНО УСТАНОВЛЕНО!") : KX_CP1251("ЗАГОЛОВОК УСПЕШНО УСТАНОВЛЕН!"),
              kSvcBoxOk);
    }
    // Kept even if the device refused the text, so the typing is not lost.
    Setup_StoreText(d.group, d.name, InputText(f, "edit"));
    SvcSettings_Save();
  }
  // Cleared before the form is deleted, so a late callback cannot reach it.
  g_preview.form = nullptr;
  g_preview.dialog = nullptr;
  zuUI::Del(f);
}

}  // namespace

// Binds a form to the preview without running TextRun: 0 is the header, 1 the extended header, 2
// the tail. Any other number, or a null form, switches the preview off.
void Dlg_PreviewBind(zuForm* form, int dialog) {
  static const TextDialog* const kDialogs[3] = {&kHeader, &kHeaderExt, &kTail};
  g_preview.form = form;
  g_preview.dialog = form && dialog >= 0 && dialog < 3 ? kDialogs[dialog] : nullptr;
}

int Dlg_PreviewHeader(zuEvent*, intptr_t) { return RunPreview(kHeader); }
int Dlg_PreviewHeaderExt(zuEvent*, intptr_t) { return RunPreview(kHeaderExt); }
int Dlg_PreviewTail(zuEvent*, intptr_t) { return RunPreview(kTail); }

void Dlg_Header(SvcNotifier* ui, const char* title) { TextRun(ui, title, kHeader, Dlg_PreviewHeader); }
void Dlg_HeaderExt(SvcNotifier* ui, const char* title) { TextRun(ui, title, kHeaderExt, Dlg_PreviewHeaderExt); }
void Dlg_Tail(SvcNotifier* ui, const char* title) { TextRun(ui, title, kTail, Dlg_PreviewTail); }

// ---- date and time ----------------------------------------------------------------------

namespace {

// Dates are six digits and times four, each with room for the terminating zero. The values outlive
// a single read, because Dlg_DateTimeKey copies them into the form later.
struct Clocks {
  zuForm* form = nullptr;
  char termDate[7] = "000000", termTime[5] = "0000";
  char coreDate[7] = "000000", coreTime[5] = "0000";
  char fnDate[7] = "000000", fnTime[5] = "0000";
} g_clocks;

std::string Shown(const char* d, const char* t) {
  char b[32];
  snprintf(b, sizeof b, "%c%c.%c%c.%c%c %c%c:%c%c", d[0], d[1], d[2], d[3], d[4], d[5], t[0], t[1], t[2], t[3]);
  return b;
}

void TerminalClock(char* date, char* time) {
  time_t now = pos_time();
  struct tm t = {};
  localtime_r(&now, &t);
  // The remainders keep every part at two digits, so the text fits the seven bytes; tm_year counts
  // from 1900, so 124 becomes 24.
  snprintf(date, 7, "%02u%02u%02u", (unsigned)t.tm_mday % 100u, (unsigned)(t.tm_mon + 1) % 100u,
           (unsigned)t.tm_year % 100u);
  snprintf(time, 5, "%02u%02u", (unsigned)t.tm_hour % 100u, (unsigned)t.tm_min % 100u);
}

void CopyIfLength(KxCommand& c, unsigned field, char* dst, unsigned len) {
  char b[32] = {};
  // A field of another length leaves the destination as it was. Only the digits are copied, so the
  // terminating zero already in the destination stays in place.
  if (c.GetFieldValue(field, b, sizeof b) == (int)len) memcpy(dst, b, len);
}

// Reads the three clocks and fills the form: false when a read failed.
bool ReadClocks(SvcNotifier* ui, zuForm* f) {
  TerminalClock(g_clocks.termDate, g_clocks.termTime);
  // The terminal's time stands in for the device's until a field of the right length replaces it.
  memcpy(g_clocks.coreDate, g_clocks.termDate, 7);
  memcpy(g_clocks.coreTime, g_clocks.termTime, 5);
  KxCommand c;
  if (c.CmdGetDateTime() <= 0 || Svc_RunCommand(ui, c, 5000) != 0) return false;
  CopyIfLength(c, 5, g_clocks.coreDate, 6);
  CopyIfLength(c, 6, g_clocks.coreTime, 4);
  // Reset to zeros so that a status without a date does not show the value of an earlier read.
  memcpy(g_clocks.fnDate, "000000", 7);
  memcpy(g_clocks.fnTime, "0000", 5);
  KxCommand s;
  if (s.CmdFNGetStatus() <= 0 || Svc_RunCommand(ui, s, 5000) != 0) return false;
  char b[32] = {};
  // Ten characters hold both parts: the first six are the date, the last four the time.
  if (s.GetFieldValue(10, b, sizeof b) == 10) {
    memcpy(g_clocks.fnDate, b, 6);
    memcpy(g_clocks.fnTime, b + 6, 4);
  }
  SetInput(f, "term", Shown(g_clocks.termDate, g_clocks.termTime));
  SetInput(f, "fn", Shown(g_clocks.fnDate, g_clocks.fnTime));
  SetInput(f, "date", g_clocks.coreDate);
  SetInput(f, "time", g_clocks.coreTime);
  return true;
}

// The date command through the fiscal port, once more on main error 8:
// false when the exchange failed (the dialog ends).
bool SendDate(SvcNotifier* ui, const std::string& date, const std::string& time) {
  // True covers a failed build and a reported device error as well, so it does not mean that the
  // date was taken.
  for (int attempt = 0; attempt < 2; ++attempt) {
    KxCommand c;
    if (c.CmdSetDateTime(date.c_str(), time.c_str()) <= 0) {
      BuildFailed(ui);
      return true;
    }
    char text[768];
    if (ui) {
      snprintf(text, sizeof text, KX_CP1251("ВЫПОЛНЯЕТСЯ\n%02X КОМАНДА"), 0x42);
      ui->Box(Svc_TextWaitTitle(), text, kSvcBoxWait);
    }
    // Goes straight to the port, so waiting, error texts and the repeat are all handled here.
    int r = Svc_Fiscal()->IO(c, 5000);
    if (r != 0) {
      Svc_FormatIoError(text, sizeof text, r, 0x42);
      if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
      return false;
    }
    // Only the first attempt is repeated; a second error 8 is shown like any other.
    if (c.GetMainError() == 8 && attempt == 0) continue;
    if (c.GetMainError() != 0) {
      Svc_FormatStatusError(text, sizeof text, c);
      if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
    }
    return true;
  }
  return true;
}

}  // namespace

// Key 1 takes a fresh terminal time, key 2 the device time from the last ReadClocks. Both return
// 2, and any other key returns 0.
int Dlg_DateTimeKey(zuEvent* e, intptr_t) {
  if (e == nullptr || g_clocks.form == nullptr) return 0;
  if (e->keyCode == 1) {
    TerminalClock(g_clocks.termDate, g_clocks.termTime);
    SetInput(g_clocks.form, "date", g_clocks.termDate);
    SetInput(g_clocks.form, "time", g_clocks.termTime);
    return 2;
  }
  if (e->keyCode == 2) {
    SetInput(g_clocks.form, "date", g_clocks.coreDate);
    SetInput(g_clocks.form, "time", g_clocks.coreTime);
    return 2;
  }
  return 0;
}

void Dlg_DateTime(SvcNotifier* ui, const char* title) {
  zuForm* f = Svc_LoadDialog(ui, "kkt_dlg_set_date_time.xml");
  if (f == nullptr) return;
  if (title) f->SetHeaderText(title);
  if (zuUI::Add(f) < 0) {
    delete f;
    return;
  }
  f->Reset();
  g_clocks.form = f;
  for (;;) {
    // Each pass reads the clocks again and refills the inputs, so after a rejected date the user
    // starts from the device's time rather than from the typed one.
    if (!ReadClocks(ui, f)) break;
    if (Svc_RunForm(f, Dlg_DateTimeKey) != 1) break;
    std::string date = InputText(f, "date"), time = InputText(f, "time");
    SetupDate d, core;
    if (Setup_ReadDate(date.c_str(), time.c_str(), &d) != 0) {
      // what the inputs cannot hold as six and four digits is no date
      char text[160];
      snprintf(text, sizeof text, KX_CP1251("ДАТА %s %s НЕ КОРРЕКTHА!\n\nПОВТОРИТЕ ВВОД"), date.c_str(), time.c_str());
      if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
      continue;
    }
    Setup_ReadDate(g_clocks.coreDate, g_clocks.coreTime, &core);
    bool accepted = true;
    // A refused issue stops at once, while a milder one asks the user, who can accept it and go on
    // to the next. All have to pass before anything is sent.
    for (const SetupDateIssue& issue : Setup_CheckDate(d, core)) {
      if (issue.refused) {
        if (ui) ui->Box(Svc_TextError(), issue.text.c_str(), kSvcBoxError);
        accepted = false;
        break;
      }
      if (ShowMessageBeep(nullptr, Svc_TextAttention(), issue.text.c_str()) < 2) {
        accepted = false;
        break;
      }
    }
    if (!accepted) continue;
    // The device is set first; if the exchange fails, the system clock stays untouched.
    if (!SendDate(ui, date, time)) break;
    struct tm t = {};
    t.tm_mday = (int)d.day;
    // struct tm counts months from 0 and years from 1900, so March 2024 becomes 2 and 124.
    t.tm_mon = (int)d.month - 1;
    t.tm_year = (int)d.year - 1900;
    t.tm_hour = (int)d.hour;
    t.tm_min = (int)d.minute;
    t.tm_sec = 2;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    mktime(&t);
    sys_set_time(&t);
    break;
  }
  // Cleared before the form goes, as Dlg_DateTimeKey writes through this pointer.
  g_clocks.form = nullptr;
  zuUI::Del(f);
}
