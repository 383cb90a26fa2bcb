// Users and rights of the cashier application.
//
// The users are the child elements of `cortalyfn/auth` in the settings
// (inline entries), followed, when that element has an attribute `link`, by
// the children of the element `auth` in the data folder's file of that name
// (the linked users file; `link` must be a plain file name).  The linked
// file is loaded for each walk of the list and freed afterwards; it is
// written atomically with mode 0600, like settings.xml.
//
// An entry: `login`, the password (`type`, `salt`, `iterations`, `hash` of
// the PBKDF2 form; older `type`="SHA1" + `hash`, or plain `pass`), `mask`
// (rights, 16 bits; an entry without it never logs in), `mode` (a letter of
// the status line), `name`, `inn`, `guest`, `group`, `notinputname`, and
// `shift` (the shift number stamped at the last login).  An older password
// form is rewritten in the new one at its next good login.
//
// One users mutex guards the current user and every walk that changes it;
// the read accessors take no lock (main thread).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

// Rights.
#define USER_RIGHTS_ADMIN 0xFFFFu   // the service program without a second login
#define USER_RIGHTS_SELLER 0x0001u  // the seller menu
// Flags of the current user.
#define USER_FLAG_GUEST 1u
#define USER_FLAG_GROUP 2u
#define USER_FLAG_NOTINPUTNAME 4u

struct CurrentUser {
  char mode;
  uint16_t rights;
  char login[64];
  char name[256];  // CP1251
  char inn[16];
  unsigned flags;
};

// The register's shift record as the users need it (bound at start to the
// fiscal layer's cached state).
struct UserShiftInfo {
  int date_recorded;    // 1 when the shift record holds a shift date
  unsigned next_shift;  // the number of the next (or current) shift
};
// Binds the source (null: unbound; logins then stamp no shift, said on
// stderr).
void Users_BindShiftSource(int (*source)(UserShiftInfo* info));
int Users_ShiftSourceBound(void);

// Rights of the user now logged in (non-zero), 0 when no entry matches.
// Waits out the delay earned by earlier failures first.
unsigned User_Login(const char* login, const char* password);
void User_Logout(void);
// 1 when login and password match the entry.
int User_CheckCredentials(mxml_node_t* entry, const char* login, const char* password);

unsigned User_GetRights(void);
char User_GetMode(void);
const char* User_GetLogin(void);
const char* User_GetNameRaw(void);
// The name, or the login when the name is empty.
const char* User_GetName(void);
const char* User_GetInn(void);
unsigned User_GetFlags(void);
const CurrentUser* User_Current(void);

// Stores a new name (CP1251, at most 255 characters, a cashier's name by the
// field check) or INN (at most 15) for the current user and on the entry it
// logged in with, saved into the file the entry came from.  0; -1 refused.
int User_SetName(const char* name);
int User_SetInn(const char* inn);
// Deletes the inline guest entries: all of them (all = 1), or (all = 0) when
// no shift date is recorded, or when their `shift` differs from the next
// shift number.  Non-zero when entries were deleted.
int User_PurgeGuests(int all);
int User_Exists(const char* login);
// Place 0: the linked file when there is one (else inline), 1: only the
// linked file, 2: inline.  The password is stored in the PBKDF2 form.  0
// added, -1 refused.
int User_Add(const char* element, unsigned mask, char mode, const char* login, const char* password,
             const char* name, const char* inn, int place, unsigned flags);
int User_HasEntry(const char* element);
// The mode letter of the entry whose mask equals mask; 0 when none.
char User_GetModeByMask(unsigned mask);
// Deletes the inline and linked entries of that element name and saves.
int User_DeleteEntries(const char* element);

// The device path of the linked users file; "" when there is none (or its
// `link` is not a plain file name).
const char* Users_LinkedPath(void);

// ---- the login dialog's model (the screen shows what it says) --------------
enum UserLoginStep {
  USER_LOGIN_TRY = 0,         // try the login with what was typed
  USER_LOGIN_FOCUS_PASS,      // move the focus to the password, show again
  USER_LOGIN_FOCUS_LOGIN,     // move the focus to the login, show again
  USER_LOGIN_EMPTY_LOGIN,     // "ПОЛE "ЛОГИН" НЕ МОЖЕТ БЫТЬ ПУСТЫМ!", show again
};
UserLoginStep User_LoginFormStep(const char* login, const char* password, int focus_on_password);
// The texts of the boxes.
extern const char* const kUserEmptyLoginText;
extern const char* const kUserWrongLoginText;
extern const char* const kUserWrongPasswordText;
