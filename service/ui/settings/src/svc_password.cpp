// The service-menu password (svc_password.h), in the one password form of
// both programs (password.h: salted PBKDF2-HMAC-SHA256, constant time,
// a growing delay after failures).
#include "svc_password.h"

#include <string.h>

#include "password.h"
#include "svc_settings.h"

const char* const kSvcDefaultPassword = "0000";

namespace {

constexpr const char* kGroup = "Service";
constexpr const char* kName = "Password";

}  // namespace

std::string SvcPassword_Hash(const char* password) {
  if (password == nullptr) return "";
  PassHash h;
  if (Pass_Make(password, &h) != 0) return "";
  char text[160];
  if (Pass_Format(&h, text, sizeof text) < 0) return "";
  return text;
}

int SvcPassword_Matches(const char* stored, const char* entered) {
  if (stored == nullptr || entered == nullptr) return 0;
  return Pass_MatchStored(stored, entered, nullptr) == 1 ? 1 : 0;
}

int SvcPassword_Set(const char* password) {
  std::string h = SvcPassword_Hash(password);
  if (h.empty()) return -1;
  SvcSettings_Set(kGroup, kName, h.c_str());
  return SvcSettings_Save();
}

int SvcPassword_Check(const char* entered) {
  Pass_Wait();
  const char* stored = SvcSettings_Get(kGroup, kName);
  bool fromDefault = stored == nullptr || *stored == '\0';
  int plain = 0;
  int ok = Pass_MatchStored(fromDefault ? kSvcDefaultPassword : stored, entered ? entered : "", &plain) == 1;
  Pass_NoteResult(ok);
  if (ok) {
    // a plain entry (or the default) becomes its hash at this good login
    if (fromDefault || plain) SvcPassword_Set(entered);
    return 1;
  }
  Pass_Wait();  // the answer comes after the failure's delay
  return 0;
}

void SvcPassword_SetFailDelay(unsigned ms) {
  Pass_SetDelayBase(ms);
  Pass_ResetFailures();
}
