// The OFD exchange worker and its dialog.
#include "ofd.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "conn.h"
#include "kkt/clock.h"
#include "kx_cp1251.h"

// Carries one fiscal message per cycle to the OFD server over TCP and brings the answer back, as a
// state machine run by a single worker thread. In automatic mode the worker reads the drive,
// connects, sends, receives and stores the answer by itself. In dialog mode it does just the
// network steps, while the dialog's ticks read the next message and store the answer. Both sides
// share one global exchange record, handed over by its state. Starting and stopping are serialised
// by a mutex, and a stop flag cuts the waits short.
#define T(literal) KX_CP1251(literal)

namespace {

// The network states 1 to 3 run in order. A failure in any of them jumps to kDone, so closing the
// socket and reporting the outcome happen in one place.
enum { kIdle = 0, kConnect = 1, kSend = 2, kReceive = 3, kDone = 4 };

// The exchange state.  The worker and the dialog hand the buffers over
// through `state` (release on the writer's side, acquire on the reader's):
// the dialog touches them only in states 0 and 4, the worker in 1 to 3.
struct Exchange {
  std::atomic<int> state{kIdle};
  // 0 while the cycle is good, negative once a step has failed. The reader of kDone decides by it
  // whether the message buffer holds an answer to store.
  std::atomic<int> result{0};
  // Written by the worker's network steps. In dialog mode its text moves to errorCopy when the
  // cycle is collected, because error is emptied for the next cycle.
  char error[256] = {};
  char errorCopy[256] = {};
  char answerText[384] = {};
  // Holds the outgoing message and later the answer. A two-byte length reaches at most 65535, so
  // an answer of any announced size fits.
  unsigned char message[65536] = {};
  unsigned length = 0;
  unsigned char header[OFD_HEADER_SIZE] = {};
  int sock = -1;
  // Start time of the last automatic cycle. 0 means that a cycle is due now.
  std::atomic<uint64_t> lastCycle{0};
  // Document count from the previous dialog tick. 0 before the first one, which keeps the dialog
  // from reporting a finished document when none was sent.
  unsigned waiting = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> mode{-1};  // -1 no thread, 0 dialog, 1 automatic
  OfdParams params{};
  std::thread thread;
};

Exchange g;
std::mutex g_life;  // start and stop, one at a time
// The worker uses this pointer without a lock, so bind or unbind a drive only while no worker
// runs.
OfdDrivePort* g_drive = nullptr;

void set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Longer texts are cut to 255 bytes plus the terminator. The format attribute lets the compiler
// check the arguments.
void set_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(g.error, sizeof g.error, fmt, ap);
  va_end(ap);
}

bool stopping() { return g.stop.load(std::memory_order_acquire); }

// Setting the caller's variable to -1 makes a second call harmless and lets the send and receive
// loops see that the connection is gone.
void close_socket(int* s) {
  if (*s >= 0) {
    shutdown(*s, SHUT_RDWR);
    close(*s);
    *s = -1;
  }
}

// Sleeps up to ms in steps of at most 100 ms; false when a stop came.
bool nap(unsigned ms) {
  // For nap(250) the steps are 100, 100 and 50 ms, with the stop flag looked at before each.
  uint64_t end = kkt_now_ms() + ms;
  for (;;) {
    if (stopping()) return false;
    uint64_t now = kkt_now_ms();
    if (now >= end) return true;
    uint64_t step = end - now > 100 ? 100 : end - now;
    usleep(static_cast<useconds_t>(step * 1000));
  }
}

// Resolves the server (dotted address or host name) to an IPv4 address.
bool resolve(const char* host, unsigned port, sockaddr_in* out) {
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  // A dotted address is taken directly, without a name lookup.
  if (inet_aton(host, &out->sin_addr)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  bool ok = false;
  for (addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      out->sin_addr = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
      ok = true;
      break;
    }
  }
  freeaddrinfo(res);
  return ok;
}

