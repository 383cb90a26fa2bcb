// The fiscal drive's serial line.
#include "serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kkt/clock.h"
#include "kkt/devroot.h"

namespace core {

int FnLinkFd = -1;

int SerialOpen() {
  std::string path = kkt::path("/dev/ttyS3");
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios tio;
  // All-zero input, output and local flags give a raw line: no echo, no line editing, no byte
  // translation.
  memset(&tio, 0, sizeof tio);
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  // Zero VMIN and VTIME make read return at once, so the waiting is done by poll in SerialRead.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcflush(fd, TCIOFLUSH);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
int Waiting(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0) return -1;
  return n;
}

int ReadSome(int fd, unsigned char* p, int n) {
  for (;;) {
    ssize_t r = read(fd, p, (size_t)n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return r < 0 ? -errno : (int)r;
  }
}
}  // namespace

// Returns the bytes read, fewer than len when time runs out, or a negative value on failure. With
// timeout 0 it looks once and takes what is waiting.
int SerialRead(int fd, void* buf, int len, unsigned timeout) {
  if (!buf || len <= 0) return 0;
  unsigned char* p = static_cast<unsigned char*>(buf);
  uint64_t start = kkt_now_ms();
  if (timeout == 0) {
    int w = Waiting(fd);
    if (w < 0) return -1;
    if (w == 0) return SerialHungUp(fd) ? -EIO : 0;
    return ReadSome(fd, p, w < len ? w : len);
  }
  int pos = 0;
  for (;;) {
    int w = Waiting(fd);
    if (w < 0) return -1;
    if (w == 0) {
      // wait for the line up to one poll step
      struct pollfd pfd = {fd, POLLIN, 0};
      uint64_t now = kkt_now_ms();
      uint64_t left = now - start < timeout ? timeout - (now - start) : 0;
      // Waits at most 50 ms a step, less near the deadline. A hang-up counts only when nothing is
      // waiting, so bytes that came before it are still delivered.
      if (poll(&pfd, 1, (int)(left < 50 ? left : 50)) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
          Waiting(fd) <= 0)
        return -EIO;  // the far end is gone: no byte will ever come on this descriptor
    } else {
      int r = ReadSome(fd, p + pos, w < len - pos ? w : len - pos);
      if (r < 0) return r;
      pos += r;
      if (pos >= len) return len;
    }
    if (kkt_now_ms() - start >= timeout) return pos;
  }
}

int SerialWrite(int fd, const void* data, int len) {
  if (!data || len <= 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  int done = 0;
  while (done < len) {
    ssize_t w = write(fd, p + done, (size_t)(len - done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
    if (w > 0) done += (int)w;
    // A partial write, or a full output queue, is tried again after a pause; the loop has no time
    // limit of its own and ends with all bytes taken or an error.
    if (done < len) kkt_sleep_ms(10);
  }
  return len;
}

bool SerialHungUp(int fd) {
  struct pollfd pfd = {fd, POLLIN, 0};
  return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) && Waiting(fd) <= 0;
}

void SerialFlush(int fd) { tcflush(fd, TCIOFLUSH); }

void SerialClose(int fd) {
  if (fd >= 0) close(fd);
}

bool FnLinkRead(void* buf, unsigned short len) {
  // A short read after five seconds is a failure, though its bytes have already gone into buf and
  // left the line.
  return SerialRead(FnLinkFd, buf, len, 5000) == (int)len;
}

bool FnLinkWrite(const void* data, unsigned short len) {
  return SerialWrite(FnLinkFd, data, len) == (int)len;
}

}  // namespace core
