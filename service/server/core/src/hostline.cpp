// The emulated host line of the fiscal core.
#include "hostline.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core_seams.h"

namespace core {

// Bytes from the host enter the receive ring at OldPos and leave it at BPos, while a DLE pair is
// handled as a real-time request that can be answered without waiting for queued commands. Output
// goes to the HostOutput seam, directly or from the printer ring through HostFlushPrinter. The
// link mutex guards ring writes and resets, and a separate lock with a condition variable lets a
// thread sleep until input arrives.
unsigned char ReceiveBuffer[kReceiveRingSize];
// Equal positions mean an empty ring, so one slot stays unused. Wrapping is done with a mask,
// which needs a power of two as the ring size.
std::atomic<uint16_t> OldPos{0};
std::atomic<uint16_t> BPos{0};
std::atomic<uint8_t> HB{0};
std::atomic<uint8_t> HBReady{0};
std::atomic<uint8_t> WaitSRequest{0};

unsigned char BufferPrinter[kPrinterRingSize];
uint16_t StartBufPrinter = 0;
uint16_t PosBufPrinter = 0;
std::atomic<int32_t> LenBufPrinter{0};
std::atomic<uint8_t> PBfinish{0};
uint8_t PBReady = 0;
std::atomic<uint8_t> HBfinish{0};
uint8_t KX410_PrintMode = 0;
uint8_t FreeDocument = 0;

std::atomic<uint8_t> PrinterStatus[5];
std::atomic<uint8_t> CurCmdState{0};
std::atomic<uint8_t> CurMonState{0};
std::atomic<uint8_t> PrintStoped{0};
std::atomic<uint8_t> Print_Ready{0};
std::atomic<uint8_t> is_cmdLowPower{0};

pthread_mutex_t mutexs = PTHREAD_MUTEX_INITIALIZER;

namespace {

std::mutex g_wait_lock;
std::condition_variable g_wait_cv;
std::atomic<int> g_waiters{0};

void RingPut(unsigned char b) {
  pthread_mutex_lock(&mutexs);
  uint16_t pos = OldPos.load(std::memory_order_relaxed);
  ReceiveBuffer[pos] = b;
  OldPos.store((uint16_t)((pos + 1) & (kReceiveRingSize - 1)));
  HBReady.store(1, std::memory_order_release);
  pthread_mutex_unlock(&mutexs);
  // The waiter raises g_waiters before testing the ring, and here the byte is stored before the
  // count is read, so one side sees the other. Taking g_wait_lock keeps the notice from falling
  // between the waiter's test and its sleep.
  if (g_waiters.load() > 0) {
    std::lock_guard<std::mutex> g(g_wait_lock);
    g_wait_cv.notify_all();
  }
}

void RealTimeRequest(unsigned char b) {
  switch (b) {
    case '0': {
      uint8_t s = CurCmdState.load();
      // Bit 0x20 is the inverse of bit 0x08 in PrinterStatus[0]: it is cleared when that bit is
      // set.
      if (PrinterStatus[0].load() & 0x08)
        s &= (uint8_t)~0x20;
      else
        s |= 0x20;
      CurCmdState.store(s);
      HostSendByte(s);
      break;
    }
    case '1': case '2': case '3': case '4': case '5':
      // '1' answers PrinterStatus[0] and '5' PrinterStatus[4].
      HostSendByte(PrinterStatus[b - '1'].load());
      break;
    case '6': PrintStoped.store(1); break;
    case '7': Print_Ready.store(1); break;
    case '8': HostSendByte(0x12); break;
    case '9': HostSendByte(CurMonState.load()); break;
    case 'A': is_cmdLowPower.store(1); break;
    default:
      // Not a request: the DLE held back earlier is restored ahead of its byte, so the reader gets
      // both in order. DLE DLE also ends here.
      RingPut(kDLE);
      RingPut(b);
      break;
  }
}

}  // namespace

void HostReceiveByte(int byte) {
  unsigned char b = (unsigned char)byte;
  HB.store(b, std::memory_order_relaxed);
  // Tested before the DLE check, so the byte after a DLE is always taken as its request.
  if (WaitSRequest.load(std::memory_order_relaxed)) {
    WaitSRequest.store(0, std::memory_order_relaxed);
    RealTimeRequest(b);
    return;
  }
  if (b == kDLE) {
    WaitSRequest.store(1, std::memory_order_relaxed);
    return;
  }
  RingPut(b);
}

void HostSendBlock(const void* data, int len) {
  if (!data || len <= 0) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    // The seam takes a 16-bit length: 70000 bytes go out as 65535 and then 4465.
    unsigned short n = len > 0xFFFF ? 0xFFFF : (unsigned short)len;
    Seam(seams.HostOutput, p, n);
    p += n;
    len -= n;
  }
}