// State 1: 0 connected (g.sock open), -1 with the error text.
int do_connect() {
  close_socket(&g.sock);
  sockaddr_in sa;
  if (!resolve(g.params.server, g.params.port, &sa)) {
    set_error(T("СБОЙ ПОЛУЧЕНИЯ АДР. ХОСТА '%s'"), g.params.server);
    return -1;
  }
  // Only "host unreachable" is retried: up to three attempts, 500 ms apart, each with a fresh
  // socket bound again to the link. Other errors end the cycle at once.
  int unreach = 0;
  for (;;) {
    // Non-blocking, so connect returns at once and the loop below can watch the stop flag and the
    // time-out.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      set_error(T("СОЗДАНИЯ СОКЕТА %i (socket)"), errno);
      return -1;
    }
    if (g_drive) g_drive->BindSocket(s, static_cast<int>(g.params.port));
    uint64_t start = kkt_now_ms();
    int status = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
    while (status == EINPROGRESS) {
      if (stopping()) {
        close(s);
        set_error("%s", T("ПРЕРВАНО ПОЛЬЗОВАТЕЛЕМ (connect)"));
        return -1;
      }
      pollfd p{s, POLLOUT, 0};
      // Slices of 100 ms bound how long a stop request waits here.
      int r = poll(&p, 1, 100);
      if (r > 0) {
        int e = 0;
        socklen_t l = sizeof e;
        // A writable socket only says that the attempt has ended. SO_ERROR tells how: 0 for
        // connected, otherwise the error number.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &l) != 0) e = errno;
        status = e;
        break;
      }
      if (r < 0 && errno != EINTR) {
        status = errno;
        break;
      }
      // Connecting shares the send time-out. With send_ms 2000 the loop ends on the first slice
      // past 2000 ms, and ETIME (62 on Linux) appears in the error text.
      if (kkt_now_ms() - start > g.params.send_ms) status = ETIME;
    }
    if (status == 0) {
      // The socket is published only once connected. On the failure paths it is closed here and
      // g.sock stays -1.
      g.sock = s;
      return 0;
    }
    close(s);
    if (status == EHOSTUNREACH && ++unreach < 3) {
      if (!nap(500)) {
        set_error("%s", T("ПРЕРВАНО ПОЛЬЗОВАТЕЛЕМ (connect)"));
        return -1;
      }
      continue;
    }
    set_error(T("СОЕДИНЕНИЯ С СЕРВЕРОМ %i (connect)"), status);
    return -1;
  }
}

// Header and message go out as two sends, each with its own time-out. The socket stays open on
// success because the answer comes back over it.
int do_send() {
  if (g.sock < 0) return -1;
  if (OFD_SockSend(&g.sock, g.header, OFD_HEADER_SIZE, g.params.send_ms) < 0) return -1;
  if (OFD_SockSend(&g.sock, g.message, g.length, g.params.send_ms) < 0) return -1;
  return 0;
}

int do_receive() {
  if (g.sock < 0) return -1;
  // The sent message is wiped to make room for the answer, so a repeat after a failure has to read
  // it from the drive again.
  memset(g.message, 0, sizeof g.message);
  g.length = 0;
  if (OFD_SockRecv(&g.sock, g.header, OFD_HEADER_SIZE, g.params.recv_ms) <= 0) return -1;
  // Little-endian length: bytes 2C 01 give 0x2C + 1 * 256 = 300.
  unsigned n = static_cast<unsigned>(g.header[24] | (g.header[25] << 8));
  if (n == 0) {  // an empty answer is no ticket: the cycle failed
    set_error("%s", T("ПУСТОЙ ОТВЕТ СЕРВЕРА"));
    return -1;
  }
  if (OFD_SockRecv(&g.sock, g.message, n, g.params.recv_ms) <= 0) return -1;
  // Set only after the whole body has arrived. A broken answer leaves the length at 0.
  g.length = n;
  return 0;
}

