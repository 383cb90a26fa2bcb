// A new register started as its users start it, on an empty device root:
// with a blank drive it answers as an unregistered register (no fatal
// state, non-fiscal documents work); with a registered drive it loads the
// registration and works with the drive, also after a restart.
#include "fiscal_service.h"

using namespace fiscaltest;
using coretest::Answer;
using coretest::Frame;

namespace {

// set while the core is fiscalised
constexpr uint8_t kHardFiscalised = 0x08;
// set while the archive has no room for a shift close
constexpr uint8_t kHardNoZRoom = 0x20;

TEST_F(FiscalService, AFreshDeviceWithABlankDriveIsAnUnregisteredRegister) {
  StartServer();
  EXPECT_EQ(root.read_file("/home/user0/kx/cmos.txt").size(), 35032u);
  Answer a = Io(Frame(0x83, {}));  // fatal state of this and the last run
  ASSERT_TRUE(a.sum_ok) << a.raw;
  EXPECT_EQ(a.error(), 0);
  EXPECT_EQ(Hard(a) & kHardFiscalised, 0);
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  // a shift opens on the core's side only: the drive is not fiscal
  a = Io(Frame(0x02, {Today(), NowTime(), "IVANOV", "", ""}, '#'));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(SimStatus("shift_open"), 0);
  EXPECT_EQ(SimStatus("phase"), 0x01);
  // fn.txt exists with a blank mark
  std::string fn = root.read_file("/home/user0/kx/fn.txt");
  ASSERT_EQ(fn.size(), 256u);
  EXPECT_EQ((uint8_t)fn[48], 0xFF);
  EXPECT_FALSE(kkt::test::printer_jobs(root).empty());  // the start-up slip
}

TEST_F(FiscalService, AFreshDeviceWithARegisteredDriveWorksWithIt) {
  Drive([](Line& l) { ASSERT_NE(RegisterDrive(l), 0u); });
  StartServer();
  Answer a = Io(Frame(0x83, {}));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  EXPECT_EQ(a.error(), 0);
  EXPECT_EQ(Hard(a) & kHardFiscalised, kHardFiscalised);
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  a = Io(Frame(0x02, {Today(), NowTime(), "IVANOV", "", ""}, '#'));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(SimStatus("shift_open"), 1);
  EXPECT_EQ(SimStatus("shift"), 1);
  // after a restart the same drive and shift are known: no fatal state
  StopServer();
  StartServer();
  a = Io(Frame(0x83, {}, '$'));
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Hard(a) & kHardFiscalised, kHardFiscalised);
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '%')).error(), 0);
  a = Io(Frame(0x31, {Today(), NowTime(), "IVANOV", "", ""}, '&'));  // the Z report closes it
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(SimStatus("shift_open"), 0);
}

// A drive whose archive of shift closes is full: after the start the
// register says so and opens no further shift.
TEST_F(FiscalService, AFullArchiveStaysFullAfterARestart) {
  Drive([](Line& l) { ASSERT_NE(RegisterDrive(l), 0u); });
  StartServer();
  StopServer();
  // years of shifts later: the drive and the register's image count 8,192
  ASSERT_NO_FATAL_FAILURE(SetDriveShifts(*sim, 8192));
  std::string image = root.read_file("/home/user0/kx/cmos.txt");
  ASSERT_EQ(image.size(), (size_t)cmos::kSize);
  memcpy(core::CMOS, image.data(), cmos::kSize);
  core::CmosSetW(cmos::kZReportCount, 8192);
  core::CmosSetDW(cmos::kSettingsSum, core::CmosRegionSum(0));
  root.write_file("/home/user0/kx/cmos.txt", std::string((const char*)core::CMOS, cmos::kSize));
  StartServer();
  Answer a = Io(Frame(0x83, {}));
  ASSERT_TRUE(a.sum_ok) << a.raw;
  EXPECT_EQ(a.error(), 0) << a.raw;
  EXPECT_EQ(Hard(a) & (kHardFiscalised | kHardNoZRoom), kHardFiscalised | kHardNoZRoom);
  EXPECT_EQ(Io(Frame(0x01, {Today(), NowTime()}, '"')).error(), 0);
  a = Io(Frame(0x02, {Today(), NowTime(), "IVANOV", "", ""}, '#'));
  EXPECT_EQ(a.error(), 0x33) << a.raw;
  EXPECT_EQ(SimStatus("shift_open"), 0);
}

}  // namespace
