// Dialogs of the resource folder on the toolkit.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "libpos.h"
#include "settings.h"
#include "uihelp.h"
#include "zuEvent.h"
#include "zuButton.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuStatic.h"
#include "zuMenu.h"
#include "zuMultiLine.h"
#include "zuUI.h"
#include "zuext_form.h"
#include "zuext_msgbox.h"

// Runs the screens on the zu toolkit: forms read from resource files, a file menu, and message
// forms put together in code. Each dialog function builds its form, hands it to zuUI::Add, resets
// it, shows it modally and takes it away with zuUI::Del; a form that Add refuses is deleted
// directly. LoadDialog reports a failed load itself, so callers that get null just return their
// own error. ShowQrCode runs the modal steps itself, to pass a callback and its own failure code;
// the other screens leave them to runModal.
zuForm* LoadDialog(zuUI* ui, const char* file) {
  if (file == nullptr) return nullptr;
  int err = 0;
  std::string dir = kkt::path(UIHELP_RES_DIR);
  zuForm* f = zuextFormFromFile(dir.c_str(), file, &err);
  if (f != nullptr) return f;
  std::string text = std::string(KX_CP1251("НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ (")) + std::to_string(err) + ")\n\n" + file;
  fprintf(stderr, "cortalyfn: the dialog %s cannot be loaded (%d)\n", file, err);
  if (ui != nullptr) zuext_MessageBox(ui, KX_CP1251("ОШИБКА"), text.c_str(), ZUEXT_MB_OK | ZUEXT_MB_ALERT);
  return nullptr;
}

// ---- the restore of the settings from a USB disk

namespace {

// The stick is in when its mount folder holds anything.
bool usbMounted() {
  std::string dir = kkt::path(UIHELP_USB_DIR);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  closedir(d);
  return any;
}

// A name the form lacks, or one that is not a zuWidget, makes dynamic_cast yield null and changes
// nothing.
void show(zuForm* f, const char* name, bool on) {
  if (auto* w = dynamic_cast<zuWidget*>(f->GetByName(name))) w->SetVisible(on ? 1 : 0);
}

// The state is cleared first because the same form can be shown again, as Usb_RestoreSettings
// does, and must not report the last run's answer. A Show result of -1 still goes on to the wait;
// only lower ones count as failed.
int runModal(zuForm* f) {
  f->SetState(0);
  if (zuUI::Show(f) < -1 || zuUI::WaitEndModal() != 0) return -1;
  return f->GetState();
}

}  // namespace

// One form serves two steps: `info1` names the folder and waits for the disk, then `info2` is
// shown before the restart. -1 comes back only when the form cannot be loaded or added. A null
// usb_folder means the top of the disk.
int Usb_RestoreSettings(zuUI* ui, const char* usb_folder) {
  zuForm* f = LoadDialog(ui, "common_dlg_insert_usb.xml");
  if (f == nullptr) return -1;
  if (zuUI::Add(f) < 0) {
    delete f;
    return -1;
  }
  f->Reset();
  const char* folder = usb_folder != nullptr ? usb_folder : "";
  if (auto* m = dynamic_cast<zuMultiLine*>(f->GetByName("info1"))) {
    std::string t = m->GetValue() != nullptr ? m->GetValue() : "";
    while (!t.empty() && t.back() == ' ') t.pop_back();
    t += KX_CP1251("в папке ");
    t += folder;
    m->SetValue(t.c_str());
  }
  show(f, "info1", true);
  show(f, "info2", false);
  // Until a usable file was copied: a missing disk, file or an unusable
  // file keep the dialog.
  std::string src = kkt::path(UIHELP_USB_DIR) + "/" + folder + "/" + SETTINGS_FILE_NAME;
  for (;;) {
    int state = runModal(f);
    if (state < 0 && state != ZU_RESULT_CANCEL) break;  // the UI is gone
    // Only state 1 goes on to the copy; a cancel or a different non-negative state shows the
    // dialog again.
    if (state != 1) continue;
    if (!usbMounted()) {
      zuext_MessageBox(ui, KX_CP1251("ОШИБКА"), KX_CP1251("ВНЕШНИЙ USB-ДИСК НЕ ПОДКЛЮЧЕН\n\nПОДСОЕДИНИТЕ USB-ДИСК"),
                       ZUEXT_MB_OK | ZUEXT_MB_ALERT);
      continue;
    }
    int r = Settings_RestoreFrom(src.c_str());
    if (r == 0) break;
    fprintf(stderr, "cortalyfn: no usable settings in %s (%d)\n", src.c_str(), r);
    sync();
  }
  show(f, "info1", false);
  show(f, "info2", true);
  runModal(f);
  zuUI::Del(f);
  sys_reboot();
  return 0;
}