void worker(bool automatic) {
  // Makes the first automatic cycle start at once instead of after a full period.
  g.lastCycle.store(0);
  g.result.store(0);
  g.error[0] = 0;
  while (!stopping()) {
    int st = g.state.load(std::memory_order_acquire);
    switch (st) {
      case kIdle:
        if (automatic) {
          uint64_t last = g.lastCycle.load();
          // With a period of 60000 ms and a last start at 100000, the next read comes at 160000.
          // The short nap in between lets a trigger take effect within about 200 ms.
          if (last && kkt_now_ms() - last < g.params.period_ms) {
            nap(200);
            break;
          }
          g.result.store(0);
          g.error[0] = 0;
          g.length = 0;
          // Stamped before the read, so an empty drive, a failed read or a failed cycle all wait
          // out the period. A clock value of 0 becomes 1, since 0 means "due now".
          g.lastCycle.store(kkt_now_ms() ? kkt_now_ms() : 1);
          unsigned len = 0;
          int r = g_drive->ReadMessage(g.error, sizeof g.error, g.message, sizeof g.message, &len);
          if (r > 0) {
            g.length = len;
            OFD_BuildHeader(g.header, g.message, len);
            // Stored last: the release makes the message, length and header visible before the
            // state that uses them. An empty or failed read stays in kIdle.
            g.state.store(kConnect, std::memory_order_release);
          } else if (r < 0) {
            g.result.store(r);
          }
        } else {
          // In dialog mode the worker idles here until OFD_StartCycle moves the state to kConnect,
          // which it notices after at most one nap.
          close_socket(&g.sock);
          nap(200);
        }
        break;
      case kConnect: {
        int r = do_connect();
        if (r < 0) g.result.store(-1);
        g.state.store(r == 0 ? kSend : kDone, std::memory_order_release);
        break;
      }
      case kSend: {
        int r = do_send();
        if (r < 0) g.result.store(-1);
        g.state.store(r == 0 ? kReceive : kDone, std::memory_order_release);
        break;
      }
      case kReceive:
        if (do_receive() < 0) g.result.store(-1);
        g.state.store(kDone, std::memory_order_release);
        break;
      case kDone:
        close_socket(&g.sock);
        if (automatic) {
          if (g.result.load() == 0 && g.length != 0)
            g.result.store(g_drive->WriteAnswer(g.error, sizeof g.error, g.answerText, sizeof g.answerText,
                                                g.message, g.length));
          else
            g_drive->CycleFailed();
          // After a stored answer the next message is read without waiting, so a queue drains in
          // one run. After a failure the stamp stays and the period applies.
          if (g.result.load() == 0) g.lastCycle.store(0);
          g.state.store(kIdle, std::memory_order_release);
        } else {
          // The result and the answer stay untouched until OFD_CheckCycle collects them and
          // returns the state to kIdle.
          nap(200);
        }
        break;
      default:
        g.state.store(kIdle);
        break;
    }
  }
  g.stop.store(true);
  close_socket(&g.sock);
}

void box(OfdUiPort* ui, const char* text) {
  if (ui) ui->Box(OFD_BOX_ERROR, T("ОШИБКА"), text, 0);
}

// The caller must hold g_life. Without a thread to join it does nothing and shows no box.
void stop_locked(OfdUiPort* ui) {
  if (!g.thread.joinable()) return;
  if (ui) ui->Box(OFD_BOX_WAIT, T("ПОДОЖДИТЕ"), T("ПОДОЖДИТЕ ЗАВЕРШЕНИЯ ПОТОКА ОБМЕНА С ОФД"), 0);
  g.stop.store(true, std::memory_order_release);
  // After the join no one else touches the exchange, so the leftover state can be examined and
  // reset.
  g.thread.join();
  g.mode.store(-1);
  // a message read out whose answer never reached the drive
  if (g.state.load() != kIdle && g_drive) g_drive->CycleFailed();
  g.state.store(kIdle);
  g.stop.store(false);  // the socket calls serve callers without a worker again
}

}  // namespace

// The result is dropped: when the bind fails, the connect still goes ahead.
void OfdDrivePort::BindSocket(int sock, int port) { (void)Conn_BindSocket(sock, port); }

void OFD_BindDrive(OfdDrivePort* drive) { g_drive = drive; }

