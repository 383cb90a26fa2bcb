// The answer frame: header layout, field builders and their limits.
#include "core_fixture.h"

using namespace core;

using namespace coretest;

namespace {

class AnswerTest : public CoreFixture {
 protected:
  Answer Built() {
    Output();
    SendAnswer();
    return ParseAnswer(Output());
  }
};

TEST_F(AnswerTest, HeaderOnlyAnswerIs34Bytes) {
  ResetAnswer();
  CMOS[cmos::kPacketId] = '!';
  CMOS[cmos::kCmdCode] = 0x43;
  CmosSetW(cmos::kStateWord, 0x0102);
  Answer a = Built();
  ASSERT_EQ(a.raw.size(), 34u);
  EXPECT_TRUE(a.sum_ok);
  EXPECT_EQ(a.raw.substr(0, 4), "\x02!43");
  for (int p : {4, 7, 12, 17, 28}) EXPECT_EQ(a.raw[p], FS) << p;
  EXPECT_EQ(a.fields[2], "0201");  // state word, low byte first
  EXPECT_EQ(a.fields[3], "0000");
  EXPECT_EQ(a.fields[4], "161212121A");
}

TEST_F(AnswerTest, ZeroPacketIdIsAnsweredAsSpace) {
  ResetAnswer();
  CMOS[cmos::kPacketId] = 0;
  EXPECT_EQ(Built().id(), ' ');
}

TEST_F(AnswerTest, WorkedExampleOfTheFrameFormat) {
  // packet id ' ', code 0x43, statuses zero, date 15.01.2024 and 12:30:
  // 42 bytes through ETX summing to 0x0703.
  ResetAnswer();
  CMOS[cmos::kCmdCode] = 0x43;
  CmosSetW(cmos::kStateWord, 0);
  FlashState = 0xFF;  // no hard-status bits
  for (auto& p : PrinterStatus) p = 0;
  ASSERT_TRUE(AnswerAddClock(15 | (1 << 5) | (28 << 9), 12 * 60 + 30));
  Answer a = Built();
  ASSERT_EQ(a.raw.size(), 46u);
  EXPECT_EQ(a.raw.substr(42), "0307");
  EXPECT_EQ(a.fields[5], "150124");
  EXPECT_EQ(a.fields[6], "1230");
}

TEST_F(AnswerTest, FieldBuilders) {
  ResetAnswer();
  ASSERT_TRUE(AnswerAddMoney(-5));
  ASSERT_TRUE(AnswerAddMoney(12345));
  ASSERT_TRUE(AnswerAddFixed3(10500));
  ASSERT_TRUE(AnswerAddHexByte(0x0A));
  ASSERT_TRUE(AnswerAddHexWord(0x1234));
  ASSERT_TRUE(AnswerAddHexDword(0x12345678));
  const uint8_t raw[3] = {'a', 0x1C + 1, 'b'};
  ASSERT_TRUE(AnswerAddRaw(raw, 3));
  const uint8_t fn_date[5] = {24, 1, 15, 9, 5};
  ASSERT_TRUE(AnswerAddFnDate(fn_date));
  ASSERT_TRUE(AnswerAddFnDateTime(fn_date));
  ASSERT_TRUE(AnswerAddText("text"));
  CmosSetMoney(cmos::kPaymentTotals + 64 * 2, 100);
  CmosSetMoney(cmos::kPaymentTotals + 64 * 2 + 24, -100);
  ASSERT_TRUE(AnswerAddTotals(2));
  Answer a = Built();
  std::vector<std::string> want = {"-0.05", "123.45", "10.5", "0A", "3412", "78563412", "a\x1D" "b",
                                   "150124", "1501240905", "text", "1.00", "0.00", "0.00", "-1.00"};
  ASSERT_EQ(a.fields.size(), 5 + want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(a.fields[5 + i], want[i]) << i;
}

TEST_F(AnswerTest, ErrorDropsTheDataFields) {
  ResetAnswer();
  AnswerAddText("one");
  AnswerAddText("two");
  SetCmdError(16, 2);
  Answer a = Built();
  EXPECT_EQ(a.fields.size(), 5u);
  EXPECT_EQ(a.fields[3], "1002");
}

TEST_F(AnswerTest, FieldsNeverOutgrowTheBuffer) {
  ResetAnswer();
  std::string big(kAnswerBufferSize - kAnswerHeaderLen - 7, 'x');  // leaves room for 1 more byte
  ASSERT_TRUE(AnswerAddRaw(big.data(), (unsigned)big.size()));
  EXPECT_EQ(AnswerLen, kAnswerBufferSize - 6);
  // the frame is now full: ETX and the four sum characters just fit
  EXPECT_FALSE(AnswerAddRaw("y", 1));
  EXPECT_EQ(CMOS[cmos::kCmdError], 36);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 1);
  EXPECT_EQ(AnswerLen, kAnswerHeaderLen);  // the error cut it back

  ResetAnswer();
  ASSERT_TRUE(AnswerAddRaw(big.data(), (unsigned)big.size() - 2));
  EXPECT_FALSE(AnswerAddHex("ab", 2));
  EXPECT_EQ(CMOS[cmos::kCmdError], 36);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 0);

  // Texts are cut where they stop fitting, without an error, and the frame
  // stays whole.
  ResetAnswer();
  std::string text(3000, 't');
  EXPECT_FALSE(AnswerAddText(text.c_str()));
  EXPECT_EQ(CMOS[cmos::kCmdError], 0);
  EXPECT_LE(AnswerLen + 5u, kAnswerBufferSize);
  Answer a = Built();
  EXPECT_TRUE(a.sum_ok);
  EXPECT_EQ(a.raw.size(), kAnswerBufferSize);
}

TEST_F(AnswerTest, HardStatusBits) {
  CMOS[cmos::kCoreStatus] = 0x40;
  FlashState = 0xFF;
  EXPECT_EQ(AnswerHardStatus(), 0x40);
  FlashState = 0x00;  // every "clear" bit sets its status bit
  CMOS[cmos::kCoreStatus] = 0;
  EXPECT_EQ(AnswerHardStatus(), 0x80 | 0x08 | 0x10 | 0x20);
  FlashState = 0xFF;
  FlashHeader[12] = 5;
  EXPECT_EQ(AnswerHardStatus(), 0x40);
}

}  // namespace
