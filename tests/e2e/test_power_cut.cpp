// Power cuts at any write of a real command stream (receipts, a Z report,
// settings, a shift opening) against the core's files.  The stream is run
// once with its storage recorded; then for a sample of points of the run the
// disk a power cut leaves there is laid out, the core starts on it, and:
//   - every answered command is durable at its answer;
//   - the image starts as one whole state: the one before the command in
//     work at the cut, or one the command wrote itself; never a fatal start
//     or a factory image;
//   - the journal holds every record of the answered commands, then at most
//     whole records of the command in work, nothing else;
//   - fn.txt is one of its states around the cut.
// KKT_POWERCUT_SEED repeats a run's sample; KKT_POWERCUT_SECONDS bounds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "journal_fixture.h"
#include "numbers.h"
#include "power_cut.h"
#include "receipt_fixture.h"

using namespace core;
using namespace rctest;

namespace {

std::string DateDigits() {
  char d[2], t[2];
  ReadClock(d, t);
  char out[8];
  PutDateDigits(out, (uint16_t)((uint8_t)d[0] | ((uint8_t)d[1] << 8)));
  return std::string(out, 6);
}

std::string TimeDigits() {
  char d[2], t[2];
  ReadClock(d, t);
  unsigned m = (uint8_t)t[0] | ((uint8_t)t[1] << 8);
  char out[8];
  snprintf(out, sizeof out, "%02u%02u", (m / 60) % 24, m % 60);
  return out;
}

// What a start on a disk gives.
struct Started {
  bool ok = false;
  int how = 0;                   // CmosLastStart
  std::vector<uint8_t> regions;  // settings and live registers after the image's start
  std::vector<jt::Rec> records;  // the journal from the stream's start
  std::vector<uint8_t> fn;       // fn.txt as found
};

class PowerCut : public ReceiptFixture {
 protected:
  void SetUp() override {
    root_.activate();  // the replay's root was made after it
    ReceiptFixture::SetUp();
    if (HasFatalFailure()) return;
    RegistrationData();
    // The journal on its file, empty, and the image saved as a command would.
    JournalSetStorage(nullptr);
    int fd = StorageOpen(kStorageJournal, O_RDWR, nullptr);
    ASSERT_GE(fd, 0);
    close(fd);
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    ASSERT_TRUE(JournalInit(true));
    ASSERT_TRUE(SaveCmosRegion(0));
    ASSERT_TRUE(CommitWorkCopy(true));
    start_b_ = CmosW(ej::kWriteBlock);
    start_o_ = CmosW(ej::kWriteOffset);
    dir_ = root_.path("/home/user0/kx");
  }
  void TearDown() override {
    powercut::End();
    root_.activate();
    ReceiptFixture::TearDown();
  }

  // One command of the stream, answered without an error, then marked.
  void Cmd(const std::string& frame) {
    Answer a = Send(frame);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    ASSERT_EQ(a.error(), 0) << a.raw;
    powercut::Mark();
    ++commands_;
  }
  void Receipt(int items) {
    ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x10, {"00", "IVANOV", "", "", "01", "00", ""})));
    for (int i = 0; i < items; ++i)
      ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x11, {"ITEM " + std::to_string(i), "", "10.00", "1", "", "01020401", ""})));
    ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x12, {})));
    ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x13, {"00", std::to_string(10 * items) + ".00", ""})));
    ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x14, {})));
  }

  // The core started on the files, as the service starts it.
  // journal false: the image alone.
  Started StartOn(const std::map<std::string, std::vector<uint8_t>>& files, bool journal = true) {
    Started s;
    replay_.activate();
    std::string dir = replay_.path("/home/user0/kx");
    if (!powercut::Lay(dir, files)) return s;
    auto fn = files.find("fn.txt");
    if (fn != files.end()) s.fn = fn->second;
    memset(CMOS, 0x5A, sizeof CMOS);
    s.ok = CmosStartup();
    s.how = CmosLastStart;
    s.regions.assign(CMOS + cmos::kSettings, CMOS + cmos::kSettings + cmos::kSettingsLen);
    s.regions.insert(s.regions.end(), CMOS + cmos::kLive, CMOS + cmos::kLive + cmos::kRegLen);
    if (!journal) return s;
    ClearStorageError();
    if (s.ok && JournalCheckFile()) {
      JournalStartup();
      s.records = jt::ReadFrom(start_b_, start_o_);
    }
    return s;
  }

  uint16_t start_b_ = 0, start_o_ = 0;
  std::string dir_;
  int commands_ = 0;
  kkt::test::DeviceRoot replay_;
};

// The first record where a is not the start of b.
std::string Differs(const std::vector<jt::Rec>& a, const std::vector<jt::Rec>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (i >= b.size() || !(a[i] == b[i]))
      return "record " + std::to_string(i) + " of " + std::to_string(a.size()) + ": " + jt::Show(a[i]) +
             (i < b.size() ? " instead of " + jt::Show(b[i]) : " beyond " + std::to_string(b.size()));
  return "";
}

