// The journal commands through the real service process on its queue, on a
// new register (a blank drive: not fiscalised).  The service prints two
// shifts of documents (shift opening, a free document, cash put in, the Z
// report, a second shift); then it prints them again from its journal by
// number, by range, by time, by shift and as a shift's close report, and
// every copy read back from the printer's pictures holds each document's
// lines exactly as the service printed them the first time (the blank lines
// fed between them aside: the journal keeps lines, not paper feeds).
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "KxService.h"
#include "core_fixture.h"
#include "journal.h"
#include "layout_text.h"
#include "numbers.h"
#include "print_reader.h"
#include "process_fixture.h"

using namespace layouttest;
using namespace kkt::test;
using coretest::Answer;
using coretest::Frame;

namespace {

std::string W(uint16_t v) { return coretest::HexWord(v); }

class ServiceJournal : public proctest::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterRooms();
    BuildMessageTable();
  }
  void TearDown() override {
    for (pid_t p : proctest::ServersOf(root)) stop_pid(p);
  }
  void StartServer() {
    ASSERT_NO_FATAL_FAILURE(proctest::StartCoreService(root, &queue, &server));
    ASSERT_TRUE(wait_until([&] { return !JobsWithRows(root).empty(); }, 15000, 50));  // the start-up slip
    usleep(300 * 1000);
    jobs_ = JobsWithRows(root).size();
  }
  std::string Receive(int timeout_ms) { return proctest::ReceiveAnswer(queue, timeout_ms); }
  char id_ = '!';
  // A command on the service queue; its answer, and in printed_ the lines
  // of the jobs it printed.
  Answer Io(uint8_t code, const std::vector<std::string>& fields) {
    id_ = id_ >= '~' ? '"' : (char)(id_ + 1);
    EXPECT_EQ(proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, Frame(code, fields, id_), IPC_NOWAIT), 0);
    Answer a = coretest::ParseAnswer(Receive(30000));
    // the jobs the command printed: every picture written, then no new job
    // for a while (a journal printout is always at least one job)
    size_t before = jobs_;
    bool prints = code >= 0x7C && code <= 0x84 && a.fields.size() > 3 && a.error() == 0;
    auto written = [&](size_t* count) {
      auto jobs = JobsWithRows(root);
      *count = jobs.size();
      for (size_t i = before; i < jobs.size(); ++i)
        if (access(jobs[i].png_path.c_str(), F_OK) != 0) return false;
      return true;
    };
    if (prints) wait_until([&] { size_t c; return written(&c) && c > before; }, 15000, 20);
    for (int i = 0; i < 100; ++i) {
      size_t c1 = 0, c2 = 0;
      bool w1 = written(&c1);
      usleep(300 * 1000);
      if (w1 && written(&c2) && c1 == c2) break;
    }
    printed_.clear();
    auto jobs = JobsWithRows(root);
    for (size_t i = before; i < jobs.size(); ++i)
      for (auto& l : ReadLines(RowsOf(jobs[i]))) printed_.push_back(l);
    jobs_ = jobs.size();
    return a;
  }
  // The lines of document n in a printout: from its head line to the line
  // that ends it (the registration line, or the free document's last line).
  static std::vector<std::string> Doc(const std::vector<std::string>& lines, uint16_t n) {
    char num[8];
    snprintf(num, sizeof num, "%05u", n);
    const std::string head = Trimmed(MsgText(39)), no = Trimmed(std::string(MsgText(2)) + num);
    const std::string reg = Trimmed(MsgText(58)), free_end = Trimmed(MsgText(76));
    auto b = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(head, 0) == 0 && l.size() >= no.size() && l.compare(l.size() - no.size(), no.size(), no) == 0;
    });
    auto e = std::find_if(b, lines.end(), [&](const std::string& l) { return l.rfind(reg, 0) == 0 || l == free_end; });
    if (b == lines.end() || e == lines.end()) return {};
    return NonBlank(std::vector<std::string>(b, e + 1));
  }
  // Blank lines are paper fed between lines; the journal keeps the lines.
  static std::vector<std::string> NonBlank(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (!l.empty()) out.push_back(l);
    return out;
  }
  // The numbers of the documents whose heads a printout shows, in order.
  static std::vector<uint16_t> Heads(const std::vector<std::string>& lines) {
    const std::string head = Trimmed(MsgText(39)), no = Trimmed(MsgText(2));
    std::vector<uint16_t> out;
    for (auto& l : lines) {
      size_t at = l.rfind(no);
      if (l.rfind(head, 0) == 0 && at != std::string::npos) out.push_back((uint16_t)atoi(l.c_str() + at + no.size()));
    }
    return out;
  }
  static long Find(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    if (block.empty()) return -1;
    std::vector<std::string> all = NonBlank(lines);
    auto at = std::search(all.begin(), all.end(), block.begin(), block.end());
    return at == all.end() ? -1 : at - all.begin();
  }
  bool HasLine(const char* utf8) {
    return std::find(printed_.begin(), printed_.end(), Trimmed(Cp866(utf8))) != printed_.end();
  }
  static std::string Today() { return coretest::ClockDate(); }
  static std::string Now() { return coretest::ClockTime(); }

  size_t jobs_ = 0;
  std::vector<std::string> printed_;
};

