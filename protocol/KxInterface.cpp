// The client of the service queue: opening it (and starting the service),
// requests, answers, the command exchange and the wake-up of the core.
#include "KxInterface.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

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
    long n = receive_locked(&m, sizeof m.text, KX_MSG_ANSWER, MSG_NOERROR);
    if (n >= 1 && m.text[0] == KX_KIND_PRN) {
      memset(&KxInterface::prnResponse, 0, sizeof KxInterface::prnResponse);
      size_t copy = std::min<size_t>(static_cast<size_t>(n - 1), sizeof(KX_PRN_ANSWER));
      memcpy(&KxInterface::prnResponse, m.text + 1, copy);
      return 0;
    }
    // any other answer is dropped
    if (kkt_now_ms() >= deadline) return KX_ERR_NO_ANSWER;
    if (n < 0) kkt_sleep_ms(KX_POLL_MS);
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

int KxInterface::RecvResponse(unsigned char* kind, void* buf, unsigned len, unsigned timeout) {
  if (kind == nullptr || buf == nullptr || len == 0) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  static kx::RecvMsg m;  // under the client mutex
  // A message longer than the caller's buffer is not taken: it stays queued.
  size_t size = std::min<size_t>(static_cast<size_t>(len) + 1, KX_MSG_TEXT_MAX);
  uint64_t deadline = kkt_now_ms() + timeout;
  for (;;) {
    long n = kx::receive_locked(&m, size, KX_MSG_ANSWER, 0);
    if (n >= 0) {
      if (n == 0) {
        *kind = 0;
        return 0;
      }
      *kind = m.text[0];
      memcpy(buf, m.text + 1, std::min<size_t>(static_cast<size_t>(n - 1), len));
      return static_cast<int>(n - 1);
    }
    if (timeout == 0 || kkt_now_ms() >= deadline) return KX_ERR_NO_ANSWER;
    kkt_sleep_ms(KX_POLL_MS);
  }
}

int KxInterface::RecvBypassResponse(void* buf, unsigned len, unsigned timeout) {
  if (buf == nullptr || len == 0) return KX_ERR_PARAM;
  std::lock_guard<std::mutex> lock(client_mutex());
  if (msgQueue == -1) return KX_ERR_NO_SERVICE;
  static kx::RecvMsg m;  // under the client mutex
  size_t size = std::min<size_t>(len, KX_MSG_TEXT_MAX);
  uint64_t deadline = kkt_now_ms() + timeout;
  for (;;) {
    long n = kx::receive_locked(&m, size, KX_MSG_BYPASS_OUT, 0);
    if (n >= 0) {
      memcpy(buf, m.text, static_cast<size_t>(n));
      return static_cast<int>(n);
    }
    if (timeout == 0 || kkt_now_ms() >= deadline) return KX_ERR_NO_ANSWER;
    kkt_sleep_ms(KX_POLL_MS);
  }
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
    long n = kx::receive_locked(&m, sizeof m.text, KX_MSG_ANSWER, MSG_NOERROR);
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
    } else if (n < 0) {
      kkt_sleep_ms(KX_POLL_MS);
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
