// The host answer buffer, its splitter and the receipt files.
#include "KxFrame.h"
#include "splitter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cmd_table.h"
#include "core_seams.h"
#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "server_internal.h"
#include "server_prn.h"
#include "server_state.h"

namespace server {
unsigned char HostAnswerBuf[kHostAnswerSize];
uint32_t HostAnswerLen = 0;
int32_t SplitState = 0;
std::optional<uint64_t> HostAnswerTime;
std::mutex HostAnswerLock;
}  // namespace server

using namespace server;

namespace {

using kx::ESC, kx::ETX, kx::STX;
using core::CommandHas, core::kCmdContinuesDocument, core::kCmdJoinsOpenDocument, core::kCmdKeepsCopy,
    core::kCmdPrintsAtOnce, core::kCmdStartsReceipt;
// The queue thread's own output (real-time answers) that found no room; it
// follows the buffer's content and is moved in as room appears.
std::vector<unsigned char> g_overflow;
constexpr size_t kOverflowMax = 64 * 1024;
thread_local bool t_queue_thread = false;

// The core thread waits here for room in the buffer (the queue thread took
// some, or emptied it).
std::condition_variable g_room;

// Where the core's output stands, as the splitter will see it: inside print
// data (between the markers), and the escapes it has just sent in a row.
// The loop is woken once an answer or a print block is there, not for each
// piece of print data.
bool g_out_print = false;
int g_out_escapes = 0;
std::atomic<uint64_t> g_wakes{0};
// Inside print data the loop is still woken after this long without a
// wake-up: should the count of escapes above ever part from the splitter's
// (bytes of the queue thread between a marker's escapes), an answer waits
// no longer than this.
constexpr uint64_t kPrintWakeMs = 20;
uint64_t g_last_wake = 0;  // kkt_now_ms() of the last wake-up, under HostAnswerLock

// The records of the core's print blocks (how a block goes beside what its
// command says), each at the place of its block's end marker in the stream
// of bytes the buffer has held: the place of the marker's last escape.
// g_front is the place of the buffer's first byte.  A record handed waits in
// g_next_record for the next marker the core sends.
struct PlacedRecord {
  uint64_t at;
  core::PrintRecord record;
};
std::deque<PlacedRecord> g_records;
std::optional<core::PrintRecord> g_next_record;
uint64_t g_front = 0;

void Drop(uint32_t n) {
  if (n >= HostAnswerLen) {
    g_front += HostAnswerLen;
    HostAnswerLen = 0;
  } else {
    memmove(HostAnswerBuf, HostAnswerBuf + n, HostAnswerLen - n);
    HostAnswerLen -= n;
    g_front += n;
  }
  // a record whose marker has left the buffer unsplit is no block's any more
  while (!g_records.empty() && g_records.front().at < g_front) g_records.pop_front();
  if (n) g_room.notify_all();
}

// The disposition of the block whose end marker's last escape is at the
// given place (records of markers before it are dropped).
core::PrintDisposition TakeRecordAt(uint64_t at) {
  while (!g_records.empty() && g_records.front().at < at) g_records.pop_front();
  if (g_records.empty() || g_records.front().at != at) return core::kPrintAsCommand;
  core::PrintDisposition d = g_records.front().record.disposition;
  g_records.pop_front();
  return d;
}

// Follows the core's output through the markers; true when it needs the loop
// now: it holds something outside print data (an answer, a real-time
// answer, console output, escapes that may begin one) or ends a print block.
// A start marker alone waits for its block's end.  A record handed waits for
// the marker that follows (at: the place of p[0] in the buffer's stream).
bool NoteOutput(const unsigned char* p, size_t n, uint64_t at) {
  bool outside = false, ended = false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != ESC) {
      g_out_escapes = 0;
      if (!g_out_print) outside = true;
      continue;
    }
    if (++g_out_escapes < 3) continue;
    g_out_escapes = 0;
    if (g_next_record) {
      g_records.push_back({at + i, *g_next_record});
      g_next_record.reset();
    }
    if (g_out_print) ended = true;
    g_out_print = !g_out_print;
  }
  return outside || ended || (!g_out_print && g_out_escapes > 0);
}

void MoveOverflow() {
  if (g_overflow.empty()) return;
  size_t room = kHostAnswerSize - HostAnswerLen;
  size_t n = g_overflow.size() < room ? g_overflow.size() : room;
  if (!n) return;
  memcpy(HostAnswerBuf + HostAnswerLen, g_overflow.data(), n);
  HostAnswerLen += (uint32_t)n;
  g_overflow.erase(g_overflow.begin(), g_overflow.begin() + (long)n);
}

