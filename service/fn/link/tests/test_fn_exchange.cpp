// The drive link against the drive simulator on a real pseudo-terminal: the
// status, simple commands, documents with their FD and FP, every drive error
// the simulator can give, and the faults of the line (silence, half frames,
// bad CRC, wrong LEN).
#include <gtest/gtest.h>

#include <map>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "fn_sim.h"
#include "kkt/clock.h"

using namespace core;
using namespace fn;

namespace {

using fntest::SimFixture;

constexpr uint8_t kFatalDrive = 0x40;

class FnExchange : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    // the real waits, so that a busy machine cannot fail an exchange; the
    // silent cases shorten them around the exchange that gets no answer
    FnDefaultTimeouts();
  }
  std::string FnNumber() const { return std::string((const char*)FMState + 14, 16); }
  // A registration with the simulator: begin, make (FD 1).
  void Register() {
    ASSERT_TRUE(SendFnCommand(0x02));
    ASSERT_TRUE(FnPutPackedDateTime(DateWord(2026, 12, 21), 10 * 60 + 1));
    ASSERT_TRUE(FnPutBytes("771234567890", 12));
    ASSERT_TRUE(FnPutBytes("0000000001012345    ", 20));
    ASSERT_TRUE(FnPutByte(1));
    ASSERT_TRUE(FnPutByte(0));
    ASSERT_TRUE(SendFnCommandData(0x03)) << (int)Error() << "/" << (int)Sub();
  }
  // Waits that make a silent drive cost a fraction of a second.
  static void ShortWaits() { FnSetTimeouts(700, 900, 250); }
  static uint16_t DateWord(int y, int m, int d) { return (uint16_t)(d | (m << 5) | ((y - 1996) << 9)); }
};

TEST_F(FnExchange, StatusOfABlankDrive) {
  ASSERT_TRUE(FnQueryStatus());
  EXPECT_EQ(FMState[0], 0x04);
  EXPECT_EQ(FMState[1] | (FMState[2] << 8), 31);
  EXPECT_EQ(FMState[3], 0x00);
  EXPECT_EQ(FMState[4], 0x01);  // ready for registration, no fiscal mode
  EXPECT_EQ(FnNumber(), "9999078900001234");
  EXPECT_EQ(FMError, 0);
  EXPECT_EQ(FnRequestDataLen(), 0);
  EXPECT_EQ(Ctl("last 0x30"), "ok");  // sent without data
  EXPECT_EQ(Error(), 0);
}

TEST_F(FnExchange, SimpleCommandsAndTheRequestStartsEmptyEachTime) {
  ASSERT_TRUE(SendFnCommand(0x33));
  EXPECT_EQ(std::string((const char*)BufAnswerAKL + 4, 9), "fnsim 1.0");
  EXPECT_EQ(FnAnswerDataLen(), 17);
  // data appended for one command reaches that command only
  ASSERT_TRUE(FnPutByte(1));
  ASSERT_TRUE(SendFnCommandData(0x43));  // registration 1 of a blank drive: no data
  EXPECT_EQ(FMError, 8);
  EXPECT_EQ(Ctl("last 0x43"), "ok 01");
  ASSERT_TRUE(FnPutWord(0x1234));
  EXPECT_TRUE(SendFnCommand(0x32));  // empties what was appended
  EXPECT_EQ(Ctl("last 0x32"), "ok");
  EXPECT_EQ(History(), "33 43 32");
}

