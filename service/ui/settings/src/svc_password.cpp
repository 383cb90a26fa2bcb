// The service-menu password (svc_password.h).
#include "svc_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string.h>

#include <atomic>

#include "kkt/clock.h"
#include "svc_settings.h"

const char* const kSvcDefaultPassword = "0000";

namespace {

constexpr const char* kGroup = "Service";
constexpr const char* kName = "Password";
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr unsigned kIterations = 100000;
constexpr unsigned kSaltBytes = 16;
constexpr unsigned kHashBytes = 32;

std::atomic<unsigned> g_failDelayMs{2000};

std::string Hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

bool Unhex(const std::string& s, std::string& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = s[i + k];
      int x = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (x < 0) return false;
      v = v * 16 + x;
    }
    out += (char)v;
  }
  return true;
}

bool Derive(const char* password, const std::string& salt, unsigned iterations, unsigned char* out, size_t n) {
  return PKCS5_PBKDF2_HMAC(password, (int)strlen(password), reinterpret_cast<const unsigned char*>(salt.data()),
                           (int)salt.size(), (int)iterations, EVP_sha256(), (int)n, out) == 1;
}

// Constant-time comparison of two byte strings (the length is not secret).
bool SameBytes(const void* a, size_t na, const void* b, size_t nb) {
  if (na != nb || na == 0) return false;
  return CRYPTO_memcmp(a, b, na) == 0;
}

bool IsHashed(const char* stored) { return strncmp(stored, kScheme, strlen(kScheme)) == 0 && stored[strlen(kScheme)] == '$'; }

}  // namespace

std::string SvcPassword_Hash(const char* password) {
  if (password == nullptr) return "";
  unsigned char salt[kSaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) return "";
  unsigned char hash[kHashBytes];
  std::string s(reinterpret_cast<const char*>(salt), sizeof salt);
  if (!Derive(password, s, kIterations, hash, sizeof hash)) return "";
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + Hex(salt, sizeof salt) + "$" +
         Hex(hash, sizeof hash);
}

int SvcPassword_Matches(const char* stored, const char* entered) {
  if (stored == nullptr || entered == nullptr) return 0;
  if (!IsHashed(stored)) {
    // a plain entry: the digits themselves, compared in constant time
    return SameBytes(stored, strlen(stored), entered, strlen(entered)) ? 1 : 0;
  }
  std::string s(stored + strlen(kScheme) + 1);
  size_t a = s.find('$');
  size_t b = a == std::string::npos ? a : s.find('$', a + 1);
  if (b == std::string::npos) return 0;
  std::string its = s.substr(0, a);
  char* end = nullptr;
  unsigned long it = strtoul(its.c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || it < 1000 || it > 10000000) return 0;
  std::string salt, want;
  if (!Unhex(s.substr(a + 1, b - a - 1), salt) || !Unhex(s.substr(b + 1), want) || want.size() != kHashBytes ||
      salt.empty())
    return 0;
  unsigned char got[kHashBytes];
  if (!Derive(entered, salt, (unsigned)it, got, sizeof got)) return 0;
  return SameBytes(got, sizeof got, want.data(), want.size()) ? 1 : 0;
}

int SvcPassword_Set(const char* password) {
  std::string h = SvcPassword_Hash(password);
  if (h.empty()) return -1;
  SvcSettings_Set(kGroup, kName, h.c_str());
  return SvcSettings_Save();
}

int SvcPassword_Check(const char* entered) {
  const char* stored = SvcSettings_Get(kGroup, kName);
  bool fromDefault = stored == nullptr || *stored == '\0';
  if (SvcPassword_Matches(fromDefault ? kSvcDefaultPassword : stored, entered)) {
    // a plain entry (or the default) becomes its hash at this good login
    if (fromDefault || !IsHashed(stored)) SvcPassword_Set(entered);
    return 1;
  }
  kkt_sleep_ms(g_failDelayMs.load());
  return 0;
}

void SvcPassword_SetFailDelay(unsigned ms) { g_failDelayMs = ms; }
