// The exchange log "kxserver.log" on the USB disk.
#include "KxLog.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "KxService.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "zu_util.h"

namespace {

// Gate for the whole log: KxLog_Add2Log writes a record only while this is 1. KxLog_Init sets it,
// and BreakWriteLog clears it when the disk folder is missing or the log can't be opened; after
// that no record is written until KxLog_Init runs again.
int g_isLog = 0;
// Filled by KxLog_Init with a trailing slash, so log_path can simply append the file name.
char g_dir[64] = "";
const char kLogName[] = "kxserver.log";
const char kMountFixed[] = "/media/usb1";

std::string log_path() { return kkt::path(std::string(g_dir) + kLogName); }

void write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w <= 0) return;  // write errors after a good open are not looked at
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void write_str(int fd, const char* s) { write_all(fd, s, strlen(s)); }

// Works only when KKT_ROOT is set and not empty; KKT_MOUNTED is then a colon-separated list of
// folders to take as mounted. Trailing slashes are dropped on both sides, so
// "/media/usb0:/media/usb1/" matches "/media/usb1".
bool test_mounted(const char* fixed) {
  const char* root = getenv("KKT_ROOT");
  if (root == nullptr || *root == 0) return false;
  const char* list = getenv("KKT_MOUNTED");
  if (list == nullptr) return false;
  std::string l(list), f(fixed);
  while (!f.empty() && f.back() == '/') f.pop_back();
  size_t start = 0;
  while (start <= l.size()) {
    size_t end = l.find(':', start);
    if (end == std::string::npos) end = l.size();
    std::string item = l.substr(start, end - start);
    while (!item.empty() && item.back() == '/') item.pop_back();
    if (!item.empty() && item == f) return true;
    start = end + 1;
  }
  return false;
}

// Mount points of /proc/self/mountinfo (field 5), with their octal escapes.
bool listed_mount_point(const std::string& dir) {
  FILE* f = fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return false;
  char line[4096];
  bool found = false;
  while (!found && fgets(line, sizeof line, f)) {
    char* p = line;
    for (int i = 0; i < 4 && p; ++i) {
      p = strchr(p, ' ');
      if (p) ++p;
    }
    if (p == nullptr) continue;
    std::string mp;
    for (; *p && *p != ' '; ++p) {
      // The escape is a backslash and three octal digits: "\040" gives 0 + (4 << 3) + 0 = 32, a
      // space. The extra step of 3 plus the loop's own step passes all four characters.
      if (*p == '\\' && p[1] && p[2] && p[3]) {
        mp += static_cast<char>(((p[1] - '0') << 6) | ((p[2] - '0') << 3) | (p[3] - '0'));
        p += 3;
      } else {
        mp += *p;
      }
    }
    found = mp == dir;
  }
  fclose(f);
  return found;
}

// Masks the transfer password of a command frame: the characters of a
// header longer than the 3-character answer header, before its id and code.
void mask_password(char* frame, unsigned len) {
  if (len < 2 || static_cast<unsigned char>(frame[0]) != KX_STX) return;
  unsigned fs = 1;
  while (fs < len && static_cast<unsigned char>(frame[fs]) != KX_FS) ++fs;
  // Counts the characters between STX and FS. With FS at index 9 the header is 8 long, so indexes
  // 1 to 5 become stars and 6 to 8 stay readable. Without an FS the rest of the frame counts as
  // header.
  unsigned header = fs - 1;
  if (header <= 3) return;
  for (unsigned i = 1; i <= header - 3; ++i) frame[i] = '*';
}

void copy_file(int fd, const char* path) {
  int32_t size = _SYS_FILE_SIZE_NAME(path);
  if (size < 1) return;
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  write_str(fd, "\r\n");
  char buf[2000];
  // The size only chooses the framing: up to 2000 bytes the path is written before the content,
  // above that the content goes in without it. Both loops read to the end of the file.
  if (size > 2000) {
    ssize_t r;
    while ((r = read(in, buf, sizeof buf)) > 0) write_all(fd, buf, static_cast<size_t>(r));
    write_str(fd, "\r\n");
  } else {
    write_str(fd, path);
    ssize_t r;
    while ((r = read(in, buf, sizeof buf)) > 0) write_all(fd, buf, static_cast<size_t>(r));
    write_str(fd, "\r\n\r\n");
  }
  close(in);
}

