// The CMOS image: layout, sums, state word, the transaction, the start-up
// checks and repairs on a damaged cmos.txt, the defaults and the message
// table, and the image surviving kills in the middle of a stream of commits.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "core_unit.h"
#include "KxError.h"
#include "storage.h"

using namespace core;

using namespace coretest;

namespace {

static_assert(sizeof(CMOS) == 35032);
static_assert(cmos::kRegShift == 13472);
static_assert(cmos::kSettingsLen % 4 == 0 && cmos::kRegLen % 4 == 0);

class CmosTest : public CoreUnitFixture {
 protected:
  // Writes the image as it is in memory to the file and starts again from it.
  bool Restart() {
    EXPECT_TRUE(WriteCmosFile());
    memset(CMOS, 0x5A, sizeof CMOS);
    return CmosStartup();
  }
  std::string File() { return root_.read_file("/home/user0/kx/cmos.txt"); }
  void PokeFile(unsigned off, uint8_t v) {
    std::string f = File();
    ASSERT_EQ(f.size(), cmos::kSize);
    f[off] = (char)v;
    root_.write_file("/home/user0/kx/cmos.txt", f);
  }
};

TEST_F(CmosTest, RegionSumIsTheSumOfLittleEndianWords) {
  memset(CMOS, 0, cmos::kSettingsLen);
  CMOS[0] = 0x01;
  CMOS[5] = 0x02;  // word 1, byte 1
  CMOS[cmos::kSettingsLen - 1] = 0x80;
  EXPECT_EQ(CmosRegionSum(0), 0x01u + 0x0200u + 0x80000000u);
  memset(CMOS, 0xFF, cmos::kSettingsLen);  // wraps
  EXPECT_EQ(CmosRegionSum(0), (uint32_t)(0xFFFFFFFFull * (cmos::kSettingsLen / 4)));
}

TEST_F(CmosTest, StateWordAndDocState) {
  SetStateWord(kStShiftOpen);
  SetStateWord(3);
  EXPECT_TRUE(TestStateWord(3));
  EXPECT_FALSE(TestStateWord(2));
  EXPECT_TRUE(TestStateWord(kStShiftOpen));
  EXPECT_EQ(DocState, 1 << 3);
  EXPECT_TRUE(TestDocState(0x08));
  EXPECT_FALSE(CheckDocState(0x01));
  EXPECT_EQ(CMOS[cmos::kCmdError], 13);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 0x01);
  SetStateWord(0);
  EXPECT_TRUE(TestStateWord(kStShiftOpen));  // flags stay
  EXPECT_TRUE(TestStateWord(0));
  ClearStateWord(5);  // below 16: nothing
  EXPECT_TRUE(TestStateWord(kStShiftOpen));
  ClearStateWord(kStShiftOpen);
  EXPECT_FALSE(TestStateWord(kStShiftOpen));
  EXPECT_TRUE(CheckShiftClosed());
  CmosSetW(cmos::kShiftStartDate, 0x3265);
  EXPECT_FALSE(CheckShiftClosed());
  EXPECT_EQ(CMOS[cmos::kCmdError], 21);
}

