// The service-menu password: kept in the settings file (group `Service`,
// value `Password`) as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>",
// compared in constant time.  A plain entry (the four digits a technician
// wrote into the file) is taken once and replaced by its hash at that good
// login.  With no entry the default password of the README holds.  Every
// failed check waits before it answers.
#pragma once

#include <string>

// The default service password when the settings hold none.
extern const char* const kSvcDefaultPassword;

// 1 the password is right (a plain or missing entry is then stored as its
// hash and the settings saved), 0 wrong (after the failure delay).
int SvcPassword_Check(const char* entered);
// Stores the hash of a new password and saves the settings: 0 or negative.
int SvcPassword_Set(const char* password);
// The stored form of a password with a fresh salt ("" on failure).
std::string SvcPassword_Hash(const char* password);
// 1 when the stored form (hashed or plain) matches, in constant time.
int SvcPassword_Matches(const char* stored, const char* entered);
// The delay after a failed check, milliseconds (tests shorten it).
void SvcPassword_SetFailDelay(unsigned ms);
