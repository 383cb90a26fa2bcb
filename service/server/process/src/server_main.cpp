// The fiscal service's server process: the queue thread.
#include "KxError.h"
#include "KxFrame.h"
#include "server_main.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "KxService.h"
#include "cmd_table.h"
#include "hostline.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "serial.h"
#include "server_prn.h"
#include "server_state.h"
#include "splitter.h"

#include "KxLog.h"
#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "core_thread.h"
#include "journal.h"

using namespace core;
using namespace server;

namespace {

using kx::DLE, kx::ETX, kx::FS, kx::NAK, kx::STX;

// A message for the core that waits until the receive ring has taken the
// bytes of the messages before it.
struct HeldMessage {
  long type;
  std::vector<unsigned char> text;
};
std::deque<HeldMessage> g_held;
constexpr size_t kHeldMax = 256;  // more stay in the queue meanwhile
std::deque<unsigned char> g_pending;  // bytes not yet fed into the ring
bool g_bypass = false;
int g_lock_fd = -1;

void PutHex(unsigned char* at, uint8_t v) { kx::PutHexByte(at, v); }

// When the last client request went to the core, 0 once it has been answered.
// While a request is with the core the loop polls its output closely instead
// of sleeping the idle pause, so the answer goes out as soon as it is made.
uint64_t g_request_with_core = 0;

void Send(long type, uint8_t kind, const void* data, size_t len, bool with_kind = true) {
  if (type == KX_MSG_ANSWER || type == KX_MSG_BYPASS_OUT) g_request_with_core = 0;
  if (ServiceQueue < 0) return;
  KX_SERVICE_MSG m;
  m.type = type;
  unsigned char* text = kx_msg_text(&m);
  size_t n = 0;
  if (with_kind) {
    text[n++] = kind;
    if (len > KX_MSG_DATA_MAX) len = KX_MSG_DATA_MAX;
  } else if (len > KX_MSG_TEXT_MAX) {
    len = KX_MSG_TEXT_MAX;
  }
  if (len) memcpy(text + n, data, len);
  n += len;
  msgsnd(ServiceQueue, &m, n, IPC_NOWAIT);  // a refused answer is not retried
}

// A receive buffer one byte longer than any message of the protocol: a
// longer message (the kernel takes up to its own limit) is taken off the
// queue cut short, seen as too long and refused, instead of staying at the
// head of the queue for good.
struct RecvBuffer {
  long type;
  unsigned char text[KX_MSG_TEXT_MAX + 1];
};
constexpr ssize_t kRefused = -2;

// One non-blocking receive of the type (0: any): the text length, -1 when
// none waits, kRefused for a message longer than the protocol allows (logged
// and dropped).
ssize_t ReceiveMessage(RecvBuffer* b, long type) {
  ssize_t n;
  do {
    n = msgrcv(ServiceQueue, b, sizeof b->text, type, IPC_NOWAIT | MSG_NOERROR);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (n <= KX_MSG_TEXT_MAX) return n;
  static unsigned refused = 0;
  ++refused;
  if ((refused & (refused - 1)) == 0)  // 1, 2, 4, 8 ...: a flood does not flood the log
    fprintf(stderr, "kkt: a queue message of type %ld longer than %d bytes refused (%u so far)\n", b->type,
            KX_MSG_TEXT_MAX, refused);
  return kRefused;
}

void SendAnswerByte(uint8_t b) { Send(KX_MSG_ANSWER, KX_KIND_CMD, &b, 1); }

void SendPrnAnswer(int32_t word0) {
  KX_PRN_ANSWER a;
  memset(&a, 0, sizeof a);
  a.status = word0;
  a.result = PrintResult;
  a.detail = PrintDetail;
  a.done = PrintDone;
  a.printed = PrintedFlag;
  Send(KX_MSG_ANSWER, KX_KIND_PRN, &a, sizeof a);
}

void Feed(const unsigned char* data, size_t n) { g_pending.insert(g_pending.end(), data, data + n); }

// Feeds the waiting bytes while the ring has room; true when any went in.
bool DrainPending() {
  bool any = false;
  while (!g_pending.empty() && HostRingFree() >= 2) {
    HostReceiveByte(g_pending.front());
    g_pending.pop_front();
    any = true;
  }
  return any;
}

// The stored frame of code 0x70 fed in place of a refused one.
std::vector<unsigned char> SubstituteFrame() {
  std::vector<unsigned char> f;
  f.push_back(STX);
  const char* pwd = KxTransferPassword();
  for (int i = 0; i < 4; ++i) f.push_back((unsigned char)pwd[i]);
  f.push_back('0');
  f.push_back('7');
  f.push_back('0');
  f.push_back(FS);
  f.push_back(ETX);
  f.resize(f.size() + 4);
  ServerWriteFrameSum(f.data(), (unsigned)f.size());
  return f;
}

void ClearPrintFields(bool printed) {
  PrintResult = 0;
  PrintDetail = 0;
  PrintDone = 0;
  PrinterError = 0;
  PrinterErrorDetail = 0;
  if (printed) PrintedFlag = 0;
}

// DLE '8': reprint the last receipt.
uint8_t ReprintLast() {
  bool copied = false;
  std::string cheque = kkt::path(kChequeFile);
  std::string copy = kkt::path(kChequeCopyFile);
  if (!IsChequePending()) {
    struct stat st;
    if (stat(copy.c_str(), &st) != 0 || st.st_size <= 0) return 1;
    if (CopyFileChunked(copy.c_str(), cheque.c_str()) != 0) return 1;
    copied = true;
  }
  if (PrintChequeFile(0, 0) != 0) return 1;
  if (copied) unlink(copy.c_str());
  return 0;
}

void HandleFrame(const unsigned char* d, unsigned n) {
  ClearPrintFields(false);
  ReqCode = ServerHexCode(d + 6);
  ReqPacketId = d[5];
  ServerLog(d, (int)n, 1);
  ReqFedAt = kkt_now_ms();
  if (ReqFedAt == 0) ReqFedAt = 1;
  if (!ServerFrameSumOk(d, n)) {
    Feed(d, n);  // the core answers with its own sum error
    return;
  }
  if (CommandHas(ReqCode, kCmdSubstituted)) {
    auto f = SubstituteFrame();
    Feed(f.data(), f.size());
    return;
  }
  if (CommandHas(ReqCode, kCmdPrinting)) {
    int st = PrnGetStatus();
    if (st != 0) {
      if (st < 0)
        PrinterError = KX_E_PRINTER_FAULT;
      else if (st == 1)
        PrinterError = KX_E_PRINTER_BUSY;
      else if (st == 2)
        PrinterError = KX_E_PAPER_OUT;
      else {
        PrinterError = KX_E_PRINTER_NOT_READY;
        PrinterErrorDetail = (uint8_t)st;
      }
      auto f = SubstituteFrame();
      Feed(f.data(), f.size());
      return;
    }
    if (CommandHas(ReqCode, kCmdStartsReceipt)) RemoveChequeFiles();
    if (CommandHas(ReqCode, kCmdItemLinesOn)) ItemLinesFlag = 1;
    if (CommandHas(ReqCode, kCmdItemLinesOff)) ItemLinesFlag = 0;
  }
  Feed(d, n);
}

// A type-1 kind-1 message with data, in its turn.
void HandleCommand(const unsigned char* d, unsigned n) {
  HostAnswerNewRequest();
  g_request_with_core = kkt_now_ms() | 1;
  if (n == 1) {
    if (d[0] == NAK) {
      ServerLog(d, 1, 2);
      ReqFedAt = kkt_now_ms() | 1;
      Feed(d, 1);
    } else {
      ReqDle = ReqCode = ReqPacketId = 0;
    }
    return;
  }
  if (n == 2) {
    ReqDle = ReqCode = ReqPacketId = 0;
    ReqFedAt = 0;
    if (d[0] != DLE) return;
    uint8_t c = d[1];
    ReqDle = c;
    ServerLog(d, 2, 2);
    switch (c) {
      case '2': {
        int st = PrnGetStatus();
        uint8_t a = 0x12;
        if (PrintResult != 0) a |= 0x40;
        if (st == 2) a |= 0x20;
        ReqDle = 0;
        SendAnswerByte(a);
        return;
      }
      case '3':
        ReqDle = 0;
        SendAnswerByte(PrnGetStatus() == 3 ? 0x52 : 0x12);
        return;
      case '4':
        ReqDle = 0;
        SendAnswerByte(PrnGetStatus() == 2 ? 0x52 : 0x12);
        return;
      case '8':
        ReqDle = 0;
        SendAnswerByte(ReprintLast());
        return;
      case 'C':
        ReqDle = 0;
        SendAnswerByte(IsChequePending() && PrintChequeFile(1, 0) == 0 ? 0 : 1);
        return;
      case '7':
        ClearPrintFields(true);
        PrnReset();
        Feed(d, 2);
        return;
      default:
        ClearPrintFields(false);
        PrnReset();
        Feed(d, 2);
        return;
    }
  }
  if (n < 13) return;
  HandleFrame(d, n);
}

// A message for the core in its turn: a bypass message or a command.
void ProcessHeld(const HeldMessage& m) {
  if (m.type == KX_MSG_BYPASS_IN) {
    HostAnswerClear();
    Feed(m.text.data(), m.text.size());
    g_bypass = true;
    return;
  }
  g_bypass = false;  // a command in its turn ends bypass mode
  HandleCommand(m.text.data() + 1, (unsigned)m.text.size() - 1);
}

// Feeds what the ring can take and the held messages behind it.
bool FeedCore() {
  bool any = DrainPending();
  while (g_pending.empty() && !g_held.empty()) {
    HeldMessage m = std::move(g_held.front());
    g_held.pop_front();
    ProcessHeld(m);
    any = true;
    DrainPending();
  }
  return any;
}

void HoldOrProcess(HeldMessage&& m) {
  g_held.push_back(std::move(m));
  FeedCore();
}

void HandleRequest(const unsigned char* text, size_t len) {
  uint8_t kind = text[0];
  switch (kind) {
    case KX_KIND_PING: {
      unsigned char five[5] = {0, 0, 0, 0, 0};
      Send(KX_MSG_ANSWER, KX_KIND_PING, five, 5);
      break;
    }
    case KX_KIND_CMD:
      if (len > 1) HoldOrProcess(HeldMessage{KX_MSG_REQUEST, std::vector<unsigned char>(text, text + len)});
      break;
    case KX_KIND_INFO: {
      static const char kBuilt[] = __DATE__;  // "Mmm dd yyyy"
      Send(KX_MSG_ANSWER, KX_KIND_INFO, kBuilt, 11);
      break;
    }
    case KX_KIND_PRN:
      SendPrnAnswer(PrnGetStatus());
      break;
    case KX_KIND_VER: {
      int32_t w[4] = {KX_VERSION_1, KX_VERSION_2, KX_VERSION_3, KX_VERSION_4};
      unsigned char b[16];
      for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) b[4 * i + k] = (unsigned char)((uint32_t)w[i] >> (8 * k));
      Send(KX_MSG_ANSWER, KX_KIND_VER, b, sizeof b);
      break;
    }
    default:
      break;
  }
}

// The largest text file a print request prints: some 3000 lines, metres of
// paper; a larger one is refused with the print error.
constexpr unsigned long kPrintTextFileMax = 128 * 1024;

int RunPrintRequest(uint8_t kind, unsigned char* d, size_t n, bool full) {
  switch (kind) {
    case KX_PRN_STREAM: {
      int rc = PrnMarkup(reinterpret_cast<const char*>(d), (unsigned)n);
      if (rc == 0) rc = PrnEndDocument();
      return rc;
    }
    case KX_PRN_BMP:
    case KX_PRN_TEXTFILE:
    case KX_PRN_BMP_AT: {
      if (full) return -2;
      d[n] = 0;  // the receive buffer has room for the NUL
      int rc;
      if (kind == KX_PRN_TEXTFILE) {
        rc = PrnTextFileBounded(reinterpret_cast<const char*>(d), kPrintTextFileMax);
      } else if (kind == KX_PRN_BMP) {
        rc = PrnBitmapFile(reinterpret_cast<const char*>(d + 1), 0, d[0]);
      } else {
        if (n < 3) return -11;
        unsigned short x = (unsigned short)(d[1] | d[2] << 8);
        rc = PrnBitmapFile(reinterpret_cast<const char*>(d + 3), x, d[0]);
      }
      if (rc == 0) rc = PrnEndDocument();
      return rc;
    }
    case KX_PRN_PARAMS:
      if (n < 5) return -11;
      PrnSetLineSpacing(d[0] == 0 ? 2 : d[0] - 1);
      PrnSetDensity(d[1]);
      PrnSetQrModule(d[2]);
      PrnIgnoreParam(d[3]);
      PrnSetFeedAfter(d[4]);
      return 0;
    case KX_PRN_CHEQUE_MODE:
      ChequeMode = d[0];
      return 0;
    default:
      return -11;
  }
}

void HandlePrint(unsigned char* text, size_t len) {
  ClearPrintFields(false);
  PrnReset();
  PrnSetDirectPrint(1);
  int rc = RunPrintRequest(text[0], text + 1, len - 1, len >= KX_MSG_TEXT_MAX);
  PrintResult = rc;
  PrintDetail = rc != 0 ? PrnGetLastDetail() : 0;
  PrintDone = 1;
  PrnSetDirectPrint(0);
  PrnReset();
  SendPrnAnswer(PrintResult == -6 || PrintResult == -7 ? PrintDetail : 0);
}

void PostProcess(unsigned char* a, unsigned n) {
  ServerLog(a, (int)n, 1);
  uint8_t code = ServerHexCode(a + 2);
  uint8_t err = ServerHexCode(a + 13);
  uint32_t flags = CommandFlags(code);
  if (flags & kCmdPrintsReceipt) {
    // a close that failed keeps the receipt for a retried close or a repeat print
    if (err == 0) PrintChequeFile(0, 1);
  } else if (flags & kCmdRemovesReceipt) {
    if (err == 0) RemoveChequeFiles();
  }
  if ((flags & kCmdLineSpacing) && n >= 43) PrnSetLineSpacing((ServerHexCode(a + 39) & 0x7F) + 2);
  if (flags & kCmdSubstitute) {
    PutHex(a + 2, ReqCode);
    a[1] = ReqPacketId;
    if (PrinterError) {
      PutHex(a + 13, PrinterError);
      PutHex(a + 15, PrinterErrorDetail);
    }
    ServerWriteFrameSum(a, n);
  }
}

// 0 nothing, 1 sent or consumed, 2 an incomplete answer is waiting.
int SendOutput() {
  if (g_bypass) {
    bool any = false;
    unsigned char buf[KX_MSG_TEXT_MAX];
    size_t n;
    while ((n = HostAnswerTake(buf, sizeof buf)) > 0) {
      Send(KX_MSG_BYPASS_OUT, 0, buf, n, false);
      any = true;
    }
    return any ? 1 : 0;
  }
  unsigned char out[KX_MSG_DATA_MAX];
  uint32_t before = HostAnswerPending();
  int r = SplitHostAnswer(out, sizeof out);
  if (r > 0) {
    if (r > 15) PostProcess(out, (unsigned)r);
    Send(KX_MSG_ANSWER, KX_KIND_CMD, out, (size_t)r);
    if (r < 10) ServerLog(out, r, 2);
    return 1;
  }
  if (r < 0) return 0;
  // bytes were consumed, or an incomplete item waits for more of the core
  return HostAnswerPending() < before ? 1 : 2;
}

int g_report_fd = -1;

// Tells the program that forked this server how its start ended (one line:
// "ok", "busy" or the reason of a failure) and closes the report.
void ReportStart(const char* text) {
  if (g_report_fd < 0) return;
  std::string line = std::string(text) + "\n";
  ssize_t w;
  do {
    w = write(g_report_fd, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  close(g_report_fd);
  g_report_fd = -1;
}

// A start-up failure: printed on the receipt printer, logged, reported.
void StartupFailure(const char* printed, const std::string& why) {
  if (printed) {
    PrnString(printed);
    PrnEndDocument();
  }
  fprintf(stderr, "kkt: the fiscal service cannot start: %s\n", why.c_str());
  ReportStart(why.c_str());
}

// The folder of the core's files, for the service only: created 0700; a
// folder that is not this user's own (or a link) is refused.
bool MakeCoreFolder(std::string* why) {
  std::string kx = kkt::path(kServerCoreFolder);
  if (mkdir(kx.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = kx + " cannot be created: " + strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(kx.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *why = kx + " is not a folder of this user";
    return false;
  }
  if ((st.st_mode & 0777) != 0700 && chmod(kx.c_str(), 0700) != 0) {
    *why = kx + " cannot be made private: " + strerror(errno);
    return false;
  }
  return true;
}

// The pid file in /tmp only tells people which process serves: written when
// it can be, never followed through a link, never needed.
void WritePidFile(const char* text, size_t len) {
  std::string path = kkt::path(kServerPidFile);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0 &&
            pwrite(fd, text, len, 0) == (ssize_t)len;
  if (!ok) fprintf(stderr, "kkt: the pid file %s cannot be written; the service runs without it\n", path.c_str());
  if (fd >= 0) close(fd);
}

// The server's lock, in the private core folder where no other user can
// remove or plant it: held for the whole life of the process.
int TakeLock(std::string* why) {
  if (!MakeCoreFolder(why)) return kServerNoLock;
  std::string path = kkt::path(kServerLockFile);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = path + " cannot be opened: " + strerror(errno);
    return kServerNoLock;
  }
  // An open-file-description lock: a probe (F_OFD_GETLK) sees it without
  // taking anything, so a probing start never makes a starting server fail.
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    int e = errno;
    close(fd);
    if (e == EAGAIN || e == EACCES) return kServerRunsAlready;
    *why = path + " cannot be locked: " + strerror(e);
    return kServerNoLock;
  }
  char text[32];
  int len = snprintf(text, sizeof text, "%d\n", (int)getpid());
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text, (size_t)len, 0) != len)
    fprintf(stderr, "kkt: the pid cannot be written into %s\n", path.c_str());
  g_lock_fd = fd;
  WritePidFile(text, (size_t)len);
  return kServerStarted;
}

uint32_t HostOutputPending() { return HostAnswerPending(); }

}  // namespace

