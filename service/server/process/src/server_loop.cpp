// The fiscal service's server process: the queue thread's start-up and loop.
#include "KxError.h"
#include "KxFrame.h"
#include "server_main.h"
#include "server_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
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

using core::FnLinkFd, core::HostLinkReset, core::SerialFlush, core::SerialOpen;
using namespace server;

namespace server {

std::optional<uint64_t> g_request_with_core;

namespace {
// Set when a receive or a send found the queue removed (by its owner,
// IPC_RMID): the loop then makes it again.
std::atomic<bool> g_queue_gone{false};
}  // namespace

void QueueGoneSeen() {
  g_queue_gone = true;
  WakeLoop();
}

bool RequestWithCore(uint64_t now) {
  return g_request_with_core && now - *g_request_with_core < kCoreBlockMs;
}

void Send(long type, uint8_t kind, const void* data, size_t len, bool with_kind) {
  if (type == KX_MSG_ANSWER || type == KX_MSG_BYPASS_OUT) g_request_with_core.reset();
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
  // a refused answer is not retried
  if (msgsnd(ServiceQueue, &m, n, IPC_NOWAIT) != 0 && (errno == EIDRM || errno == EINVAL)) QueueGoneSeen();
}

void SendAnswerByte(uint8_t b) { Send(KX_MSG_ANSWER, KX_KIND_CMD, &b, 1); }

namespace {
int WakeFd() {
  static int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}
}  // namespace

void WakeLoop() {
  uint64_t one = 1;
  ssize_t w;
  do {
    w = write(WakeFd(), &one, sizeof one);
  } while (w < 0 && errno == EINTR);
}

void ServerWait(unsigned ms) {
  struct pollfd p = {WakeFd(), POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, (int)ms);
  } while (r < 0 && errno == EINTR);
  uint64_t v;
  if (r > 0) (void)!read(WakeFd(), &v, sizeof v);
}

unsigned ServerIdleWaitMs(int pass) {
  if (FeedWaiting()) return kRingRoomPollMs;  // the core does not tell when it reads
  if (pass == 2 || RequestWithCore(kkt_now_ms())) return kOutputWaitMs;
  return kServerIdleWaitMs;
}

}  // namespace server

namespace {

int g_lock_fd = -1;

// The queue the receivers serve.
std::atomic<int> g_live_queue{-1};

void QueueGone() { QueueGoneSeen(); }

bool IsGoneError(int e) { return e == EIDRM || e == EINVAL; }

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
  if (n < 0) {
    if (IsGoneError(errno)) g_queue_gone = true;
    return -1;
  }
  if (n <= KX_MSG_TEXT_MAX) return n;
  static std::atomic<unsigned> refused_count{0};
  unsigned refused = ++refused_count;
  if ((refused & (refused - 1)) == 0)  // 1, 2, 4, 8 ...: a flood does not flood the log
    fprintf(stderr, "kkt: a queue message of type %ld longer than %d bytes refused (%u so far)\n", b->type,
            KX_MSG_TEXT_MAX, refused);
  return kRefused;
}

// The receivers: one thread for each type the loop reads, blocked in msgrcv
// until a message comes.  Each hands one message at a time to the loop (the
// next stays in the queue until the loop has taken it) and wakes the loop.
struct Mailbox {
  long type = 0;
  std::mutex mu;
  std::condition_variable taken;
  bool full = false;
  ssize_t n = 0;
  RecvBuffer buf;
};
// Never destroyed: a receiver may still be blocked in msgrcv at the exit.
Mailbox* const g_boxes = [] {
  auto* b = new Mailbox[3];
  b[0].type = KX_MSG_BYPASS_IN;
  b[1].type = KX_MSG_REQUEST;
  b[2].type = KX_MSG_PRINT;
  return b;
}();
std::atomic<bool> g_receiving{false};

Mailbox* BoxOf(long type) {
  for (int i = 0; i < 3; ++i)
    if (g_boxes[i].type == type) return &g_boxes[i];
  return nullptr;
}

struct ReceiverArgs {
  Mailbox* box;
  int queue;
};