bool IsPrefix(const std::vector<jt::Rec>& a, const std::vector<jt::Rec>& b) {
  if (a.size() > b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

TEST_F(PowerCut, AtAnyWriteOfACommandStream) {
  // The run, recorded.
  powercut::Recording rec;
  powercut::Begin(rec, dir_);
  ASSERT_NO_FATAL_FAILURE(Receipt(1));
  ASSERT_NO_FATAL_FAILURE(Receipt(3));
  ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x31, {DateDigits(), TimeDigits(), "IVANOV", "", ""})));
  ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x4A, {"05", "CARD", "00", "00", "00", "00", "1.00"})));
  ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x4A, {"06", "GIFT", "00", "00", "00", "00", "1.00"})));
  ASSERT_NO_FATAL_FAILURE(Cmd(Frame(0x02, {DateDigits(), TimeDigits(), "PETROV", "", ""})));
  ASSERT_NO_FATAL_FAILURE(Receipt(2));
  powercut::End();
  ASSERT_FALSE(rec.events.empty());

  const char* seed_text = getenv("KKT_POWERCUT_SEED");
  uint32_t seed = seed_text && *seed_text ? (uint32_t)strtoul(seed_text, nullptr, 10) : std::random_device{}();
  const char* secs_text = getenv("KKT_POWERCUT_SECONDS");
  int budget_s = secs_text && *secs_text ? atoi(secs_text) : 40;
  SCOPED_TRACE("KKT_POWERCUT_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);

  // The disk at each answer: durable, and the state each start there gives;
  // the images each command wrote whole (renamed into place).
  std::vector<Started> at_mark;  // at_mark[j]: after j answered commands
  std::vector<std::vector<std::vector<uint8_t>>> images(1);  // images[j]: written during command j (from 0)
  std::vector<int> command_of(rec.events.size());
  {
    powercut::Disk d = powercut::Start(rec);
    std::vector<bool> none;
    at_mark.push_back(StartOn(d.Cut(rng, nullptr, none, false)));
    ASSERT_TRUE(at_mark[0].ok);
    int j = 0;
    for (size_t e = 0; e < rec.events.size(); ++e) {
      const powercut::Event& ev = rec.events[e];
      command_of[e] = j;
      d.Do(ev);
      if (ev.kind == powercut::Event::kRename && powercut::Disk::Base(ev.to) == "cmos.txt")
        images[j].push_back(d.inodes[d.names["cmos.txt"]].current);
      if (ev.kind != powercut::Event::kMark) continue;
      ASSERT_EQ(d.NotDurable(), "") << "command " << j << " answered";
      Started s = StartOn(d.Cut(rng, nullptr, none, false));
      ASSERT_TRUE(s.ok) << "start after command " << j << ": " << s.how;
      at_mark.push_back(std::move(s));
      images.emplace_back();
      ++j;
    }
    ASSERT_EQ(j, commands_);
  }
  // The register areas each image of a command starts to.
  auto regions_of = [&](const std::vector<uint8_t>& image) {
    std::map<std::string, std::vector<uint8_t>> files = {{"cmos.txt", image}};
    return StartOn(files, false).regions;
  };
  std::vector<std::vector<std::vector<uint8_t>>> allowed(images.size());
  for (size_t j = 0; j < images.size(); ++j) {
    allowed[j].push_back(at_mark[j].regions);
    for (auto& img : images[j]) allowed[j].push_back(regions_of(img));
  }

  // The cut points, in a random order, until the time is up.
  std::vector<size_t> points;
  for (size_t e = 0; e < rec.events.size(); ++e)
    if (rec.events[e].kind != powercut::Event::kMark && command_of[e] < commands_) points.push_back(e);
  std::shuffle(points.begin(), points.end(), rng);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(budget_s);
  size_t tried = 0, cut_points = 0;
  for (size_t e : points) {
    if (std::chrono::steady_clock::now() > until) break;
    ++cut_points;
    powercut::Disk d = powercut::Start(rec);
    for (size_t k = 0; k < e; ++k) d.Do(rec.events[k]);
    int j = command_of[e];
    const powercut::Event& flight = rec.events[e];
    for (const auto& lands : powercut::Landings(flight, rng, 2)) {
      bool keep_names = rng() % 4 == 0;
      Started s = StartOn(d.Cut(rng, &flight, lands, keep_names));
      ++tried;
      std::string where = "cut at event " + std::to_string(e) + " (command " + std::to_string(j) + ", kind " +
                          std::to_string(flight.kind) + " " + flight.path + ")";
      ASSERT_TRUE(s.ok) << where << ": the start is fatal (" << s.how << ")";
      ASSERT_NE(s.how, kCmosCreated) << where << ": a factory image";
      bool one_state = false;
      for (auto& r : allowed[j]) one_state = one_state || r == s.regions;
      ASSERT_TRUE(one_state) << where << ": the registers are no state of the run";
      ASSERT_TRUE(IsPrefix(at_mark[j].records, s.records))
          << where << ": an answered record lost: " << Differs(at_mark[j].records, s.records);
      ASSERT_TRUE(IsPrefix(s.records, at_mark[j + 1].records))
          << where << ": records of no command: " << Differs(s.records, at_mark[j + 1].records);
      ASSERT_TRUE(s.fn == at_mark[j].fn || s.fn == at_mark[j + 1].fn) << where << ": fn.txt";
    }
  }
  EXPECT_GT(cut_points, 0u);
  printf("power cuts: %zu starts at %zu of %zu points of %d commands (seed %u)\n", tried, cut_points, points.size(),
         commands_, seed);
}

}  // namespace