void HostSendByte(int byte) {
  unsigned char b = (unsigned char)byte;
  Seam(seams.HostOutput, &b, 1);
}

void HostTxByte(int byte) { HostSendByte(byte); }

// Unwraps the printer ring into one block where possible and sends it. PBfinish is set at the end,
// also for an empty ring, since PrintModeOff waits for it.
void HostFlushPrinter() {
  unsigned char chunk[kPrinterRingSize];
  int n = 0;
  while (LenBufPrinter > 0) {
    chunk[n++] = BufferPrinter[StartBufPrinter];
    StartBufPrinter = (uint16_t)((StartBufPrinter + 1) & (kPrinterRingSize - 1));
    --LenBufPrinter;
    if (n == kPrinterRingSize) {
      Seam(seams.HostOutput, chunk, (unsigned short)n);
      n = 0;
    }
  }
  if (n) Seam(seams.HostOutput, chunk, (unsigned short)n);
  LenBufPrinter = 0;
  PBfinish.store(1);
}

void HostLinkReset() {
  HBfinish.store(1);
  StartBufPrinter = 0;
  PosBufPrinter = 0;
  LenBufPrinter = 0;
  KX410_PrintMode = 0;
  pthread_mutex_lock(&mutexs);
  OldPos.store(0);
  BPos.store(0);
  pthread_mutex_unlock(&mutexs);
  PBReady = 0;
  HBReady.store(0);
  FreeDocument = 0;
  // Forgets a DLE whose second byte has not come, so the first byte after a reset is read as data.
  WaitSRequest.store(0);
  PBfinish.store(1);
}

void HostLinkLock() { pthread_mutex_lock(&mutexs); }
void HostLinkUnlock() { pthread_mutex_unlock(&mutexs); }

bool HostRingHasByte() {
  return OldPos.load() != BPos.load();
}

int HostRingFree() {
  // The mask corrects a wrapped difference: OldPos 2 and BPos at the last slot give 3 bytes used.
  int used = (OldPos.load(std::memory_order_acquire) - BPos.load(std::memory_order_acquire)) &
             (kReceiveRingSize - 1);
  return kReceiveRingSize - 1 - used;
}

void HostSetBaud(const char*) {}

int HostLineStatus(void* handle, int* waiting, int ask) {
  // Writes waiting only when handle is null: the pending output for ask 1, otherwise 0.
  if (!handle && waiting) *waiting = ask == 1 ? (int)Seam(seams.HostOutputPending) : 0;
  return 0;
}

bool HostWaitInput(unsigned ms) {
  if (HostRingHasByte()) return true;
  std::unique_lock<std::mutex> lk(g_wait_lock);
  g_waiters.fetch_add(1);
  // A wake without a byte only tests the ring again, so HostWakeWaiters alone does not end the
  // wait; false means the time ran out.
  bool got = g_wait_cv.wait_for(lk, std::chrono::milliseconds(ms), [] { return HostRingHasByte(); });
  g_waiters.fetch_sub(1);
  return got;
}

void HostWakeWaiters() {
  std::lock_guard<std::mutex> g(g_wait_lock);
  g_wait_cv.notify_all();
}

}  // namespace core
