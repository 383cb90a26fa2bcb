// The client of the service queue: opening it (and starting the service),
// requests, answers, the command exchange and the wake-up of the core.
#include "KxInterface.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "kx_queue.h"

int KxInterface::msgQueue = -1;
KX_PRN_ANSWER KxInterface::prnResponse = {};

namespace kx {

std::mutex& client_mutex() {
  static std::mutex m;
  return m;
}

int send_locked(long type, const void* text, size_t n) {
  if (n > KX_MSG_TEXT_MAX) return KX_ERR_PARAM;
  KX_SERVICE_MSG m;
  m.type = type;
  if (n) memcpy(kx_msg_text(&m), text, n);
  for (;;) {
    if (msgsnd(KxInterface::msgQueue, &m, n, IPC_NOWAIT) == 0) return 0;
    if (errno != EINTR) return KX_ERR_SEND;
  }
}

long receive_locked(void* msg, size_t size, long type, int flags) {
  for (;;) {
    ssize_t n = msgrcv(KxInterface::msgQueue, msg, size, type, IPC_NOWAIT | flags);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

namespace {

// The signal that cuts a blocking receive at its deadline (a real-time
// signal of its own, sent by a timer to the waiting thread only).
int wake_signal() { return SIGRTMAX - 2; }

void on_wake(int) {}

// Our handler for the wake signal, installed once; a handler the program set
// for that signal itself is left in place (it interrupts the receive as well).
bool wake_ready() {
  static const bool ok = [] {
    struct sigaction old{};
    if (sigaction(wake_signal(), nullptr, &old) != 0) return false;
    if ((old.sa_flags & SA_SIGINFO) || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN)) return true;
    struct sigaction sa{};
    sa.sa_handler = on_wake;  // without SA_RESTART (a message receive is never restarted anyway)
    sigemptyset(&sa.sa_mask);
    return sigaction(wake_signal(), &sa, nullptr) == 0;
  }();
  return ok;
}

struct timespec ms_span(uint64_t ms) {
  struct timespec t;
  t.tv_sec = static_cast<time_t>(ms / 1000);
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  return t;
}

// One receive that blocks up to about remaining_ms, then every poll step:
// the text length, or -1 with errno (EINTR when the time cut it).
long blocking_receive(void* msg, size_t size, long type, int flags, uint64_t remaining_ms) {
  timer_t timer;
  struct sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = wake_signal();
  ev._sigev_un._tid = gettid();  // the waiting thread alone
  if (!wake_ready() || timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
    // no timer: the poll step of old
    kkt_sleep_ms(static_cast<uint32_t>(std::min<uint64_t>(remaining_ms, KX_POLL_MS)));
    errno = EINTR;
    return -1;
  }
  sigset_t wake, old;
  sigemptyset(&wake);
  sigaddset(&wake, wake_signal());
  pthread_sigmask(SIG_UNBLOCK, &wake, &old);
  // A clock replaced by a test runs apart from real time: looked at every
  // poll step, as before.
  uint64_t now = kkt_now_ms(), real = kkt_monotonic_ms();
  if ((now > real ? now - real : real - now) > 2) remaining_ms = std::min<uint64_t>(remaining_ms, KX_POLL_MS);
  struct itimerspec when{};
  when.it_value = ms_span(remaining_ms ? remaining_ms : 1);
  when.it_interval = ms_span(KX_POLL_MS);  // a signal that came before the receive blocked is followed by another
  long n = -1;
  int e = EINTR;
  if (timer_settime(timer, 0, &when, nullptr) == 0) {
    ssize_t r = msgrcv(KxInterface::msgQueue, msg, size, type, flags & ~IPC_NOWAIT);
    e = errno;
    n = static_cast<long>(r);
  } else {
    kkt_sleep_ms(static_cast<uint32_t>(std::min<uint64_t>(remaining_ms, KX_POLL_MS)));
  }
  timer_delete(timer);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return n;
}

// The longest message the system takes (a planted one can be this long).
size_t system_msg_max() {
  static const size_t n = [] {
    size_t v = 8192;
    if (FILE* f = fopen("/proc/sys/kernel/msgmax", "r")) {
      unsigned long x = 0;
      if (fscanf(f, "%lu", &x) == 1 && x > 0 && x <= (1u << 24)) v = x;
      fclose(f);
    }
    return std::max<size_t>(v, KX_MSG_TEXT_MAX + 1);
  }();
  return n;
}

}  // namespace

long receive_until_locked(void* msg, size_t size, long type, int flags, uint64_t deadline) {
  long n = receive_locked(msg, size, type, flags);
  if (n >= 0 || errno == E2BIG) return n;
  for (;;) {
    uint64_t now = kkt_now_ms();
    if (now >= deadline) {
      errno = ENOMSG;
      return -1;
    }
    n = blocking_receive(msg, size, type, flags, deadline - now);
    if (n >= 0 || errno == E2BIG) return n;
    if (errno != EINTR) {
      // the queue refuses the receive (removed, no right): looked at again after a poll step
      now = kkt_now_ms();
      if (now < deadline) kkt_sleep_ms(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, KX_POLL_MS)));
    }
  }
}