void RegisterServerHandlers() {
  core::seams.HostOutput = PutHostAnswer;
  core::seams.HostOutputPending = HostOutputPending;
}

uint8_t ServerHexCode(const unsigned char* two) { return kx::HexByte(two); }

bool ServerFrameSumOk(const unsigned char* f, unsigned len) {
  return len >= 5 && kx::FrameSumIs(f + len - 4, kx::FrameSum(f, len - 4));
}

void ServerWriteFrameSum(unsigned char* f, unsigned len) {
  if (len >= 5) kx::PutFrameSum(f + len - 4, kx::FrameSum(f, len - 4));
}

int ServerStart(const ServerCoreHooks* core) {
  RegisterServerHandlers();
  ReqCode = ReqDle = ReqPacketId = 0;
  ClearPrintFields(true);
  HostAnswerSetQueueThread();
  HostAnswerClear();
  std::string why;
  int lock = TakeLock(&why);
  if (lock == kServerRunsAlready) {
    ReportStart("busy");
    return kServerRunsAlready;
  }
  if (lock != kServerStarted) {
    StartupFailure(nullptr, why);  // before the printer is set up
    return kServerNoLock;
  }
  KxLog_Init();
  PrnInit();
  PrnReset();
  PrnSetDirectPrint(0);

  FnLinkFd = SerialOpen();
  if (FnLinkFd < 0) {
    StartupFailure("ERROR: com port not init!\n\n\n\n\n\n",
                   "the fiscal drive line " + kkt::path("/dev/ttyS3") + " cannot be opened: " + strerror(errno));
    return kServerNoSerial;
  }
  ServiceQueue = msgget(kkt_service_key(), IPC_CREAT | IPC_EXCL | 0660);
  if (ServiceQueue < 0 && errno == EEXIST) {
    // left by a server that ended; this process holds the lock, so it is ours
    ServiceQueue = msgget(kkt_service_key(), 0660);
  }
  if (ServiceQueue < 0) {
    StartupFailure("ERROR: msg queue not init!\n\n\n\n\n\n",
                   std::string("the service queue cannot be created: ") + strerror(errno));
    return kServerNoQueue;
  }

  // Whatever waits in the queue was meant for a server that is gone.  It is
  // dropped now, before the core's start-up: requests that arrive while the
  // core starts are kept and served once it runs.
  RecvBuffer drain;
  while (ReceiveMessage(&drain, 0) != -1) {
  }

  // From here on the service serves (requests wait in the queue while the
  // core starts).
  ReportStart("ok");
  SerialFlush(FnLinkFd);
  CoreThreadCreated = false;
  HostLinkReset();
  if (core && core->startup) core->startup();
  if (core && core->thread_main) {
    CoreThreadCreated = true;
    if (pthread_create(&CoreThread, nullptr, core->thread_main, nullptr) != 0) CoreThreadCreated = false;
  }

  return kServerStarted;
}

