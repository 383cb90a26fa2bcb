// The on-screen keyboard layouts (CP1251 bytes; 1 hide, 8 Backspace,
// 13 Enter, 16 Caps, 17 Shift, 18 next layout, 32 space).
#include "zuext_keyboard.h"

#include <new>

#include "zuVirtualKeyboard.h"

namespace {

// Rows shared by both pages.
const char kShiftDigits[] = "!@#$%^&*()_=";
// Each row string in this group and in the pages below holds 12 bytes, so one position stands for
// the same key in all three strings of a row. Keep that length when changing a character.
const char kShiftRow2[] = "~`\"\xB9;|:?{}[]";
const char kShiftRow3[] = " <>,./\\-+\x7F' ";
// Only the two Backspace cells are filled; the position that holds Caps in the other two strings
// of this row is a space here.
const char kShiftRow4[] = "          \x08\x08";
// Shift, six spaces, Enter twice, next layout twice and hide make up the 12 bytes. Both pages pass
// this row for all three strings, so these keys stay put whichever string is in use.
const char kRow5[] = "\x11      \x0D\x0D\x12\x12\x01";

zuVirtualKeyboardItem* rus_page() {
  auto* page = new (std::nothrow) zuVirtualKeyboardItem(0, "\xD0\xD3\xD1");
  if (page == nullptr) return nullptr;
  page->AddRow("1234567890,.", "1234567890,.", kShiftDigits);
  page->AddRow("\xE9\xF6\xF3\xEA\xE5\xED\xE3\xF8\xF9\xE7\xF5\xFA", "\xC9\xD6\xD3\xCA\xC5\xCD\xC3\xD8\xD9\xC7\xD5\xDA",
               kShiftRow2);
  page->AddRow("\xF4\xFB\xE2\xE0\xEF\xF0\xEE\xEB\xE4\xE6\xFD\xB8", "\xD4\xDB\xC2\xC0\xCF\xD0\xCE\xCB\xC4\xC6\xDD\xA8",
               kShiftRow3);
  page->AddRow("\x10\xFF\xF7\xF1\xEC\xE8\xF2\xFC\xE1\xFE\x08\x08", "\x10\xDF\xD7\xD1\xCC\xC8\xD2\xDC\xC1\xDE\x08\x08",
               kShiftRow4);
  page->AddRow(kRow5, kRow5, kRow5);
  return page;
}

zuVirtualKeyboardItem* lat_page() {
  auto* page = new (std::nothrow) zuVirtualKeyboardItem(0, "LAT");
  if (page == nullptr) return nullptr;
  page->AddRow("1234567890-+", "1234567890-+", kShiftDigits);
  page->AddRow("qwertyuiop[]", "QWERTYUIOP{}", kShiftRow2);
  page->AddRow("asdfghjkl;'@", "ASDFGHJKL:\"~", kShiftRow3);
  page->AddRow("\x10zxcvbnm,.\x08\x08", "\x10ZXCVBNM<>\x08\x08", kShiftRow4);
  page->AddRow(kRow5, kRow5, kRow5);
  return page;
}

// Without memory for the keyboard the form is left untouched. A page that cannot be built is
// skipped, and the keyboard is still installed with what remains.
void install(zuForm* form, bool withRussian) {
  auto* keyboard = new (std::nothrow) zuVirtualKeyboard();
  if (keyboard == nullptr) return;
  if (withRussian) {
    zuVirtualKeyboardItem* rus = rus_page();
    // A negative result means the keyboard did not take the page, so it is still owned here and
    // must be deleted.
    if (rus != nullptr && keyboard->AddItem(rus) < 0) delete rus;
  }
  zuVirtualKeyboardItem* lat = lat_page();
  if (lat != nullptr && keyboard->AddItem(lat) < 0) delete lat;
  keyboard->SetOption(ZU_VK_FILLED);
  form->SetVirtualKeyboard(keyboard);
}

}  // namespace

void zuext_SetVirtualKeyboardRus(zuForm* form) { install(form, true); }
void zuext_SetVirtualKeyboardEng(zuForm* form) { install(form, false); }