// ---- file deletion

int Files_DeleteDialog(zuUI* ui, const char* folder) {
  if (folder == nullptr) return -1;
  std::string dir = kkt::path(folder);
  // A 1-based row, 0 for none, kept so that the rebuilt menu opens near the last choice. After row
  // 3 of 5 is deleted, SelectOnReset(2) lands on the file that followed; after row 5 is deleted, 5
  // > 4 and nothing is preselected.
  unsigned short selected = 0;
  for (;;) {
    // Read again each round, so the menu shows the folder after a deletion and row n matches
    // names[n - 1].
    std::vector<std::string> names = Files_ListDeletable(dir.c_str());
    auto* menu = new zuMenu(KX_CP1251("УДАЛЕНИЕ ФАЙЛА"), nullptr, 0);
    menu->SetOption(4);
    for (const std::string& n : names) menu->AddItem(n.c_str(), nullptr, 0);
    menu->SetItemsBorder(0);
    menu->SetItemsTransparency(1);
    menu->SetItemsActiveTransparency(1);
    menu->SetRowDelta(6);
    if (selected > 0 && selected <= names.size()) menu->SelectOnReset((unsigned short)(selected - 1));
    if (zuUI::Add(menu) < 0) {
      delete menu;
      return -1;
    }
    menu->Reset();
    int state = runModal(menu);
    selected = menu->GetSelected();
    zuUI::Del(menu);
    if (state == ZU_RESULT_CANCEL || state < 0) return 0;
    if (selected < 1 || selected > names.size()) continue;
    const std::string& name = names[selected - 1];
    if (name.size() + dir.size() > 1023) continue;
    std::string q = std::string(KX_CP1251("ВЫ УВЕРЕНЫ? ФАЙЛ ")) + name + KX_CP1251(" БУДЕТ УДАЛЁН БЕЗВОЗВРАТНО!");
    int r = zuext_MessageBox(ui, KX_CP1251("УДАЛЕНИЕ ФАЙЛА"), q.c_str(),
                             ZUEXT_MB_OK | ZUEXT_MB_CANCEL | ZUEXT_MB_YESNO | ZUEXT_MB_ALERT);
    if (r == ZUEXT_MB_ANSWER_OK) Files_DeleteOne(dir.c_str(), name.c_str());
  }
}

// ---- QR symbols on the screen

