// State across restarts and power cuts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "fnsim_client.h"

using namespace fnsim_test;

namespace {

const std::vector<std::string> kArgs{"--time", "2026-12-21T10:00:00"};

Bytes make_receipt_data(const Bytes& when, uint8_t type, uint32_t total) {
  Bytes m = when;
  m.push_back(type);
  put32(m, total);
  m.push_back(0);
  return m;
}

void open_shift_and_receipt(Line& line) {
  ASSERT_EQ(register_drive(line), 1u);
  ASSERT_TRUE(line.request(0x11, dt5(26, 12, 21, 10, 1)).ok());
  ASSERT_TRUE(line.request(0x12).ok());
  ASSERT_TRUE(line.request(0x15, dt5(26, 12, 21, 10, 2)).ok());
  ASSERT_TRUE(line.request(0x07, tlv(1059, tlv_text(1030, "BREAD"))).ok());
}

// The power cut by the drive's `fault` (a "fault powercut" line) at the
// command: it is not answered and the simulator ends as a cut ends it (75).
void power_cut(Sim& sim, Line& line, const std::string& fault, uint8_t cmd, const Bytes& data) {
  ASSERT_EQ(sim.ctl("fault powercut " + fault).substr(0, 2), "ok");
  EXPECT_TRUE(line.request(cmd, data, 1000).raw.empty());
  EXPECT_EQ(WEXITSTATUS(sim.wait_exit(5000)), 75);
}

TEST(State, KeptAcrossARestart) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  uint32_t fp = 0;
  Bytes status;
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700));
    ASSERT_TRUE(r.ok());
    fp = get32(r.data, 6);
    ASSERT_TRUE(line.request(0x15, dt5(26, 12, 21, 10, 4)).ok());  // left open
    ASSERT_TRUE(line.request(0x07, tlv_text(1008, "a@b.c")).ok());
    status = line.request(0x30).data;
  }
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  EXPECT_FALSE(root.exists("/dev/ttyS3"));  // the link goes with the process
  EXPECT_FALSE(root.exists("/dev/ttyS3.state.tmp"));

  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  EXPECT_EQ(st.data, status);
  EXPECT_EQ(st.data[1], 0x04);  // the open receipt survived
  EXPECT_EQ(line.request(0x10).data, (Bytes{1, 1, 0, 1, 0}));
  Reply f = line.request(0x40, {3, 0, 0, 0});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(get32(f.data, 11), fp);
  EXPECT_EQ(line.request(0x42).data, (Bytes{3, 0}));
  EXPECT_EQ(line.request(0x43, {1}).data.size(), 48u);
  // The open receipt can be finished after the restart.
  Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 5), 2, 50));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(get32(r.data, 2), 4u);
  EXPECT_EQ(get16(r.data, 0), 2u);
}

TEST(State, PowerCutAfterTheMakeCommand) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_EQ(sim.ctl("fault powercut cmd=0x16").substr(0, 2), "ok");
    Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700), 1000);
    EXPECT_TRUE(r.raw.empty());
    int st = sim.wait_exit(5000);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 75);
  }
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  // The receipt was made before the power went: no open document, FD 3.
  EXPECT_EQ(st.data[1], 0x00);
  EXPECT_EQ(get32(st.data, 26), 3u);
  EXPECT_EQ(line.request(0x40, {3, 0, 0, 0}).data.at(0), 3);
  EXPECT_EQ(line.request(0x10).data, (Bytes{1, 1, 0, 1, 0}));
}

TEST(State, PowerCutBeforeTheMakeCommand) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_NO_FATAL_FAILURE(
        power_cut(sim, line, "cmd=0x16 when=before", 0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700)));
  }
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  EXPECT_EQ(st.data[1], 0x04);  // still open with its data
  EXPECT_EQ(st.data[2], 1);
  EXPECT_EQ(get32(st.data, 26), 2u);
  ASSERT_TRUE(line.request(0x06).ok());
  EXPECT_EQ(line.request(0x30).data[1], 0x00);
}

// One more receipt of the open shift (its minute of 10:xx): its FD.
uint32_t make_receipt(Line& line, int minute) {
  if (!line.request(0x15, dt5(26, 12, 21, 10, (uint8_t)minute)).ok()) return 0;
  if (!line.request(0x07, tlv(1059, tlv_text(1030, "MILK"))).ok()) return 0;
  Reply r = line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, (uint8_t)minute), 1, 100));
  return r.ok() ? get32(r.data, 2) : 0;
}

struct stat file_stat(const kkt::test::DeviceRoot& root, const char* path) {
  struct stat st{};
  stat(root.path(path).c_str(), &st);
  return st;
}

