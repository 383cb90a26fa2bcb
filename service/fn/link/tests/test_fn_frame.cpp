// The drive link without a drive: the CRC, the request appenders and their
// bound, the answer check and error map on frames built here, and the
// conversions of drive fields.  The line is a pty whose far side the test
// reads, so a request that must not be sent can be seen not to be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "cmos.h"
#include "core_seams.h"
#include "core_state.h"
#include "fn_link.h"
#include "kkt/clock.h"
#include "kkt_test.h"
#include "serial.h"

using namespace core;
using namespace fn;

namespace {

using Bytes = std::vector<uint8_t>;

// CRC-16/CCITT-FALSE bit by bit, apart from the link's table.
uint16_t CrcBits(const uint8_t* p, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= (uint16_t)(p[i] << 8);
    for (int b = 0; b < 8; ++b) crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// An answer frame: 0x04, LEN, code, data, CRC (low first).
Bytes Answer(uint8_t code, const Bytes& data, int len_delta = 0) {
  uint16_t len = (uint16_t)(1 + data.size() + len_delta);
  uint8_t f[kFnFrameMax + 8] = {0x04, (uint8_t)len, (uint8_t)(len >> 8), code};
  size_t n = 4;
  for (uint8_t b : data)
    if (n < kFnFrameMax) f[n++] = b;
  uint16_t crc = CrcBits(f + 1, n - 1);
  f[n++] = (uint8_t)crc;
  f[n++] = (uint8_t)(crc >> 8);
  return Bytes(f, f + n);
}

class FnFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(CMOS, 0, sizeof CMOS);
    FlashState = 0;
    FnLinkResetState();
    FnLinkFd = pty_.slave_fd();
  }
  void TearDown() override {
    FnLinkFd = -1;
    FnDefaultTimeouts();
  }
  uint8_t Error() const { return CMOS[cmos::kCmdError]; }
  uint8_t Sub() const { return CMOS[cmos::kCmdSubError]; }
  Bytes Sent(int timeout_ms = 200) { return pty_.read(4096, timeout_ms); }

  struct Line {
    kkt::test::Pty pty;
    int fd = -1;
    Line() { fd = open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
    ~Line() {
      if (fd >= 0) close(fd);
    }
    int slave_fd() const { return fd; }
    Bytes read(size_t max, int ms) const { return pty.read(max, ms); }
    bool write(const Bytes& b) const { return pty.write(b.data(), b.size()); }
  } pty_;
};

TEST_F(FnFrame, CrcTableIsThePolynomialsAndTheStatusRequestIsSentLowByteFirst) {
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = (uint16_t)(i << 8);
    for (int b = 0; b < 8; ++b) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    ASSERT_EQ(Crc16Table[i], c) << i;
  }
  const char* check = "123456789";
  EXPECT_EQ(Crc16Update(check, 9, 0xFFFF), 0x29B1);  // the variant's check value

  // the status request: 04 01 00 30 and the CRC of 01 00 30
  FnSetTimeouts(100, 100, 50);
  EXPECT_FALSE(SendFnCommand(kFnCmdStatus));  // nobody answers
  Bytes sent = Sent();
  const uint8_t body[3] = {0x01, 0x00, 0x30};
  uint16_t crc = CrcBits(body, 3);
  EXPECT_EQ(sent, (Bytes{0x04, 0x01, 0x00, 0x30, (uint8_t)crc, (uint8_t)(crc >> 8)}));
  EXPECT_EQ(FnRequestDataLen(), 0);
}

