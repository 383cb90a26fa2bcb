// The answer frame: header layout, field builders and their limits.
#include "core_unit.h"

#include <functional>

using namespace core;

using namespace coretest;

namespace {

class AnswerTest : public CoreUnitFixture {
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

  // A text that does not fit is not cut: the answer is refused as the other
  // fields are, and the frame stays whole.
  ResetAnswer();
  std::string text(3000, 't');
  EXPECT_FALSE(AnswerAddText(text.c_str()));
  EXPECT_EQ(CMOS[cmos::kCmdError], 36);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 1);
  Answer a = Built();
  EXPECT_TRUE(a.sum_ok);
  EXPECT_EQ(a.raw.size(), 34u);
}

// Every builder at the end of a nearly full answer: its field ends one byte
// short of the buffer's end, exactly at it, or one byte past it; then the
// same builder again and again on the answer it refused.
TEST_F(AnswerTest, EveryBuilderAtTheEndOfTheBuffer) {
  const uint8_t fn_date[5] = {24, 1, 15, 9, 5};
  struct Builder {
    const char* name;
    std::function<bool()> add;
    std::vector<std::string> fields;  // what it adds, each ended by FS
    uint8_t sub;                      // sub-error of error 36 when it does not fit
  } builders[] = {
      {"Text", [] { return AnswerAddText("text"); }, {"text"}, 1},
      {"EmptyText", [] { return AnswerAddText(""); }, {""}, 1},
      {"Raw", [] { return AnswerAddRaw("r\x1D" "w", 3); }, {"r\x1D" "w"}, 1},
      {"Hex", [] { return AnswerAddHex("ab", 2); }, {"6162"}, 0},
      {"HexByte", [] { return AnswerAddHexByte(0x0A); }, {"0A"}, 0},
      {"HexWord", [] { return AnswerAddHexWord(0x1234); }, {"3412"}, 0},
      {"HexDword", [] { return AnswerAddHexDword(0x12345678); }, {"78563412"}, 0},
      {"Money", [] { return AnswerAddMoney(-5); }, {"-0.05"}, 1},
      {"Fixed3", [] { return AnswerAddFixed3(10500); }, {"10.5"}, 1},
      {"Clock", [] { return AnswerAddClock(15 | (1 << 5) | (28 << 9), 12 * 60 + 30); }, {"150124", "1230"}, 1},
      {"FnDate", [&] { return AnswerAddFnDate(fn_date); }, {"150124"}, 1},
      {"FnDateTime", [&] { return AnswerAddFnDateTime(fn_date); }, {"1501240905"}, 1},
      {"Totals", [] { return AnswerAddTotals(2); }, {"1.00", "0.00", "0.00", "-1.00"}, 1},
  };
  CmosSetMoney(cmos::kPaymentTotals + 64 * 2, 100);
  CmosSetMoney(cmos::kPaymentTotals + 64 * 2 + 24, -100);
  for (const auto& b : builders) {
    unsigned width = 0;
    for (const auto& f : b.fields) width += (unsigned)f.size() + 1;
    for (int past : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(b.name) + " ends " + std::to_string(past) + " past the buffer");
      ResetAnswer();
      // the filler field takes its FS: the builder starts at 2048 - 5 - width + past
      std::string filler(kAnswerBufferSize - 5 - width + past - kAnswerHeaderLen - 1, 'x');
      ASSERT_TRUE(AnswerAddRaw(filler.data(), (unsigned)filler.size()));
      ASSERT_EQ(AnswerLen, kAnswerBufferSize - 5 - width + past);
      if (past <= 0) {
        ASSERT_TRUE(b.add());
        EXPECT_EQ(AnswerLen + 5, kAnswerBufferSize + past);
        EXPECT_EQ(CMOS[cmos::kCmdError], 0);
        Answer a = Built();
        EXPECT_TRUE(a.sum_ok);
        EXPECT_EQ(a.raw.size(), kAnswerBufferSize + past);
        ASSERT_EQ(a.fields.size(), 6 + b.fields.size());
        for (size_t i = 0; i < b.fields.size(); ++i) EXPECT_EQ(a.fields[6 + i], b.fields[i]);
        // the buffer is now (nearly) full: the same field no longer fits
      }
      // (an empty text still fits the one byte left; nothing fits after it)
      bool refused = false;
      for (int i = 0; i < 1000; ++i) {
        bool added = b.add();
        if (refused) {
          ASSERT_FALSE(added) << i;
        }
        refused = refused || !added;
      }
      ASSERT_TRUE(refused);
      EXPECT_FALSE(AnswerAddText("x"));  // fits now, but the answer stays refused
      EXPECT_FALSE(AnswerAddByte('x'));
      EXPECT_TRUE(AnswerOverflowed());
      EXPECT_EQ(AnswerLen, kAnswerHeaderLen);
      EXPECT_EQ(CMOS[cmos::kCmdError], 36);
      EXPECT_EQ(CMOS[cmos::kCmdSubError], b.sub);
      Answer a = Built();
      EXPECT_TRUE(a.sum_ok);
      EXPECT_EQ(a.raw.size(), 34u);
      EXPECT_EQ(a.fields[3], b.sub ? "2401" : "2400");
    }
  }
  // a single byte keeps room for the FS that ends its field
  ResetAnswer();
  std::string filler(kAnswerBufferSize - 5 - 2 - kAnswerHeaderLen - 1, 'x');
  ASSERT_TRUE(AnswerAddRaw(filler.data(), (unsigned)filler.size()));
  EXPECT_TRUE(AnswerAddByte('b'));
  EXPECT_FALSE(AnswerAddByte('c'));
  EXPECT_EQ(CMOS[cmos::kCmdError], 36);
  EXPECT_EQ(CMOS[cmos::kCmdSubError], 1);
  // the next answer starts afresh
  ResetAnswer();
  EXPECT_FALSE(AnswerOverflowed());
  EXPECT_TRUE(AnswerAddText("x"));
}

