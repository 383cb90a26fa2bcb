// Passwords of the cashier's users and of the service menu, one form for both
// programs: salted PBKDF2-HMAC-SHA256, compared in constant time.
//
// An XML entry of the new form carries
//   type="PBKDF2-SHA256" salt="<hex>" iterations="<n>" hash="<64 hex>"
// beside its login.  Older entries keep working: type="SHA1" with hash = the
// SHA-1 of login + '^' + password in hex, and the plain pass="...";
// Pass_CheckEntry reports them for rewriting, and the caller stores the new
// form (Pass_WriteEntry) at that good login.  A single stored value (the
// service password, a menu's pass) has the text form
//   pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
// or is a plain password.
//
// Failed checks earn a growing delay on the project clock (kkt_now_ms):
// Pass_Wait sleeps it out before the next check, Pass_NoteResult counts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

#define PASS_TYPE_PBKDF2 "PBKDF2-SHA256"
#define PASS_TYPE_SHA1 "SHA1"
#define PASS_ITERATIONS 20000u      // new hashes
#define PASS_ITERATIONS_MIN 1000u   // stored counts outside these bounds never match
#define PASS_ITERATIONS_MAX 1000000u
#define PASS_SALT_BYTES 16
#define PASS_HASH_BYTES 32

struct PassHash {
  unsigned iterations;
  char salt[2 * PASS_SALT_BYTES + 1];  // hex
  char hash[2 * PASS_HASH_BYTES + 1];  // hex
};

// A hash of password with a fresh random salt; 0, or -1.
int Pass_Make(const char* password, PassHash* out);
// 1 when password matches h (constant time), else 0 (also for a malformed h).
int Pass_Verify(const PassHash* h, const char* password);
// The text form of h into dst; its length, or -1.
int Pass_Format(const PassHash* h, char* dst, size_t size);
// Reads the text form; 0, or -1 when text is not of that form.
int Pass_Parse(const char* text, PassHash* out);
// A single stored value against what was typed: 1 match, 0 not.  *plain
// (when given) is set to 1 when the stored value was plain (to be rewritten).
int Pass_MatchStored(const char* stored, const char* entered, int* plain);

enum PassForm { PASS_FORM_NONE = 0, PASS_FORM_PLAIN = 1, PASS_FORM_SHA1 = 2, PASS_FORM_PBKDF2 = 3 };
// The form of an entry's password (NONE: unusable, never matches).
PassForm Pass_EntryForm(mxml_node_t* entry);
// 1 when login and password match the entry, else 0.  For the PBKDF2 and
// plain forms the entry's login must equal login; the SHA1 form has it in
// its digest.  *rewrite (when given) is set to 1 for a match of an older form.
int Pass_CheckEntry(mxml_node_t* entry, const char* login, const char* password, int* rewrite);
// Stores password on the entry in the new form (type, salt, iterations,
// hash) and removes any pass; 0, or -1 (entry unchanged).
int Pass_WriteEntry(mxml_node_t* entry, const char* password);

// Before a check: sleeps until the delay earned by the failures so far has
// passed.
void Pass_Wait(void);
// After a check: a failure lengthens the delay, a success clears it.
void Pass_NoteResult(int ok);
// Milliseconds still to wait before the next check.
uint64_t Pass_DelayRemainingMs(void);
// The delay after n consecutive failures (0 for none): base, doubled with
// each further failure, at most 30 s.
uint64_t Pass_DelayForFailures(unsigned n);
// Forgets the failures; sets the first failure's delay (default 1000 ms).
void Pass_ResetFailures(void);
void Pass_SetDelayBase(unsigned ms);
