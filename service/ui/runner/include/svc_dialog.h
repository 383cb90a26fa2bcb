// The dialog loader every service dialog uses: a form or menu from a
// description file in the program's resource folder
// ("/home/user0/kkt/kktres/" under the device root).
#pragma once

#include <string>

#include "svc_ports.h"

class zuForm;

// The resource folder (without the trailing slash).
std::string Svc_ResourceDir();
// The form of a description file; null (after the box "НЕ УДАЛОСЬ СОЗДАТЬ
// ДИАЛОГ (%i)\n\n%s" when ui is given) when it cannot be made.  The caller
// adds, shows and deletes it.
zuForm* Svc_LoadDialog(SvcNotifier* ui, const char* file);
// Shows a form modally with a key callback and waits for its end: its state.
int Svc_RunForm(zuForm* form, int (*callback)(struct zuEvent*, intptr_t));