TEST_F(FnExchange, DocumentsKeepTheirNumbersAndRefreshTheStatus) {
  Register();
  // the make of the registration asks for the status again
  EXPECT_EQ(History(), "02 03 30");
  EXPECT_EQ(FMState[4], 0x03);
  uint32_t fd = CmosDW(kCmosFnFd), fp = CmosDW(kCmosFnFp);
  EXPECT_EQ(fd, 1u);
  EXPECT_NE(fp, 0u);
  // a shift opening: FD behind the shift number
  Ctl("history clear");
  ASSERT_TRUE(FnPutPackedDateTime(DateWord(2026, 12, 21), 10 * 60 + 2));
  ASSERT_TRUE(SendFnCommandData(0x11));
  ASSERT_TRUE(SendFnCommand(0x12));
  EXPECT_EQ(History(), "11 12 30");
  EXPECT_EQ(CmosDW(kCmosFnFd), 2u);
  EXPECT_EQ(CmosDW(kCmosFnFp), (uint32_t)(BufAnswerAKL[10] | (BufAnswerAKL[11] << 8) |
                                          (BufAnswerAKL[12] << 16) | ((uint32_t)BufAnswerAKL[13] << 24)));
  EXPECT_NE(CmosDW(kCmosFnFp), fp);
  EXPECT_EQ(FMState[7], 1);  // shift open
  // a "no data" answer to a make keeps the numbers it does not carry
  // (0x19 asks for no status after it)
  ASSERT_EQ(Ctl("fault error cmd=0x19 code=8").substr(0, 2), "ok");
  CmosSetDW(kCmosFnFd, 77);
  CmosSetDW(kCmosFnFp, 78);
  EXPECT_TRUE(SendFnCommand(0x19));
  EXPECT_EQ(FMError, 8);
  EXPECT_EQ(CmosDW(kCmosFnFd), 77u);
  EXPECT_EQ(CmosDW(kCmosFnFp), 78u);
  // a status query keeps the last FD
  CmosSetDW(kCmosFnFd, 0);
  ASSERT_TRUE(FnQueryStatus());
  EXPECT_EQ(CmosDW(kCmosFnFd), 2u);
}

// Every drive error the simulator can give, forced on a command that keeps
// nothing, then the errors it gives of itself.
TEST_F(FnExchange, EveryDriveErrorIsMappedOntoTheHostError) {
  // The drive errors that have a host error of their own; every other one
  // is "no answer from the drive" (0x6F), and 8 (no data) is no error.
  const std::map<unsigned, uint8_t> own = {
      {1, 0x71},  {2, 0x72},  {3, 0x73},  {4, 0x74},  {5, 0x75},  {6, 0x76},  {7, 0x77},
      {9, 0x79},  {10, 0x7A}, {11, 0x7B}, {12, 0x7C}, {13, 0x7D}, {14, 0x7E}, {16, 0x80},
      {17, 0x81}, {18, 0x82}, {20, 0x84}, {21, 0x85}, {22, 0x15}, {23, 0x87}, {24, 0x88},
      {25, 0x89}, {32, 0x90}};
  auto want = [&own](unsigned n) -> uint8_t {
    auto it = own.find(n);
    return it != own.end() ? it->second : 0x6F;
  };
  for (unsigned n = 1; n <= 127; ++n) {
    SCOPED_TRACE(n);
    ClearError();
    NeedCancel = 0;
    ASSERT_EQ(Ctl("fault error cmd=0x32 code=" + std::to_string(n)).substr(0, 2), "ok");
    bool ok = SendFnCommand(0x32);
    EXPECT_EQ(FMError, n);
    if (n == 8) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(Error(), 0);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(Error(), want(n));
    EXPECT_EQ(Sub(), 0xB2);
    EXPECT_EQ(NeedCancel, n == 16 ? 1 : 0);
    EXPECT_EQ(FnRequestDataLen(), 0);
  }
  // result 1 is a success for the resource query
  ASSERT_EQ(Ctl("fault error cmd=0x3D code=1").substr(0, 2), "ok");
  ClearError();
  EXPECT_TRUE(SendFnCommand(0x3D));
  EXPECT_EQ(Error(), 0);
  // errors of the drive's own rules: a shift opening before registration,
  // and a drive error on the status becomes error 0x70 with the drive error
  ClearError();
  EXPECT_FALSE(SendFnCommand(0x12));
  EXPECT_EQ(Error(), 0x72);
  EXPECT_EQ(Sub(), 0x92);
  ASSERT_EQ(Ctl("fault error cmd=0x30 code=22").substr(0, 2), "ok");
  memset(FMState, 0xEE, sizeof FMState);
  EXPECT_FALSE(FnQueryStatus());
  EXPECT_EQ(Error(), 0x70);
  EXPECT_EQ(Sub(), 22);
  for (uint8_t b : FMState) EXPECT_EQ(b, 0);
  ASSERT_EQ(Ctl("fault error cmd=0x30 code=8").substr(0, 2), "ok");
  ClearError();
  EXPECT_FALSE(FnQueryStatus());
  EXPECT_EQ(Error(), 0x70);
  EXPECT_EQ(Sub(), 8);
}