TEST_F(FnFrame, AppendersWriteLittleEndianAndDecimalPairs) {
  EXPECT_TRUE(FnPutByte(0xAB));
  EXPECT_TRUE(FnPutWord(0x1234));
  EXPECT_TRUE(FnPutDword(0x89ABCDEF));
  EXPECT_TRUE(FnPutBytes("xy", 2));
  EXPECT_TRUE(FnPutBytesByteLen("z", 1));
  EXPECT_EQ(FnPutString("TEXT"), 4);
  EXPECT_TRUE(FnPutDecimalPairs("2612219", 7));  // an odd last digit is not taken
  EXPECT_TRUE(FnPutHexByte("a0"));
  EXPECT_TRUE(FnPutHexText("00FfE1", 6));
  // 21.12.2026 10:05 as YY MM DD hh mm
  uint16_t date = (uint16_t)(21 | (12 << 5) | ((2026 - 1996) << 9));
  EXPECT_TRUE(FnPutPackedDateTime(date, 10 * 60 + 5));
  Bytes want = {0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 'x', 'y', 'z', 'T', 'E', 'X', 'T',
                26,   12,   21,   0xA0, 0x00, 0xFF, 0xE1, 26,  12,  21,  10,  5};
  ASSERT_EQ(FnRequestDataLen(), want.size());
  EXPECT_EQ(Bytes(BufReceiveAKL + 4, BufReceiveAKL + 4 + want.size()), want);
  EXPECT_FALSE(FnRequestRefused());
  EXPECT_EQ(Error(), 0);
}