TEST_F(ServiceJournal, DocumentsAndShiftsPrintAgainAsPrinted) {
  StartServer();
  const std::string d = Today();
  ASSERT_EQ(Io(0x01, {d, Now()}).error(), 0);
  // shift 1: its opening, a free document, cash put in, the Z report
  Answer a = Io(0x02, {d, Now(), "IVANOV", "", ""});
  ASSERT_EQ(a.error(), 0) << a.raw;
  // every document printed: its number and its lines
  std::vector<std::pair<uint16_t, std::vector<std::string>>> docs;
  auto keep = [&](const std::vector<std::string>& printout) {
    for (uint16_t n : Heads(printout)) docs.emplace_back(n, Doc(printout, n));
  };
  keep(printed_);
  ASSERT_EQ(Io(0x50, {}).error(), 0);
  std::vector<std::string> free_doc = printed_;
  ASSERT_EQ(Io(0x51, {"FIRST LINE OF THE FREE DOCUMENT"}).error(), 0);
  free_doc.insert(free_doc.end(), printed_.begin(), printed_.end());
  ASSERT_EQ(Io(0x51, {"SECOND LINE"}).error(), 0);
  free_doc.insert(free_doc.end(), printed_.begin(), printed_.end());
  ASSERT_EQ(Io(0x52, {}).error(), 0);
  free_doc.insert(free_doc.end(), printed_.begin(), printed_.end());
  keep(free_doc);
  a = Io(0x32, {d, Now(), "100.00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  keep(printed_);
  a = Io(0x31, {d, Now(), "IVANOV", "", ""});
  ASSERT_EQ(a.error(), 0) << a.raw;
  keep(printed_);
  const size_t shift1 = docs.size();  // documents of shift 1; the last is the Z report
  // shift 2: its opening and cash put in
  ASSERT_EQ(Io(0x02, {d, Now(), "PETROV", "", ""}).error(), 0);
  keep(printed_);
  ASSERT_EQ(Io(0x32, {d, Now(), "5.50"}).error(), 0);
  keep(printed_);
  ASSERT_GE(shift1, 4u);
  ASSERT_EQ(docs.size(), shift1 + 2);
  for (size_t i = 0; i < docs.size(); ++i) {
    ASSERT_GE(docs[i].second.size(), 3u) << "document " << docs[i].first;
    if (i) {
      ASSERT_GT(docs[i].first, docs[i - 1].first);
    }
  }
  const uint16_t z = docs[shift1 - 1].first, last = docs.back().first;

  // each document alone
  for (auto& [k, lines] : docs) {
    ASSERT_EQ(Io(0x7F, {W(k)}).error(), 0);
    EXPECT_TRUE(HasLine("КОПИЯ ДОКУМЕНТА ИЗ СКЛ"));
    EXPECT_GE(Find(printed_, lines), 0) << k << ": " << ::testing::PrintToString(printed_);
    EXPECT_EQ(Heads(printed_), std::vector<uint16_t>{k});
  }
  // a range, in order
  ASSERT_EQ(Io(0x7E, {W(docs[1].first), W(docs[3].first)}).error(), 0);
  long p2 = Find(printed_, docs[1].second), p3 = Find(printed_, docs[2].second), p4 = Find(printed_, docs[3].second);
  EXPECT_TRUE(p2 >= 0 && p3 > p2 && p4 > p3) << p2 << " " << p3 << " " << p4;
  EXPECT_TRUE(Doc(printed_, docs[0].first).empty());
  EXPECT_TRUE(Doc(printed_, docs[4].first).empty());
  // by time: the whole day
  ASSERT_EQ(Io(0x7D, {"0000", "2359", d}).error(), 0);
  EXPECT_TRUE(HasLine("ДОКУМЕНТЫ ИЗ СКЛ ПО ВРЕМЕНИ"));
  for (auto& [k, lines] : docs) EXPECT_GE(Find(printed_, lines), 0) << k;
  // shift 1 (counted from the journal's start on a register not fiscalised),
  // its close report, shift 2
  ASSERT_EQ(Io(0x84, {W(1)}).error(), 0);
  EXPECT_TRUE(HasLine("СМЕННЫЙ ОТЧЕТ ИЗ СКЛ"));
  for (auto& [k, lines] : docs) {
    if (k <= z) EXPECT_GE(Find(printed_, lines), 0) << k;
    else EXPECT_TRUE(Doc(printed_, k).empty()) << k;
  }
  ASSERT_EQ(Io(0x7C, {W(1)}).error(), 0);
  EXPECT_GE(Find(printed_, docs[shift1 - 1].second), 0) << ::testing::PrintToString(printed_);
  EXPECT_EQ(Heads(printed_), std::vector<uint16_t>{z});
  ASSERT_EQ(Io(0x84, {W(2)}).error(), 0);
  for (auto& [k, lines] : docs) {
    if (k > z) EXPECT_GE(Find(printed_, lines), 0) << k;
    else EXPECT_TRUE(Doc(printed_, k).empty()) << k;
  }

  // the erase is refused while a shift is open; nothing was lost
  EXPECT_EQ(Io(0x85, {}).error(), 0x15);
  EXPECT_EQ(Io(0x85, {}).error(), 0x15);
  ASSERT_EQ(Io(0x7F, {W(last)}).error(), 0);
  EXPECT_GE(Find(printed_, docs.back().second), 0);
}

// After the shift is closed: the raw blocks are the journal's file and the
// block being filled; the erase asks first, asks again after a printed
// document, then empties the journal for good (a power cut after it brings
// nothing back), and the next shift's documents go into the empty journal.
TEST_F(ServiceJournal, RawBlocksAndEraseOnAClosedShift) {
  StartServer();
  const std::string d = Today();
  ASSERT_EQ(Io(0x01, {d, Now()}).error(), 0);
  Answer a = Io(0x02, {d, Now(), "IVANOV", "", ""});
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_EQ(Io(0x32, {d, Now(), "100.00"}).error(), 0);
  ASSERT_EQ(Io(0x31, {d, Now(), "IVANOV", "", ""}).error(), 0);
  const std::vector<uint16_t> z = Heads(printed_);
  ASSERT_EQ(z.size(), 1u);

  // 0x86: every block below the one being filled as the file holds it, that
  // one as the image's cache holds it (0xFF past the write offset)
  auto word = [](const std::string& c, unsigned at) { return (uint16_t)((uint8_t)c[at] | (uint8_t)c[at + 1] << 8); };
  auto hex = [](const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes) s += coretest::Hex2(b);
    return s;
  };
  std::string cmos = root.read_file("/home/user0/kx/cmos.txt");
  std::string skl = root.read_file("/home/user0/kx/skl.txt");
  const uint16_t w = word(cmos, ej::kWriteBlock), off = word(cmos, ej::kWriteOffset);
  ASSERT_GT(w, ej::kFirstBlock);
  for (uint16_t b = ej::kFirstBlock; b < w; ++b) {
    SCOPED_TRACE(b);
    a = Io(0x86, {std::to_string(b)});
    ASSERT_EQ(a.error(), 0) << a.raw;
    ASSERT_GE(a.fields.size(), 6u);
    EXPECT_EQ(a.fields[5], hex(skl.substr((size_t)b * 256, 256)));
  }
  a = Io(0x86, {std::to_string(w)});
  ASSERT_EQ(a.error(), 0) << a.raw;
  ASSERT_GE(a.fields.size(), 6u);
  EXPECT_EQ(a.fields[5], hex(cmos.substr(ej::kCache + (w % 4) * 256, 256)));
  EXPECT_EQ(a.fields[5].substr(2 * off), std::string(2 * (256 - off), 'F'));
  EXPECT_EQ(Io(0x86, {"32767"}).error(), 0x0C);
  EXPECT_EQ(root.read_file("/home/user0/kx/skl.txt"), skl) << "a read changed the journal";

  // the erase: asked first; a printed document in between asks again
  ASSERT_EQ(Io(0x7F, {W(z[0])}).error(), 0);
  EXPECT_EQ(Heads(printed_), z);
  EXPECT_EQ(Io(0x85, {}).error(), 0x51);
  ASSERT_EQ(Io(0x30, {d, Now()}).error(), 0);  // an X report
  EXPECT_EQ(Io(0x85, {}).error(), 0x51);
  ASSERT_EQ(Io(0x85, {}).error(), 0) << "confirmed";
  EXPECT_EQ(Io(0x85, {}).error(), 0x51) << "the next erase asks again";
  auto erased = [&] {
    Answer c = Io(0x7F, {W(z[0])});
    EXPECT_EQ(c.error(), 0) << c.raw;
    EXPECT_TRUE(Heads(printed_).empty()) << ::testing::PrintToString(printed_);
    EXPECT_TRUE(std::find(printed_.begin(), printed_.end(), Trimmed(MsgText(21))) != printed_.end())
        << ::testing::PrintToString(printed_);
  };
  erased();
  cmos = root.read_file("/home/user0/kx/cmos.txt");
  EXPECT_EQ(word(cmos, ej::kWriteBlock), ej::kFirstBlock);

  // a power cut after the erase: the journal stays empty
  const size_t slips = JobsWithRows(root).size();
  proctest::PowerCutService(&server, queue);
  StartServer();
  ASSERT_TRUE(wait_until([&] { return JobsWithRows(root).size() > slips; }, 15000, 50));  // its start-up slip
  usleep(300 * 1000);
  jobs_ = JobsWithRows(root).size();
  erased();

  // the next shift goes into the empty journal and prints from it
  a = Io(0x02, {d, Now(), "PETROV", "", ""});
  ASSERT_EQ(a.error(), 0) << a.raw;
  const std::vector<uint16_t> opening = Heads(printed_);
  ASSERT_EQ(opening.size(), 1u);
  ASSERT_EQ(Io(0x7F, {W(opening[0])}).error(), 0);
  EXPECT_EQ(Heads(printed_), opening);
  a = Io(0x86, {std::to_string(ej::kFirstBlock)});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(a.fields.at(5).substr(0, 4), "0001") << "the first record: a document start";
}

}  // namespace
