// The journal commands through the real service process on its queue.  The
// documents of two shifts are printed by the core into the device's journal
// and onto the stand-in printer; then the service, started on that device,
// prints them again from its journal by number, by range, by time, by shift
// and as a shift's close report, and every copy read back from the printer's
// picture holds each document's lines exactly as its original printout.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "KxService.h"
#include "ej_fixture.h"
#include "print_reader.h"
#include "prn_engine.h"
#include "process_fixture.h"
#include "server_state.h"
#include "splitter.h"

using namespace ejtest;
using namespace kkt::test;

namespace {

const uint16_t kDay = PackDate(24, 12, 2026);

class ServiceJournal : public EJTest {
 protected:
  void SetUp() override {
    EJTest::SetUp();
    if (HasFatalFailure()) return;
    // as the service starts without a drive to ask: no registration record
    FlashState = 0;
    memset(FMState, 0, sizeof FMState);
    memset(FlashHeader, 0, sizeof FlashHeader);
    // the journal in the device's own file
    JournalSetStorage(nullptr);
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    ASSERT_TRUE(JournalInit(true));
    Commit();
    root_.install_kkt();
    ASSERT_TRUE(pty_.link_at(root_.path("/dev/ttyS3")));
    ASSERT_EQ(PrnInit(), PRN_OK);
    ASSERT_EQ(PrnReset(), PRN_OK);
    ReqCode = 0;  // the core's own print data: printed at once
  }
  void TearDown() override {
    if (server_ > 0 && pid_alive(server_)) stop_pid(server_);
    PrnShutdown();
    EJTest::TearDown();
  }
  // A document printed as the core prints it: its lines on the picture.
  std::vector<std::string> Original(uint16_t minutes, const std::function<bool()>& body) {
    size_t before = JobsWithRows(root_).size();
    PrintModeOn();
    Doc(kDay, minutes, body);
    PrintModeOff();
    unsigned char buf[4096];
    for (int i = 0; i < 1000 && SplitHostAnswer(buf, sizeof buf) != -1; ++i) {
    }
    auto jobs = JobsWithRows(root_);
    EXPECT_EQ(jobs.size(), before + 1);
    if (jobs.size() != before + 1) return {};
    return ReadLines(RowsOf(jobs.back()));
  }
  // The journalled part of a printout: from the document's head line to the
  // registration line and the line after it.
  static std::vector<std::string> Body(const std::vector<std::string>& lines) {
    const std::string head = Trimmed(MsgText(39)), reg = Trimmed(MsgText(58));
    auto b = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    auto e = std::find_if(b, lines.end(), [&](const std::string& l) { return l.rfind(reg, 0) == 0; });
    if (b == lines.end() || e == lines.end()) return {};
    return std::vector<std::string>(b, e + 1);
  }
  // Where the block stands in lines, or -1.
  static long Find(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    if (block.empty()) return -1;
    auto at = std::search(lines.begin(), lines.end(), block.begin(), block.end());
    return at == lines.end() ? -1 : at - lines.begin();
  }

  void StartServer() {
    // The settings this test changed keep their sum, as the settings
    // commands keep it.
    CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
    Commit();
    Process p = Process::start(root_.path("/home/user0/kkt/kkt"), {"3"}, root_.path("/tmp/kkt.log"));
    int st = p.wait(20000);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    ASSERT_TRUE(wait_until([&] { return (queue_ = msgget(root_.service_key(), 0)) >= 0; }, 10000));
    ASSERT_TRUE(wait_until([&] { return root_.exists("/home/user0/kx/server.lock") &&
                                        atoi(root_.read_file("/home/user0/kx/server.lock").c_str()) > 0; }, 10000));
    server_ = atoi(root_.read_file("/home/user0/kx/server.lock").c_str());
    // the start-up printout first
    jobs_ = JobsWithRows(root_).size() + 1;
    ASSERT_TRUE(wait_until([&] { return JobsWithRows(root_).size() == jobs_; }, 15000, 50));
  }
  // A command on the service queue; its answer, and in printed_ the lines
  // of the job it printed.
  Answer Io(uint8_t code, const std::vector<std::string>& fields) {
    EXPECT_EQ(proctest::SendText(queue_, KX_MSG_REQUEST, KX_KIND_CMD, F(code, fields), IPC_NOWAIT), 0);
    KX_SERVICE_MSG m;
    std::string got = "<none>";
    wait_until([&] {
      ssize_t n = msgrcv(queue_, &m, KX_MSG_TEXT_MAX, KX_MSG_ANSWER, IPC_NOWAIT);
      if (n < 1) return false;
      got.assign((const char*)m.data, (size_t)n - 1);
      return true;
    }, 20000, 2);
    Answer a = coretest::ParseAnswer(got);
    printed_.clear();
    if (a.fields.size() > 3 && a.error() == 0) {
      EXPECT_TRUE(wait_until([&] {
        auto jobs = JobsWithRows(root_);
        return jobs.size() > jobs_ && access(jobs[jobs_].png_path.c_str(), F_OK) == 0;
      }, 15000, 20));
      auto jobs = JobsWithRows(root_);
      if (jobs.size() > jobs_) printed_ = ReadLines(RowsOf(jobs[jobs_]));
      jobs_ = jobs.size();
    }
    return a;
  }