int ServerLoopPass() {
  int busy = 0;
  RecvBuffer m;
  unsigned char* text = m.text;
  bool room = g_held.size() < kHeldMax;

  // 1. bypass bytes
  if (room) {
    ssize_t n = ReceiveMessage(&m, KX_MSG_BYPASS_IN);
    if (n >= 0) HoldOrProcess(HeldMessage{KX_MSG_BYPASS_IN, std::vector<unsigned char>(text, text + n)});
    if (n != -1) busy = 1;
  }
  // 2. requests
  if (room) {
    ssize_t n = ReceiveMessage(&m, KX_MSG_REQUEST);
    if (n > 0) {
      HandleRequest(text, (size_t)n);
      g_bypass = false;
    }
    if (n != -1) busy = 1;
  }
  // 3. print requests (a kind byte and at least one data byte); the buffer
  // has one byte more than a message can carry, for the NUL after a path
  {
    ssize_t n = ReceiveMessage(&m, KX_MSG_PRINT);
    if (n >= 2) HandlePrint(m.text, (size_t)n);
    if (n != -1) busy = 1;
  }
  // feed the core what its ring can take
  if (FeedCore()) busy = 1;
  // 4. output
  int out = SendOutput();
  if (out == 1) busy = 1;
  if (out == 2 && busy == 0) busy = 2;
  // 5. a printer that is not open is opened again
  if (PrnGetLastError() == -1) PrnReopen();
  return busy;
}

void ServerSetStartReport(int fd) { g_report_fd = fd; }

void ServerMain(const ServerCoreHooks* core) {
  int rc = ServerStart(core);
  if (rc == kServerRunsAlready) _exit(0);
  if (rc == kServerNoLock) _exit(1);  // holds nothing: another start may try again
  if (rc != kServerStarted) {
    for (;;) kkt_sleep_ms(10000);
  }
  for (;;) {
    int pass = ServerLoopPass();
    if (pass == 0) {
      bool waiting = g_request_with_core != 0 && kkt_now_ms() - g_request_with_core < kCoreBlockMs;
      kkt_sleep_ms(waiting ? 2 : 50);
    }
    if (pass == 2) kkt_sleep_ms(2);
  }
}
