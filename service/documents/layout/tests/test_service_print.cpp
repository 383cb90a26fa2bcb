// The real service process: the core's start-up slip reaches the stand-in
// printer as one job whose text reads back as laid out, and a printing
// command refused for the printer's paper end prints nothing, commits
// nothing and shows the paper end in its status bytes.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KxService.h"
#include "print_reader.h"
#include "process_fixture.h"

using namespace layouttest;
using namespace kkt::test;
using coretest::Frame;

namespace {

class ServicePrint : public proctest::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    if (HasFatalFailure()) return;
    // A sound core: the healthy image of the core tests and an empty journal.
    coretest::MakeHealthyImage();
    memset(CMOS + ej::kSegmentTable, 0xFF, 256);
    JournalSetStorage(nullptr);
    ASSERT_TRUE(JournalInit(true));
    ASSERT_TRUE(WriteCmosFile());
  }
  void TearDown() override {
    if (server > 0 && pid_alive(server)) stop_pid(server);
  }
  void StartServer() { proctest::StartCoreService(root, &queue, &server, 20000, false); }
  std::string Io(const std::string& frame) {
    EXPECT_EQ(proctest::SendText(queue, KX_MSG_REQUEST, KX_KIND_CMD, frame, IPC_NOWAIT), 0);
    return proctest::ReceiveAnswer(queue, 10000);
  }
};

TEST_F(ServicePrint, StartUpSlipIsOneJobThatReadsBack) {
  StartServer();
  ASSERT_TRUE(wait_until([&] { return JobsWithRows(root).size() == 1 && !JobsWithRows(root)[0].png_path.empty() &&
                                      access(JobsWithRows(root)[0].png_path.c_str(), F_OK) == 0; },
                         15000, 50));
  auto jobs = JobsWithRows(root);
  auto lines = ReadLines(RowsOf(jobs[0]));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], Trimmed(Cp866("ККТ готова к работе.")));
  EXPECT_EQ(lines[2], Trimmed(Cp866("НАЧАЛО СМЕНЫ:ЗАКРЫТА")));
  EXPECT_EQ(lines[3], Trimmed(Cp866("Скорость работы: 115200")));
  EXPECT_EQ(lines[5], Trimmed(Cp866("Код поставки: 0110413")));
  EXPECT_EQ(lines[7], Trimmed(Cp866("НЕ ФИСКАЛЬНЫЙ РЕЖИМ")));
  // Printed once.
  usleep(300 * 1000);
  EXPECT_EQ(JobsWithRows(root).size(), 1u);
}

TEST_F(ServicePrint, PaperEndRefusesWithoutPrintingOrCommitting) {
  StartServer();
  ASSERT_TRUE(wait_until([&] { return JobsWithRows(root).size() == 1; }, 15000, 50));
  usleep(200 * 1000);
  std::string image = root.read_file("/home/user0/kx/cmos.txt");
  size_t jobs = printer_jobs(root).size();
  root.write_file("/dev/printer0.ctl", "status=0x04\n");
  // Opening a non-fiscal document and a receipt: both refused for the paper.
  for (uint8_t code : {0x50, 0x10}) {
    std::vector<std::string> fields;
    if (code == 0x10) fields = {"0", "", "", "", "1", "0", ""};
    coretest::Answer a = coretest::ParseAnswer(Io(Frame(code, fields)));
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), 25) << std::hex << (int)code;  // the server's error for paper out
    // the printer status bytes of the answer show the paper end (byte 3 bit 0x40)
    ASSERT_GE(a.fields.size(), 5u);
    std::string status = a.fields[4];
    ASSERT_EQ(status.size(), 10u);
    EXPECT_EQ(std::stoul(status.substr(6, 2), nullptr, 16) & 0x40, 0x40u) << status;
  }
  usleep(200 * 1000);
  EXPECT_EQ(printer_jobs(root).size(), jobs);
  std::string after = root.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(after.size(), image.size());
  // nothing of the settings or registers changed
  EXPECT_EQ(memcmp(after.data(), image.data(), cmos::kLive + cmos::kRegLen), 0);
}

}  // namespace
