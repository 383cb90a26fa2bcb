// A process writing a stream of journal records is killed with SIGKILL at
// random moments; the journal reopens consistent and keeps every record
// whose flush had returned.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <random>
#include <unordered_map>

#include "journal_fixture.h"

using namespace core;
using namespace journal;

namespace {

using namespace jt;

bool LoadImage(kkt::test::DeviceRoot& root) {
  std::string img = root.read_file("/home/user0/kx/cmos.txt");
  if (img.size() != sizeof CMOS) return false;
  memcpy(CMOS, img.data(), sizeof CMOS);
  return true;
}

// The records of one step of the stream: a part of a line and the line that
// ends it, now and then a document start and a barcode with binary
// parameters.  Their texts carry the step number.
std::vector<Rec> Step(uint32_t seq) {
  std::vector<Rec> v;
  if (seq % 10 == 1) v.push_back(DocStart((uint16_t)(seq % 50000), (uint16_t)(seq % 1440), 0x3265));
  v.push_back(Text(ej::kLinePart, 0, "P" + std::to_string(seq)));
  std::string t = "S" + std::to_string(seq) + " ";
  t.resize(20 + seq % 90, (char)('a' + seq % 26));
  v.push_back(Text(ej::kLine, (uint8_t)(seq % 5), t));
  if (seq % 13 == 0) v.push_back(Barcode({0x00, 0x03, (uint8_t)seq, 0x00, 0xFF}, std::to_string(seq)));
  return v;
}

// Checks the stream from block `start`: steps 1..n in order, each complete.
// A kill may leave the last step as its document start only (a flush of its
// own; the next writer starts that step again) or without its barcode.
// Returns n, or -1 with a message.
int CheckStream(uint16_t start, std::string* why) {
  std::vector<Rec> got = ReadFrom(start);
  size_t i = 0;
  uint32_t seq = 0;
  while (i < got.size()) {
    std::vector<Rec> want = Step(seq + 1);
    for (size_t j = 0; j < want.size(); ++j) {
      const Rec& w = want[j];
      if (i >= got.size()) {
        if (j == 1 && want[0].kind == ej::kDocStart) return (int)seq;
        if (w.kind == ej::kBarcode) return (int)(seq + 1);
        *why = "step " + std::to_string(seq + 1) + " cut short";
        return -1;
      }
      if (w.kind == ej::kBarcode && !(got[i] == w)) continue;
      if (!(got[i] == w)) {
        *why = "step " + std::to_string(seq + 1) + ": " + Show(got[i]) + " instead of " + Show(w);
        return -1;
      }
      ++i;
      if (w.kind == ej::kDocStart)
        while (i < got.size() && got[i] == w) ++i;  // begun again after a kill
    }
    ++seq;
  }
  return (int)seq;
}

[[noreturn]] void Writer(kkt::test::DeviceRoot& root, uint16_t start, int ack_fd, uint32_t seed) {
  if (!LoadImage(root)) _exit(3);
  JournalStartup();
  std::string why;
  int n = CheckStream(start, &why);
  if (n < 0) _exit(4);
  std::mt19937 rng(seed);
  for (uint32_t seq = (uint32_t)n + 1;; ++seq) {
    for (const Rec& r : Step(seq))
      if (!Put(r)) _exit(5);
    if (write(ack_fd, &seq, sizeof seq) != (ssize_t)sizeof seq) _exit(6);
    if (rng() % 7 == 0) WriteCmosFile();  // a command ends now and then
  }
}

TEST_F(JournalTest, KilledWriterLosesNoFlushedRecord) {
  // Start near the end of the ring so that the stream crosses its wrap.
  const uint16_t start = 32720;
  MoveWriteTo(start);
  ASSERT_TRUE(WriteCmosFile());
  std::mt19937 rng(20261221);
  uint32_t acked_total = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(root, start, fds[1], (uint32_t)round);
    }
    close(fds[1]);
    uint32_t target = acked_total + (round == 0 ? 0 : 30 + rng() % 400);
    uint32_t last = acked_total;
    // Wait for the acknowledgements, then kill at a random moment.
    while (last < target) {
      pollfd p = {fds[0], POLLIN, 0};
      ASSERT_GT(poll(&p, 1, 20000), 0) << "the writer stalled";
      uint32_t v;
      ssize_t r = read(fds[0], &v, sizeof v);
      ASSERT_EQ(r, (ssize_t)sizeof v) << "the writer ended";
      last = v;
    }
    usleep((useconds_t)(rng() % 4000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer exited with " << WEXITSTATUS(status);
    uint32_t v;
    while (read(fds[0], &v, sizeof v) == (ssize_t)sizeof v) last = v;
    close(fds[0]);

    // Reopen as the next process would.
    ASSERT_TRUE(LoadImage(root));
    ASSERT_TRUE(JournalStartup());
    uint16_t newest_b = iBlock, newest_o = OffBlock;  // where the replays would start
    std::string why;
    int n = CheckStream(start, &why);
    ASSERT_GE(n, 0) << why;
    EXPECT_GE((uint32_t)n, last) << "a record whose flush returned was lost";
    EXPECT_LE((uint32_t)n, last + 1);
    // the replays start at the newest document start
    if (n > 0) {
      JournalRecord jr;
      ASSERT_TRUE(JournalSeek(newest_b, newest_o));
      ASSERT_EQ(JournalReadRecord(&jr), 1);
      EXPECT_EQ(jr.kind, ej::kDocStart);
      Rec newest;
      for (const Rec& r : ReadFrom(start))
        if (r.kind == ej::kDocStart) newest = r;
      EXPECT_EQ(FromRecord(jr), newest);
    }
    ASSERT_TRUE(WriteCmosFile());
    acked_total = (uint32_t)n;
  }
  EXPECT_LT(Wb(), start) << "the stream went round the end of the ring";
  EXPECT_TRUE(TestStateWord(kStJournalFull));
}


// ---- a crash after any storage write ----
// The journal's storage in memory.  After `limit` writes the process is taken
// as killed: later writes never reach the storage.  Blocks never written hold
// what an earlier round of the ring left there (`old`: 0 erased, 1 records
// from the block's start, 2 the rest of a text first, then records).
struct CrashStore {
  std::unordered_map<int, std::array<uint8_t, 256>> blocks;
  int old = 0;
  long writes = 0, limit = -1;
  bool dead = false;
};
CrashStore* g_cs = nullptr;

void OldBlock(uint8_t* d) {
  memset(d, 0xFF, 256);
  if (g_cs->old == 0) return;
  int p = 0;
  if (g_cs->old == 2) {
    memset(d, 'o', 17);
    p = 17;
  }
  for (; p + 40 <= 256; p += 40) {
    d[p] = 0x00;
    d[p + 1] = ej::kLine;
    d[p + 2] = 1;
    memset(d + p + 3, 'o', 37);
  }
  memset(d + p, 'o', (size_t)(256 - p));  // a text that goes on in the next block
}
int CrashWrite(int b, const uint8_t* d) {
  if (b < 0 || b > ej::kLastBlock) return 0;
  if (g_cs->limit >= 0 && g_cs->writes >= g_cs->limit) {
    g_cs->dead = true;
    return 1;
  }
  ++g_cs->writes;
  memcpy(g_cs->blocks[b].data(), d, 256);
  return 1;
}
int CrashRead(int b, uint8_t* d) {
  if (b < 0 || b > ej::kLastBlock) return 0;
  auto it = g_cs->blocks.find(b);
  if (it == g_cs->blocks.end()) OldBlock(d);
  else memcpy(d, it->second.data(), 256);
  return 1;
}
int CrashErase(int) { return 1; }
const JournalStorage kCrashStore = {CrashWrite, CrashRead, CrashErase};

// The writer of one run: a filler line of `lead` bytes of text, then steps
// 1..steps; the image is saved after the filler and after every fourth step.
// Returns the number of storage writes; on a crash `flushed` holds the
// records whose flush returned and `inflight` those of the flush cut short.
long RunWriter(uint16_t b0, int lead, uint32_t steps, long limit, std::vector<Rec>* flushed,
               std::vector<Rec>* inflight, std::vector<uint8_t>* saved) {
  g_cs->blocks.clear();
  CmosSetW(ej::kWriteBlock, b0);
  CmosSetW(ej::kFlushedBlock, b0);
  CmosSetW(ej::kWriteOffset, 0);
  memset(CMOS + ej::kCache + (b0 % 4) * 256, 0xFF, 256);
  memset(g_cs->blocks[b0].data(), 0xFF, 256);  // the write block as an erase left it
  LenComment = 0;
  RealComment = 0;
  g_cs->writes = 0;
  g_cs->limit = limit;
  g_cs->dead = false;
  flushed->clear();
  inflight->clear();
  saved->assign(CMOS, CMOS + sizeof CMOS);
  std::vector<Rec> group;
  auto put = [&](const Rec& r) {
    group.push_back(r);
    bool ok = Put(r);
    if (g_cs->dead) {
      *inflight = group;
      return false;
    }
    if (!ok) return false;
    if (r.kind != ej::kLinePart) {
      flushed->insert(flushed->end(), group.begin(), group.end());
      group.clear();
    }
    return true;
  };
  if (!put(Text(ej::kLine, 2, std::string((size_t)lead, 'f')))) return g_cs->writes;
  saved->assign(CMOS, CMOS + sizeof CMOS);
  for (uint32_t seq = 1; seq <= steps; ++seq) {
    for (const Rec& r : Step(seq))
      if (!put(r)) return g_cs->writes;
    if (seq % 4 == 0) saved->assign(CMOS, CMOS + sizeof CMOS);
  }
  return g_cs->writes;
}

std::string ShowAll(const std::vector<Rec>& v) {
  std::string s;
  for (const Rec& r : v) s += "\n  " + Show(r);
  return s;
}

// A crash after every write of runs of every lead, over blocks that hold
// `old` (one process each: the runs are long).
void CrashAtEveryWrite(int old) {
  CrashStore cs;
  g_cs = &cs;
  JournalSetStorage(&kCrashStore);
  // Two blocks before the end of the ring: every run crosses it.
  const uint16_t b0 = 32765;
  const uint32_t steps = 16;
  std::vector<Rec> flushed, inflight;
  std::vector<uint8_t> saved;
  int checked = 0;
  {
    cs.old = old;
    for (int lead = 0; lead <= 253; ++lead) {
      long total = RunWriter(b0, lead, steps, -1, &flushed, &inflight, &saved);
      ASSERT_TRUE(inflight.empty());
      ASSERT_LT(CmosW(ej::kWriteBlock), b0) << "the run did not cross the end of the ring";
      for (long limit = 0; limit < total; ++limit) {
        SCOPED_TRACE("old " + std::to_string(old) + " lead " + std::to_string(lead) + " crash after write " +
                     std::to_string(limit));
        RunWriter(b0, lead, steps, limit, &flushed, &inflight, &saved);
        ASSERT_TRUE(cs.dead);
        // The next process: the image saved last, the storage as the crash left it.
        cs.limit = -1;
        memcpy(CMOS, saved.data(), sizeof CMOS);
        LenComment = 0;
        RealComment = 0;
        ASSERT_TRUE(JournalStartup());
        std::vector<Rec> got = ReadFrom(b0);
        std::vector<Rec> all = flushed;
        all.insert(all.end(), inflight.begin(), inflight.end());
        ASSERT_TRUE(got == flushed || got == all)
            << "read back:" << ShowAll(got) << "\nflushed:" << ShowAll(flushed) << "\nin flight:" << ShowAll(inflight);
        // and the journal goes on behind them
        Rec next = Text(ej::kLine, 3, "after the restart");
        ASSERT_TRUE(Put(next));
        got.push_back(next);
        std::vector<Rec> again = ReadFrom(b0);
        ASSERT_TRUE(again == got) << "read back:" << ShowAll(again);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 254 * 15);
  JournalSetStorage(nullptr);
  g_cs = nullptr;
}

TEST_F(JournalTest, CrashAfterAnyWriteKeepsFlushedRecordsWhole) { CrashAtEveryWrite(0); }
TEST_F(JournalTest, CrashAfterAnyWriteKeepsFlushedRecordsWholeOverOldRecords) { CrashAtEveryWrite(1); }
TEST_F(JournalTest, CrashAfterAnyWriteKeepsFlushedRecordsWholeOverOldText) { CrashAtEveryWrite(2); }

}  // namespace