void ResetLocked() {
  g_front += HostAnswerLen;
  g_records.clear();
  HostAnswerLen = 0;
  SplitState = 0;
  HostAnswerTime.reset();
  g_overflow.clear();
  g_out_print = false;
  g_out_escapes = 0;
  g_room.notify_all();
}

// Print data that began while the console had the core (bypass mode) belongs
// to no client request: it is printed at once, as the core's own.
bool g_console_print = false;
// The code the print data in work belongs to.
uint8_t PrintCode() { return g_console_print ? 0 : ReqCode; }

// Codes whose print data continues a document or is printed at its close;
// a code that joins an open document does so while one is open.
bool ContinuesDocument(uint8_t code) {
  return CommandHas(code, kCmdContinuesDocument) || (DocumentOpen && CommandHas(code, kCmdJoinsOpenDocument));
}
// Print data outside any request (code 0) is printed at once too.
bool PrintsAtOnce(uint8_t code) { return code == 0 || CommandHas(code, kCmdPrintsAtOnce); }
bool KeepsCopy(uint8_t code) { return CommandHas(code, kCmdKeepsCopy); }

void StorePrintState() {
  PrintResult = PrnGetLastError();
  PrintDetail = PrnGetLastDetail();
  PrintedFlag = 1;
  PrintDone = 1;
}

// Where the receipt file ended when the print data in work began.
off_t g_block_start = 0;
// The receipt file ends with a block kept only (set at the block's end,
// cleared by anything added to the file or its removal).
std::atomic<bool> g_keep_only{false};

