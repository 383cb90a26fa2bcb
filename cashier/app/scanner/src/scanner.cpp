/*
 * Turns a scanner's key reports into text on a background thread and hands it to the screens
 * through shared atomics and one static buffer. Detection has to come before the start, because
 * the reader takes the mode once and leaves at once unless it is 1. After that each code is one
 * round: clear, enable, poll until the state is 1, read the buffer. The reader disables itself
 * when a code is complete, so the text stays put until the next enable.
 */
#include "scanner.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <pthread.h>
#include <semaphore.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "libpos.h"

namespace {

std::atomic<int> g_mode{-1};
std::atomic<int> g_state{-1};
std::atomic<int> g_enabled{0};
// Also carries the failure: SCANNER_ERR_OPEN is stored here when the reader cannot open the
// device.
std::atomic<int> g_length{0};
std::atomic<void (*)(void)> g_beep{nullptr};
char g_buffer[SCANNER_BUFFER_SIZE];
char g_name[64];
pthread_t g_thread;
// Plain, since the reader never touches it; start, stop and the queries that read it belong on one
// thread.
bool g_running = false;
sem_t g_stop;

// Taking the stop token uses it up, so a false answer comes once per stop and the caller must
// leave immediately.
bool should_run() {
  if (sem_trywait(&g_stop) == 0) return false;
  return errno == EAGAIN;
}

// Runs on the reader thread, so a hook must not call Scanner_Stop, which joins that thread.
void do_beep() {
  void (*hook)(void) = g_beep.load();
  if (hook) hook();
  else beep(4, 200);
}

void* reader(void*) {
  int mode = g_mode.load();
  if (mode != 1) {
    if (mode == 0) g_state.store(-1);
    return nullptr;
  }
  std::string dev = kkt::path(SCANNER_DEVICE);
  // Non-blocking, so an idle device cannot hold up the checks for stop and for the 500 ms silence.
  int fd = open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    g_length.store(SCANNER_ERR_OPEN);
    g_state.store(-1);
    return nullptr;
  }
  while (should_run()) {
    if (!g_enabled.load(std::memory_order_acquire)) {
      kkt_sleep_ms(50);
      continue;
    }
    size_t len = 0;
    g_buffer[0] = 0;
    // Not zero, so a single empty report at the start cannot end a code.
    unsigned prev = 0xFF;
    bool any = false;
    uint64_t last = 0;
    for (;;) {
      unsigned char rep[8];
      ssize_t n = read(fd, rep, sizeof rep);
      if (n <= 0) {
        if (!any) { kkt_sleep_ms(50); break; }
        if (kkt_now_ms() - last > 500) break;  // partial code dropped
        kkt_sleep_ms(50);
        if (!should_run()) goto out;
        continue;
      }
      unsigned value = 0;
      for (ssize_t i = 0; i < n; i++) value |= rep[i];
      // One empty report is just a key release between characters; two in a row end the code.
      if (value == 0 && prev == 0) {
        g_length.store(static_cast<int>(len));
        // Disabled before the state is published: a screen that sees 1 may clear and enable at
        // once, and a later store here would undo that.
        g_enabled.store(0);
        g_state.store(1, std::memory_order_release);
        do_beep();
        break;
      }
      // Characters beyond the limit are dropped but the code still completes; the last one lands
      // at index 4093, its terminator at 4094.
      if (value != 0 && len <= SCANNER_BUFFER_SIZE - 3 && n >= 3) {
        int c = Scanner_KeyChar(rep[0], rep[2]);
        if (c) { g_buffer[len++] = static_cast<char>(c); g_buffer[len] = 0; }
      }
      any = true;
      last = kkt_now_ms();
      prev = value;
    }
  }
out:
  close(fd);
  return nullptr;
}

}  // namespace