TEST_F(CmosTest, FreshImageDefaults) {
  // MakeHealthyImage ran FactoryDefaults: spot checks of the layout.
  EXPECT_EQ(memcmp(CMOS, startFlashSignature, 12), 0);
  EXPECT_EQ(CMOS[14], 0x20);
  EXPECT_EQ(CMOS[15], 1);
  EXPECT_EQ(CMOS[17], 5);
  EXPECT_EQ(CMOS[cmos::kPrefixCount], 2);
  EXPECT_EQ(CmosW(cmos::kParam1), 0x0282);
  EXPECT_EQ(CmosW(cmos::kParam2), 0x0800);
  EXPECT_EQ(CMOS[cmos::kBaudIndex], 4);
  EXPECT_EQ(memcmp(CMOS + cmos::kPassword, "QJXW", 4), 0);
  EXPECT_EQ(std::string((char*)CMOS + cmos::kHeaderLines, 40), std::string(40, '*'));
  std::string l1((char*)CMOS + cmos::kHeaderLines + 41, 40);
  EXPECT_EQ(l1[0], '*');
  EXPECT_EQ(l1[39], '*');
  // "Пример заголовка" (16 characters) from 1 + 12 in CP866
  EXPECT_EQ((uint8_t)l1[13], 0x8F);
  EXPECT_EQ(l1[12], ' ');
  EXPECT_EQ(CMOS[cmos::kTailLines + 3 * 41], 0);
  EXPECT_EQ(CmosW(cmos::kOfdPort), 7777);
  EXPECT_EQ(CmosW(cmos::kOfdWord2), 60000);
  // taxes: "НДС 20%" 20000, tag 1102 in slot 5
  EXPECT_EQ((uint8_t)CMOS[cmos::kTaxes + 5 * 30], 0x8D);
  EXPECT_EQ(CmosDW(cmos::kTaxes + 5 * 30 + 20), 20000u);
  EXPECT_EQ(CmosW(cmos::kTaxes + 5 * 30 + 28), 1102);
  // payment 0: "НАЛИЧНЫМИ:" with 00 01 00 07 and tag 1031
  EXPECT_EQ(CMOS[cmos::kPayments + 31], 1);
  EXPECT_EQ(CMOS[cmos::kPayments + 33], 7);
  EXPECT_EQ(CmosW(cmos::kPayments + 34), 1031);
  EXPECT_EQ(CMOS[cmos::kPayments + 5 * 36], 0);
  EXPECT_EQ(memcmp(CMOS + cmos::kCurrency, "\x20\x90\x93\x81\x00\x00\x02\x01", 8), 0);
  EXPECT_NE(CMOS[cmos::kDepartments], 0);
  EXPECT_NE(CMOS[cmos::kDepartments + 20], 0);
  EXPECT_EQ(CMOS[cmos::kDepartments + 40], 0);
  EXPECT_EQ(CMOS[cmos::kFactoryFlag], 1);
}

TEST_F(CmosTest, MessageTable) {
  BuildMessageTable();
  EXPECT_EQ(arrAdress[0], nullptr);
  EXPECT_STREQ(arrAdress[1], "5.0 VIRT 01-05-20");
  EXPECT_STREQ(arrAdress[155], "\x80\x82");  // "АВ"
  EXPECT_EQ(arrAdress[156], (const char*)CMOS + 924);
  EXPECT_EQ(arrAdress[163], (const char*)CMOS + 924 + 7 * 30);
  EXPECT_EQ(arrAdress[166], (const char*)CMOS + 1298);
  EXPECT_EQ(arrAdress[183], (const char*)CMOS + 1874);
  // index 190 ends up with department 1; the eighth tax has no index
  EXPECT_EQ(arrAdress[190], (const char*)CMOS + 2114);
  EXPECT_EQ(arrAdress[253], (const char*)CMOS + 2114 + 63 * 20);
  // a changed name prints at once
  CMOS[2114] = 'X';
  EXPECT_EQ(arrAdress[190][0], 'X');
}

TEST_F(CmosTest, CommitAndRollBack) {
  // Commit: the live copy goes into the file and over the backup.
  CMOS[cmos::kLive + 200] = 0x11;
  SetStateWord(kStNotCommitted);
  ASSERT_TRUE(CommitWorkCopy(true));
  EXPECT_FALSE(TestStateWord(kStNotCommitted));
  EXPECT_EQ(CMOS[cmos::kBackup + 200], 0x11);
  EXPECT_TRUE(CheckCmosRegion(1));
  EXPECT_TRUE(CheckCmosRegion(2));
  EXPECT_EQ((uint8_t)File()[cmos::kLive + 200], 0x11);
  // Roll back: the backup wins, except the first 52 bytes.
  CMOS[cmos::kLive + 200] = 0x22;
  CMOS[cmos::kLive + 51] = 0x33;
  CMOS[cmos::kLive + 52] = 0x44;
  ASSERT_TRUE(CommitWorkCopy(false));
  EXPECT_EQ(CMOS[cmos::kLive + 200], 0x11);
  EXPECT_EQ(CMOS[cmos::kLive + 51], 0x33);
  EXPECT_EQ(CMOS[cmos::kLive + 52], 0);
  std::string f = File();
  EXPECT_EQ((uint8_t)f[cmos::kBackup + 51], 0x33);
  EXPECT_EQ((uint8_t)f[cmos::kBackup + 200], 0x11);
  // the file after a roll-back restarts to the backup state
  ASSERT_TRUE(Restart());
  EXPECT_EQ(CMOS[cmos::kLive + 200], 0x11);
  EXPECT_EQ(CMOS[cmos::kLive + 51], 0x33);
}

