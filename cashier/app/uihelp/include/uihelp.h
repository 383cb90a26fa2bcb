// The GUI-free cores of the UI helpers: the QR picture of a text, the files
// a user may delete from a folder, and decimal values in input widgets
// (digits without a point, the widget's radix giving the fraction digits).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The text a QR symbol encodes: what stands between "<QR>" and "</QR>"
// (or after "<QR>" when there is no end), else the whole text.
std::string Qr_Payload(const char* text);

// A 1-bit picture, rows padded to whole bytes, most significant bit first,
// a set bit a dark pixel.
struct QrPicture {
  unsigned width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
};
// The QR symbol of the payload (level H, 8-bit mode, case-sensitive) scaled
// for a square of room pixels: k = (room - 10) / modules, each module a k x k
// block.  0, or -1 when the text cannot be encoded or does not fit.
int Qr_MakePicture(const char* text, unsigned room, QrPicture* out);

// The names of the plain files of folder a user may delete: never a folder,
// never settings.xml (in any letter case); sorted.
std::vector<std::string> Files_ListDeletable(const char* folder);
// Deletes folder + name when name is one of those files: 0, or -1.
int Files_DeleteOne(const char* folder, const char* name);

// The value of an input widget as a decimal text: a '.' before its last radix
// characters when radix is not 0 and shorter than the value.
std::string Input_DecimalFromValue(const char* value, unsigned radix);
// A decimal text as an input widget's value: set to radix fraction digits,
// the point removed.
std::string Input_ValueFromDecimal(const char* dec, unsigned radix);

// ---- on the toolkit -------------------------------------------------------------
class zuForm;
class zuUI;
// The resource folder of the dialogs (a fixed place under the device root).
#define UIHELP_RES_DIR "/home/user0/cortalyfn//res/"
// A form from a file of the resource folder; on failure the box "ОШИБКА" /
// "НЕ УДАЛОСЬ СОЗДАТЬ ДИАЛОГ (code)\n\nfile" (when ui is given) and null.
zuForm* LoadDialog(zuUI* ui, const char* file);
// The USB disk's mount folder (under the device root).
#define UIHELP_USB_DIR "/media/usb1"
// The restore of the settings from a USB disk (no usable settings.xml): the
// dialog common_dlg_insert_usb.xml until its OK finds the disk in and a
// usable usb_folder/settings.xml on it, copied over the settings file
// (Settings_RestoreFrom); then the notice of the copy and the terminal's
// restart.  -1 when the dialog cannot be shown (nothing restarted).
int Usb_RestoreSettings(zuUI* ui, const char* usb_folder);
// The deletion of files of a folder (a device path ending with '/'), one by
// one: the menu "УДАЛЕНИЕ ФАЙЛА" of Files_ListDeletable, a question before
// each deletion, until the menu is cancelled.  0, or -1 when it cannot be
// shown.
int Files_DeleteDialog(zuUI* ui, const char* folder);
// The text (only what stands between <QR> and </QR> when it holds them) as a
// QR symbol in the dialog's static "qr", shown modally with the caller's
// event callback: the dialog's end state (ZU_RESULT_CANCEL, -1, when the
// cashier closed it), or UIHELP_SHOW_FAILED when nothing could be shown: the
// dialog cannot be loaded or has no static "qr" (the box of LoadDialog, or
// "НЕ УДАЛОСЬ ПОКАЗАТЬ QR-КОД\n\ndialog"), the text cannot be encoded (that
// box too), or the UI is gone.
#define UIHELP_SHOW_FAILED (-2)
struct zuEvent;
typedef int (*UihelpShowCallback)(zuEvent*, intptr_t);
int ShowQrCode(zuUI* ui, const char* dialog, UihelpShowCallback callback, const char* text);
// A modal message screen with a beep (title and text CP1251): its end state
// (1 OK), -1 when it cannot be shown.
int ShowMessageBeep(zuUI* ui, const char* title, const char* text);
// The modal screen "ОШИБКА СЕТИ" with a detail text: its end state, or -1.
int ShowNetworkError(zuUI* ui, const char* detail);
