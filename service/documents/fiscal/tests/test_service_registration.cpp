// Registration through the real service: the register registers its drive
// with 0x04 from a client, prints the report, sets the fiscalisation mark,
// and is registered after a restart; a power cut that lets the drive make
// the registration while the core did not finish leaves a registered
// register at the next start, which goes on working.
#include "KxCommand.h"
#include "docs_fiscal.h"
#include "fiscal_service.h"
#include "print_reader.h"

using namespace fiscaltest;
using coretest::Answer;
using coretest::Frame;

namespace {

constexpr uint8_t kHardFiscalised = 0x08;

class ServiceRegistration : public FiscalService {
 protected:
  std::string RegistrationFrame(uint8_t reason = 0) {
    KxCommand cmd;
    EXPECT_GT(RegistrationCommand(cmd, {}, reason), 0);
    return std::string(cmd.GetBuffer(), cmd.GetLength());
  }
  // After a start: registered, no fatal state, and a shift opens in the drive.
  void ExpectRegisteredAndWorking(char id) {
    Answer a = Io(Frame(0x83, {}, id));
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(Hard(a) & kHardFiscalised, kHardFiscalised);
    EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, (char)(id + 1))).error(), 0);
    a = Io(Frame(0x02, {Today(), NowTime(), "IVANOV", "", ""}, (char)(id + 2)));
    EXPECT_EQ(a.error(), 0) << a.raw;
    EXPECT_EQ(SimStatus("shift_open"), 1);
  }
};

TEST_F(ServiceRegistration, ARegistrationHoldsAfterARestart) {
  StartServer();
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  size_t jobs = kkt::test::printer_jobs(root).size();
  Answer a = Io(RegistrationFrame());
  ASSERT_TRUE(a.sum_ok) << a.raw;
  ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
  EXPECT_EQ(Hard(a) & kHardFiscalised, kHardFiscalised);
  EXPECT_EQ(SimStatus("phase"), 0x03);
  EXPECT_EQ(SimStatus("regs"), 1);
  EXPECT_EQ((uint8_t)root.read_file("/home/user0/kx/fn.txt")[fiscal::kMarkByte], 'F');
  // the registration report is printed
  EXPECT_TRUE(kkt::test::wait_until([&] { return kkt::test::printer_jobs(root).size() > jobs; }, 10000));
  StopServer();
  StartServer();
  ExpectRegisteredAndWorking('#');
}

// A new registration clears the grand totals: the clearing report is a
// document of its own (its head) with the grand totals block before they
// are cleared.
TEST_F(ServiceRegistration, TheClearingReportShowsTheGrandTotals) {
  StartServer();
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  size_t jobs = layouttest::JobsWithRows(root).size();
  Answer a = Io(RegistrationFrame());
  ASSERT_EQ(a.error(), 0) << std::hex << (int)a.error() << "/" << (int)a.sub();
  ASSERT_TRUE(kkt::test::wait_until([&] { return layouttest::JobsWithRows(root).size() > jobs; }, 10000));
  std::string all;
  auto printed = layouttest::JobsWithRows(root);
  for (size_t j = jobs; j < printed.size(); ++j)
    for (const std::string& l : layouttest::ReadLines(printed[j].rows)) all += l + "\n";
  auto want = [](const char* utf8) { return layouttest::Trimmed(layouttest::Cp866(utf8)); };
  size_t report = all.find(want("ОТЧЕТ ОБЩЕГО ГАШЕНИЯ"));
  ASSERT_NE(report, std::string::npos) << printed.size() << " jobs, from " << jobs << ":\n" << all;
  size_t totals = all.find(want("НАРАСТАЮЩИЙ ИТОГ"), report);
  size_t cash = all.find(want("СУММА В КАССЕ:"), report);
  size_t cleared = all.find(want("НАРАСТАЮЩИЙ ИТОГ ОБНУЛЕН"), report);
  EXPECT_NE(cash, std::string::npos) << all;
  EXPECT_NE(all.find(want("ПРИХОД"), report), std::string::npos) << all;
  ASSERT_NE(cleared, std::string::npos) << all;
  EXPECT_LT(totals, cash);
  EXPECT_LT(cash, cleared);
}

TEST_F(ServiceRegistration, APowerCutAfterTheDriveRegisteredLeavesARegisteredRegister) {
  StartServer();
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  // the drive makes the registration and loses power before it answers
  ASSERT_EQ(sim->ctl("fault powercut cmd=0x03 when=after").substr(0, 2), "ok");
  Post(RegistrationFrame());
  int st = sim->wait_exit(30000);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 75) << st;
  PowerCut();
  ASSERT_TRUE(sim->start());
  EXPECT_EQ(SimStatus("phase"), 0x03);
  StartServer();
  ExpectRegisteredAndWorking('#');
  // and a restart after that is as sound
  StopServer();
  StartServer();
  Answer a = Io(Frame(0x83, {}, '*'));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Hard(a) & kHardFiscalised, kHardFiscalised);
}

}  // namespace
