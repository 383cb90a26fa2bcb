// System functions of the platform stand-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "conf.h"
#include "kkt/devroot.h"
#include "libpos.h"

namespace {

void copy_text(char* out, size_t size, const std::string& s) {
  // Nothing is written for a null or zero-sized buffer, so callers can pass an optional output
  // straight through.
  if (out == nullptr || size == 0) return;
  // One byte is kept for the terminator: "1234567890123" into 4 bytes gives "123".
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The file is read again on each call, so an edit shows at the next one. The fallback serves only
// a key that is absent; an entry with an empty value is returned empty.
std::string setting(const char* key, const char* fallback) {
  auto conf = pos::read_conf("/etc/pos.conf");
  auto it = conf.find(key);
  return it != conf.end() ? it->second : std::string(fallback);
}

// Returns 0 for a rate outside the table, which tty_property_config turns into a failure. The B
// constants are codes, not necessarily the rate itself, so the number can't be passed on directly.
speed_t speed_of(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

}  // namespace

// Returns buf itself, so a null buffer comes back as null and the call can be used inside an
// expression.
extern "C" char* sys_get_sn(char* buf, int size) {
  if (buf == nullptr || size <= 0) return buf;
  copy_text(buf, static_cast<size_t>(size), setting("serial", "0000000001"));
  return buf;
}

// Only "machine" has a default; any other key must be in the settings, or the call returns -1 with
// both outputs untouched. Each non-null output must have room for POS_HWCONFIG_LEN bytes.
extern "C" int sys_get_hardware_config(const char* key, char* value, char* extra) {
  if (key == nullptr) return -1;
  std::string v;
  if (strcmp(key, "machine") == 0) {
    v = setting("machine", "KKT-SIM");
  } else {
    auto conf = pos::read_conf("/etc/pos.conf");
    auto it = conf.find(key);
    if (it == conf.end()) return -1;
    v = it->second;
  }
  copy_text(value, POS_HWCONFIG_LEN, v);
  copy_text(extra, POS_HWCONFIG_LEN, "");
  return 0;
}

extern "C" int sys_get_status_bar_height(void) {
  long h = pos::conf_number(pos::read_conf("/etc/pos.conf"), "status_bar_height", 0);
  // A height outside 0..4096 counts as no status bar.
  return h < 0 || h > 4096 ? 0 : static_cast<int>(h);
}

extern "C" int sys_backlight_set_time(int value) {
  pos::record_event("backlight " + std::to_string(value));
  return 0;
}

extern "C" int beep(int frequency, int duration_ms) {
  pos::record_event("beep " + std::to_string(frequency) + " " + std::to_string(duration_ms));
  return 0;
}

// All changes are made in a local copy and applied by the single tcsetattr at the end, so a
// rejected argument leaves the line as it was.
extern "C" int tty_property_config(int fd, int baud, int databits, char parity, int stopbits, char flow) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return -1;
  speed_t sp = speed_of(baud);
  if (sp == 0) return -1;
  cfmakeraw(&t);
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  // Old bits must go before new ones are OR-ed in: cfmakeraw has just set CS8, and CS7 OR-ed onto
  // it would still read as 8 bits on Linux.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  switch (databits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: return -1;
  }
  switch (parity) {
    case 'n': case 'N': break;
    case 'e': case 'E': t.c_cflag |= PARENB; break;
    // PARODD only chooses the kind of parity; PARENB is what turns it on.
    case 'o': case 'O': t.c_cflag |= PARENB | PARODD; break;
    default: return -1;
  }
  if (stopbits == 2) t.c_cflag |= CSTOPB;
  else if (stopbits != 1) return -1;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Unlike the other arguments, an unknown flow letter is not refused: it means no flow control.
  if (flow == 'h' || flow == 'H') t.c_cflag |= CRTSCTS;
  else if (flow == 's' || flow == 'S') t.c_iflag |= IXON | IXOFF;
  t.c_cflag |= CLOCAL | CREAD;
  // With both at zero a read returns at once with whatever has arrived, possibly nothing, so
  // readers must poll or wait by themselves.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : -1;
}

// The offset the terminal clock runs ahead of the host's, in seconds.
static long clock_offset() {
  FILE* f = fopen(kkt::path("/var/pos/clock.offset").c_str(), "r");
  // No file means the clock was never set, and the terminal then runs on host time.
  if (f == nullptr) return 0;
  long v = 0;
  if (fscanf(f, "%ld", &v) != 1) v = 0;
  fclose(f);
  return v;
}

extern "C" time_t pos_time(void) { return time(nullptr) + clock_offset(); }

// The host's clock is left alone; only the difference to it is stored, which pos_time adds back.
// The event is logged before the time is converted, so it appears even if a later step fails.
extern "C" int sys_set_time(const struct tm* tm) {
  if (tm == nullptr) return -1;
  char buf[64];
  snprintf(buf, sizeof buf, "set_time %04d-%02d-%02d %02d:%02d:%02d", tm->tm_year + 1900,
           tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec);
  pos::record_event(buf);
  // mktime normalises the struct it is given, hence the copy; -1 lets the library work out
  // daylight saving for that date.
  struct tm copy = *tm;
  copy.tm_isdst = -1;
  time_t wanted = mktime(&copy);
  if (wanted == static_cast<time_t>(-1)) return -1;
  // kept through a temporary file and a rename, so a reader never sees half
  std::string dir = kkt::path("/var/pos");
  if (!pos::make_dirs(dir)) return -1;
  std::string target = dir + "/clock.offset", tmp = target + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // Measured against the host's clock, not pos_time, so repeated settings replace each other and
  // don't add up. Host 1000 and wanted 4600 store 3600.
  std::string line = std::to_string(static_cast<long>(wanted - time(nullptr))) + "\n";
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // The call stands before "&& ok" here and in the close below, so both run even after a failed
  // write and the descriptor is not leaked.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

extern "C" void sys_reboot(void) {
  pos::record_event("reboot");
  // _exit runs no exit handlers and flushes no stdio buffers, so the event has to be recorded
  // first.
  _exit(0);
}

extern "C" int sys_software_update(const char* package) {
  if (package == nullptr) return -1;
  int in = open(package, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  std::string name(package);
  auto slash = name.rfind('/');
  // Only the last path component is kept: "/tmp/a.pkg" installs as "a.pkg". A path ending in a
  // slash leaves an empty name and is refused below.
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string dir = kkt::path("/var/pos/installed");
  if (name.empty() || !pos::make_dirs(dir)) {
    close(in);
    return -1;
  }
  // The package is copied under a temporary name and renamed when complete, so the target name
  // never shows a half-written copy.
  std::string target = dir + "/" + name, tmp = target + ".tmp";
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buf[8192];
  ssize_t n;
  while (ok && (n = read(in, buf, sizeof buf)) > 0) ok = write(out, buf, static_cast<size_t>(n)) == n;
  close(in);
  if (out >= 0) ok = (close(out) == 0) && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  pos::record_event("software_update " + name);
  return 0;
}