// While the drive works its changes are appended to the journal: the state
// file is not written again at each command, however many documents it
// holds; a clean stop leaves the state file alone holding everything.
TEST(State, ChangesGoToTheJournalAndAStopLeavesTheStateFileWhole) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  Bytes status;
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_TRUE(line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700)).ok());
    struct stat base = file_stat(root, "/dev/ttyS3.state");
    off_t journal = file_stat(root, "/dev/ttyS3.state.journal").st_size;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(make_receipt(line, 10 + i), 4u + (uint32_t)i);
    struct stat after = file_stat(root, "/dev/ttyS3.state");
    EXPECT_EQ(after.st_ino, base.st_ino);  // never replaced
    EXPECT_EQ(after.st_size, base.st_size);
    off_t grown = file_stat(root, "/dev/ttyS3.state.journal").st_size - journal;
    EXPECT_GT(grown, 0);
    EXPECT_LT(grown, 20 * 3 * 1500);  // what a receipt changes, not the archive each time
    status = line.request(0x30).data;
  }
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  EXPECT_FALSE(root.exists("/dev/ttyS3.state.journal"));
  std::string text = root.read_file("/dev/ttyS3.state");
  EXPECT_NE(text.find("\ndoc 23 "), std::string::npos);
  EXPECT_NE(text.find("\nlast_fd 23\n"), std::string::npos);
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  EXPECT_EQ(line.request(0x30).data, status);
}

// A power cut while a record was being written leaves it cut short: the
// drive comes back as of the last whole record, and what it does then is
// kept (the cut record is not in the way of the next ones).
TEST(State, ARecordCutShortIsNotApplied) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_NO_FATAL_FAILURE(
        power_cut(sim, line, "cmd=0x16", 0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700)));
  }
  std::string base = root.read_file("/dev/ttyS3.state");
  std::string journal = root.read_file("/dev/ttyS3.state.journal");
  size_t last = journal.rfind("rec ", journal.size() - 2);
  ASSERT_NE(last, std::string::npos);
  ASSERT_GT(last, 0u);
  // the receipt's record without its commit line, then half of it
  const std::string cuts[] = {journal.substr(0, journal.rfind("commit ")),
                              journal.substr(0, last + (journal.size() - last) / 2)};
  for (const std::string& cut : cuts) {
    root.write_file("/dev/ttyS3.state.journal", cut);
    ASSERT_TRUE(sim.start());
    {
      Line line(sim.link);
      Reply st = line.request(0x30);
      EXPECT_EQ(st.data[1], 0x04);  // the receipt still open: its make was never stored
      EXPECT_EQ(get32(st.data, 26), 2u);
      ASSERT_TRUE(line.request(0x06).ok());  // cancelled
      EXPECT_EQ(make_receipt(line, 30), 3u);
      ASSERT_NO_FATAL_FAILURE(power_cut(sim, line, "cmd=0x30", 0x30, {}));
    }
    ASSERT_TRUE(sim.start());
    Line line(sim.link);
    Reply st = line.request(0x30);
    EXPECT_EQ(st.data[1], 0x00);
    EXPECT_EQ(get32(st.data, 26), 3u);  // the receipt made after the restart
    EXPECT_EQ(line.request(0x40, {3, 0, 0, 0}).data.at(0), 3);
    // back as it was before the cut, for the next case
    ASSERT_EQ(sim.ctl("fault powercut cmd=0x30").substr(0, 2), "ok");
    EXPECT_TRUE(line.request(0x30, {}, 1000).raw.empty());
    sim.wait_exit(5000);
    root.write_file("/dev/ttyS3.state", base);
  }
}

// The journal is written into a new state file once it is longer than the
// state file (and --compact-at): it stays bounded, and what it held is kept.
TEST(State, TheJournalIsCompactedIntoTheStateFile) {
  kkt::test::DeviceRoot root;
  std::vector<std::string> args = kArgs;
  args.insert(args.end(), {"--compact-at", "4096"});
  Sim sim(root, args);
  ASSERT_TRUE(sim.start());
  Bytes status;
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
    ASSERT_TRUE(line.request(0x16, make_receipt_data(dt5(26, 12, 21, 10, 3), 1, 700)).ok());
    ino_t first = file_stat(root, "/dev/ttyS3.state").st_ino;
    off_t longest = -1000000;
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(make_receipt(line, 4 + i), 4u + (uint32_t)i) << i;
      off_t base = file_stat(root, "/dev/ttyS3.state").st_size;
      longest = std::max(longest, file_stat(root, "/dev/ttyS3.state.journal").st_size - std::max<off_t>(base, 4096));
    }
    EXPECT_NE(file_stat(root, "/dev/ttyS3.state").st_ino, first);  // a new state file
    EXPECT_LE(longest, 0);  // never past the limit after a command
    status = line.request(0x30).data;
    // a cut now: the state file and the journal after it
    ASSERT_NO_FATAL_FAILURE(power_cut(sim, line, "cmd=0x30", 0x30, {}));
  }
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  EXPECT_EQ(line.request(0x30).data, status);
  EXPECT_EQ(get32(line.request(0x30).data, 26), 43u);
}