TEST_F(AnswerTest, FieldsTriedAfterAMarkCanBeTakenBack) {
  ResetAnswer();
  ASSERT_TRUE(AnswerAddText("kept"));
  AnswerMark mark = AnswerMarkHere();
  std::string part(600, 'p');
  while (AnswerAddText(part.c_str())) {
  }
  ASSERT_EQ(CMOS[cmos::kCmdError], 36);
  AnswerBackTo(mark);
  EXPECT_FALSE(AnswerOverflowed());
  EXPECT_EQ(CMOS[cmos::kCmdError], 0);
  ASSERT_TRUE(AnswerAddText("next"));
  Answer a = Built();
  ASSERT_EQ(a.fields.size(), 7u);
  EXPECT_EQ(a.fields[5], "kept");
  EXPECT_EQ(a.fields[6], "next");
}

// Handlers whose answers outgrow the buffer, through the frame reader and the
// executor: each is answered with error 36 and the bare header, never 0/0
// with a cut answer, and the next command answers as usual.
namespace overflowing {
const std::string kPart(100, 'p');
void IgnoresTheResults() {
  for (int i = 0; i < 30; ++i) AnswerAddText(kPart.c_str());
  EndCommandOk();
}
void StopsAtTheFirstFailure() {
  while (AnswerAddMoney(12345678)) {
  }
  EndCommandRollback();
}
void HexFields() {
  while (AnswerAddHexDword(0x12345678)) {
  }
  EndCommandRollback();
}
void ClearsTheErrorAfterwards() {
  while (AnswerAddText(kPart.c_str())) {
  }
  SetCmdError(0, 0);
  AnswerAddText("late");
  EndCommandOk();
}
void AddsOne() {
  AnswerAddText("ok");
  EndCommandOk();
}
}  // namespace overflowing

TEST_F(AnswerTest, HandlerWhoseAnswerOverflowsIsAnsweredWithAnError) {
  struct Case {
    const char* name;
    CommandHandler handler;
    uint8_t sub;
  } cases[] = {
      {"ignores the results", overflowing::IgnoresTheResults, 1},
      {"stops at the first failure", overflowing::StopsAtTheFirstFailure, 1},
      {"hex fields", overflowing::HexFields, 0},
      {"clears the error afterwards", overflowing::ClearsTheErrorAfterwards, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(0x35, c.handler);
    Answer a = Send(Frame(0x35, {}));
    EXPECT_TRUE(a.sum_ok);
    EXPECT_EQ(a.code(), 0x35);
    EXPECT_EQ(a.error(), 36);
    EXPECT_EQ(a.sub(), c.sub);
    EXPECT_EQ(a.raw.size(), 34u) << a.raw.substr(0, 40);
    // a NAK gets the same bytes again
    Output();
    Feed(std::string(1, NAK));
    EXPECT_EQ(Output(), a.raw);

    Install(0x35, overflowing::AddsOne);
    a = Send(Frame(0x35, {}));
    EXPECT_EQ(a.error(), 0);
    ASSERT_EQ(a.fields.size(), 6u) << a.raw;
    EXPECT_EQ(a.fields[5], "ok");
  }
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