// Only no modifier (0) and modifier 2 give characters: usage 0x1F is '2' with the first and '@'
// with the second.
int Scanner_KeyChar(unsigned char mod, unsigned char u) {
  if (mod == 0) {
    if (u >= 0x04 && u <= 0x1D) return 'a' + (u - 0x04);
    if (u >= 0x1E && u <= 0x26) return '1' + (u - 0x1E);
    if (u == 0x27) return '0';
    if (u >= 0x29 && u <= 0x38) {
      static const int t[] = {27, 8, 9, ' ', '-', '=', '[', ']', '\\', 0xB9, ';', '\'', '`', ',', '.', '/'};
      return t[u - 0x29];
    }
    if (u >= 0x3A && u <= 0x43) return 17 + (u - 0x3A);
    if (u == 0x44) return 28;
    if (u == 0x45) return 29;
    switch (u) {
      case 0x49: return 14; case 0x4A: return 11; case 0x4B: return 5; case 0x4C: return 15;
      case 0x4D: return 12; case 0x4E: return 6; case 0x4F: return 4; case 0x50: return 3;
      case 0x51: return 2; case 0x52: return 1;
      default: return 0;
    }
  }
  if (mod == 2) {
    if (u >= 0x04 && u <= 0x1D) return 'A' + (u - 0x04);
    if (u >= 0x1E && u <= 0x27) return "!@#$%^&*()"[u - 0x1E];
    if (u >= 0x2C && u <= 0x38) return " _+{}|~:\"~<>?"[u - 0x2C];
  }
  return 0;
}

int Scanner_Detect(void) {
  memset(g_name, 0, sizeof g_name);
  std::string dev = kkt::path(SCANNER_DEVICE);
  int fd = open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    char name[64] = {0};
    if (ioctl(fd, HIDIOCGRAWNAME(sizeof name - 1), name) < 0) {
      std::string nf = kkt::path(SCANNER_NAME_FILE);
      int nfd = open(nf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (nfd >= 0) {
        ssize_t n = read(nfd, name, sizeof name - 1);
        if (n < 0) n = 0;
        name[n] = 0;
        char* nl = strchr(name, '\n');
        if (nl) *nl = 0;
        close(nfd);
      }
    }
    close(fd);
    if (strstr(name, SCANNER_NAME_MATCH)) {
      // Copies 63 bytes, leaving the zero set above as terminator.
      memcpy(g_name, name, sizeof g_name - 1);
      g_mode.store(1);
      return 1;
    }
  }
  g_mode.store(-1);
  return 0;
}

void Scanner_Start(void) {
  if (g_running) return;
  g_length.store(0);
  g_enabled.store(0);
  g_buffer[0] = 0;
  g_state.store(0);
  sem_init(&g_stop, 0, 0);
  if (pthread_create(&g_thread, nullptr, reader, nullptr) != 0) {
    sem_destroy(&g_stop);
    g_state.store(-1);
    return;
  }
  g_running = true;
}

int Scanner_Stop(int arg) {
  if (!g_running) return arg;
  sem_post(&g_stop);
  pthread_join(g_thread, nullptr);
  // Destroyed only after the join, as the reader polls it until it exits.
  sem_destroy(&g_stop);
  g_running = false;
  g_state.store(-1);
  return arg;
}

int Scanner_IsRunning(void) { return g_running ? 1 : 0; }
void Scanner_Enable(void) { g_enabled.store(1, std::memory_order_release); }
void Scanner_Disable(void) { g_enabled.store(0); }
void Scanner_Clear(void) {
  int one = 1;
  // Swaps only 1 for 0, so a failure state of -1 survives a clear.
  g_state.compare_exchange_strong(one, 0);
  // the reader writes the buffer only while enabled; a screen clears before enabling
  if (!g_enabled.load()) g_buffer[0] = 0;
}
int Scanner_GetState(void) { return g_state.load(std::memory_order_acquire); }
const char* Scanner_GetBuffer(void) { return g_buffer; }
int Scanner_GetLength(void) { return g_length.load(); }
int Scanner_GetMode(void) { return g_mode.load(); }
const char* Scanner_GetDeviceName(void) { return g_name; }
int Scanner_PollTimeout(void) { return (g_running && g_state.load() == 1) ? 600 : 0; }
void Scanner_SetBeepHook(void (*hook)(void)) { g_beep.store(hook); }
