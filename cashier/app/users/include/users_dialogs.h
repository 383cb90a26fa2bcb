// The login and password dialogs on the toolkit (cortaly_dlg_auth.xml with
// inputs `login` and `pass`, cortaly_dlg_simple_pass.xml with `pass`, both
// limited to 16 characters).  Titles are CP1251.
#pragma once

#include <string>

class zuUI;

// One login attempt: the rights of the user now logged in; 0 when cancelled,
// refused (after the box) or when the dialog cannot be loaded.
unsigned User_LoginDialog(zuUI* ui, const char* title);
// The password dialog alone: 1 with the typed text, 0 cancelled or missing.
int User_PasswordDialog(zuUI* ui, const char* title, std::string* typed);
// The password dialog against an expected password (a PBKDF2 text form, or
// plain compared without regard to letter case; failures earn the delay of
// the logins): 0 when it matches; -1 cancelled, or wrong after the box
// "НЕПРАВИЛЬНЫЙ ПАРОЛЬ".
int User_AskPassword(zuUI* ui, const char* title, const char* expected);
