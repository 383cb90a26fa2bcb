/*
 * Builds device paths and queue keys from environment variables, which are read afresh at each
 * call.
 */
#include "kkt/devroot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

key_t key_from_env(const char* name, key_t fallback) {
  const char* v = getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  errno = 0;
  char* end = nullptr;
  long k = strtol(v, &end, 0);
  // The whole text must be one number from 1 to 0x7fffffff. Base 0 accepts prefixes: 0x6F is 111,
  // but 010 is 8.
  if (errno != 0 || end == v || *end != '\0' || k <= 0 || k > 0x7fffffffL) return fallback;
  return static_cast<key_t>(k);
}

}  // namespace

namespace kkt {

std::string root() {
  const char* r = getenv("KKT_ROOT");
  if (r == nullptr) return {};
  std::string s(r);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string path(const char* fixed) {
  std::string p = root();
  if (fixed == nullptr) return p;
  if (!p.empty() && fixed[0] != '/') p.push_back('/');
  p += fixed;
  return p;
}

}  // namespace kkt

extern "C" char* kkt_path(const char* fixed, char* out, size_t size) {
  if (out == nullptr || size == 0) return nullptr;
  std::string p = kkt::path(fixed);
  // The terminator counts, so a 10-character path needs size 11. A path is not cut, since a
  // shortened one could name another file.
  if (p.size() + 1 > size) {
    out[0] = '\0';
    return nullptr;
  }
  memcpy(out, p.c_str(), p.size() + 1);
  return out;
}

extern "C" key_t kkt_service_key(void) { return key_from_env("KKT_SERVICE_KEY", 111); }
extern "C" key_t kkt_card_key(void) { return key_from_env("KKT_CARD_KEY", 7721); }
