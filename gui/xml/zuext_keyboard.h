// The two ready-made on-screen keyboards: Russian (a Cyrillic and a Latin
// page) and Latin only.  Each builds a keyboard and hands it to the form,
// which owns it from then on.
#pragma once

class zuForm;

void zuext_SetVirtualKeyboardRus(zuForm* form);
void zuext_SetVirtualKeyboardEng(zuForm* form);