void* ReceiverMain(void* arg) {
  ReceiverArgs a = *static_cast<ReceiverArgs*>(arg);
  delete static_cast<ReceiverArgs*>(arg);
  RecvBuffer b;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(a.box->mu);
      a.box->taken.wait(lk, [&] { return !a.box->full; });
    }
    ssize_t n = msgrcv(a.queue, &b, sizeof b.text, a.box->type, MSG_NOERROR);
    if (a.queue != g_live_queue.load()) return nullptr;  // a queue removed and made again
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIDRM || errno == EINVAL) {  // the queue is gone: the loop makes it again
        QueueGone();
        return nullptr;
      }
      kkt_sleep_ms(100);
      continue;
    }
    if (n > KX_MSG_TEXT_MAX) {
      static std::atomic<unsigned> refused_count{0};
      unsigned refused = ++refused_count;
      if ((refused & (refused - 1)) == 0)
        fprintf(stderr, "kkt: a queue message of type %ld longer than %d bytes refused (%u so far)\n", b.type,
                KX_MSG_TEXT_MAX, refused);
      continue;
    }
    {
      std::lock_guard<std::mutex> g(a.box->mu);
      a.box->buf = b;
      a.box->n = n;
      a.box->full = true;
    }
    WakeLoop();
  }
}

// Starts the receivers on the queue; false when they cannot run (the loop
// then receives by itself).
bool StartReceivers(int queue) {
  g_live_queue = queue;
  for (int i = 0; i < 3; ++i) {
    {
      std::lock_guard<std::mutex> g(g_boxes[i].mu);
      g_boxes[i].full = false;
    }
    g_boxes[i].taken.notify_all();  // receivers of a removed queue end
  }
  for (int i = 0; i < 3; ++i) {
    pthread_t t;
    auto* args = new ReceiverArgs{&g_boxes[i], queue};
    if (pthread_create(&t, nullptr, ReceiverMain, args) != 0) {
      delete args;
      return false;
    }
    pthread_detach(t);
  }
  return true;
}

// The loop's receive of one type: from its receiver, or from the queue when
// no receiver runs.
ssize_t Take(RecvBuffer* out, long type) {
  Mailbox* box = g_receiving ? BoxOf(type) : nullptr;
  if (!box) return ReceiveMessage(out, type);
  std::lock_guard<std::mutex> g(box->mu);
  if (!box->full) return -1;
  ssize_t n = box->n;
  out->type = box->buf.type;
  memcpy(out->text, box->buf.text, (size_t)n);
  box->full = false;
  box->taken.notify_all();  // one receiver of a removed queue may wait beside it
  return n;
}

// Output nobody takes: messages of the answer types (2, 4) that no client
// reads (planted by another process, or left by clients that are gone) hold
// the queue's room, and one longer than any reader takes blocks every later
// answer of its type at the head.  Of each type the messages at its head are
// looked at: one longer than any answer is taken off at once; when the same
// head has waited kStaleOutputMs, it and the messages of its type that
// waited behind it since are taken off.  Only heads go, so the answers that
// stay keep their order.
constexpr uint64_t kStaleOutputMs = 10000;

struct HeadWatch {
  bool seen = false;
  uint64_t hash = 0;   // the head's size and first bytes
  long count = 0;      // messages of the type behind it then (itself included)
  uint64_t since = 0;
};

uint64_t HeadHash(const unsigned char* text, ssize_t n) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t)n;
  for (ssize_t i = 0; i < n && i < 256; ++i) h = (h ^ text[i]) * 1099511628211ull;
  return h;
}

// Takes up to count messages of the type off the head of the queue.
long TakeOff(long type, long count) {
  RecvBuffer b;
  long taken = 0;
  while (taken < count && msgrcv(ServiceQueue, &b, sizeof b.text, type, IPC_NOWAIT | MSG_NOERROR) >= 0) ++taken;
  return taken;
}

