// Printer status, resources, the close of the drive's archive, the start
// of work and the graphic header (svc_setup.h).
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KxInterface.h"
#include "field_check.h"
#include "kkt/devroot.h"
#include "setup_ui.h"
#include "svc_settings.h"
#include "svc_setup.h"
#include "svc_terminal.h"
#include "zuButton.h"
#include "zuSignBox.h"

using namespace setup;

// Shows the printer status and device resources, sends the start command, closes the drive's
// archive and installs a drawn graphic header. The plain dialogs build one command, run it and
// show the answer as text. The two with forms loop until the input is accepted or the user
// cancels, and release the form on the way out. Closing the archive asks for the password before
// the form and for a confirmation after it, while the graphic header passes through a temporary
// file and then changes the device parameters.
void Dlg_PrinterStatus(SvcNotifier* ui, const char* title) {
  // The printer's state words are the service's (the client's last printer
  // answer): byte 13 is the printed flag since the last DLE '7'.
  int r = KxInterface::GetPrnStatus(2000);
  if (r != 0) {
    char text[160];
    snprintf(text, sizeof text, KX_CP1251("ФУНКЦИЯ GetPrnStatus ВЕРНУЛА ОШИБКУ C КОДОМ %i"), r);
    if (ui) ui->Box(Svc_TextError(), text, kSvcBoxError);
    return;
  }
  std::string text = Setup_PrinterText(KxInterface::prnResponse);
  if (ui) ui->Box(title ? title : "", text.c_str(), kSvcBoxText);
}

// A failed run ends here without a box of its own; only a command that could not be built is
// reported through BuildFailed.
void Dlg_TechInfo(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdGetResources() <= 0) {
    BuildFailed(ui);
    return;
  }
  if (Svc_RunCommand(ui, c, 5000) != 0) return;
  std::string text = Setup_ResourcesText(c);
  if (ui) ui->Box(title ? title : "", text.c_str(), kSvcBoxText);
}

void Dlg_TechStart(SvcNotifier* ui, const char* title) {
  KxCommand c;
  if (c.CmdStart() <= 0) {
    BuildFailed(ui);
    return;
  }
  if (Svc_RunCommand(ui, c, 5000) == 0 && ui) ui->Box(title ? title : "", KX_CP1251("УСПЕШНО!"), kSvcBoxOk);
}

void Dlg_FnClose(SvcNotifier* ui, const char* title) {
  // The close cannot be undone: the password (with its delay) first.
  if (Dlg_PasswordInput(ui, title) != 1) return;
  zuForm* f = Svc_LoadDialog(ui, "kkt_dlg_fn_close.xml");
  if (f == nullptr) return;
  // A form that zuUI refused is deleted directly; once added, it is released through zuUI::Del
  // instead.
  if (zuUI::Add(f) < 0) {
    delete f;
    return;
  }
  f->Reset();
  // Tells a saved name from an absent one, so that the form file's own default survives when
  // nothing was saved.
  bool present = false;
  std::string name = Setup_SettingText("CmdFNClose", "UserName", &present);
  if (present) SetInput(f, "name", name);
  if (const char* inn = SvcSettings_Get("CmdFNClose", "UserINN")) SetInput(f, "inn", inn);
  for (;;) {
    if (Svc_RunForm(f, nullptr) != 1) {
      zuUI::Del(f);
      return;
    }
    std::string n = InputText(f, "name"), inn = InputText(f, "inn");
    // Only the name is mandatory at this point. Each rejection goes back to the same form, so the
    // typed text is still there to correct.
    if (n.empty()) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕ ВВЕДЕНО ИМЯ КАССИРА!"), kSvcBoxError);
      continue;
    }
    if (Field_Check(n.c_str(), FIELD_CASHIER) != 0 || Field_Check(inn.c_str(), FIELD_CASHIER) != 0) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕДОПУСТИМЫЙ СИМВОЛ В ИМЕНИ ИЛИ ИНН КАССИРА!"), kSvcBoxError);
      continue;
    }
    // Declining returns to the form rather than leaving the dialog. Past this test ui is not null,
    // which is why the success box below needs no check.
    if (ui == nullptr ||
        ui->Box(Svc_TextAttention(), KX_CP1251("БУДЕТ ВЫПОЛНЕНА ОПЕРАЦИЯ ЗАКРЫТИЯ ФН!\nВЫПОЛНИТЬ ОПЕРАЦИЮ?"),
                kSvcBoxQuestion) != 1)
      continue;
    KxCommand c;
    // With is_ext at 0 the short command without a mode byte is sent. Otherwise selection 1 of
    // mode is sent as 0 and any other selection as 1.
    int built = Selected(f, "is_ext") == 0
                    ? c.CmdFNClose(n.c_str(), inn.c_str())
                    : c.CmdFNClose(n.c_str(), inn.c_str(), (unsigned char)(Selected(f, "mode") == 1 ? 0 : 1));
    if (built <= 0) {
      BuildFailed(ui);
    } else if (Svc_RunCommand(ui, c, 5000) == 0) {
      ui->Box(Svc_TextAttention(), KX_CP1251("УСПЕШНО ЗАКРЫТ АРХИВ ФН!"), kSvcBoxOk);
    }
    // The cashier is remembered whether or not the close succeeded, and the dialog ends either
    // way.
    Setup_StoreText("CmdFNClose", "UserName", n);
    SvcSettings_Set("CmdFNClose", "UserINN", inn.c_str());
    SvcSettings_Save();
    break;
  }
  zuUI::Del(f);
}