TEST_F(CmosTest, CommitThatCannotBeWrittenIsRolledBack) {
  CMOS[cmos::kLive + 300] = 0x77;
  // The folder of the image becomes a file: the write cannot succeed.
  std::string kx = root_.path("/home/user0/kx");
  ASSERT_EQ(system(("rm -rf " + kx + " && touch " + kx).c_str()), 0);
  EXPECT_FALSE(CommitWorkCopy(true));
  EXPECT_EQ(CMOS[cmos::kLive + 300], 0);
  EXPECT_EQ(CMOS[cmos::kBackup + 300], 0);
  EXPECT_TRUE(TestStateWord(kStNotCommitted));
  ASSERT_EQ(system(("rm -f " + kx + " && mkdir " + kx).c_str()), 0);
}

TEST_F(CmosTest, StartupOfAHealthyImage) {
  CMOS[cmos::kFatalFlags] = 0x08;
  ASSERT_TRUE(Restart());
  EXPECT_EQ(CmosLastStart, kCmosLoaded);
  EXPECT_EQ(HardFailExt, 0x08);
  EXPECT_EQ(CMOS[cmos::kFatalFlags], 0);
  // the RAM test area is cleared
  for (unsigned i = 0; i < cmos::kRamTestLen; ++i) ASSERT_EQ(CMOS[cmos::kRamTest + i], 0);
}