// Messages of a type nobody reads (above the print requests) would hold the
// queue's room for good: once a second they are looked for (copied, not
// taken, so that the clients' answers stay in their order), taken off and
// refused; and the answer types' heads are watched (above).
void DropStrayTypes() {
  static uint64_t last = 0;
  static HeadWatch watch[2];  // KX_MSG_ANSWER, KX_MSG_BYPASS_OUT
  uint64_t now = kkt_now_ms();
  if (now - last < 1000) return;
  last = now;
  struct msqid_ds ds;
  if (msgctl(ServiceQueue, IPC_STAT, &ds) != 0) {
    if (IsGoneError(errno)) QueueGoneSeen();
    return;
  }
  if (ds.msg_qnum == 0) {
    watch[0] = watch[1] = HeadWatch{};
    return;
  }
  // a copy needs room for the whole message: as much as the kernel allows
  static std::vector<unsigned char> copy;
  if (copy.empty()) {
    struct msginfo info{};
    int max = msgctl(0, IPC_INFO, reinterpret_cast<struct msqid_ds*>(&info)) >= 0 ? info.msgmax : 0;
    copy.resize(sizeof(long) + (size_t)std::max(max, 8192));
  }
  size_t room = copy.size() - sizeof(long);
  RecvBuffer b;
  unsigned long dropped = 0;
  struct Head {
    bool found = false;
    ssize_t n = 0;
    uint64_t hash = 0;
    long count = 0;
  } head[2];
  for (long i = 0; i < (long)ds.msg_qnum && i < 1024;) {
    ssize_t n = msgrcv(ServiceQueue, copy.data(), room, i, IPC_NOWAIT | MSG_COPY | MSG_NOERROR);
    if (n < 0) break;  // the end of the queue, or a kernel without copies
    long type;
    memcpy(&type, copy.data(), sizeof type);
    if (type > KX_MSG_PRINT && msgrcv(ServiceQueue, &b, sizeof b.text, type, IPC_NOWAIT | MSG_NOERROR) >= 0) {
      ++dropped;  // the messages behind it move up by one
      continue;
    }
    if (type == KX_MSG_ANSWER || type == KX_MSG_BYPASS_OUT) {
      Head& h = head[type == KX_MSG_ANSWER ? 0 : 1];
      if (!h.found) {
        h.found = true;
        h.n = n;
        h.hash = HeadHash(copy.data() + sizeof(long), n);
      }
      ++h.count;
    }
    ++i;
  }
  if (dropped) fprintf(stderr, "kkt: %lu queue messages of types nobody reads refused\n", dropped);
  unsigned long oversized = 0, stale = 0;
  for (int k = 0; k < 2; ++k) {
    const long type = k == 0 ? KX_MSG_ANSWER : KX_MSG_BYPASS_OUT;
    HeadWatch& w = watch[k];
    if (!head[k].found) {
      w = HeadWatch{};
      continue;
    }
    if (head[k].n > KX_MSG_TEXT_MAX) {
      oversized += (unsigned long)TakeOff(type, 1);  // the next look sees the one behind it
      w = HeadWatch{};
      continue;
    }
    if (!w.seen || w.hash != head[k].hash) {
      w = HeadWatch{true, head[k].hash, head[k].count, now};
      continue;
    }
    if (now - w.since < kStaleOutputMs) continue;
    stale += (unsigned long)TakeOff(type, std::min(w.count, head[k].count));
    w = HeadWatch{};
  }
  if (oversized || stale)
    fprintf(stderr, "kkt: answers nobody took removed from the queue: %lu longer than %d bytes, %lu waiting over %llu s\n",
            oversized, KX_MSG_TEXT_MAX, stale, (unsigned long long)(kStaleOutputMs / 1000));
}

// The queue removed while the server runs: made again with the same key and
// mode (at most once a second while that fails), and served; said in the log.
void CheckQueue() {
  static uint64_t last_try = 0;
  if (!g_queue_gone.load()) return;
  uint64_t now = kkt_now_ms();
  if (last_try && now - last_try < 1000) return;
  last_try = now;
  int q = msgget(kkt_service_key(), IPC_CREAT | IPC_EXCL | 0660);
  if (q < 0 && errno == EEXIST) q = msgget(kkt_service_key(), 0660);
  if (q < 0) {
    fprintf(stderr, "kkt: the service queue was removed and cannot be made again: %s\n", strerror(errno));
    return;
  }
  g_queue_gone = false;
  last_try = 0;
  if (q == ServiceQueue) return;  // it was there all along
  ServiceQueue = q;
  fprintf(stderr, "kkt: the service queue was removed; made again (id %d)\n", q);
  if (g_receiving) g_receiving = StartReceivers(q);
  WakeLoop();
}