// Without a bound drive the cached code is 0 and the number is blank.
void OFD_BuildHeader(unsigned char hdr[OFD_HEADER_SIZE], const unsigned char* msg, unsigned length) {
  unsigned cached = g_drive ? g_drive->FfdVersion() : 0;
  OFD_HeaderFill(hdr, g_drive ? g_drive->FnNumber() : nullptr, OFD_FfdCodeOf(msg, length, cached), length);
}

int OFD_StartThread(OfdUiPort* ui, int automatic, const OfdOverrides* ov) {
  std::lock_guard<std::mutex> lock(g_life);
  stop_locked(nullptr);  // one worker at a time
  // Clears the old parameters first, so a failed start does not leave the previous server or
  // period behind.
  memset(&g.params, 0, sizeof g.params);
  g.state.store(kIdle);
  if (!g_drive) {
    box(ui, T("Соединение с ОФД не настроено.\nОшибка в параметрах."));
    return -1;
  }
  char err[256] = {};
  if (g_drive->Params(&g.params, err, sizeof err) != 0) {
    box(ui, err);
    return -1;
  }
  // Applied before the completeness check, so an override can fill in a zero from the core:
  // period_s 30 gives 30000 ms. An override of 0 is taken too and makes the start fail below.
  if (ov) {
    if (ov->period_s >= 0) g.params.period_ms = static_cast<unsigned>(ov->period_s) * 1000u;
    if (ov->send_s >= 0) g.params.send_ms = static_cast<unsigned>(ov->send_s) * 1000u;
    if (ov->recv_s >= 0) g.params.recv_ms = static_cast<unsigned>(ov->recv_s) * 1000u;
  }
  const OfdParams& p = g.params;
  if (!p.server[0] || !p.port || !p.period_ms || !p.send_ms || !p.recv_ms) {
    box(ui, T("Соединение с ОФД не настроено.\nОшибка в параметрах."));
    return -1;
  }
  // Must come before the thread is created, as the worker leaves its loop as soon as it sees the
  // flag.
  g.stop.store(false);
  try {
    g.thread = std::thread(worker, automatic != 0);
  } catch (...) {
    box(ui, T("Сбой при активации соединения с ОФД.\nРекомендуется перезагрузить кассу."));
    return -1;
  }
  g.mode.store(automatic ? 1 : 0);
  return 0;
}

void OFD_StopThread(OfdUiPort* ui) {
  std::lock_guard<std::mutex> lock(g_life);
  stop_locked(ui);
}

// Only marks a cycle as due. If one is running and then fails, the mark survives and the retry
// skips the period. Dialog mode ignores it.
void OFD_TriggerExchange() { g.lastCycle.store(0); }

int OFD_ThreadRunning() { return g.mode.load(); }

// Works only with a dialog-mode worker in kIdle, when the buffers belong to the caller. Returns
// the message length, or -1 with any text from the drive in errorCopy.
int OFD_StartCycle(OfdUiPort* ui) {
  (void)ui;
  if (g.mode.load() != 0) return -1;
  if (g.state.load(std::memory_order_acquire) != kIdle) return -1;
  g.answerText[0] = 0;
  g.errorCopy[0] = 0;
  memset(g.message, 0, sizeof g.message);
  g.result.store(0);
  g.length = 0;
  unsigned len = 0;
  if (g_drive->ReadMessage(g.errorCopy, sizeof g.errorCopy, g.message, sizeof g.message, &len) <= 0) return -1;
  g.length = len;
  OFD_BuildHeader(g.header, g.message, len);
  g.state.store(kConnect, std::memory_order_release);
  return static_cast<int>(len);
}

// Returns 0 while the worker is busy and 1 when idle or when the answer was stored. A failure
// comes back as a negative code with its text in errorCopy.
int OFD_CheckCycle(OfdUiPort* ui) {
  int st = g.state.load(std::memory_order_acquire);
  if (st == kIdle) return 1;
  if (st != kDone) return 0;
  int out;
  if (g.result.load() < 0) {
    g_drive->CycleFailed();
    snprintf(g.errorCopy, sizeof g.errorCopy, "%s", g.error);
    box(ui, g.errorCopy);
    out = g.result.load();
  } else {
    // The drive is called on the dialog's thread here, since the dialog-mode worker leaves reads
    // and answers to the dialog.
    int r = g_drive->WriteAnswer(g.errorCopy, sizeof g.errorCopy, g.answerText, sizeof g.answerText, g.message,
                                 g.length);
    out = r == 0 ? 1 : r;
  }
  g.result.store(0);
  g.error[0] = 0;
  // Released after the result and error are cleared, which opens the way for the next
  // OFD_StartCycle.
  g.state.store(kIdle, std::memory_order_release);
  return out;
}