// Whether the folder dir (its stat st) is a mount point: on another file
// system than its parent, or named by the mount table.
bool mount_point(const std::string& dir, const struct stat& st) {
  // "/media/usb1" gives the parent "/media". A trailing slash would make the folder its own parent
  // and hide the device difference, which is why KxLog_IsMounted strips it first.
  size_t slash = dir.rfind('/');
  std::string up = slash == std::string::npos || slash == 0 ? std::string("/") : std::string(dir, 0, slash);
  struct stat parent{};
  if (stat(up.c_str(), &parent) != 0) return false;
  if (st.st_dev != parent.st_dev) return true;
  // A bind mount of the same file system keeps st_dev: ask the mount table.
  return listed_mount_point(dir);
}

// The log's mount check, made again when the folder is another one (a disk
// put in or taken out changes the folder's device or inode) and at least
// once a second, so a record costs no read of the mount table.
struct MountCheck {
  std::mutex lock;
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t at_ms = 0;
  bool valid = false;
  bool mounted = false;
};
MountCheck g_mount;
constexpr uint64_t kMountRecheckMs = 1000;

bool log_disk_mounted(const std::string& dir, const struct stat& st) {
  if (test_mounted(kMountFixed)) return true;
  if (!S_ISDIR(st.st_mode)) return false;
  // Covers the check as well as the cached fields, so threads logging at once never see a
  // half-updated answer. A negative answer is cached too.
  std::lock_guard<std::mutex> g(g_mount.lock);
  uint64_t now = kkt_now_ms();
  if (!g_mount.valid || g_mount.dir != dir || g_mount.dev != st.st_dev || g_mount.ino != st.st_ino ||
      now - g_mount.at_ms >= kMountRecheckMs) {
    g_mount.mounted = mount_point(dir, st);
    g_mount.dir = dir;
    g_mount.dev = st.st_dev;
    g_mount.ino = st.st_ino;
    g_mount.at_ms = now;
    g_mount.valid = true;
  }
  return g_mount.mounted;
}

}  // namespace

// Asks afresh on each call, past the cache that KxLog_Add2Log uses. A match in the test list
// answers 1 without looking at the folder.
extern "C" int KxLog_IsMounted(const char* fixed) {
  if (fixed == nullptr) return 0;
  if (test_mounted(fixed)) return 1;
  std::string dir = kkt::path(fixed);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return mount_point(dir, st) ? 1 : 0;
}

extern "C" int KxLog_Init(void) {
  g_isLog = 1;
  // Must come before KxLog_CreateLogFile, which builds its path from g_dir. The result is 0 even
  // if no file could be made, as KxLog_Add2Log creates it on demand.
  snprintf(g_dir, sizeof g_dir, "%s/", kMountFixed);
  KxLog_CreateLogFile();
  return 0;
}

