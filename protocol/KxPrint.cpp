// Print requests of the client: print streams, text files, bitmaps, print
// parameters and the cheque mode go to the service as type-5 messages; the
// direct bitmap print and the graphic header file are handled here.
//
// Paths given to these operations are paths of this machine: callers resolve
// the system's fixed places with kkt_path() before passing them.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "KxInterface.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kx_queue.h"
#include "libpos.h"
#include "zu_util.h"

using kx::client_mutex;

namespace {

// Flush, one send of a type-5 message, and with a time-out the wait for its
// printer answer; a non-zero result word gives fail_code.
int print_request_locked(unsigned char kind, const void* data, size_t len, unsigned timeout, int fail_code) {
  unsigned char text[KX_MSG_TEXT_MAX];
  text[0] = kind;
  if (len) memcpy(text + 1, data, len);
  int r = kx::send_locked(KX_MSG_PRINT, text, len + 1);
  if (r != 0) return r;
  if (timeout == 0) return 0;
  r = kx::wait_prn_answer_locked(timeout);
  if (r != 0) return r;
  return KxInterface::prnResponse.result != 0 ? fail_code : 0;
}

int print_request(unsigned char kind, const void* data, size_t len, unsigned timeout, int fail_code) {
  std::lock_guard<std::mutex> lock(client_mutex());
  if (KxInterface::msgQueue == -1) return KX_ERR_NO_SERVICE;
  kx::flush_locked();
  return print_request_locked(kind, data, len, timeout, fail_code);
}

uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool read_all(int fd, void* buf, size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool write_all(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The raster of the direct bitmap print: 208 dot rows of 48 bytes and 16 more.
constexpr size_t kRasterBytes = 10000;
constexpr size_t kRowBytes = 48;
constexpr size_t kRasterRows = 208;
// Bitmap files larger than this are refused (a full-width raster of 208
// rows is about 10 KB).
constexpr int32_t kMaxBitmapFile = 1 << 20;

}  // namespace

int KxInterface::Print(const char* data, unsigned len, unsigned timeout) {
  if (data == nullptr || len == 0) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  kx::flush_locked();
  for (unsigned off = 0; off < len; off += KX_MSG_DATA_MAX) {
    unsigned piece = std::min<unsigned>(len - off, KX_MSG_DATA_MAX);
    int r = print_request_locked(KX_PRN_STREAM, data + off, piece, timeout, KX_ERR_PRINT);
    if (r != 0) return r;
  }
  return 0;
}

int KxInterface::PrintText(const char* path, unsigned timeout) {
  if (path == nullptr) return KX_ERR_PARAM;
  size_t n = strlen(path);
  if (n > 4093) return KX_ERR_PARAM;
  return print_request(KX_PRN_TEXTFILE, path, n + 1, timeout, KX_ERR_PRINT);
}

int KxInterface::PrintBitmapEx(const char* path, unsigned short x, unsigned char mode, unsigned timeout) {
  if (path == nullptr) return KX_ERR_PARAM;
  size_t n = strlen(path);
  if (n > 4090) return KX_ERR_PARAM;
  unsigned char data[KX_MSG_DATA_MAX];
  data[0] = mode;
  data[1] = static_cast<unsigned char>(x & 0xFF);
  data[2] = static_cast<unsigned char>(x >> 8);
  memcpy(data + 3, path, n + 1);
  return print_request(KX_PRN_BMP_AT, data, n + 4, timeout, KX_ERR_PRINT);
}

int KxInterface::PrintParam(KX_PRN_PARAM* param, unsigned timeout) {
  if (param == nullptr) return KX_ERR_PARAM;
  return print_request(KX_PRN_PARAMS, param, sizeof *param, timeout, KX_ERR_NOT_SUPPORTED);
}

int KxInterface::PrintChequeMode(unsigned char mode, unsigned timeout) {
  const unsigned char data[5] = {mode, 0, 0, 0, 0};
  return print_request(KX_PRN_CHEQUE_MODE, data, sizeof data, timeout, KX_ERR_NOT_SUPPORTED);
}

int KxInterface::PrintBitmap(const char* path, unsigned char, unsigned) {
  if (path == nullptr) return KX_ERR_SEND;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return KX_ERR_SEND;
  int32_t size = _SYS_FILE_SIZE_NAME(path);
  if (size < 26 || size > kMaxBitmapFile) {  // no width and height, or far too big
    close(fd);
    return KX_ERR_SEND;
  }
  std::vector<unsigned char> file(static_cast<size_t>(size));
  bool ok = read_all(fd, file.data(), file.size());
  close(fd);
  if (!ok) return KX_ERR_SEND;

  std::vector<unsigned char> raster(kRasterBytes, 0x81);
  size_t width = le16(&file[18]), height = le16(&file[22]);
  size_t row_size = 4 * ((width + 31) / 32);
  if (row_size) {
    // The last stored row is the image's top row; only rows that lie in the
    // file and fit the raster are taken.
    size_t rows = std::min({height, kRasterRows, file.size() / row_size});
    size_t copy = std::min(row_size, kRowBytes);
    for (size_t r = 0; r < rows; ++r)
      memcpy(&raster[r * kRowBytes], &file[file.size() - (r + 1) * row_size], copy);
  }

  int prn = printer_open("/dev/printer0", O_WRONLY | O_NONBLOCK);
  if (prn < 0) return KX_ERR_SEND;
  size_t done = 0;
  int idle = 0;
  while (done < raster.size()) {
    int w = printer_write(prn, raster.data() + done, static_cast<int>(raster.size() - done));
    if (w < 0 || (w == 0 && ++idle > 200)) {  // the printer takes nothing for 2 s
      printer_close(prn);
      return KX_ERR_SEND;
    }
    if (w == 0) {
      kkt_sleep_ms(10);
      continue;
    }
    idle = 0;
    done += static_cast<size_t>(w);
  }
  kkt_sleep_ms(5000);
  uint64_t deadline = kkt_now_ms() + 30000;
  for (;;) {
    int status = 0;
    if (printer_get_status(prn, &status) != 0 || status == 0 || kkt_now_ms() >= deadline) break;
    kkt_sleep_ms(100);
  }
  printer_close(prn);
  return 0;
}

int KxInterface::SetPrnHeader(const char* path) {
  if (path == nullptr) return KX_ERR_PARAM;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return KX_ERR_PARAM;
  unsigned char h[62];
  bool ok = read_all(fd, h, sizeof h);
  close(fd);
  if (!ok) return KX_ERR_PARAM;
  if (le16(h + 10) != 62 || le16(h + 28) != 1 || le16(h + 14) == 0 || le16(h + 18) == 0 || le32(h + 22) == 0 ||
      le32(h + 30) != 0)
    return KX_ERR_PARAM;

  char target[PATH_MAX];
  if (kkt_path("/tmp/fiscal_header", target, sizeof target) == nullptr) return KX_ERR_PARAM;
  // One rename replaces the old header atomically; it stays as it was when
  // the new one cannot be put in place.
  if (rename(path, target) == 0) {
    chmod(target, 0644);
    return 0;
  }
  if (errno != EXDEV) return KX_ERR_PARAM;

  // Another file system: copy beside the target, then rename over it.
  std::string tmp = std::string(target) + ".tmp";
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return KX_ERR_PARAM;
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return KX_ERR_PARAM;
  }
  char buf[8192];
  ok = true;
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!write_all(out, buf, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (fsync(out) != 0) ok = false;
  if (close(out) != 0) ok = false;
  if (!ok || chmod(tmp.c_str(), 0644) != 0 || rename(tmp.c_str(), target) != 0) {
    unlink(tmp.c_str());
    return KX_ERR_PARAM;
  }
  unlink(path);  // moved: the source is gone as after a rename
  return 0;
}