// Every appender is bounded by the room left: one that does not fit appends
// nothing, fails with the field error, and the send that follows fails
// without a byte on the line.
TEST_F(FnFrame, AnAppenderThatDoesNotFitFailsTheCommandAndNothingIsSent) {
  struct Case {
    const char* name;
    uint16_t room;  // room left before the appender
    bool (*put)();
  };
  static const char big[2400] = {0};
  static char hex[2401];
  memset(hex, 'A', 2400);
  const Case cases[] = {
      {"byte", 0, [] { return FnPutByte(1); }},
      {"word", 1, [] { return FnPutWord(1); }},
      {"dword", 3, [] { return FnPutDword(1); }},
      {"bytes", 9, [] { return FnPutBytes(big, 10); }},
      {"bytes byte len", 254, [] { return FnPutBytesByteLen(big, 255); }},
      {"decimal pairs", 4, [] { return FnPutDecimalPairs("0102030405", 10); }},
      {"date-time", 4, [] { return FnPutDateTime(); }},
      {"packed date-time", 4, [] { return FnPutPackedDateTime(0x3D95, 600); }},
      {"hex byte", 0, [] { return FnPutHexByte("41"); }},
      // the OFD answer a client relays as hex text
      {"hex text", 1, [] { return FnPutHexText(hex, 4); }},
      {"long hex text", 1194, [] { return FnPutHexText(hex, 2400); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FnResetRequest();
    SetCmdError(0, 0);
    uint16_t fill = (uint16_t)(kFnDataMax - c.room);
    for (uint16_t i = 0; i < fill; ++i) ASSERT_TRUE(FnPutByte(0x55));
    ASSERT_EQ(FnRequestRoom(), c.room);
    EXPECT_FALSE(c.put());
    EXPECT_EQ(FnRequestDataLen(), fill);  // nothing appended
    EXPECT_EQ(Error(), kFnBadFieldError);
    EXPECT_TRUE(FnRequestRefused());
    EXPECT_FALSE(SendFnCommandData(0x07));
    EXPECT_TRUE(Sent(50).empty());
    EXPECT_EQ(FnRequestDataLen(), 0);  // the next command starts empty
    EXPECT_FALSE(FnRequestRefused());
  }
}

TEST_F(FnFrame, AStringIsCutToTheRoomLeftAndTheFullRequestStillFitsTheFrame) {
  for (uint16_t i = 0; i < kFnDataMax - 3; ++i) ASSERT_TRUE(FnPutByte(0x20));
  EXPECT_EQ(FnPutString("ABCDEF"), 3);
  EXPECT_EQ(FnRequestDataLen(), kFnDataMax);
  EXPECT_EQ(FnPutString("G"), 0);
  EXPECT_FALSE(FnRequestRefused());
  EXPECT_EQ(BufReceiveAKL[4 + kFnDataMax - 1], 'C');
  // the whole frame is 1200 bytes with its CRC
  FnSetTimeouts(100, 100, 50);
  EXPECT_FALSE(SendFnCommandData(0x07));
  Bytes sent;
  kkt::test::wait_until([&] {
    Bytes b = Sent(20);
    sent.insert(sent.end(), b.begin(), b.end());
    return sent.size() >= kFnFrameMax;
  }, 2000);
  // (on a slow machine the link's next try may already follow the frame)
  ASSERT_GE(sent.size(), kFnFrameMax);
  EXPECT_EQ(sent[1] | (sent[2] << 8), (int)kFnDataMax + 1);
  uint16_t crc = CrcBits(sent.data() + 1, kFnFrameMax - 3);
  EXPECT_EQ(sent[kFnFrameMax - 2], (uint8_t)crc);
  EXPECT_EQ(sent[kFnFrameMax - 1], (uint8_t)(crc >> 8));
}

TEST_F(FnFrame, ANonHexPairAppendsNothingAndRefusesTheRequest) {
  EXPECT_FALSE(FnPutHexByte("G1"));
  EXPECT_EQ(FnRequestDataLen(), 0);
  EXPECT_TRUE(FnRequestRefused());
  FnResetRequest();
  EXPECT_FALSE(FnPutHexText("0102x3", 6));
  EXPECT_EQ(FnRequestDataLen(), 0);
  EXPECT_EQ(Error(), kFnBadFieldError);
}

// The answer check on frames built by the test, in the order of its rules.
TEST_F(FnFrame, AnswerCheckAndTheMapOfDriveErrors) {
  struct Case {
    uint8_t cmd;
    Bytes frame;
    bool ok;
    uint8_t fm_error, error, sub;
  };
  Bytes status(31 - 1, 0);
  Bytes bad_crc = Answer(0x00, {1, 2});
  bad_crc.back() ^= 1;
  const Case cases[] = {
      {0x35, Answer(0x00, {1, 2, 3}), true, 0, 0, 0},
      {0x30, Answer(0x00, status), true, 0, 0, 0},
      {0x35, bad_crc, false, 0, 0x3A, 0},
      // an answer of another layout than its command's is no answer of it
      {0x33, Answer(0x00, Bytes(17, 0x20)), true, 0, 0, 0},
      {0x33, Answer(0x00, status), false, 0, 0x91, 31},
      {0x3D, Answer(0x00, Bytes(16, 0)), false, 0, 0x91, 17},
      {0x06, Answer(0x00, {1}), false, 0, 0x91, 2},
      {0x06, Answer(0x00, {}), true, 0, 0, 0},
      // a status of LEN 30 and a receipt answer not of LEN 11
      {0x30, Answer(0x00, Bytes(29, 0)), false, 0, 0x91, 0x1E},
      {0x16, Answer(0x00, Bytes(9, 0)), false, 0, 0x91, 10},
      {0x16, Answer(0x00, Bytes(10, 0)), true, 0, 0, 0},
      // no data: a success for every command
      {0x40, Answer(0x08, {}), true, 8, 0, 0},
      {0x30, Answer(0x88, {}), true, 8, 0, 0},
      // result 1 is a success for the resource query only
      {0x3D, Answer(0x81, {}), true, 1, 0, 0},
      {0x33, Answer(0x81, {}), false, 1, 0x71, 0xB3},
      {0x15, Answer(22, {}), false, 22, 0x15, 0x95},
      {0x30, Answer(0x02, {}), false, 2, 0x72, 0xB0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cmd " << std::hex << (int)c.cmd << " code " << (int)c.frame[3]);
    SetCmdError(0, 0);
    FMError = 0;
    EXPECT_EQ(CheckFnAnswer(c.cmd, c.frame.data()), c.ok);
    EXPECT_EQ(FMError, c.fm_error);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(Sub(), c.sub);
  }
  // every drive error, written out from the drive's table
  for (unsigned n = 1; n < 128; ++n) {
    if (n == 8) continue;
    uint8_t want = n <= 7 || (n >= 9 && n <= 14) ? (uint8_t)(0x70 + n)
                   : n == 16 ? 0x80 : n == 17 ? 0x81 : n == 18 ? 0x82 : n == 20 ? 0x84
                   : n == 21 ? 0x85 : n == 22 ? 0x15 : n == 23 ? 0x87 : n == 24 ? 0x88
                   : n == 25 ? 0x89 : n == 32 ? 0x90 : 0x6F;
    SetCmdError(0, 0);
    NeedCancel = 0;
    Bytes f = Answer((uint8_t)(n | 0x80), {});
    EXPECT_FALSE(CheckFnAnswer(0x07, f.data())) << n;
    EXPECT_EQ(Error(), want) << n;
    EXPECT_EQ(Sub(), 0x87) << n;
    EXPECT_EQ(FMErrorEx, (uint8_t)(n | 0x80)) << n;
    EXPECT_EQ(NeedCancel, n == 16 ? 1 : 0) << n;
  }
}

// A drive on the far side of the pty that answers what the test says.
TEST_F(FnFrame, AnAnswerLongerThanItsAreaIsRefusedAndTheLineIsDrainedForTheNext) {
  FnSetTimeouts(1500, 1500, 300);
  // the status answer claims LEN 2000: nothing is read past FMState
  Bytes huge = Answer(0x00, Bytes(31 - 1, 0x5A));
  huge[1] = 0xD0;
  huge[2] = 0x07;
  std::thread drive([&] {
    pty_.read(6, 1000);
    pty_.write(huge);
  });
  EXPECT_FALSE(FnQueryStatus());
  drive.join();
  EXPECT_EQ(Error(), 0x91);
  EXPECT_EQ(Sub(), 0xD0);
  for (uint8_t b : FMState) EXPECT_EQ(b, 0);
  // a stale answer left on the line is not taken for the next one
  pty_.write(Answer(0x00, {9, 9, 9}));
  kkt_sleep_ms(50);
  std::thread drive2([&] {
    pty_.read(6, 1000);
    pty_.write(Answer(0x00, {1, 2}));
  });
  SetCmdError(0, 0);
  EXPECT_TRUE(SendFnCommand(0x35));
  drive2.join();
  EXPECT_EQ(BufAnswerAKL[1], 3);
  EXPECT_EQ(BufAnswerAKL[4], 1);
  EXPECT_EQ(BufAnswerAKL[5], 2);
}

TEST_F(FnFrame, ConversionsOfDriveFields) {
  const uint8_t d1[5] = {26, 12, 21, 10, 5};
  EXPECT_EQ(PackFnDate(d1), (uint16_t)(21 | (12 << 5) | (30 << 9)));
  const uint8_t d2[3] = {97, 1, 31};  // two-digit 97 is 1997
  EXPECT_EQ(PackFnDate(d2), (uint16_t)(31 | (1 << 5) | (1 << 9)));
  uint16_t date = 0, minutes = 0;
  PackFnDateTime(&date, &minutes, d1);
  EXPECT_EQ(minutes, 605);
  char out[16];
  FormatFnDate(d1, out);
  EXPECT_STREQ(out, "211226");
  FormatFnDateTime(d1, out);
  EXPECT_STREQ(out, "21-12-26 10:05");
  const uint8_t amount[5] = {0x39, 0x30, 0, 0, 0x80};
  int64_t v = 0;
  LoadAmount40(&v, amount);
  EXPECT_EQ(v, 0x8000003039LL);
}

TEST_F(FnFrame, FailureStatesGiveTheirErrors) {
  FlashError = 7;
  struct Case {
    uint8_t fm_error, error, sub;
    bool fatal;
  } cases[] = {{8, 0x1A, 7, false}, {11, 0x1B, 7, false}, {22, 0x31, 7, false}, {3, 0x70, 0xF8, true}};
  for (auto& c : cases) {
    memset(CMOS, 0, sizeof CMOS);
    FMError = c.fm_error;
    ReportFnFailureState(0xF8);
    EXPECT_EQ(Error(), c.error);
    EXPECT_EQ(Sub(), c.sub);
    EXPECT_EQ(CmosW(cmos::kFatalReg16), c.fatal ? 0xF8 : 0);
    EXPECT_EQ((CMOS[cmos::kFatalFlags] & 0x40) != 0, c.fatal);
  }
  FlashState = 0;
  FMState[8] = 0x02;
  ApplyFnWarnings();
  EXPECT_EQ(FlashState, 0);
  FMState[8] = 0x04;
  ApplyFnWarnings();
  EXPECT_EQ(FlashState, 0xF0);
  memset(FMState, 0, sizeof FMState);
}

}  // namespace
