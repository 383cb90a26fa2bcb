// Ports, sleeps and the small helpers of the card room.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "card_internal.h"
#include "fiscal.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "money.h"

namespace {
// Holds the bindings the card module runs on and the helpers its drivers share. The environment
// and the sleep function are plain global pointers set from outside; the environment is borrowed,
// so it must outlive its use and be unbound before it goes. The file helpers map fixed device
// paths through kkt::path, and the amount helpers convert between decimal text and digits of the
// minor unit.
CardEnv* g_env = nullptr;
void (*g_sleep)(uint32_t) = nullptr;
}  // namespace

void CardFiscalEnv::Lock() { FR_Lock(); }
void CardFiscalEnv::Unlock() { FR_Unlock(); }

void Card_BindEnv(CardEnv* env) { g_env = env; }
CardEnv* Card_Env() { return g_env; }
bool Card_EnvBound() { return g_env != nullptr; }
void Card_SetSleep(void (*sleep_ms)(uint32_t)) { g_sleep = sleep_ms; }
void Card_Sleep(uint32_t ms) {
  if (g_sleep) g_sleep(ms);
  else kkt_sleep_ms(ms);
}

namespace card {

int Box(FrNotifier* ui, int style, const char* title, const char* text) {
  // Without a notifier nobody can answer, so a question counts as refused.
  if (!ui) return FR_NO;
  return ui->MessageBox(style, title, text);
}

CardEnv* Env(const char* who) {
  if (!g_env) fprintf(stderr, "card: environment not bound (%s)\n", who);
  return g_env;
}

std::string Path(const char* fixed) { return kkt::path(fixed); }

long FileSize(const char* fixed) {
  struct stat st;
  if (stat(Path(fixed).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long>(st.st_size);
}

bool ReadFile(const char* fixed, std::string* out) {
  out->clear();
  int fd = open(Path(fixed).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) { close(fd); return false; }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = read(fd, &(*out)[got], out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // The size is fixed at fstat: a file that shrinks meanwhile fails here, while an empty one
  // succeeds with an empty string.
  return got == out->size();
}

bool WriteSecret(const char* fixed, const void* data, size_t n) {
  std::string path = Path(fixed);
  std::string tmp = path + ".tmp";
  // A leftover from an interrupted write would make O_EXCL fail.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < n) {
    ssize_t w = write(fd, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) { ok = false; break; }
    done += static_cast<size_t>(w);
  }
  // The data must reach the disk before the rename, so that a power loss leaves the old file or
  // the whole new one under the path.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) { unlink(tmp.c_str()); return false; }
  std::string dir = path.substr(0, path.rfind('/'));
  int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) { fsync(dfd); close(dfd); }
  return true;
}

void Remove(const char* fixed) { unlink(Path(fixed).c_str()); }

// Turns a decimal amount into minor units without leading zeros: "12,345" becomes "12.345", then
// "12.35", then "1235"; "0.05" gives "5". Outer spaces are skipped, and a sign or a second point
// is refused. On false, out is untouched.
bool AmountDigits(const char* amount, char* out, unsigned size) {
  if (!amount || !out || size < 4) return false;
  std::string whole, frac;
  const char* p = amount;
  while (*p == ' ') ++p;
  bool point = false;
  for (; *p && *p != ' '; ++p) {
    if (*p == '.' || *p == ',') {
      if (point) return false;
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      (point ? frac : whole) += *p;
    } else {
      return false;
    }
  }
  while (*p == ' ') ++p;
  if (*p || (whole.empty() && frac.empty())) return false;
  // two fraction digits, the third rounds half up (the money room's rule;
  // only the first dropped digit counts there)
  if (frac.size() > 3) frac.resize(3);
  char fixed[48];
  std::string text = whole + "." + frac;
  // Leaves room for the zeros that scaling adds, as from "5." to "5.00".
  if (text.size() + 4 > sizeof fixed) return false;
  memcpy(fixed, text.c_str(), text.size() + 1);
  if (Dec_SetScale(fixed, sizeof fixed, 2) != 0) return false;
  std::string digits = Dec_DigitsOnly(fixed);
  size_t z = digits.find_first_not_of('0');
  digits = z == std::string::npos ? "0" : digits.substr(z);
  if (digits.size() + 1 > size || digits.size() > 18) return false;
  memcpy(out, digits.c_str(), digits.size() + 1);
  return true;
}

// Padding to three digits keeps one before the point: "5" gives "005" and then "0.05".
void DigitsToAmount(const char* digits, unsigned n, char* out, unsigned size) {
  std::string d(digits, n);
  while (d.size() < 3) d.insert(d.begin(), '0');
  std::string s = d.substr(0, d.size() - 2) + "." + d.substr(d.size() - 2);
  snprintf(out, size, "%s", s.c_str());
}

bool CopyField(const SAproto& r, unsigned tag, char* out, unsigned size) {
  unsigned n = 0;
  const uint8_t* v = r.GetField(tag, &n);
  // A value that does not fit is refused, not cut, and out keeps its old content.
  if (!v || !out || n >= size) return false;
  memcpy(out, v, n);
  out[n] = 0;
  return true;
}

}  // namespace card