  Pty pty_;
  pid_t server_ = -1;
  int queue_ = -1;
  size_t jobs_ = 0;
  std::vector<std::string> printed_;
};

TEST_F(ServiceJournal, DocumentsAndShiftsPrintAgainAsPrinted) {
  const std::string item = Cp866("МОЛОКО ПАСТЕРИЗОВАННОЕ 3,2% В БУТЫЛКЕ 0,9 Л ВЫСШИЙ СОРТ");
  const std::string value = Cp866("ЗНАЧЕНИЕ");
  // shift 1: two documents and its close report; shift 2, open: two more
  auto d1 = Body(Original(9 * 60, [&] {
    return PrintWrapped(item.c_str()) && PrintMsgValue(37, value.c_str()) && PrintMsgAmount(16, 12345) &&
           PrintMsgNumber(9, 4711);
  }));
  auto d2 = Body(Original(10 * 60, [&] { return PrintMsgLine(0, "SECOND") && PrintAmountRight(-700); }));
  CmosSetW(cmos::kZReportCount, 1);
  ASSERT_TRUE(JournalIndexShiftClose(kDay, 11 * 60));
  auto z1 = Body(Original(11 * 60, [&] { return PrintMsgLine(0, "CLOSE 1") && PrintMsgAmount(16, 11645); }));
  ASSERT_TRUE(WriteJournalShiftEnd());
  auto d3 = Body(Original(12 * 60, [&] { return PrintMsgLine(0, "THIRD"); }));
  auto d4 = Body(Original(13 * 60, [&] { return PrintMsgRight(16, "FOURTH"); }));
  CmosSetW(cmos::kShiftStartDate, kDay);
  Commit();
  for (auto* d : {&d1, &d2, &z1, &d3, &d4}) ASSERT_GE(d->size(), 3u);
  StartServer();

  // one document
  Answer a = Io(0x7F, {W(1)});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_NE(std::find(printed_.begin(), printed_.end(), Trimmed(Cp866("КОПИЯ ДОКУМЕНТА ИЗ СКЛ"))), printed_.end());
  EXPECT_GE(Find(printed_, d1), 0) << ::testing::PrintToString(printed_);
  EXPECT_LT(Find(printed_, d2), 0);
  // a range
  ASSERT_EQ(Io(0x7E, {W(1), W(2)}).error(), 0);
  long p1 = Find(printed_, d1), p2 = Find(printed_, d2);
  EXPECT_GE(p1, 0);
  EXPECT_GT(p2, p1);
  EXPECT_LT(Find(printed_, z1), 0);
  // by time: 09:30 to 11:59 of that day
  ASSERT_EQ(Io(0x7D, {"0930", "1159", D(kDay)}).error(), 0);
  EXPECT_LT(Find(printed_, d1), 0);
  EXPECT_GE(Find(printed_, d2), 0);
  EXPECT_GE(Find(printed_, z1), 0);
  EXPECT_LT(Find(printed_, d3), 0);
  // the closed shift, its close report, the open shift
  ASSERT_EQ(Io(0x84, {W(1)}).error(), 0);
  EXPECT_NE(std::find(printed_.begin(), printed_.end(), Trimmed(Cp866("СМЕННЫЙ ОТЧЕТ ИЗ СКЛ"))), printed_.end());
  p1 = Find(printed_, d1), p2 = Find(printed_, d2);
  long pz = Find(printed_, z1);
  EXPECT_TRUE(p1 >= 0 && p2 > p1 && pz > p2) << p1 << " " << p2 << " " << pz;
  EXPECT_LT(Find(printed_, d3), 0);
  ASSERT_EQ(Io(0x7C, {W(1)}).error(), 0);
  EXPECT_GE(Find(printed_, z1), 0);
  EXPECT_LT(Find(printed_, d2), 0);
  ASSERT_EQ(Io(0x84, {}).error(), 0);
  long p3 = Find(printed_, d3), p4 = Find(printed_, d4);
  EXPECT_TRUE(p3 >= 0 && p4 > p3) << ::testing::PrintToString(printed_);
  EXPECT_LT(Find(printed_, z1), 0);
  // the start-up printout of this service run is in the open shift too
  EXPECT_NE(std::find(printed_.begin(), printed_.end(), Trimmed(MsgText(35))), printed_.end());

  // the erase is refused while the shift is open; nothing was lost
  a = Io(0x85, {});
  EXPECT_EQ(a.error(), 0x15);
  ASSERT_EQ(Io(0x7F, {W(5)}).error(), 0);
  EXPECT_GE(Find(printed_, d4), 0);
}

}  // namespace