// 0 nothing, 1 sent or consumed, 2 an incomplete answer is waiting.
int SendOutput() {
  if (g_bypass) {
    // The raw output waits while the queue has no room for it (a console
    // reading a long dump), so that none of it is lost; the core waits for
    // room in turn.  A client that reads nothing for kSplitStaleMs loses it.
    // Print data still goes to the printer.
    static std::optional<uint64_t> blocked_since;
    bool any = false;
    bool waiting = false;
    KX_SERVICE_MSG m;
    m.type = KX_MSG_BYPASS_OUT;
    unsigned char* text = kx_msg_text(&m);
    size_t n;
    uint32_t before = HostAnswerPending();
    while ((n = HostAnswerBypassPeek(text, KX_MSG_TEXT_MAX, &waiting)) > 0) {
      g_request_with_core.reset();
      int sent = ServiceQueue >= 0 ? msgsnd(ServiceQueue, &m, n, IPC_NOWAIT) : 0;
      if (sent != 0 && IsGoneError(errno)) QueueGoneSeen();
      if (sent != 0 && errno == EAGAIN) {
        uint64_t now = kkt_now_ms();
        if (!blocked_since) blocked_since = now;
        if (now - *blocked_since < kSplitStaleMs) return any ? 1 : 2;
      }
      blocked_since.reset();
      HostAnswerDrop(n);
      any = true;
    }
    if (any || HostAnswerPending() < before) return 1;
    return waiting ? 2 : 0;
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

// A fault the core's file checks found: reported ahead of the start's end.
void ReportFound(const char* why) {
  if (g_report_fd < 0 || !why || !*why) return;
  std::string line = std::string(kServerFoundPrefix) + why;
  for (char& c : line)
    if (c == '\n') c = ' ';
  line += "\n";
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = write(g_report_fd, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += (size_t)w;
  }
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

ServerCoreHooks g_core{};

// The core thread: the core's start-up steps, then its main.  Its output
// counts from its main on, as when the start-up ran before the thread.
void* CoreStartThenRun(void* arg) {
  if (g_core.startup) g_core.startup();
  CoreThreadCreated = true;
  return g_core.thread_main(arg);
}

}  // namespace

void RegisterServerHandlers() {
  core::seams.HostOutput = PutHostAnswer;
  core::seams.HostOutputPending = HostOutputPending;
  core::seams.HostPrintRecord = PutHostPrintRecord;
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
  g_receiving = StartReceivers(ServiceQueue);
  // The checks of the core's files that need no drive: what they find is
  // said by the program that started the server (the core records it as
  // its fatal state once its start-up runs).
  if (core && core->checks) core->checks(ReportFound);
  ReportStart("ok");
  SerialFlush(FnLinkFd);
  CoreThreadCreated = false;
  HostLinkReset();
  // The core's start-up (its image, journal and the drive's state, which
  // waits for a drive that does not answer) runs on the core thread before
  // its main: the queue thread serves what it answers itself from the start.
  if (core && core->thread_main) {
    g_core = *core;
    if (pthread_create(&CoreThread, nullptr, CoreStartThenRun, nullptr) != 0) {
      fprintf(stderr, "kkt: the fiscal core thread cannot be started: %s\n", strerror(errno));
    }
  } else if (core && core->startup) {
    core->startup();
  }

  return kServerStarted;
}

int ServerLoopPass() {
  CheckQueue();
  int busy = 0;
  RecvBuffer m;
  unsigned char* text = m.text;
  bool room = g_held.size() < kHeldMax;

  // 1. bypass bytes
  if (room) {
    ssize_t n = Take(&m, KX_MSG_BYPASS_IN);
    if (n >= 0) HoldOrProcess(HeldMessage{KX_MSG_BYPASS_IN, std::vector<unsigned char>(text, text + n)});
    if (n != -1) busy = 1;
  }
  // 2. requests
  if (room) {
    ssize_t n = Take(&m, KX_MSG_REQUEST);
    if (n > 0 && !RefusedDuringMonitor(text, (size_t)n)) {
      HandleRequest(text, (size_t)n);
      g_bypass = false;
    }
    if (n != -1) busy = 1;
  }
  // 3. print requests (a kind byte and at least one data byte); the buffer
  // has one byte more than a message can carry, for the NUL after a path
  {
    ssize_t n = Take(&m, KX_MSG_PRINT);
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
  DropStrayTypes();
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
  // One wait for both sources: the receivers and the core's output wake it;
  // otherwise it lasts as long as the loop's running timers allow.
  for (;;) {
    int pass = ServerLoopPass();
    if (pass != 1) ServerWait(ServerIdleWaitMs(pass));
  }
}
