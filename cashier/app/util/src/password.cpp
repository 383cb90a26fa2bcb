// PBKDF2-HMAC-SHA256 passwords, the older SHA1 and plain entries, and the
// delay after failed checks.
#include "password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "kkt/clock.h"

namespace {

const char* nz(const char* s) { return s ? s : ""; }

void to_hex(const unsigned char* b, size_t n, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHex[b[i] >> 4];
    out[2 * i + 1] = kHex[b[i] & 15];
  }
  out[2 * n] = 0;
}

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly n bytes from the first 2n characters of hex (at least that long).
bool from_hex(const char* hex, unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int hi = hex_val(hex[2 * i]);
    // Checked before the second digit is read, so a text that ends early stops here at its
    // terminator.
    if (hi < 0) return false;
    int lo = hex_val(hex[2 * i + 1]);
    if (lo < 0) return false;
    out[i] = (unsigned char)(hi << 4 | lo);
  }
  return true;
}

bool all_hex(const char* s, size_t n) {
  if (strlen(s) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (hex_val(s[i]) < 0) return false;
  return true;
}

// Bounds the work a stored record can ask of derive and guarantees from_hex the exact number of
// digits it reads.
bool valid(const PassHash* h) {
  return h && h->iterations >= PASS_ITERATIONS_MIN && h->iterations <= PASS_ITERATIONS_MAX &&
         all_hex(h->salt, 2 * PASS_SALT_BYTES) && all_hex(h->hash, 2 * PASS_HASH_BYTES);
}

bool derive(const char* password, const unsigned char* salt, unsigned iterations,
            unsigned char out[PASS_HASH_BYTES]) {
  password = nz(password);
  return PKCS5_PBKDF2_HMAC(password, (int)strlen(password), salt, PASS_SALT_BYTES, (int)iterations,
                           EVP_sha256(), PASS_HASH_BYTES, out) == 1;
}

// Equal texts in time that does not depend on where they differ.
bool same_text(const char* a, const char* b) {
  // Digests have one length whatever the texts are, so CRYPTO_memcmp can compare them whole and
  // texts of different length need no separate case.
  unsigned char da[SHA256_DIGEST_LENGTH], db[SHA256_DIGEST_LENGTH];
  a = nz(a);
  b = nz(b);
  SHA256((const unsigned char*)a, strlen(a), da);
  SHA256((const unsigned char*)b, strlen(b), db);
  return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

bool parse_uint(const char* s, unsigned* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  unsigned long v = strtoul(s, &end, 10);
  // strtoul accepts a minus sign and negates the value, so a leading one is refused here; *end
  // catches trailing characters as in "12x".
  if (*end || s[0] == '-' || v > 0xFFFFFFFFul) return false;
  *out = (unsigned)v;
  return true;
}

// The failures so far and when the last one happened.
struct Throttle {
  std::mutex m;
  unsigned failures = 0;
  uint64_t last_ms = 0;
  unsigned base_ms = 1000;
};
// One throttle serves the whole process, so failures of different logins add up. It is created on
// first use, which C++ makes thread-safe.
Throttle& throttle() {
  static Throttle t;
  return t;
}

const uint64_t kDelayCapMs = 30000;

}  // namespace

// Each call draws a new salt, so the same password gives a different record every time. out is
// written only after both fallible steps have succeeded.
int Pass_Make(const char* password, PassHash* out) {
  if (!out) return -1;
  unsigned char salt[PASS_SALT_BYTES], hash[PASS_HASH_BYTES];
  if (RAND_bytes(salt, sizeof salt) != 1) return -1;
  if (!derive(password, salt, PASS_ITERATIONS, hash)) return -1;
  out->iterations = PASS_ITERATIONS;
  to_hex(salt, sizeof salt, out->salt);
  to_hex(hash, sizeof hash, out->hash);
  return 0;
}

int Pass_Verify(const PassHash* h, const char* password) {
  if (!valid(h)) return 0;
  unsigned char salt[PASS_SALT_BYTES], want[PASS_HASH_BYTES], got[PASS_HASH_BYTES];
  if (!from_hex(h->salt, salt, sizeof salt) || !from_hex(h->hash, want, sizeof want)) return 0;
  if (!derive(password, salt, h->iterations, got)) return 0;
  // Compares in constant time, so the duration does not tell how many leading bytes match.
  return CRYPTO_memcmp(got, want, sizeof got) == 0 ? 1 : 0;
}

int Pass_Format(const PassHash* h, char* dst, size_t size) {
  if (!valid(h) || !dst || size == 0) return -1;
  int n = snprintf(dst, size, "pbkdf2-sha256$%u$%s$%s", h->iterations, h->salt, h->hash);
  // snprintf returns the length it wanted, so n >= size means the record was cut; dst is emptied
  // because a cut record could not be parsed again.
  if (n < 0 || (size_t)n >= size) {
    dst[0] = 0;
    return -1;
  }
  return n;
}

int Pass_Parse(const char* text, PassHash* out) {
  static const char kPrefix[] = "pbkdf2-sha256$";
  if (!text || !out || strncasecmp(text, kPrefix, sizeof kPrefix - 1) != 0) return -1;
  std::string rest = text + sizeof kPrefix - 1;
  size_t d1 = rest.find('$');
  if (d1 == std::string::npos) return -1;
  size_t d2 = rest.find('$', d1 + 1);
  if (d2 == std::string::npos) return -1;
  PassHash h{};
  // Splits at the first two '$'. A further '$' stays in the hash part and fails the length or
  // digit checks below.
  std::string iter = rest.substr(0, d1), salt = rest.substr(d1 + 1, d2 - d1 - 1), hash = rest.substr(d2 + 1);
  if (!parse_uint(iter.c_str(), &h.iterations) || salt.size() != 2 * PASS_SALT_BYTES ||
      hash.size() != 2 * PASS_HASH_BYTES)
    return -1;
  // The sizes were checked just above; the extra byte copies the terminator.
  memcpy(h.salt, salt.c_str(), salt.size() + 1);
  memcpy(h.hash, hash.c_str(), hash.size() + 1);
  // The digits and the iteration range are checked on the local copy, so out stays untouched when
  // parsing fails.
  if (!valid(&h)) return -1;
  *out = h;
  return 0;
}

int Pass_MatchStored(const char* stored, const char* entered, int* plain) {
  if (plain) *plain = 0;
  if (!stored) return 0;
  PassHash h;
  // A stored text with this 14-character prefix is never compared as a plain password: a damaged
  // record is refused, and typing the record itself does not match.
  if (strncasecmp(stored, "pbkdf2-sha256$", 14) == 0) {
    if (Pass_Parse(stored, &h) != 0) return 0;
    return Pass_Verify(&h, entered);
  }
  if (!same_text(stored, entered)) return 0;
  if (plain) *plain = 1;
  return 1;
}

// Without a type attribute the entry counts as plain if it has "pass". An unknown type, or SHA1
// without a hash, gives PASS_FORM_NONE, which Pass_CheckEntry refuses.
PassForm Pass_EntryForm(mxml_node_t* entry) {
  if (!entry) return PASS_FORM_NONE;
  const char* type = mxmlElementGetAttr(entry, "type");
  if (!type) return mxmlElementGetAttr(entry, "pass") ? PASS_FORM_PLAIN : PASS_FORM_NONE;
  if (strcmp(type, PASS_TYPE_SHA1) == 0) return mxmlElementGetAttr(entry, "hash") ? PASS_FORM_SHA1 : PASS_FORM_NONE;
  if (strcasecmp(type, PASS_TYPE_PBKDF2) == 0) return PASS_FORM_PBKDF2;
  return PASS_FORM_NONE;
}

// rewrite becomes 1 only when a plain or SHA1 entry matched. At that moment the caller holds the
// right password and can pass it to Pass_WriteEntry to convert the entry.
int Pass_CheckEntry(mxml_node_t* entry, const char* login, const char* password, int* rewrite) {
  if (rewrite) *rewrite = 0;
  if (!entry || !login || !password) return 0;
  const char* elogin = mxmlElementGetAttr(entry, "login");
  switch (Pass_EntryForm(entry)) {
    case PASS_FORM_PLAIN: {
      if (!elogin || strcmp(elogin, login) != 0) return 0;
      if (!same_text(mxmlElementGetAttr(entry, "pass"), password)) return 0;
      if (rewrite) *rewrite = 1;
      return 1;
    }
    case PASS_FORM_SHA1: {
      const char* hash = mxmlElementGetAttr(entry, "hash");
      unsigned char want[SHA_DIGEST_LENGTH], got[SHA_DIGEST_LENGTH];
      // hash is not null here, since Pass_EntryForm reports SHA1 only when the attribute exists.
      // Digits after the first 40 are ignored.
      if (strlen(hash) < 2 * SHA_DIGEST_LENGTH || !from_hex(hash, want, sizeof want)) return 0;
      // The login is part of the digest, so it needs no comparison of its own: login "u1" with
      // password "77" hashes "u1^77".
      std::string text = std::string(login) + "^" + password;
      SHA1((const unsigned char*)text.data(), text.size(), got);
      if (CRYPTO_memcmp(want, got, sizeof got) != 0) return 0;
      if (rewrite) *rewrite = 1;
      return 1;
    }
    case PASS_FORM_PBKDF2: {
      if (!elogin || strcmp(elogin, login) != 0) return 0;
      PassHash h{};
      if (!parse_uint(mxmlElementGetAttr(entry, "iterations"), &h.iterations)) return 0;
      const char* salt = nz(mxmlElementGetAttr(entry, "salt"));
      const char* hash = nz(mxmlElementGetAttr(entry, "hash"));
      // Only makes the copies below fit; the exact lengths and digits are checked by valid inside
      // Pass_Verify.
      if (strlen(salt) >= sizeof h.salt || strlen(hash) >= sizeof h.hash) return 0;
      strcpy(h.salt, salt);
      strcpy(h.hash, hash);
      return Pass_Verify(&h, password);
    }
    case PASS_FORM_NONE:
      break;
  }
  return 0;
}

int Pass_WriteEntry(mxml_node_t* entry, const char* password) {
  PassHash h;
  // The hash is made before the entry is touched, so a failure leaves the old attributes as they
  // were.
  if (!entry || !password || Pass_Make(password, &h) != 0) return -1;
  char iter[16];
  snprintf(iter, sizeof iter, "%u", h.iterations);
  mxmlElementSetAttr(entry, "type", PASS_TYPE_PBKDF2);
  mxmlElementSetAttr(entry, "salt", h.salt);
  mxmlElementSetAttr(entry, "iterations", iter);
  mxmlElementSetAttr(entry, "hash", h.hash);
  // Drops the clear text of a converted plain entry. Only the tree changes here; saving it is up
  // to the caller.
  mxmlElementDeleteAttr(entry, "pass");
  return 0;
}

uint64_t Pass_DelayForFailures(unsigned n) {
  Throttle& t = throttle();
  uint64_t base;
  {
    std::lock_guard<std::mutex> lock(t.m);
    base = t.base_ms;
  }
  if (n == 0) return 0;
  uint64_t d = base;
  // Doubles once for each failure after the first and stops at the cap, so a large n cannot
  // overflow. With base 1000: n = 1 gives 1000, n = 5 gives 16000, n = 6 reaches 32000 and returns
  // 30000.
  for (unsigned i = 1; i < n && d < kDelayCapMs; ++i) d *= 2;
  return d < kDelayCapMs ? d : kDelayCapMs;
}

uint64_t Pass_DelayRemainingMs(void) {
  Throttle& t = throttle();
  unsigned failures;
  uint64_t last;
  {
    std::lock_guard<std::mutex> lock(t.m);
    failures = t.failures;
    last = t.last_ms;
  }
  // Must run after the lock is released: Pass_DelayForFailures takes the same mutex, which is not
  // recursive.
  uint64_t until = last + Pass_DelayForFailures(failures);
  uint64_t now = kkt_now_ms();
  return now >= until ? 0 : until - now;
}

void Pass_Wait(void) {
  uint64_t ms = Pass_DelayRemainingMs();
  // Sleeps with the mutex free, so other threads can still record results.
  if (ms) kkt_sleep_ms((uint32_t)ms);
}

void Pass_NoteResult(int ok) {
  Throttle& t = throttle();
  std::lock_guard<std::mutex> lock(t.m);
  if (ok) {
    // A count of 0 makes the delay 0 whatever last_ms holds, so the old time can stay.
    t.failures = 0;
  } else {
    // Stopping at 64 also bounds the doubling loop when the base is 0 and the cap is never
    // reached.
    if (t.failures < 64) ++t.failures;
    t.last_ms = kkt_now_ms();
  }
}

void Pass_ResetFailures(void) {
  Throttle& t = throttle();
  std::lock_guard<std::mutex> lock(t.m);
  t.failures = 0;
  t.last_ms = 0;
}

// The delay is computed when it is asked for, so a new base also applies to failures already
// counted.
void Pass_SetDelayBase(unsigned ms) {
  Throttle& t = throttle();
  std::lock_guard<std::mutex> lock(t.m);
  t.base_ms = ms;
}