TEST_F(CmosTest, DamagedRegionsAtStartup) {
  struct Case {
    const char* what;
    unsigned poke;  // a byte changed in the file
    uint8_t phase;
    int result;
    uint8_t fatal_kind;
    unsigned reg;
    uint16_t reg_value;
  } cases[] = {
      {"settings byte", 200, 0, kCmosFatal, 1, cmos::kFatalReg1, 1},
      {"marker", cmos::kMarker, 0, kCmosFatal, 16, cmos::kFatalReg16, 1},
      {"signature", 3, 0, kCmosFatal, 16, cmos::kFatalReg16, 2},
      {"backup copy", cmos::kBackup + 500, 0, kCmosBackupRepaired, 0, 0, 0},
      {"live copy, phase 2", cmos::kLive + 500, 2, kCmosLiveRepaired, 0, 0, 0},
      {"live copy, phase 5", cmos::kLive + 500, 5, kCmosKeptLive, 0, 0, 0},
      {"live copy, phase 7", cmos::kLive + 500, 7, kCmosKeptLive, 0, 0, 0},
      {"live copy, phase 8", cmos::kLive + 500, 8, kCmosKeptLive, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeHealthyImage();
    CMOS[cmos::kCmdPhase] = c.phase;
    if (c.poke == 3) {
      // a signature that differs with a matching sum
      CMOS[3] = 'X';
      CmosSetDW(cmos::kSettingsSum, CmosRegionSum(0));
    }
    ASSERT_TRUE(WriteCmosFile());
    if (c.poke != 3) PokeFile(c.poke, 0x99);
    memset(CMOS, 0, sizeof CMOS);
    bool ok = CmosStartup();
    EXPECT_EQ(ok, c.result != kCmosFatal);
    EXPECT_EQ(CmosLastStart, c.result);
    if (c.fatal_kind) {
      EXPECT_EQ(CMOS[cmos::kFatalFlags], c.fatal_kind);
      EXPECT_EQ(CmosW(c.reg), c.reg_value);
      EXPECT_NE(CmosW(cmos::kFatalDate1), 0);  // today's date in its slot
      EXPECT_EQ(CMOS[cmos::kCoreStatus] & 0x82, 0x82);
      continue;
    }
    if (c.result == kCmosKeptLive) {
      EXPECT_EQ(CMOS[c.poke], 0x99);  // the interrupted document keeps its registers
    } else {
      EXPECT_EQ(CMOS[c.poke], 0);
      EXPECT_TRUE(CheckCmosRegion(1));
      EXPECT_TRUE(CheckCmosRegion(2));
    }
  }
}

TEST_F(CmosTest, BothCopiesDamagedIsFatal) {
  ASSERT_TRUE(WriteCmosFile());
  PokeFile(cmos::kBackup + 10, 0x99);
  PokeFile(cmos::kLive + 10, 0x99);
  EXPECT_FALSE(CmosStartup());
  EXPECT_EQ(CmosW(cmos::kFatalReg16), 24);
}

TEST_F(CmosTest, WrongSizedFileIsRecreated) {
  root_.write_file("/home/user0/kx/cmos.txt", "short");
  // Without a drive link the factory reset cannot finish its drive check:
  // the image gets its defaults but not the marker, and the start-up stops
  // on the marker (the device goes to the technological monitor).
  EXPECT_FALSE(CmosStartup());
  EXPECT_EQ(File().size(), cmos::kSize);
  EXPECT_EQ(memcmp(CMOS, startFlashSignature, 12), 0);
  EXPECT_EQ(CmosW(cmos::kFatalReg16), 1);
}

TEST_F(CmosTest, SaveInTheMiddleOfACommandKeepsARestorableBackup) {
  // A committed command, then a setting saved while the next command has
  // changed the live registers: a restart must come back to the committed
  // state, not to "both copies damaged".
  CMOS[cmos::kLive + 400] = 1;
  ASSERT_TRUE(CommitWorkCopy(true));
  CMOS[cmos::kCmdPhase] = 2;
  CMOS[cmos::kLive + 400] = 2;
  CMOS[500] = 'S';
  ASSERT_TRUE(SaveCmosRegion(0));
  memset(CMOS, 0, sizeof CMOS);
  ASSERT_TRUE(CmosStartup());
  EXPECT_EQ(CmosLastStart, kCmosLiveRepaired);
  EXPECT_EQ(CMOS[cmos::kLive + 400], 1);
  EXPECT_EQ(CMOS[500], 'S');
}

// A command that saves the settings several times: the file keeps the image
// before the command until the command ends, then holds every save, however
// the command ends; a save whose write fails is answered as a failed write.
namespace saves {
std::string* g_file;  // the file's byte 500 seen inside the handler
int g_end;            // 0 ok, 1 roll back, 2 no end
void Handler() {
  CMOS[500] = 'S';
  SaveCmosRegion(0);
  CMOS[501] = 'T';
  SaveCmosRegion(0);
  std::ifstream f(StoragePath(kStorageCmos), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  *g_file = bytes.size() > 501 ? bytes.substr(500, 2) : "short";
  if (g_end == 0) EndCommandOk();
  if (g_end == 1) EndCommandRollback();
}
}  // namespace saves

TEST_F(CmosTest, SavesOfACommandAreWrittenOnceAtItsEnd) {
  Install(0x95, saves::Handler);
  for (int end : {0, 1, 2}) {
    SCOPED_TRACE(end);
    CMOS[500] = CMOS[501] = 0;
    ASSERT_TRUE(SaveCmosRegion(0));  // outside a command: written at once
    ASSERT_EQ(File().substr(500, 2), std::string(2, '\0'));
    std::string seen;
    saves::g_file = &seen;
    saves::g_end = end;
    Answer a = Send(Frame(0x95, {}, '%'));
    EXPECT_EQ(seen, std::string(2, '\0'));  // nothing written in the middle
    EXPECT_EQ(File().substr(500, 2), "ST");
    if (end != 2) {
      ASSERT_TRUE(a.sum_ok) << a.raw;
      EXPECT_EQ(a.error(), 0);
    }
    memset(CMOS, 0x5A, sizeof CMOS);
    ASSERT_TRUE(CmosStartup());
    EXPECT_EQ(CMOS[500], 'S');
    EXPECT_TRUE(CheckCmosRegion(0));
  }
  // The image cannot be written: the save is answered as a failed write.
  std::string kx = root_.path("/home/user0/kx");
  ASSERT_EQ(system(("rm -rf " + kx + " && touch " + kx).c_str()), 0);
  std::string seen;
  saves::g_file = &seen;
  saves::g_end = 0;
  Answer a = Send(Frame(0x95, {}, '%'));
  ASSERT_EQ(system(("rm -f " + kx + " && mkdir " + kx).c_str()), 0);
  ASSERT_TRUE(a.sum_ok) << a.raw;
  EXPECT_EQ(a.error(), KX_E_FLASH_WRITE);
}

TEST_F(CmosTest, FatalErrorRegisters) {
  struct Case {
    uint8_t kind;
    uint16_t detail;
    unsigned reg;
    uint16_t value;
    unsigned date;
    uint8_t status;
  } cases[] = {
      {1, 2, cmos::kFatalReg1, 2, cmos::kFatalDate1, 0x82},
      {2, 3, cmos::kFatalReg1, 0x30, cmos::kFatalDate1, 0x82},
      {4, 1, cmos::kFatalReg1, 0x100, cmos::kFatalDate1, 0x82},
      {8, 5, cmos::kFatalReg8, 5, cmos::kFatalDate8, 0x10},
      {16, 24, cmos::kFatalReg16, 24, cmos::kFatalDate1, 0x82},
      {32, 7, cmos::kFatalReg32, 7, cmos::kFatalDate32, 0x04},
      {128, 9, cmos::kFatalReg8, 9, cmos::kFatalDate8, 0x20},
      {64, 0x0400, cmos::kFatalReg16, 0x0400, cmos::kFatalDateOther, 0x08},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    memset(CMOS + 30570, 0, 30);
    RecordFatalError(c.kind, c.detail);
    RecordFatalError(c.kind, c.detail);  // ORed, not added
    EXPECT_EQ(CmosW(c.reg), c.value);
    EXPECT_NE(CmosW(c.date), 0);
    EXPECT_EQ(CMOS[cmos::kCoreStatus], c.status);
    EXPECT_EQ(CMOS[cmos::kFatalFlags], c.kind);
  }
}

TEST_F(CmosTest, PartialResetKeepsGrandTotalsAndOfd) {
  constexpr unsigned kBackupTotals = cmos::kGrandTotals - cmos::kRegShift;
  CmosSetMoney(kBackupTotals, 123456);
  CmosSetMoney(kBackupTotals + 56, -7);
  CmosSetW(cmos::kOfdPort, 9999);
  CMOS[cmos::kLive + 800] = 0x42;  // an ordinary register: cleared
  // the drive check cannot pass yet, so the reset stops before its marker
  EXPECT_FALSE(FactoryReset(false));
  EXPECT_EQ(CmosMoney(kBackupTotals), 123456);
  EXPECT_EQ(CmosMoney(kBackupTotals + 56), -7);
  EXPECT_EQ(CmosW(cmos::kOfdPort), 9999);
  EXPECT_EQ(CMOS[cmos::kLive + 800], 0);
  EXPECT_EQ(CmosDW(cmos::kMarker), 0u);
  EXPECT_EQ(memcmp(CMOS, startFlashSignature, 12), 0);
  // a full reset sets the OFD block to its defaults
  EXPECT_FALSE(FactoryReset(true));
  EXPECT_EQ(CmosW(cmos::kOfdPort), 7777);
  EXPECT_EQ(CmosMoney(kBackupTotals), 0);
}

// ---- kills in the middle of committing commands ----

// Registers spread over the live copy that one command always sets together.
const unsigned kSpread[] = {0, 60, 1000, 4000, 8000, 12000, cmos::kRegLen - 8};

void OneCommand(int64_t k) {
  CMOS[cmos::kCmdPhase] = 2;
  SetStateWord(kStNotCommitted);
  for (unsigned off : kSpread) {
    if (off < cmos::kNoTransaction) continue;
    CmosSetMoney(cmos::kLive + off, k);
  }
  if (k % 3 == 0) {
    // a setting saved in the middle of the command
    CMOS[600] = (uint8_t)k;
    SaveCmosRegion(0);
  }
  CommitWorkCopy(true);
  CMOS[cmos::kCmdPhase] = 0;
}

TEST_F(CmosTest, KilledDuringCommitsRestartsToOneState) {
  ASSERT_TRUE(WriteCmosFile());
  std::mt19937 rng(12345);
  int64_t last_seen = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(CmosStartup());
    int64_t start = CmosMoney(cmos::kLive + 60);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int64_t k = start + 1;; ++k) OneCommand(k);
    }
    usleep(1000 + rng() % 20000);
    kill(child, SIGKILL);
    int st;
    waitpid(child, &st, 0);
    memset(CMOS, 0, sizeof CMOS);
    ASSERT_TRUE(CmosStartup()) << "fatal start after a kill";
    EXPECT_NE(CmosLastStart, kCmosCreated);
    int64_t k = CmosMoney(cmos::kLive + 60);
    for (unsigned off : kSpread) {
      if (off < cmos::kNoTransaction) continue;
      EXPECT_EQ(CmosMoney(cmos::kLive + off), k) << "registers of two states at " << off;
    }
    EXPECT_GE(k, last_seen);
    last_seen = k;
    EXPECT_TRUE(CheckCmosRegion(0));
    EXPECT_TRUE(CheckCmosRegion(2));
    EXPECT_EQ(memcmp(CMOS, startFlashSignature, 12), 0);  // never a factory image
  }
  EXPECT_GT(last_seen, 0);
}

}  // namespace