namespace {
// One tick of the dialog: -1 or 1 end it, 0 goes on.
int dialog_tick(OfdUiPort* ui) {
  char line[512];
  int c = OFD_CheckCycle(nullptr);
  if (c == 0) return 0;
  // The very first tick also lands here, as an idle exchange counts as complete.
  if (c == 1) {
    if (g.waiting) ui->AddLine(T("ОТПРАВКА ДОКУМЕНТА ЗАВЕРШЕНА"));
  } else {
    // A failed cycle does not end the dialog. The tick goes on, finds the document still waiting
    // and sends it again, until it succeeds or Escape is pressed.
    snprintf(line, sizeof line, T("ОШИБКА: %s"), g.errorCopy);
    ui->AddLine(line);
    ui->Beep();
  }
  if (g.answerText[0]) {
    snprintf(line, sizeof line, T("ОФД MSG:%s"), g.answerText);
    ui->AddLine(line);
    // Emptied so that the server's text is shown once.
    g.answerText[0] = 0;
  }
  unsigned count = 0;
  char err[256] = {};
  if (g_drive->WaitingDocs(&count, err, sizeof err) != 0) {
    snprintf(line, sizeof line, T("ОШИБКА: %s"), err);
    ui->AddLine(line);
    ui->Beep();
    return -1;
  }
  g.waiting = count;
  if (count == 0) {
    ui->AddLine(T("ВСЕ ДОКУМЕНТЫ ОТПРАВЛЕНЫ"));
    return 1;
  }
  int len = OFD_StartCycle(nullptr);
  if (len < 0) {
    snprintf(line, sizeof line, T("ОШИБКА: %s"), g.errorCopy);
    ui->AddLine(line);
    ui->Beep();
    return -1;
  }
  snprintf(line, sizeof line, T("НАЧАТА ОТПРАВКА ДОКУМЕНТА %u [%u]"), count, static_cast<unsigned>(len));
  ui->AddLine(line);
  return 0;
}
}  // namespace

int OFD_ExchangeDialog(OfdUiPort* ui, unsigned count, const OfdOverrides* ov) {
  (void)count;
  if (!ui) return -1;
  // The automatic worker gives way to the dialog and comes back after it.
  bool wasAuto = OFD_ThreadRunning() == 1;
  if (wasAuto) OFD_StopThread(ui);
  // Started with the dialog's own box port, so incomplete parameters are reported to the user. The
  // automatic worker is then brought back silently.
  if (OFD_StartThread(ui, 0, ov) != 0) {
    if (wasAuto) OFD_StartThread(nullptr, 1, ov);
    return -1;
  }
  int state = -1;
  if (ui->DialogOpen()) {
    g.waiting = 0;
    for (;;) {
      if (ui->WaitTick()) {
        state = -1;
        break;
      }
      state = dialog_tick(ui);
      if (state != 0) break;
    }
    // Called for its side effect on the status line; the count is not used.
    g_drive->CountWaitDocs();
    if (state < 0)
      ui->Box(0x19, T("ОБМЕН ПРЕРВАН"), ui->InfoText(), 0);
    else
      ui->Box(0x11, T("ОБМЕН ЗАВЕРШЕН"), ui->InfoText(), 3000);
    // Closed after the result box, which takes its text from the dialog's `info` widget.
    ui->DialogClose();
  }
  OFD_StopThread(ui);
  if (wasAuto) OFD_StartThread(nullptr, 1, ov);
  return state;
}

int OFD_GetState() { return g.state.load(); }
const char* OFD_GetErrorCopy() { return g.errorCopy; }
const char* OFD_GetAnswerText() { return g.answerText; }
const char* OFD_GetServer() { return g.params.server; }
unsigned OFD_GetPort() { return g.params.port; }
unsigned OFD_GetPeriod() { return g.params.period_ms; }

