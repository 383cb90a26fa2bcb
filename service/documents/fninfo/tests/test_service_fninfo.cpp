// The drive's information, OFD and archive commands through the real service
// process: the service started as its users start it ("kkt 3") on an empty
// device root whose drive simulator holds a registered drive; frames go over the
// service queue, printed documents come out of the stand-in printer.
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "fiscal_service.h"
#include "fninfo_fixture.h"

using namespace coretest;
using namespace kkt::test;
using fitest::Data;
using fitest::Hex;
using fitest::HexLe;
using fitest::Unhex;

namespace {

class FnInfoService : public fiscaltest::FiscalService {
 protected:
  void SetUp() override {
    FiscalService::SetUp();
    if (HasFatalFailure()) return;
    Drive([](fnsim_test::Line& line) { ASSERT_EQ(fiscaltest::RegisterDrive(line), 1u); });
    if (HasFatalFailure()) return;
    BeforeStart();
    StartServer();
  }
  virtual void BeforeStart() {}
  Answer Cmd(uint8_t code, const std::vector<std::string>& fields = {}) { return Io(Frame(code, fields)); }
};

TEST_F(FnInfoService, DriveStateOfdPathAndArchiveThroughTheService) {
  // the drive's state
  Answer a = Cmd(0x29);
  ASSERT_EQ(a.error(), 0) << a.raw;
  auto d = Data(a);
  ASSERT_EQ(d.size(), 17u);
  EXPECT_EQ(d[0], "03");
  EXPECT_EQ(d[6], "9999078900001234");
  EXPECT_EQ(HexLe(d[7]), 1u);
  a = Cmd(0x39);
  ASSERT_EQ(a.error(), 0);
  EXPECT_EQ(Data(a), std::vector<std::string>{"0100"});

  // the registration's message for the OFD, read in blocks, and its ticket back
  ASSERT_EQ(Cmd(0x5F, {"01"}).error(), 0);
  a = Cmd(0x5A);
  ASSERT_EQ(a.error(), 0) << a.raw;
  unsigned length = HexLe(Data(a).at(0));
  ASSERT_GT(length, 8u);
  std::vector<uint8_t> msg;
  for (unsigned off = 0; off < length; off += 200) {
    char f0[16];
    snprintf(f0, sizeof f0, "%02X%02X", off & 0xFF, off >> 8);
    a = Cmd(0x5B, {f0, "C800"});
    ASSERT_EQ(a.error(), 0) << a.raw;
    auto b = Unhex(Data(a).at(0));
    msg.insert(msg.end(), b.begin(), b.end());
  }
  ASSERT_EQ(msg.size(), length);
  ASSERT_GT(msg.size(), 36u);
  EXPECT_EQ(msg[4], 0xA5);  // the drive's container
  EXPECT_EQ(msg[5], 1);     // document type 1
  EXPECT_EQ(msg[32], 1);    // its STLV
  ASSERT_EQ(Cmd(0x5D).error(), 0);
  std::vector<uint8_t> ticket = {0x07, 0x00, 0x08, 0x00, 0x10, 0x04, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
  a = Cmd(0x5E, {Hex(ticket)});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(0), "00");
  EXPECT_EQ(Data(Cmd(0x39)), std::vector<std::string>{"0000"});
  a = Cmd(0x3A, {"01000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(HexLe(Data(a).at(1)), 1u);

  // the archive: the registration's summary printed by the service's printer
  size_t jobs = printer_jobs(root).size();
  a = Cmd(0x8B, {"00000000", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  d = Data(a);
  ASSERT_GE(d.size(), 9u) << a.raw;
  EXPECT_EQ(d[0], "01");
  EXPECT_EQ(d[1], "01");  // confirmed by the ticket
  EXPECT_EQ(d[5], "0000000001012345");
  EXPECT_TRUE(wait_until([&] { return printer_jobs(root).size() > jobs; }, 10000));
  // the registration totals
  a = Cmd(0x8F);
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(1), "7701234567  ");
}

// The archive commands that print are printing commands: while the printer
// has no paper the service refuses them itself (error 25) before they reach
// the core, so the drive is never asked and nothing waits for a printer that
// cannot print; a command that never prints is still answered.
TEST_F(FnInfoService, ArchivePrintsAreRefusedWhileThePaperIsOut) {
  ASSERT_EQ(sim->ctl("history clear").substr(0, 2), "ok");
  size_t jobs = printer_jobs(root).size();
  root.write_file("/dev/printer0.ctl", "status=0x04\n");
  struct Case {
    uint8_t code;
    std::vector<std::string> fields;
  } printing[] = {
      {0x8B, {"01000000", "01"}},  // a document's summary printed
      {0x8F, {"01", "01"}},        // the registration report
      {0x3A, {"01000000", "01"}},  // the OFD's ticket printed
  };
  for (const Case& c : printing) {
    SCOPED_TRACE(Hex2(c.code));
    Answer a = Cmd(c.code, c.fields);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), 25) << a.raw;
  }
  EXPECT_EQ(sim->ctl("history"), "ok");  // the core never got them
  Answer a = Cmd(0x88, {"1804"});    // a registration parameter: nothing to print
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(printer_jobs(root).size(), jobs);

  // with paper the report is made and printed
  root.write_file("/dev/printer0.ctl", "status=0x00\n");
  a = Cmd(0x8F, {"01", "01"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_TRUE(wait_until([&] { return printer_jobs(root).size() > jobs; }, 10000));
}

// A journal whose file cannot be made (a directory stands in its place):
// the service starts in the storage fault, and every printout is refused
// with the journal's error instead of being answered as done; what prints
// nothing is still answered.
class FnInfoServiceWithoutJournal : public FnInfoService {
 protected:
  void BeforeStart() override {
    ASSERT_EQ(mkdir(root.path("/home/user0/kx").c_str(), 0777) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir(root.path("/home/user0/kx/skl.txt").c_str(), 0777), 0);
  }
};

TEST_F(FnInfoServiceWithoutJournal, PrintoutsAreRefusedWithTheJournalError) {
  for (const auto& f : std::vector<std::vector<std::string>>{{"00000000", "01"}, {"00000000", "02"}}) {
    SCOPED_TRACE(f[1]);
    Answer a = Cmd(0x8B, f);
    ASSERT_TRUE(a.sum_ok) << a.raw;
    EXPECT_EQ(a.error(), 0x52) << a.raw;
    EXPECT_EQ(a.sub(), 4);  // the journal's file cannot be had
    EXPECT_TRUE(Data(a).empty());
  }
  Answer a = Cmd(0x8F, {"01", "01"});
  EXPECT_EQ(a.error(), 0x52) << a.raw;
  a = Cmd(0x8B, {"00000000", "00"});
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(0), "01");
  a = Cmd(0x8F);
  ASSERT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Data(a).at(1), "7701234567  ");
}

}  // namespace