// Silence, a half frame, a bad CRC and a wrong LEN on the status and on a
// plain command: what each leaves in the error pair, the fatal registers
// and FMState, and that the next exchange works.
TEST_F(FnExchange, FaultsOfTheLine) {
  struct Case {
    const char* rule;
    uint8_t cmd;
    uint8_t error, sub;
    bool fatal;
  };
  const Case cases[] = {
      {"noanswer cmd=0x30", 0x30, 0x6F, 0xB0, true},
      {"half cmd=0x30", 0x30, 0x6F, 0xB0, true},
      {"noanswer cmd=0x33", 0x33, 0x6F, 0xB3, true},
      {"half cmd=0x33", 0x33, 0x6F, 0xB3, true},
      {"badcrc cmd=0x30", 0x30, 0x3A, 0, false},
      {"badcrc cmd=0x33", 0x33, 0x3A, 0, false},
      {"badlen cmd=0x30 delta=-1", 0x30, 0x91, 0x1E, false},
      {"badlen cmd=0x30 len=2000", 0x30, 0x91, 2000 & 0xFF, false},
      {"badlen cmd=0x33 len=1300", 0x33, 0x91, 1300 & 0xFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    memset(CMOS, 0, sizeof CMOS);
    ASSERT_EQ(Ctl(std::string("fault ") + c.rule).substr(0, 2), "ok");
    memset(FMState, 0xEE, sizeof FMState);
    ShortWaits();
    EXPECT_FALSE(SendFnCommand(c.cmd));
    FnDefaultTimeouts();
    if (c.cmd == 0x30) {
      for (uint8_t b : FMState) ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(Sub(), c.sub);
    EXPECT_EQ((CMOS[cmos::kFatalFlags] & kFatalDrive) != 0, c.fatal);
    EXPECT_EQ((CmosW(cmos::kFatalReg16) & 0x0400) != 0, c.fatal);
    EXPECT_EQ(FnRequestDataLen(), 0);
    EXPECT_EQ(TLVBufCount, 0);
    // the drive is well again: the next command is answered, from an empty request
    ClearError();
    ASSERT_TRUE(FnQueryStatus());
    EXPECT_EQ(FnNumber(), "9999078900001234");
    EXPECT_EQ(Ctl("last 0x30"), "ok");
  }
  // data appended for a command whose exchange failed is not sent with the next
  ASSERT_TRUE(SendFnCommand(0x02));
  ASSERT_EQ(Ctl("fault noanswer cmd=0x07").substr(0, 2), "ok");
  ASSERT_TRUE(FnPutWord(1008));
  ASSERT_TRUE(FnPutWord(2));
  ASSERT_TRUE(FnPutWord(0x4141));
  TLVBufCount = 6;
  ShortWaits();
  EXPECT_FALSE(SendFnCommandData(0x07));
  FnDefaultTimeouts();
  EXPECT_EQ(Ctl("last 0x07"), "ok F0030200" "4141");
  EXPECT_EQ(TLVBufCount, 0);
  EXPECT_TRUE(SendFnCommandData(0x06));
  EXPECT_EQ(Ctl("last 0x06"), "ok");
}

TEST_F(FnExchange, WarningsOfTheDrive) {
  ASSERT_EQ(Ctl("warnings 4"), "ok");
  ASSERT_TRUE(FnQueryStatus());
  EXPECT_EQ(FMErrorEx & 0x80, 0x80);
  EXPECT_EQ(FMState[8], 4);
  EXPECT_EQ(FlashState, 0xF0);
  EXPECT_TRUE(TestStateWord(0x4000));
  // the flag without warning bits 1 and 2 changes nothing
  memset(CMOS, 0, sizeof CMOS);
  FlashState = 0;
  ASSERT_EQ(Ctl("warnings 0"), "ok");
  ASSERT_EQ(Ctl("fault flag cmd=0x30").substr(0, 2), "ok");
  ASSERT_TRUE(FnQueryStatus());
  EXPECT_EQ(FMErrorEx, 0x80);
  EXPECT_EQ(FlashState, 0);
  EXPECT_FALSE(TestStateWord(0x4000));
}

// A warning says the archive is nearly full and nothing else: a core that is
// not fiscalised (bit 0x04: a blank drive, or one whose fiscal mode was
// closed) stays so, and a full archive stays full, through the status query
// and through the warnings applied at start-up.
TEST_F(FnExchange, AWarningKeepsTheNotFiscalisedBitAndAFullArchive) {
  struct Case {
    uint8_t before, after;
  } cases[] = {
      {0xF8, 0xF0},  // fiscalised: nearly full
      {0xFC, 0xF4},  // not fiscalised: nearly full, still not fiscalised
      {0xF0, 0xF0}, {0xF4, 0xF4},
      {0xE0, 0xE0},  // full stays full
      {0xE4, 0xE4},  // full and not fiscalised
  };
  ASSERT_EQ(Ctl("warnings 4"), "ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before));
    FlashState = c.before;
    ASSERT_TRUE(FnQueryStatus());
    EXPECT_EQ(FlashState, c.after);
    FlashState = c.before;
    ApplyFnWarnings();
    EXPECT_EQ(FlashState, c.after);
  }
  // warning bit 1 alone (the lifetime's end near) in the status: the same
  ASSERT_EQ(Ctl("warnings 2"), "ok");
  FlashState = 0xFC;
  ASSERT_TRUE(FnQueryStatus());
  EXPECT_EQ(FlashState, 0xF4);
}

// A request filled to the last byte goes out as a 1200-byte frame and is
// answered; one byte more fails the command before anything is sent.
TEST_F(FnExchange, AFullRequestIsSentAndAnOverfullOneIsNot) {
  ASSERT_TRUE(SendFnCommand(0x02));  // a document is open: 0x07 is taken
  std::string tlv_value(kFnDataMax - 4, 'A');
  ASSERT_TRUE(FnPutWord(1008));
  ASSERT_TRUE(FnPutWord((uint16_t)tlv_value.size()));
  ASSERT_EQ(FnPutString(tlv_value.c_str()), tlv_value.size());
  EXPECT_EQ(FnRequestRoom(), 0);
  EXPECT_TRUE(SendFnCommandData(0x07)) << (int)Error();
  Ctl("history clear");
  ASSERT_TRUE(FnPutWord(1008));
  ASSERT_TRUE(FnPutWord((uint16_t)(tlv_value.size() + 1)));
  ASSERT_EQ(FnPutString(tlv_value.c_str()), tlv_value.size());
  EXPECT_FALSE(FnPutByte('A'));
  EXPECT_FALSE(SendFnCommandData(0x07));
  EXPECT_EQ(Error(), kFnBadFieldError);
  EXPECT_EQ(History(), "");
}

// The real waits, on the injectable clock: 10 s for the status, 30 s for
// every other command, each read on the line up to 5 s on top.
TEST_F(FnExchange, ASilentDriveIsGivenTenSecondsForTheStatusAndThirtyForOthers) {
  FnDefaultTimeouts();
  ASSERT_EQ(Ctl("fault noanswer count=always").substr(0, 2), "ok");
  struct Case {
    uint8_t cmd;
    uint64_t wait_ms;
  } cases[] = {{0x30, 10000}, {0x33, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    kkt::test::FakeClock clock;
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        kkt_sleep_ms(5);
        clock.advance(250);
      }
    });
    uint64_t t0 = clock.now();
    EXPECT_FALSE(SendFnCommand(c.cmd));
    uint64_t took = clock.now() - t0;
    done = true;
    ticker.join();
    EXPECT_GE(took, c.wait_ms);
    EXPECT_LT(took, c.wait_ms + 10000);
    EXPECT_EQ(Error(), kFnNoAnswerError);
    EXPECT_NE(CmosW(cmos::kFatalReg16) & 0x0400, 0);
  }
  Ctl("clear");
}

}  // namespace