off_t ChequeFileSize() {
  struct stat st;
  if (lstat(kkt::path(kChequeFile).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

// The print data of this block (from where the receipt file ended at its
// start) taken out of the file into data: printed at once, it is no part of
// the document the file holds.
void TakeBlockOutOfFile(std::vector<unsigned char>& data) {
  data.clear();
  int fd = open(kkt::path(kChequeFile).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > g_block_start) {
    data.resize((size_t)(st.st_size - g_block_start));
    size_t got = 0;
    while (got < data.size()) {
      ssize_t r = pread(fd, data.data() + got, data.size() - got, g_block_start + (off_t)got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += (size_t)r;
    }
    data.resize(got);
    // the file back to the document it held before the block
    [[maybe_unused]] int cut = ftruncate(fd, g_block_start);
  }
  close(fd);
}

// One piece of print data: printed at once (core's own print data) or added
// to the receipt file.  end: the end marker followed, and how says how the
// block goes beside what its command says (its record).
void HandlePrint(const unsigned char* data, size_t k, bool end,
                 core::PrintDisposition how = core::kPrintAsCommand) {
  uint8_t code = PrintCode();
  if (PrintsAtOnce(code)) {
    if (k) PrnMarkup(reinterpret_cast<const char*>(data), (unsigned)k);
    if (k) ServerLog(data, (int)k, 30);
    if (end) {
      PrnEndDocument();
      StorePrintState();
      PrnReset();
    }
    return;
  }
  if (k && !(ChequeMode && ItemLinesFlag == 1)) AppendChequeFile(data, k);
  if (k) ServerLog(data, (int)k, 30);
  if (!end) return;
  if (how == core::kPrintNow) {
    std::vector<unsigned char> now;
    TakeBlockOutOfFile(now);
    if (!now.empty()) PrnMarkup(reinterpret_cast<const char*>(now.data()), (unsigned)now.size());
    PrnEndDocument();
    StorePrintState();
    PrnReset();
    return;
  }
  if (how == core::kPrintKeepOnly) g_keep_only = true;
  if (ContinuesDocument(code)) return;
  if (TakeKeepOnly()) {
    // a document made without paper: kept for a print on request
    if (KeepsCopy(code)) CopyFileChunked(kkt::path(kChequeFile).c_str(), kkt::path(kChequeCopyFile).c_str());
    return;
  }
  PrintChequeFile(0, KeepsCopy(code) ? 1 : 0);
}

// The start marker at the front: print data follows.
void StartPrintData(bool console) {
  g_console_print = console;
  uint8_t code = PrintCode();
  PrnReset();
  if (!PrintsAtOnce(code) && (!ContinuesDocument(code) || CommandHas(code, kCmdStartsReceipt)))
    RemoveChequeFiles();
  g_block_start = ChequeFileSize();
  SplitState = 2;
  Drop(3);
}

// Where the console output at the front ends: at the first start marker, or
// at one or two escapes at the very end that a marker may begin with.
uint32_t ConsoleOutputEnd() {
  for (uint32_t k = 0; k < HostAnswerLen; ++k) {
    if (HostAnswerBuf[k] != ESC) continue;
    if ((k + 1 >= HostAnswerLen || HostAnswerBuf[k + 1] == ESC) &&
        (k + 2 >= HostAnswerLen || HostAnswerBuf[k + 2] == ESC))
      return k;
  }
  return HostAnswerLen;
}

// Handles the buffer's print data that cannot be part of an end marker.
void FlushPrintPiece() {
  uint32_t a = 0;
  if (HostAnswerLen >= 2 && HostAnswerBuf[HostAnswerLen - 1] == ESC &&
      HostAnswerBuf[HostAnswerLen - 2] == ESC)
    a = 2;
  else if (HostAnswerLen >= 1 && HostAnswerBuf[HostAnswerLen - 1] == ESC)
    a = 1;
  HandlePrint(HostAnswerBuf, HostAnswerLen - a, false);
  Drop(HostAnswerLen - a);
}

bool RequestInWork(uint64_t now) { return ReqFedAt && now - *ReqFedAt < kCoreBlockMs; }

// The wait step: nothing complete is there.  Decides what is stale.
void WaitStep() {
  if (HostAnswerLen == 0) return;
  uint64_t now = kkt_now_ms();
  uint64_t at = HostAnswerTime.value_or(0);
  uint64_t idle = now >= at ? now - at : 0;
  if (SplitState == 2) {
    // Print data is never thrown away: after a pause what has come is handed
    // on (the rest follows when the core goes on); after the longest block
    // of the core the document is over.
    if (idle > kSplitStaleMs) FlushPrintPiece();
    if (idle > kCoreBlockMs) {
      if (HostAnswerLen) HandlePrint(HostAnswerBuf, HostAnswerLen, false);
      ResetLocked();
    }
    return;
  }
  uint64_t limit = RequestInWork(now) ? kCoreBlockMs : kSplitStaleMs;
  if (idle > limit) ResetLocked();
}

int SplitPrintData();

// The splitter under HostAnswerLock.  With discard, answers are dropped
// instead of returned (the buffer is being emptied for a new request).
int SplitLocked(unsigned char* out, size_t size, bool discard) {
  MoveOverflow();
  bool first = true;
  for (;;) {
    if (HostAnswerLen == 0) {
      if (!g_overflow.empty()) {
        MoveOverflow();
        continue;
      }
      return first ? -1 : 0;
    }
    first = false;
    if (SplitState == 0) {
      unsigned char b = HostAnswerBuf[0];
      if (b == ESC) {
        if (HostAnswerLen < 3) break;
        if (HostAnswerBuf[1] != ESC || HostAnswerBuf[2] != ESC) {
          Drop(1);
          continue;
        }
        StartPrintData(false);
        continue;
      }
      if (b == STX) {
        SplitState = 1;
        continue;
      }
      if (ReqDle != 0 && ReqDle != '6' && ReqDle != '7') {
        ReqDle = 0;
        Drop(1);
        if (discard || size < 1) continue;
        out[0] = b;
        return 1;
      }
      Drop(1);
      continue;
    }
    if (SplitState == 1) {
      if (HostAnswerLen > 5 && HostAnswerBuf[0] != ETX) {
        void* e = memchr(HostAnswerBuf + 1, ETX, HostAnswerLen - 1);
        if (e) {
          uint32_t i = (uint32_t)(static_cast<unsigned char*>(e) - HostAnswerBuf);
          if (i + 5 <= HostAnswerLen) {
            uint32_t n = i + 5;
            SplitState = 0;
            if (discard || n > size) {
              // dropped; an answer longer than a message cannot be sent
              Drop(n);
              continue;
            }
            memcpy(out, HostAnswerBuf, n);
            Drop(n);
            ReqFedAt.reset();
            return (int)n;
          }
        }
      }
      if (HostAnswerLen == kHostAnswerSize) {
        Drop(1);
        continue;
      }
      break;
    }
    // SplitState 2: print data
    int p = SplitPrintData();
    if (p < 0) break;
    if (p == 0) return 0;
  }
  WaitStep();
  return 0;
}

// Print data at the front (SplitState 2), handled as far as it can be:
// 1 go on splitting, 0 the buffer became empty, -1 the rest waits for more.
int SplitPrintData() {
  if (HostAnswerLen < 3) return -1;
  uint32_t k = 0;
  bool found = false;
  for (; k + 3 <= HostAnswerLen; ++k) {
    if (HostAnswerBuf[k] == ESC && HostAnswerBuf[k + 1] == ESC && HostAnswerBuf[k + 2] == ESC) {
      found = true;
      break;
    }
  }
  if (found) {
    HandlePrint(HostAnswerBuf, k, true, TakeRecordAt(g_front + k + 2));
    Drop(k + 3);
    SplitState = 0;
    return 1;
  }
  if (HostAnswerLen == kHostAnswerSize) {
    FlushPrintPiece();
    return HostAnswerLen == 0 ? 0 : 1;
  }
  return -1;
}

// A new request: complete print data is handled, answers are dropped, print
// data still coming is kept unless it is stale.
void NewRequestLocked() {
  SplitLocked(nullptr, 0, true);
  uint64_t now = kkt_now_ms();
  if (SplitState == 2 && HostAnswerTime && now - *HostAnswerTime <= kCoreBlockMs) {
    // the core is inside a document's print data: keep it
    return;
  }
  if (SplitState == 2 && HostAnswerLen) HandlePrint(HostAnswerBuf, HostAnswerLen, false);
  ResetLocked();
}

int OpenNoFollow(const std::string& path, int flags) {
  return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

void HostAnswerSetQueueThread() { t_queue_thread = true; }

int PutHostAnswer(const void* data, unsigned short len) {
  if (!CoreThreadCreated.load()) return 1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t n = len;
  std::unique_lock<std::mutex> g(HostAnswerLock);
  if (t_queue_thread) {
    MoveOverflow();
    size_t room = g_overflow.empty() ? kHostAnswerSize - HostAnswerLen : 0;
    size_t take = n < room ? n : room;
    if (take) {
      memcpy(HostAnswerBuf + HostAnswerLen, p, take);
      HostAnswerLen += (uint32_t)take;
      HostAnswerTime = kkt_now_ms();
    }
    p += take;
    n -= take;
    if (n && g_overflow.size() + n <= kOverflowMax) g_overflow.insert(g_overflow.end(), p, p + n);
    return 1;
  }
  bool wake = false;
  while (n > 0) {
    size_t room = g_overflow.empty() ? kHostAnswerSize - HostAnswerLen : 0;
    size_t take = n < room ? n : room;
    if (take) {
      HostAnswerTime = kkt_now_ms();
      const uint64_t at = g_front + HostAnswerLen;
      memcpy(HostAnswerBuf + HostAnswerLen, p, take);
      HostAnswerLen += (uint32_t)take;
      wake = NoteOutput(p, take, at) || wake;
      p += take;
      n -= take;
    }
    if (n) {
      // full: the loop makes room (it prints what has come) and says so
      g.unlock();
      g_wakes.fetch_add(1, std::memory_order_relaxed);
      WakeLoop();
      g.lock();
      g_room.wait_for(g, std::chrono::milliseconds(50),
                      [] { return HostAnswerLen < (uint32_t)kHostAnswerSize && g_overflow.empty(); });
      wake = false;
    }
  }
  // a buffer filling up with print data is handed on before it is full
  if (HostAnswerLen >= (uint32_t)kHostAnswerSize * 3 / 4) wake = true;
  uint64_t now = kkt_now_ms();
  if (now - g_last_wake >= kPrintWakeMs) wake = true;
  if (wake) g_last_wake = now;
  g.unlock();
  if (wake) {
    g_wakes.fetch_add(1, std::memory_order_relaxed);
    WakeLoop();  // the output goes out as soon as it is there
  }
  return 1;
}

int PutHostPrintRecord(const core::PrintRecord& record) {
  if (!CoreThreadCreated.load()) return 1;
  std::lock_guard<std::mutex> g(HostAnswerLock);
  g_next_record = record;
  return 1;
}

std::vector<std::pair<size_t, core::PrintRecord>> HostAnswerRecords() {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  std::vector<std::pair<size_t, core::PrintRecord>> out;
  for (const PlacedRecord& r : g_records)
    if (r.at >= g_front && r.at < g_front + HostAnswerLen) out.push_back({(size_t)(r.at - g_front), r.record});
  return out;
}

uint64_t HostAnswerWakes() { return g_wakes.load(std::memory_order_relaxed); }

int SplitHostAnswer(unsigned char* out, size_t size) {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  return SplitLocked(out, size, false);
}

void HostAnswerNewRequest() {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  NewRequestLocked();
}

void HostAnswerClear() {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  ResetLocked();
}

void HostAnswerBypassClear(bool starting) {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  if (starting) {
    NewRequestLocked();
    return;
  }
  if (SplitState == 2) return;  // the console output after it is the console's
  SplitState = 0;
  MoveOverflow();
  uint32_t k = ConsoleOutputEnd();
  if (k == HostAnswerLen)
    ResetLocked();
  else
    Drop(k);
}

size_t HostAnswerBypassPeek(unsigned char* out, size_t max, bool* waiting) {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  *waiting = false;
  MoveOverflow();
  for (;;) {
    if (HostAnswerLen == 0) {
      if (g_overflow.empty()) return 0;
      MoveOverflow();
      continue;
    }
    if (SplitState == 1) SplitState = 0;  // the console's frames are its output
    if (SplitState == 2) {
      int p = SplitPrintData();
      if (p > 0) continue;
      if (p < 0) {
        WaitStep();
        *waiting = HostAnswerLen > 0;
      }
      return 0;
    }
    uint32_t k = ConsoleOutputEnd();
    if (k == 0) {
      if (HostAnswerLen >= 3) {
        StartPrintData(true);
        continue;
      }
      // one or two escapes: the start of a marker, or of an escape sequence
      // the core's next bytes complete; after a pause they are output
      uint64_t now = kkt_now_ms();
      uint64_t at = HostAnswerTime.value_or(0);
      if (now >= at && now - at < kOutputWaitMs) {
        *waiting = true;
        return 0;
      }
      k = HostAnswerLen;
    }
    size_t n = k < max ? k : max;
    memcpy(out, HostAnswerBuf, n);
    return n;
  }
}

size_t HostAnswerPeek(unsigned char* out, size_t max) {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  MoveOverflow();
  size_t n = HostAnswerLen < max ? HostAnswerLen : max;
  if (n) memcpy(out, HostAnswerBuf, n);
  return n;
}

void HostAnswerDrop(size_t n) {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  Drop((uint32_t)(n < HostAnswerLen ? n : HostAnswerLen));
  if (HostAnswerLen == 0 && g_overflow.empty()) {
    SplitState = 0;
    HostAnswerTime.reset();
  }
}

size_t HostAnswerTake(unsigned char* out, size_t max) {
  size_t n = HostAnswerPeek(out, max);
  HostAnswerDrop(n);
  return n;
}

uint32_t HostAnswerPending() {
  std::lock_guard<std::mutex> g(HostAnswerLock);
  return HostAnswerLen + (uint32_t)g_overflow.size();
}

bool AppendChequeFile(const void* data, size_t len) {
  if (len) g_keep_only = false;
  int fd = OpenNoFollow(kkt::path(kChequeFile), O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  bool ok = true;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    len -= (size_t)n;
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

bool IsChequePending() {
  struct stat st;
  std::string path = kkt::path(kChequeFile);
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool TakeKeepOnly() { return g_keep_only.exchange(false); }

void RemoveChequeFiles() {
  ItemLinesFlag = 0;
  g_keep_only = false;
  unlink(kkt::path(kChequeFile).c_str());
  unlink(kkt::path(kChequeCopyFile).c_str());
}

int CopyFileChunked(const char* from, const char* to) {
  struct stat st;
  if (stat(from, &st) != 0 || st.st_size <= 0) return 0;
  int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return -1;
  std::string tmp = std::string(to) + ".tmp";
  int out = OpenNoFollow(tmp, O_WRONLY | O_CREAT | O_TRUNC);
  if (out < 0) {
    close(in);
    return -2;
  }
  int rc = 0;
  long long left = st.st_size;
  unsigned char buf[2048];
  while (left > 0 && rc == 0) {
    ssize_t n = read(in, buf, left < (long long)sizeof buf ? (size_t)left : sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      rc = -3;
      break;
    }
    if (n == 0) break;  // the file became shorter
    left -= n;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = write(out, buf + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        rc = -4;
        break;
      }
      done += w;
    }
  }
  close(in);
  if (rc == 0 && fsync(out) != 0) rc = -4;
  if (close(out) != 0 && rc == 0) rc = -4;
  if (rc == 0 && rename(tmp.c_str(), to) != 0) rc = -2;
  if (rc != 0) unlink(tmp.c_str());
  return rc;
}

int PrintChequeFile(int copyMark, int keepCopy) {
  std::string cheque = kkt::path(kChequeFile);
  if (copyMark)
    PrnSetCopyMark();
  else if (keepCopy)
    CopyFileChunked(cheque.c_str(), kkt::path(kChequeCopyFile).c_str());
  ServerLog(cheque.c_str(), 0, 11);
  if (PrnTextFile(cheque.c_str()) == 0) PrnEndDocument();
  StorePrintState();
  int rc = PrintResult != 0 ? PrintResult : PrnGetStatus();
  PrnReset();
  return rc;
}
