// The core's console routines on the real host line: editable hex and
// decimal fields (typing over, backspace, CR keeping the shown digits, ESC),
// hex pairs of a HEX record and a money amount, each with the echo it sends.
#include <gtest/gtest.h>

#include "console.h"
#include "hostline.h"
#include "kkt_startup.h"
#include "server_state.h"
#include "splitter.h"

using namespace core;
using namespace server;

namespace {

const std::string L = "\033[1D";

std::string Left(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += L;
  return s;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRooms();
    CoreThreadCreated = true;
    HostLinkReset();
    HostAnswerClear();
  }
  void TearDown() override {
    HostAnswerClear();
    CoreThreadCreated = false;
  }
  // The bytes a technician types, waiting in the ring before the routine runs.
  static void Keys(const std::string& keys) {
    for (unsigned char c : keys) HostReceiveByte(c);
  }
  static std::string Output() {
    std::string out;
    unsigned char buf[8192];
    size_t n;
    while ((n = HostAnswerTake(buf, sizeof buf)) > 0) out.append((const char*)buf, n);
    return out;
  }
};

TEST_F(Console, HexFieldEditing) {
  struct Case {
    const char* what;
    std::string keys;
    bool ok;
    uint16_t value;
    std::string echo;  // after the shown value and the cursor moved back over it
  };
  const Case cases[] = {
      {"four digits end the field", "ABCD", true, 0xABCD, "ABCD"},
      {"lower case", "ab\r", true, 0xAB34, "AB34"},
      {"CR keeps the digits not typed over", "9\r", true, 0x9234, "9234"},
      {"CR at once keeps the value", "\r", true, 0x1234, "1234"},
      {"backspace forgets the last digit", "AB\bC\r", true, 0xAC34, "AB" + L + "C34"},
      {"backspace at the start does nothing", "\bF\r", true, 0xF234, "F234"},
      {"other bytes are ignored", "x!G-5\r", true, 0x5234, "5234"},
      {"ESC leaves the value", "AB\x1B", false, 0x1234, "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t v = 0x1234;
    Keys(c.keys);
    EXPECT_EQ(MonInputHex4(&v), c.ok);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(Output(), "1234" + Left(4) + c.echo);
    while (HostRingHasByte()) MonReadChar(false);
  }
  uint32_t w = 0x00000100;
  Keys("DEADBEEF");
  EXPECT_TRUE(MonInputHex8(&w));
  EXPECT_EQ(w, 0xDEADBEEFu);
  EXPECT_EQ(Output(), "00000100" + Left(8) + "DEADBEEF");
  uint8_t b = 0x0F;
  Keys("7\r");
  EXPECT_TRUE(MonInputHex2(&b));
  EXPECT_EQ(b, 0x7F);
}

TEST_F(Console, DecimalFieldIsAskedAgainOutsideItsBounds) {
  uint8_t bcd = 0x01;
  Keys("04" "A02");  // 4 is above 3: asked again; a letter is not a digit
  EXPECT_TRUE(MonInputDec2(&bcd, 0, 3));
  EXPECT_EQ(bcd, 0x02);
  EXPECT_EQ(Output(), "01" + Left(2) + "04" + Left(2) + "01" + Left(2) + "02");
  bcd = 0x12;
  Keys("\x1B");
  EXPECT_FALSE(MonInputDec2(&bcd, 0, 99));
  EXPECT_EQ(bcd, 0x12);
  Output();
}

TEST_F(Console, HexPairsAndAmounts) {
  uint8_t v = 0, sum = 0x10;
  Keys("7fA0");
  EXPECT_TRUE(MonHexByte(&v, &sum));
  EXPECT_EQ(v, 0x7F);
  EXPECT_TRUE(MonHexByte(&v, &sum));
  EXPECT_EQ(v, 0xA0);
  EXPECT_EQ(sum, (uint8_t)(0x10 + 0x7F + 0xA0));
  Keys("G0");
  EXPECT_FALSE(MonHexByte(&v, &sum));
  while (HostRingHasByte()) MonReadChar(false);
  EXPECT_EQ(Output(), "");  // no echo

  int64_t amount = 0;
  Keys("12.50\r");
  EXPECT_TRUE(MonReadAmount(&amount, "SUM:"));
  EXPECT_EQ(amount, 1250);
  EXPECT_EQ(Output(), "\r\nSUM:" + std::string(28, ' ') + "12.50");
  Keys("1x\r");
  EXPECT_FALSE(MonReadAmount(&amount, "SUM:"));
  EXPECT_EQ(amount, 1250);
  Keys("5\x1B");
  EXPECT_FALSE(MonReadAmount(&amount, "SUM:"));
  Output();
}

TEST_F(Console, CommandLettersAndConfirm) {
  Keys("1q");
  EXPECT_EQ(MonReadCommand(), 'Q');
  EXPECT_EQ(Output(), "Q");
  Keys("H");
  EXPECT_TRUE(MonConfirm('H'));
  EXPECT_EQ(Output(), "H" + Left(2));
  Keys("X");
  EXPECT_FALSE(MonConfirm('H'));
  Keys("\x1B");
  EXPECT_EQ(MonReadCommand(), 0x1B);
  EXPECT_EQ(Output(), "X");  // ESC is not echoed
  MonShowWord(0x0A00);
  EXPECT_EQ(Output(), Left(4) + "0A00");
}

}  // namespace