// ---- socket operations --------------------------------------------------------

int OFD_SockPoll(int* sock, int write, unsigned timeout_ms) {
  pollfd p{*sock, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  int r = poll(&p, 1, static_cast<int>(timeout_ms));
  if (r < 0) {
    set_error(T("СБОЙ poll\nerror code %i"), errno);
    return -1;
  }
  if (r == 0) {
    if (timeout_ms) {
      set_error("%s", T("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА СЕРВЕРА"));
      return -1;
    }
    return 0;
  }
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    // A peer may answer and close at once. The bytes already received can still be read, so this
    // is not yet an error for a reader.
    if (!write && (p.revents & POLLIN) && !(p.revents & (POLLERR | POLLNVAL))) return 0;  // bytes before the close
    set_error("%s", T("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ"));
    close_socket(sock);
    return -1;
  }
  return 0;
}

int OFD_SockSend(int* sock, const unsigned char* data, unsigned len, unsigned timeout_ms) {
  unsigned done = 0;
  // The time-out runs from the last accepted bytes, not from the start, so a slow but moving
  // transfer is not cut off. 0 switches it off.
  uint64_t progress = kkt_now_ms();
  while (*sock >= 0 && OFD_SockPoll(sock, 1, 0) == 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error code; otherwise SIGPIPE
    // would end the process by default.
    ssize_t n = send(*sock, data + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<unsigned>(n);
      progress = kkt_now_ms();
      if (done >= len) return static_cast<int>(len);
      continue;
    }
    if (len == done) return static_cast<int>(len);
    // A full send buffer is not an error: the loop checks stop and time-out, then waits up to 100
    // ms for room.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      set_error(T("ОТПРАВКИ ДАННЫХ %i (send)"), errno);
      return -1;
    }
    if (stopping()) {
      set_error("%s", T("ПРЕРВАНО ПОЛЬЗОВАТЕЛЕМ (send)"));
      return -1;
    }
    if (timeout_ms && kkt_now_ms() - progress > timeout_ms) {
      set_error("%s", T("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА"));
      return -1;
    }
    pollfd p{*sock, POLLOUT, 0};
    poll(&p, 1, 100);
  }
  if (len == 0 && *sock >= 0) return 0;
  set_error("%s", T("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ ПОТЕРЯНО"));
  return -1;
}

// Returns len once all bytes are in, 0 when the peer closes earlier, even after part of the data,
// and -1 on other failures. do_receive treats 0 as a failure too.
int OFD_SockRecv(int* sock, unsigned char* buf, unsigned len, unsigned timeout_ms) {
  unsigned done = 0;
  uint64_t progress = kkt_now_ms();
  while (*sock >= 0) {
    if (stopping()) {
      set_error("%s", T("ПРЕРВАНО ПОЛЬЗОВАТЕЛЕМ (recv)"));
      return -1;
    }
    ssize_t n = recv(*sock, buf + done, 1, MSG_DONTWAIT);
    if (n > 0) {
      // Each byte restarts the time-out. With 2000 ms, bytes arriving every 5 ms pass, while a gap
      // of 2600 ms fails.
      progress = kkt_now_ms();
      if (++done >= len) return static_cast<int>(len);
      continue;
    }
    if (n == 0) {
      set_error("%s", T("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ"));
      return 0;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      set_error(T("ПОЛУЧЕНИЯ ОТВЕТА %i (recv)"), errno);
      return -1;
    }
    if (timeout_ms && kkt_now_ms() - progress > timeout_ms) {
      set_error("%s", T("ПРЕВЫШЕН ТАЙМАУТ ОЖИДАНИЯ ОТВЕТА"));
      return -1;
    }
    pollfd p{*sock, POLLIN, 0};
    poll(&p, 1, 100);
  }
  set_error("%s", T("СОЕДИНЕНИЕ РАЗОРВАНО СЕРВЕРОМ ИЛИ ПОТЕРЯНО"));
  return -1;
}