// A state file written by an older build (no journal, no generation) is
// read; a journal left beside a state file it does not belong to (another
// generation) is passed over; one without a state file goes with it.
TEST(State, OlderFilesAndStrayJournals) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    open_shift_and_receipt(line);
  }
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  std::string text = root.read_file("/dev/ttyS3.state");
  size_t g = text.find("generation ");
  ASSERT_NE(g, std::string::npos);
  std::string old = text.substr(0, g) + text.substr(text.find('\n', g) + 1);
  root.write_file("/dev/ttyS3.state", old);
  // a record of another generation: a receipt made, as its base never was
  root.write_file("/dev/ttyS3.state.journal",
                  "rec 0123456789abcdef\nlast_fd 9\ncommit 0123456789abcdef 1 0000000000000000\n");
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    Reply st = line.request(0x30);
    EXPECT_EQ(st.data[1], 0x04);  // the open receipt of the older file
    EXPECT_EQ(get32(st.data, 26), 2u);
  }
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  unlink(root.path("/dev/ttyS3.state").c_str());
  root.write_file("/dev/ttyS3.state.journal", "rec 0123456789abcdef\n");
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  EXPECT_EQ(line.request(0x30).data[0], 0x01);  // a new drive
}

TEST(State, ADamagedJournalIsNeverReplaced) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  ASSERT_TRUE(sim.start());
  {
    Line line(sim.link);
    ASSERT_EQ(register_drive(line), 1u);
  }
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  std::string text = root.read_file("/dev/ttyS3.state");
  size_t g = text.find("generation ");
  ASSERT_NE(g, std::string::npos);
  std::string gen = text.substr(g + 11, 16);
  // a whole record (its hash right) that makes no sense: a document out of order
  std::string body = "doc 7 1 0 0 0 0 " + std::string(36, '0') + " - -\n";
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hash[20];
  snprintf(hash, sizeof hash, "%016llx", (unsigned long long)h);
  std::string journal = "rec " + gen + "\n" + body + "commit " + gen + " 1 " + hash + "\n";
  root.write_file("/dev/ttyS3.state.journal", journal);
  EXPECT_FALSE(sim.start());
  EXPECT_EQ(root.read_file("/dev/ttyS3.state"), text);
  EXPECT_EQ(root.read_file("/dev/ttyS3.state.journal"), journal);
  EXPECT_NE(root.read_file("/tmp/fnsim.log.out").find("out of order"), std::string::npos);
}

TEST(State, ABrokenStateFileIsNeverReplaced) {
  kkt::test::DeviceRoot root;
  Sim sim(root, kArgs);
  root.write_file("/dev/ttyS3.state", "fnsim-state 1\nphase 3\nlast_fd 9\n");
  EXPECT_FALSE(sim.start());
  EXPECT_EQ(root.read_file("/dev/ttyS3.state"), "fnsim-state 1\nphase 3\nlast_fd 9\n");
  EXPECT_NE(root.read_file("/tmp/fnsim.log.out").find("incomplete"), std::string::npos);
}

TEST(State, ANewDriveTakesTheGivenNumber) {
  kkt::test::DeviceRoot root;
  Sim sim(root, {"--number", "0000000000000042", "--registrations", "2"});
  ASSERT_TRUE(sim.start());
  Line line(sim.link);
  Reply st = line.request(0x30);
  EXPECT_EQ(std::string(st.data.begin() + 10, st.data.begin() + 26), "0000000000000042");
  EXPECT_EQ(line.request(0x32).data.at(3), 2);
  ASSERT_EQ(register_drive(line), 1u);
  // The options of a new drive do not change a stored one.
  EXPECT_EQ(WEXITSTATUS(sim.stop()), 0);
  sim.set_args({"--number", "1111111111111111"});
  ASSERT_TRUE(sim.start());
  Line again(sim.link);
  st = again.request(0x30);
  EXPECT_EQ(std::string(st.data.begin() + 10, st.data.begin() + 26), "0000000000000042");
  EXPECT_EQ(st.data[0], 0x03);
}

}  // namespace
