// A process writing a stream of journal records is killed with SIGKILL at
// random moments; the journal reopens consistent and keeps every record
// whose flush had returned.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "journal_fixture.h"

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

}  // namespace