bool first_is_oversized_locked(long type) {
  // Copies of the waiting messages, front to back, until the first of the
  // type: its length is known without taking it.
  std::vector<unsigned char> buf(sizeof(long) + system_msg_max());
  struct msqid_ds ds{};
  if (msgctl(KxInterface::msgQueue, IPC_STAT, &ds) != 0) return false;
  for (unsigned long i = 0; i < ds.msg_qnum; ++i) {
    ssize_t n = msgrcv(KxInterface::msgQueue, buf.data(), buf.size() - sizeof(long), static_cast<long>(i),
                       IPC_NOWAIT | MSG_COPY);
    if (n < 0) return false;  // gone meanwhile, or no copies on this system
    long t;
    memcpy(&t, buf.data(), sizeof t);
    if (t == type) return n > KX_MSG_TEXT_MAX;
  }
  return false;
}

bool take_oversized_locked(long type) {
  if (!first_is_oversized_locked(type)) return false;
  static RecvMsg m;  // under the client mutex
  long n = receive_locked(&m, sizeof m.text, type, MSG_NOERROR);
  if (n > KX_MSG_TEXT_MAX) return true;
  // another process took it first and this is a message of the protocol:
  // back into the queue
  if (n >= 0) send_locked(type, m.text, static_cast<size_t>(n));
  return false;
}

void flush_locked() {
  static RecvMsg m;  // under the client mutex
  for (long type : {static_cast<long>(KX_MSG_ANSWER), static_cast<long>(KX_MSG_BYPASS_OUT)})
    while (receive_locked(&m, sizeof m.text, type, MSG_NOERROR) >= 0) {
    }
}

int wait_prn_answer_locked(unsigned timeout_ms) {
  static RecvMsg m;  // under the client mutex
  uint64_t deadline = kkt_now_ms() + timeout_ms;
  for (;;) {
    long n = receive_until_locked(&m, sizeof m.text, KX_MSG_ANSWER, MSG_NOERROR, deadline);
    // longer than any answer (taken off by MSG_NOERROR): no printer answer
    if (n >= 1 && n <= KX_MSG_TEXT_MAX && m.text[0] == KX_KIND_PRN) {
      memset(&KxInterface::prnResponse, 0, sizeof KxInterface::prnResponse);
      size_t copy = std::min<size_t>(static_cast<size_t>(n - 1), sizeof(KX_PRN_ANSWER));
      memcpy(&KxInterface::prnResponse, m.text + 1, copy);
      return 0;
    }
    // any other answer is dropped
    if (n < 0 || kkt_now_ms() >= deadline) return KX_ERR_NO_ANSWER;
  }
}

}  // namespace kx

using kx::client_mutex;

int KxInterface::Get_msgQueue() { return msgget(kkt_service_key(), 0666); }

int KxInterface::CallService(int mode) {
  char path[PATH_MAX];
  if (kkt_path("/home/user0/kkt/kkt", path, sizeof path) == nullptr) return KX_ERR_NO_SERVICE;
  struct stat st{};
  if (stat(path, &st) != 0) return KX_ERR_NO_SERVICE;
  char text[16];
  snprintf(text, sizeof text, "%d", mode);
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    execl(path, path, text, static_cast<char*>(nullptr));
    _exit(127);  // no exit handlers of the caller run in the child
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

int KxInterface::Init() {
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) {
    int q = Get_msgQueue();
    if (q < 0) {
      CallService(3);
      kkt_sleep_ms(3000);
      q = Get_msgQueue();
    }
    msgQueue = q < 0 ? -1 : q;
  }
  memset(&prnResponse, 0, sizeof prnResponse);
  return msgQueue == -1 ? KX_ERR_NO_SERVICE : 0;
}