int ShowQrCode(zuUI* ui, const char* dialog, UihelpShowCallback callback, const char* text) {
  zuForm* f = LoadDialog(ui, dialog);
  if (f == nullptr) return UIHELP_SHOW_FAILED;  // LoadDialog said so
  if (zuUI::Add(f) < 0) {
    delete f;
    return UIHELP_SHOW_FAILED;
  }
  auto* qr = dynamic_cast<zuStatic*>(f->GetByName("qr"));
  // Alive until the function returns, past zuUI::Del, so the bits handed to CreateMemDirect stay
  // valid while the form can draw them.
  QrPicture p;
  unsigned room = 0;
  if (qr != nullptr) {
    int w = qr->GetWidth(), h = qr->GetHeight();
    room = (unsigned)(w < h ? w : h);
  }
  zuImage* img = nullptr;
  if (qr != nullptr && Qr_MakePicture(text != nullptr ? text : "", room, &p) == 0)
    img = zuImage::CreateMemDirect(p.width, p.height, p.bits.data());
  if (img == nullptr) {
    zuUI::Del(f);
    fprintf(stderr, "cortalyfn: no QR code in %s (%s)\n", dialog, qr == nullptr ? "no static qr" : "not encodable");
    std::string msg = std::string(KX_CP1251("НЕ УДАЛОСЬ ПОКАЗАТЬ QR-КОД\n\n")) + dialog;
    if (ui != nullptr) zuext_MessageBox(ui, KX_CP1251("ОШИБКА"), msg.c_str(), ZUEXT_MB_OK | ZUEXT_MB_ALERT);
    return UIHELP_SHOW_FAILED;
  }
  qr->SetImage(img);
  f->Reset();
  f->SetState(0);
  // Preset so that a failed show returns UIHELP_SHOW_FAILED, where runModal's -1 could be taken
  // for a cancel.
  int state = UIHELP_SHOW_FAILED;
  if (zuUI::Show(f, callback) >= -1 && zuUI::WaitEndModal() == 0) state = f->GetState();
  zuUI::Del(f);
  return state;
}

// ---- message screens built in code

int ShowMessageBeep(zuUI*, const char* title, const char* text) {
  auto* f = new zuForm(title != nullptr ? title : "", nullptr);
  f->SetOption(32);
  f->SetColors(f->GetFrontColor(), 0x800000);
  f->SetCloseControlCode(0, 20);
  if (zuUI::Add(f) < 0) {
    delete f;
    return -1;
  }
  int w = f->GetClientWidth(), h = f->GetClientHeight();
  // Keeps 100 rows free for the button and never goes under 1, as a negative size would wrap in
  // unsigned short. With a client height of 240 the text takes rows 2 to 141 and the button starts
  // at 170.
  auto* m = new zuMultiLine(2, 2, (unsigned short)(w > 6 ? w - 6 : 1), (unsigned short)(h > 101 ? h - 100 : 1), 0,
                            text != nullptr ? text : "");
  m->SetBorder(1);
  f->Add(m);
  f->Add(new zuButton((short)(w / 4), (short)(h - 70), (unsigned short)(w / 2), 30, "OK", nullptr, 13));
  f->Reset();
  beep(4, 200);
  int state = runModal(f);
  zuUI::Del(f);
  return state;
}

int ShowNetworkError(zuUI*, const char* detail) {
  auto* f = new zuForm(KX_CP1251("ОШИБКА СЕТИ"), nullptr);
  f->SetOption(40);
  f->SetColors(f->GetFrontColor(), 0x800000);
  if (zuUI::Add(f) < 0) {
    delete f;
    return -1;
  }
  int w = f->GetClientWidth(), ch = f->GetClientHeight(), hh = (int)f->GetHeaderHeight();
  int room = ch - 75 - hh;
  // At least 3, so that the split below still leaves the detail 3 - 2 = 1 row.
  if (room < 3) room = 3;
  f->Add(new zuMultiLine(2, 2, (unsigned short)(w > 6 ? w - 6 : 1), (unsigned short)room, 0,
                         KX_CP1251("ОШИБКА СЕТИ ИЛИ СОЕДИНЕНИЕ С СЕТЬЮ ОТСУТСТВУЕТ\n\n")));
  // The detail lies over the lower third of the first text. With a room of 145 and a width of 320
  // it starts at row 98, is 145 - 96 = 49 high and 280 wide, indented by 20 on both sides.
  auto* d = new zuMultiLine((short)(w / 16), (short)(2 * room / 3 + 2), (unsigned short)(w - 2 * (w / 16)),
                            (unsigned short)(room - 2 * room / 3), 0, detail != nullptr ? detail : "");
  d->SetFont(0);
  d->SetBorder(0);
  f->Add(d);
  f->Add(new zuButton((short)(w / 4), (short)(ch - hh - 50), (unsigned short)(w / 2), 30, "OK", nullptr, 13));
  f->Reset();
  int state = runModal(f);
  zuUI::Del(f);
  return state;
}