// ---- graphic header -------------------------------------------------------------------------

namespace {

// The drawing saved into a private file: a new folder of the temporary
// folder (0700, a name nobody can have planted) holding the BMP (0600).
// Its path and folder, or "" on failure (nothing left behind).
std::string SaveDrawing(zuSignBox* box, std::string* folder) {
  std::string templ = kkt::path("/tmp") + "/kkt_header.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
  // the template.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) return "";
  *folder = name.data();
  std::string path = *folder + "/header.bmp";
  // A drawing whose access rights cannot be narrowed counts as a failure too.
  if (box->SaveData(path.c_str()) <= 0 || chmod(path.c_str(), 0600) != 0) {
    // The file has to go first, because rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(folder->c_str());
    return "";
  }
  return path;
}

}  // namespace

// Builds its form in code instead of loading it, sized from the client area. The box pointer is
// used after each run of the form, so the form must stay alive until the loop ends.
void Dlg_GraphHeader(SvcNotifier* ui, const char* title) {
  auto* f = new zuForm(title ? title : "", nullptr);
  f->SetOption(0x58);
  if (zuUI::Add(f) < 0) {
    delete f;
    return;
  }
  const int w = f->GetClientWidth(), h = f->GetClientHeight();
  // The guard keeps a very narrow client area from wrapping the unsigned width.
  auto* label = new zuStatic(2, 5, (unsigned short)(w > 6 ? w - 6 : 1), 18, KX_CP1251("ГРАФ.ЗАГОЛОВОК:"), nullptr);
  f->Add(label);
  auto* box = new zuSignBox(0, 25, (unsigned short)w, 72);
  box->SetName("sign");
  f->Add(box);
  // Widths are in sixteenths of the form: at w = 320 this button covers 20 to 140 and the next one
  // 180 to 300, leaving equal margins.
  f->Add(new zuButton((short)(w / 16), (short)(h - 70), (unsigned short)(w * 6 / 16), 30, KX_CP1251("OТМЕНА"),
                      nullptr, 27));
  f->Add(new zuButton((short)(w * 9 / 16), (short)(h - 70), (unsigned short)(w * 6 / 16), 30,
                      KX_CP1251("АКТИВИР"), nullptr, 13));
  f->Reset();
  for (;;) {
    if (Svc_RunForm(f, nullptr) != 1) break;
    // An untouched box is sent back for drawing, so an empty header is not installed.
    if (!box->IsSigned()) {
      if (ui) ui->Box(Svc_TextAttention(), KX_CP1251("ЗАГОЛОВОК НЕ ИЗМЕНЕН\n\nВНЕСИТЕ ИЗМЕНЕНИЯ"), kSvcBoxError);
      continue;
    }
    std::string folder;
    std::string path = SaveDrawing(box, &folder);
    // the client library checks the BMP and renames it into place
    int installed = path.empty() ? -1 : KxInterface::SetPrnHeader(path.c_str());
    if (!path.empty()) {
      // The file may already have been renamed away, so the result is ignored; the folder is
      // removed on success and failure alike.
      unlink(path.c_str());
      rmdir(folder.c_str());
    }
    if (installed != 0) {
      if (ui) ui->Box(Svc_TextError(), KX_CP1251("НЕ УДАЛОСЬ СОХРАНИТЬ ГРАФ.ЗАГОЛОВОК"), kSvcBoxError);
      break;
    }
    KxCommand get;
    SetupParams p;
    // The set command carries all three words, so the current ones are read first and only bit
    // 0x0002 of l is added: 0x0011 becomes 0x0013. If the read fails nothing is written, though
    // the header stays installed.
    if (get.CmdGetParams() > 0 && Svc_RunCommand(ui, get, 5000) == 0 && SetupParams_FromAnswer(get, &p) == 0) {
      KxCommand set;
      if (set.CmdSetParams(p.k, (unsigned short)(p.l | 0x0002), p.m) > 0) Svc_RunCommand(ui, set, 5000);
    }
    break;
  }
  zuUI::Del(f);
}