int KxInterface::Flush() {
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  kx::flush_locked();
  return 0;
}

int KxInterface::SendRequest(unsigned char kind, void* data, unsigned len) {
  if (len > KX_MSG_DATA_MAX) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  unsigned char text[KX_MSG_TEXT_MAX];
  text[0] = kind;
  if (data == nullptr) len = 0;
  if (len) memcpy(text + 1, data, len);
  return kx::send_locked(KX_MSG_REQUEST, text, len + 1);
}

int KxInterface::SendCmdRequest(void* data, unsigned len) {
  if (data == nullptr || len == 0) return KX_ERR_PARAM;
  return SendRequest(KX_KIND_CMD, data, len);
}

int KxInterface::SendInfoRequest() { return SendRequest(KX_KIND_INFO, nullptr, 0); }
int KxInterface::SendPrnRequest() { return SendRequest(KX_KIND_PRN, nullptr, 0); }
int KxInterface::SendVerRequest() { return SendRequest(KX_KIND_VER, nullptr, 0); }

int KxInterface::SendBypassRequest(void* data, unsigned len) {
  if (len > KX_MSG_TEXT_MAX || (data == nullptr && len != 0)) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  return kx::send_locked(KX_MSG_BYPASS_IN, data, len);
}

namespace {

// The wait of RecvResponse and RecvBypassResponse: the next message of the
// type whose text fits size bytes.  A waiting message longer than the
// caller's buffer is not taken and stays queued (the wait goes on, looking
// again every poll step); one longer than any message of the protocol is
// taken off and is a bad answer.  The text length, -4 or -5.
long receive_answer_locked(kx::RecvMsg* m, size_t size, long type, unsigned timeout) {
  uint64_t deadline = kkt_now_ms() + timeout;
  for (;;) {
    long n = timeout == 0 ? kx::receive_locked(m, size, type, 0)
                          : kx::receive_until_locked(m, size, type, 0, deadline);
    if (n >= 0) return n;
    if (errno != E2BIG) return KX_ERR_NO_ANSWER;
    if (kx::take_oversized_locked(type)) return KX_ERR_BAD_ANSWER;
    uint64_t now = kkt_now_ms();
    if (timeout == 0 || now >= deadline) return KX_ERR_NO_ANSWER;
    kkt_sleep_ms(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, KX_POLL_MS)));
  }
}

}  // namespace

int KxInterface::RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout) {
  if (kind == nullptr || buf == nullptr || len == 0) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  static kx::RecvMsg m;  // under the client mutex
  // A message longer than the caller's buffer is not taken: it stays queued.
  size_t size = std::min<size_t>(static_cast<size_t>(len) + 1, KX_MSG_TEXT_MAX);
  long n = receive_answer_locked(&m, size, KX_MSG_ANSWER, timeout);
  if (n < 0) return static_cast<int>(n);
  if (n == 0) {
    *kind = 0;
    return 0;
  }
  *kind = m.text[0];
  memcpy(buf, m.text + 1, std::min<size_t>(static_cast<size_t>(n - 1), len));
  return static_cast<int>(n - 1);
}

int KxInterface::RecvBypassResponse(void* buf, unsigned len, unsigned timeout) {
  if (buf == nullptr || len == 0) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  static kx::RecvMsg m;  // under the client mutex
  size_t size = std::min<size_t>(len, KX_MSG_TEXT_MAX);
  long n = receive_answer_locked(&m, size, KX_MSG_BYPASS_OUT, timeout);
  if (n < 0) return static_cast<int>(n);
  memcpy(buf, m.text, static_cast<size_t>(n));
  return static_cast<int>(n);
}