extern "C" void KxLog_CreateLogFile(void) {
  if (g_dir[0] == 0 || !KxLog_IsMounted(kMountFixed)) return;
  std::string p = log_path();
  // Any size but -1 leaves the file alone, so earlier records survive a new start despite O_TRUNC
  // below.
  if (_SYS_FILE_SIZE_NAME(p.c_str()) != -1) return;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// Logging stays on, so the next record creates the file again.
extern "C" int KxLog_DeleteLogFile(void) { return unlink(log_path().c_str()) == 0 ? 0 : -1; }

extern "C" int KxLog_Get_isLog(void) { return g_isLog; }

extern "C" const char* KxLog_Get_mounted_name(void) { return g_dir; }

extern "C" void KxLog_Done(void) {}

extern "C" void BreakWriteLog(void) {
  g_isLog = 0;
  KxLog_Done();
}

// Maps byte for byte and adds no terminator, so out may be the same buffer as data, as
// KxLog_Add2Log uses it.
extern "C" void ConversLong(const char* data, char* out, unsigned len) {
  for (unsigned i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    out[i] = c == KX_STX ? '<' : c == KX_ETX ? '>' : c == KX_FS ? '#' : static_cast<char>(c);
  }
}

// out needs at least 32 bytes. DLE followed by "1" gives "DLE 1"; a lone DLE gets a space instead.
extern "C" void ConversShort(const char* data, char* out, unsigned len) {
  if (len == 0 || data == nullptr) {
    out[0] = 0;
    return;
  }
  unsigned char c = static_cast<unsigned char>(data[0]);
  if (c == KX_DLE)
    snprintf(out, 32, "DLE %c", len > 1 ? data[1] : ' ');
  else if (c == KX_NAK)
    snprintf(out, 32, "NAK");
  else
  {
    const char* prefix = KX_CP1251("Неизвестный код: ");
    size_t n = strlen(prefix);
    memcpy(out, prefix, n);
    out[n] = data[0];
    out[n + 1] = 0;
  }
}

namespace {
// Lines of 16 bytes, numbered from first.
void hex_lines(const char* data, char* out, unsigned len, unsigned first) {
  char* o = out;
  for (unsigned line = 0; line * 16 < len; ++line) {
    unsigned base = line * 16;
    o += sprintf(o, "%02X:", (first + line) & 0xFF);
    for (unsigned i = 0; i < 16; ++i) {
      if (base + i < len)
        o += sprintf(o, " %02X", static_cast<unsigned char>(data[base + i]));
      else {
        // Pads a short last line so that its text column stays aligned.
        memcpy(o, "   ", 3);
        o += 3;
      }
    }
    memcpy(o, " :", 2);
    o += 2;
    for (unsigned i = 0; i < 16 && base + i < len; ++i) {
      unsigned char c = static_cast<unsigned char>(data[base + i]);
      *o++ = c < 0x20 ? '.' : static_cast<char>(c);
    }
    *o++ = '\r';
    *o++ = '\n';
  }
  if (len) *o = 0;
}
}  // namespace

// A full line takes 3 + 48 + 2 + 16 + 2 = 71 characters, so out needs up to 71 for each started 16
// bytes, plus the terminator. With len 0 nothing is written to out.
extern "C" void ConversHex(const char* data, char* out, unsigned len) { hex_lines(data, out, len, 0); }

extern "C" void KxLog_Add2Log(const char* data, int len, unsigned type) {
  if (g_isLog != 1) return;
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);

  // No disk: a missing folder ends logging as a failed open would; a bare
  // folder without a disk is skipped, so nothing lands on internal storage.
  std::string dir = kkt::path(kMountFixed);
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) {
    BreakWriteLog();
    return;
  }
  // Unlike the missing folder above, this leaves g_isLog at 1, so records resume once a disk is
  // mounted.
  if (!log_disk_mounted(dir, st)) return;

  std::string p = log_path();
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    BreakWriteLog();
    return;
  }
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
           t.tm_hour, t.tm_min, t.tm_sec);
  write_str(fd, stamp);

  unsigned n = len > 0 ? static_cast<unsigned>(len) : 0;
  switch (type) {
    case KXLOG_FRAME: {
      if (data && n) {
        // Works on a copy, so the caller's frame stays intact. Masking must come before
        // ConversLong, which replaces the STX and FS that mask_password looks for.
        std::string conv(data, n);
        mask_password(conv.data(), n);
        ConversLong(conv.data(), conv.data(), n);
        write_all(fd, conv.data(), n);
      }
      write_str(fd, "\r\n");
      break;
    }
    case KXLOG_SHORT: {
      char buf[64];
      ConversShort(data, buf, data ? n : 0);
      write_str(fd, buf);
      write_str(fd, "\r\n");
      break;
    }
    case KXLOG_TEXT:
      write_str(fd, "\r\n");
      // Text is written up to its terminator; len plays no part here.
      if (data) write_str(fd, data);
      write_str(fd, "\r\n");
      break;
    case KXLOG_FILE:
      if (data) copy_file(fd, data);
      break;
    case KXLOG_HEX: {
      // Line by line, so any length fits the work buffer.
      char buf[2000];
      // 28 lines of 71 characters and the terminator make 1989, within the 2000 of buf. Passing
      // off / 16 continues the numbering: the second part starts at 448 / 16 = 28, shown as 1C.
      for (unsigned off = 0; data && off < n; off += 16 * 28) {
        unsigned part = n - off < 16 * 28 ? n - off : 16 * 28;
        hex_lines(data + off, buf, part, off / 16);
        write_str(fd, buf);
      }
      break;
    }
    case KXLOG_RAW:
      if (data && n) write_all(fd, data, n);
      write_str(fd, "\r\n");
      break;
    default:
      write_str(fd, KX_CP1251("Тип данных не определен\n"));
      break;
  }
  close(fd);
}