int KxInterface::IO(KxCommand& cmd, unsigned timeout) {
  if (cmd.GetBuffer() == nullptr || cmd.GetLength() == 0) return KX_ERR_PARAM;
  const int code = cmd.GetCmdCode() & 0xFF;
  const int id = cmd.GetPacketId();
  int r = Flush();
  if (r != 0) return r;
  r = SendCmdRequest(const_cast<char*>(cmd.GetBuffer()), cmd.GetLength());
  if (r != 0) return r;

  std::lock_guard<std::mutex> lock(client_mutex());
  static kx::RecvMsg m;  // under the client mutex
  uint64_t deadline = kkt_now_ms() + timeout;
  for (;;) {
    // the whole buffer with MSG_NOERROR: a message longer than any answer is
    // taken off too (cut to one byte more than an answer)
    long n = kx::receive_until_locked(&m, sizeof m.text, KX_MSG_ANSWER, MSG_NOERROR, deadline);
    if (n < 0) return KX_ERR_NO_ANSWER;
    if (n >= 1 && m.text[0] == KX_KIND_CMD) {
      // Longer than any answer of the service: a bad answer, as is a frame
      // that fails the check.  The request stays in cmd either way.
      if (n > KX_MSG_TEXT_MAX) return KX_ERR_BAD_ANSWER;
      const char* frame = reinterpret_cast<const char*>(m.text + 1);
      unsigned flen = static_cast<unsigned>(n - 1);
      KxCommand answer;
      if (answer.SetPacket(frame, flen) < 1) return KX_ERR_BAD_ANSWER;
      if (answer.GetCmdCode() == code && answer.GetCmdId() == id) {
        if (cmd.SetPacket(frame, flen) < 1) return KX_ERR_BAD_ANSWER;
        return 0;
      }
      // someone else's answer: dropped
    }
    if (kkt_now_ms() >= deadline) return KX_ERR_NO_ANSWER;
  }
}

int KxInterface::GetPrnStatus(unsigned timeout) {
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  kx::flush_locked();
  unsigned char kind = KX_KIND_PRN;
  int r = kx::send_locked(KX_MSG_REQUEST, &kind, 1);
  if (r != 0) return r;
  return kx::wait_prn_answer_locked(timeout ? timeout : 1000);
}

namespace {

// Reads answers until a one-byte kind-1 answer comes or the attempt's time
// is over: 1 with the byte, 0 without.
int read_status_byte(uint64_t start, unsigned timeout, unsigned char* byte) {
  unsigned char buf[256];
  for (;;) {
    unsigned char kind = 0xFF;
    int n = KxInterface::RecvResponse(&kind, buf, sizeof buf, 500);
    if (n == 1 && kind == KX_KIND_CMD) {
      *byte = buf[0];
      return 1;
    }
    if (n == KX_ERR_NO_SERVICE) return 0;
    if (kkt_now_ms() - start >= timeout) return 0;
  }
}

int send_dle(char c) {
  unsigned char req[2] = {KX_DLE, static_cast<unsigned char>(c)};
  return KxInterface::SendCmdRequest(req, 2);
}

}  // namespace

int KxInterface::Activate(unsigned tries, unsigned timeout) {
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  unsigned attempts = tries == 0 ? 1 : std::min(tries, 255u);
  for (unsigned a = 0; a < attempts; ++a) {
    int r = Flush();
    if (r != 0) return r;
    uint64_t start = kkt_now_ms();
    unsigned char b = 0;
    if ((r = send_dle('9')) != 0) return r;
    if (read_status_byte(start, timeout, &b) && b != 0x12 && (b & 0x04)) return KX_ERR_SERVICE_MODE;
    if ((r = send_dle('0')) != 0) return r;
    if (read_status_byte(start, timeout, &b) && (b & 0x28) == 0x28) return 1;
    if ((r = send_dle('7')) != 0) return r;
    while (kkt_now_ms() - start < timeout) {
      kkt_sleep_ms(500);
      if ((r = Flush()) != 0) return r;
      if ((r = SendPrnRequest()) != 0) return r;
      unsigned char buf[256], kind = 0xFF;
      int n = RecvResponse(&kind, buf, sizeof buf, 500);
      if (n >= 14 && kind == KX_KIND_PRN && buf[13] != 0) return buf[13];
    }
  }
  return 0;
}

const char* KxInterface::GetVersion() {
  static const char* const text = [] {
    static char v[32];
    snprintf(v, sizeof v, "%d.%d.%d.%d", KX_VERSION_1, KX_VERSION_2, KX_VERSION_3, KX_VERSION_4);
    return static_cast<const char*>(v);
  }();
  return text;
}

int KxInterface::GetServiceVersion(unsigned*, unsigned*, unsigned*) { return KX_ERR_NO_SERVICE; }

const char* KxInterface::GetErrorText(int code) {
  switch (code) {
    case 0: return KX_CP1251("УСПЕШНО");
    case -1: return KX_CP1251("НЕПРАВИЛЬНЫЕ ПАРАМЕТРЫ");
    case -2: return KX_CP1251("СЕРВИС НЕ ДОСТУПЕН");
    case -3: return KX_CP1251("СБОЙ ОТПРАВКИ КОМАНДЫ");
    case -4: return KX_CP1251("ОТВЕТ НЕ ПОЛУЧЕН");
    case -5: return KX_CP1251("ОТВЕТ НЕКОРРЕКТНЫЙ");
    case -6: return KX_CP1251("СБОЙ ПРИ ПЕЧАТИ");
    case -7: return KX_CP1251("ЗАПРОС НЕ ПОДДЕРЖИВАЕТСЯ");
    case -8: return KX_CP1251("КОНТРОЛЛЕР ФН В СЕРВИСНОМ РЕЖИМЕ");
    default: return KX_CP1251("НЕИЗВЕСТНАЯ ОШИБКА");
  }
}

// ---- flat twins ------------------------------------------------------------------

extern "C" {
int KxInterface_Activate(unsigned tries, unsigned timeout) { return KxInterface::Activate(tries, timeout); }
int KxInterface_CallService(int mode) { return KxInterface::CallService(mode); }
int KxInterface_Flush(void) { return KxInterface::Flush(); }
int KxInterface_GetPrnStatus(unsigned timeout) { return KxInterface::GetPrnStatus(timeout); }
const char* KxInterface_GetVersion(void) { return KxInterface::GetVersion(); }
int KxInterface_Init(void) { return KxInterface::Init(); }
int KxInterface_Print(const char* data, unsigned len, unsigned timeout) {
  return KxInterface::Print(data, len, timeout);
}
int KxInterface_PrintBitmap(const char* path, unsigned char mode, unsigned timeout) {
  return KxInterface::PrintBitmap(path, mode, timeout);
}
int KxInterface_PrintBitmapEx(const char* path, unsigned short x, unsigned char mode, unsigned timeout) {
  return KxInterface::PrintBitmapEx(path, x, mode, timeout);
}
int KxInterface_PrintChequeMode(unsigned char mode, unsigned timeout) {
  return KxInterface::PrintChequeMode(mode, timeout);
}
int KxInterface_PrintParam(KX_PRN_PARAM* param, unsigned timeout) { return KxInterface::PrintParam(param, timeout); }
int KxInterface_PrintText(const char* path, unsigned timeout) { return KxInterface::PrintText(path, timeout); }
int KxInterface_RecvBypassResponse(void* buf, unsigned len, unsigned timeout) {
  return KxInterface::RecvBypassResponse(buf, len, timeout);
}
int KxInterface_RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout) {
  return KxInterface::RecvResponse(kind, buf, len, timeout);
}
int KxInterface_SendBypassRequest(void* data, unsigned len) { return KxInterface::SendBypassRequest(data, len); }
int KxInterface_SendCmdRequest(void* data, unsigned len) { return KxInterface::SendCmdRequest(data, len); }
int KxInterface_SendInfoRequest(void) { return KxInterface::SendInfoRequest(); }
int KxInterface_SendPrnRequest(void) { return KxInterface::SendPrnRequest(); }
int KxInterface_SendRequest(unsigned char kind, void* data, unsigned len) {
  return KxInterface::SendRequest(kind, data, len);
}
int KxInterface_SendVerRequest(void) { return KxInterface::SendVerRequest(); }
int KxInterface_SetPrnHeader(const char* path) { return KxInterface::SetPrnHeader(path); }
int KxInterface_GetMsqQueue(void) { return KxInterface::msgQueue; }
int KxInterface_IO(KxCommand* cmd, unsigned timeout) {
  return cmd ? KxInterface::IO(*cmd, timeout) : KX_ERR_PARAM;
}
KX_PRN_ANSWER* KxInterface_GetPrnResponse(void) { return &KxInterface::prnResponse; }
}
