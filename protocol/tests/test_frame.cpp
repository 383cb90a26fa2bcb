// The frame of the fiscal command protocol: encoders, sums, the answer check
// and the field readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KxCommand.h"

namespace {

// Copies by length, so comparisons cover the exact bytes and the copy outlives later changes to
// the object's buffer.
std::string frame_of(const KxCommand& c) { return std::string(c.GetBuffer(), c.GetLength()); }

// Appends the sum characters to a frame that ends in ETX.
std::string with_sum(std::string f, bool lower = false) {
  // The sum runs over the whole string, STX and ETX included, and is written low byte first:
  // 0x0703 becomes "0307". Lower-case digits are there only to make a frame the reader must
  // refuse.
  unsigned short s = KxCommand::CalcBCC(f.data(), static_cast<unsigned>(f.size()));
  char t[5];
  snprintf(t, sizeof t, lower ? "%02x%02x" : "%02X%02X", s & 0xFF, s >> 8);
  return f + t;
}

// Kept apart from the text that follows it because a hex escape takes in every hex digit after it:
// "\x1C" and "00" in one literal would be read as a single escape.
const std::string kFS = "\x1C";

// The 42-byte answer of code 0x43 (date and time) with packet id 0x20.
std::string worked_answer() {
  // The length adds up as 1 for STX, 3 for the header, 2 + 4 + 4 + 10 + 6 + 4 for the fields, 7
  // separators and 1 for ETX: 42.
  return std::string("\x02") + " 43" + kFS + "00" + kFS + "0000" + kFS + "0000" + kFS + "0000000000" + kFS +
         "150124" + kFS + "1230" + kFS + "\x03";
}

TEST(KxFrame, WorkedAnswerSumIsWrittenLowByteFirst) {
  std::string a = worked_answer();
  ASSERT_EQ(a.size(), 42u);
  EXPECT_EQ(KxCommand::CalcBCC(a.data(), 42), 0x0703);
  std::string full = with_sum(a);
  EXPECT_EQ(full.substr(42), "0307");

  KxCommand c;
  // SetPacket returns the length of the whole frame, the 42 bytes and the 4 sum characters.
  ASSERT_EQ(c.SetPacket(full.data(), static_cast<unsigned>(full.size())), 46);
  EXPECT_EQ(c.GetFieldCount(), 7);
  EXPECT_EQ(c.GetCmdCode(), 0x43);
  EXPECT_EQ(c.GetCmdId(), 0x20);
  EXPECT_EQ(c.GetHardStatus(), 0);
  EXPECT_EQ(c.GetDinamicStatus(), 0);
  EXPECT_EQ(c.GetMainError(), 0);
  EXPECT_EQ(c.GetSubError(), 0);
  // Filled with nines so that the zeros found afterwards prove GetFieldBin wrote all five bytes.
  unsigned char prn[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(c.GetFieldBin(4, prn, 5), 5);
  EXPECT_EQ(std::memcmp(prn, "\0\0\0\0\0", 5), 0);
  char date[16];
  EXPECT_EQ(c.GetFieldValue(5, date, sizeof date), 6);
  EXPECT_STREQ(date, "150124");
  EXPECT_EQ(c.GetFieldValue(6, date, sizeof date), 4);
  EXPECT_STREQ(date, "1230");
  // With seven fields the last index is 6, so 7 is the first missing one.
  EXPECT_EQ(c.GetFieldValue(7, date, sizeof date), -1);
  EXPECT_EQ(KxCommand::GetPacketMainError(full.data(), static_cast<unsigned>(full.size())), 0);
}

TEST(KxFrame, HeaderCarriesPasswordIdCodeAndFieldsEndWithFs) {
  KxCommand c;
  ASSERT_GT(c.MakeHeader(0x4D), 0);
  // Five more than the prefix: STX, the id, two code digits and the separator that closes the
  // header.
  EXPECT_EQ(c.GetLength(), strlen(KxCommand::cmdPrefix) + 5);
  unsigned char id = c.GetPacketId();
  ASSERT_GT(c.MakeHexB(0x0A), 0);
  ASSERT_GT(c.MakeHexW(0x1234), 0);
  ASSERT_GT(c.MakeHexDW(0x12345678), 0);
  const unsigned char bin[2] = {0x01, 0xAB};
  ASSERT_GT(c.MakeBin(bin, 2), 0);
  int len = c.MakeTail();
  ASSERT_GT(len, 0);
  std::string body = std::string("\x02") + KxCommand::cmdPrefix + static_cast<char>(id) + "4D" + kFS + "0A" +
                     kFS + "3412" + kFS + "78563412" + kFS + "01AB" + kFS + "\x03";
  EXPECT_EQ(frame_of(c), with_sum(body));
  // The header and four values. The separator after the last value ends that field and does not
  // open an empty one before ETX.
  EXPECT_EQ(c.GetFieldCount(), 5);
  // The reader takes the password header as well as an answer header.
  EXPECT_EQ(c.GetCmdCode(), 0x4D);
  EXPECT_EQ(c.GetCmdId(), id);
  EXPECT_EQ(c.IsCmdId(), 1);
}

TEST(KxFrame, PacketIdRunsFrom0x20To0x7FAndWraps) {
  // Tests of this program run in one process: find the current position first.
  KxCommand c;
  c.MakeHeader(1);
  unsigned char first = c.GetPacketId();
  ASSERT_GE(first, 0x20);
  ASSERT_LE(first, 0x7F);
  // 200 steps cover the 96 ids more than twice, so the wrap is passed at least twice from whatever
  // position the run starts.
  for (int i = 1; i <= 200; ++i) {
    c.MakeHeader(1);
    // The 96 ids are counted from 0x20: with first = 0x7F and i = 1, (0x5F + 1) % 96 is 0 and the
    // expected id is 0x20.
    unsigned expect = 0x20 + (first - 0x20 + i) % 96;
    ASSERT_EQ(c.GetPacketId(), expect) << i;
  }
  // 96 headers later the same id comes back.
  unsigned char now = c.GetPacketId();
  for (int i = 0; i < 96; ++i) c.MakeHeader(1);
  EXPECT_EQ(c.GetPacketId(), now);
}

// The counter is static and shared by all objects, so the test sets it directly and does not
// depend on which tests ran before.
TEST(KxFrame, FirstFrameOfAProcessCarriesId0x20) {
  // A fresh process: fork keeps the counter, so check in a child started
  // before any frame is built is impossible here; the counter's rule from 0:
  KxCommand::cmdId.store(0);
  KxCommand c;
  c.MakeHeader(1);
  EXPECT_EQ(c.GetPacketId(), 0x20);
  // The counter holds the last id given out. With 0x7F stored the range is used up, and the next
  // header starts again at 0x20.
  KxCommand::cmdId.store(0x7F);
  c.MakeHeader(1);
  EXPECT_EQ(c.GetPacketId(), 0x20);
}

TEST(KxFrame, HexWordAndFlagWordReadOppositeByteOrders) {
  KxCommand c;
  c.MakeHeader(1);
  // The two bytes must differ: a value such as 0x0101 would read the same in either order and
  // prove nothing.
  c.MakeHexW(0x00FF);
  c.MakeTail();
  unsigned len = 0;
  const char* f = c.GetField(1, &len);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f, len), "FF00");
  EXPECT_EQ(c.GetFieldHexW(1), 0x00FF);
  EXPECT_EQ(c.GetFieldFlagW(1), 0xFF00);
  // These readers give 0 for a field of the wrong length or a missing one, so their result alone
  // does not tell a failure from a real zero.
  EXPECT_EQ(c.GetFieldHexB(1), 0);   // 4 characters are not a byte
  EXPECT_EQ(c.GetFieldHexDW(1), 0);  // nor a double word
  EXPECT_EQ(c.GetFieldHexW(9), 0);   // missing
}

TEST(KxFrame, NullAndEmptyTextsGiveEmptyFields) {
  KxCommand c;
  c.MakeHeader(1);
  c.MakeString(nullptr);
  c.MakeString("");
  c.MakeValue(nullptr);
  c.MakeValue("");
  // A null name empties the whole field and drops the tax number, while an empty name keeps it
  // behind the separator: field 5 has length 0 and field 6 is "|7701".
  c.MakeCashier(nullptr, "7701");
  c.MakeCashier("", "7701");
  // A null pointer gives an empty field even though the length passed is 3.
  c.MakeBin(nullptr, 3);
  c.MakeTail();
  ASSERT_EQ(c.GetFieldCount(), 8);
  for (unsigned i = 1; i <= 5; ++i) EXPECT_EQ(c.GetFieldLen(i), 0) << i;
  char buf[16];
  EXPECT_EQ(c.GetFieldValue(6, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "|7701");
  EXPECT_EQ(c.GetFieldLen(7), 0);
}

TEST(KxFrame, CashierNameIsConvertedTaxNumberIsNot) {
  KxCommand c;
  c.MakeHeader(1);
  c.MakeCashier("\xC8\xE2\xE0\xED", "\xC0" "12");  // Иван, and a tax number with a CP1251 byte
  // With an empty tax number the '|' is left out as well, so the field is the bare name.
  c.MakeCashier("\xC8\xE2\xE0\xED", "");
  c.MakeTail();
  unsigned len;
  const char* f = c.GetField(1, &len);
  EXPECT_EQ(std::string(f, len), "\x88\xA2\xA0\xAD|\xC0" "12");
  f = c.GetField(2, &len);
  EXPECT_EQ(std::string(f, len), "\x88\xA2\xA0\xAD");
}

TEST(KxFrame, CodePagesRoundTripAndAngleQuotesBecomeAscii) {
  KxCommand c;
  c.MakeHeader(1);
  // The text goes in as CP1251 and onto the wire as CP866. Both angle quotes become 0x22, so
  // reading back gives plain quotes: the round trip keeps letters but not these two characters.
  c.MakeString("\xA8\xEB\xEA\xE0\x20\xAB\x31\xBB");  // Ёлка «1»
  c.MakeTail();
  unsigned len;
  const char* f = c.GetField(1, &len);
  EXPECT_EQ(std::string(f, len), "\xF0\xAB\xAA\xA0\x20\x22\x31\x22");
  char back[16];
  EXPECT_EQ(c.GetFieldString(1, back, sizeof back), 8);
  EXPECT_STREQ(back, "\xA8\xEB\xEA\xE0\x20\x22\x31\x22");

  // Every letter both ways; bytes the tables do not list pass unchanged.
  char all[256];
  // Each byte starts equal to its index, so after the conversion in place all[i] is the image of
  // byte i. The zero at index 0 also shows that the length, not a terminator, ends the work.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  KxCommand::CP1251toCP866(all, 256);
  for (int i = 0; i < 256; ++i) {
    unsigned char o = static_cast<unsigned char>(all[i]);
    // The letters move in two blocks: 0xC0 to 0xEF go down by 0x40 to 0x80 to 0xAF, and 0xF0 to
    // 0xFF go down by 0x10 to 0xE0 to 0xEF.
    if (i >= 0xC0 && i <= 0xEF) EXPECT_EQ(o, i - 0x40);
    else if (i >= 0xF0) EXPECT_EQ(o, i - 0x10);
    else if (i == 0xA8) EXPECT_EQ(o, 0xF0);
    else if (i == 0xB8) EXPECT_EQ(o, 0xF1);
    else if (i == 0xB9) EXPECT_EQ(o, 0xFC);
    else if (i == 0xAB || i == 0xBB) EXPECT_EQ(o, 0x22);
    else EXPECT_EQ(o, i) << i;
  }
  char rus[64];
  // The 64 letters from 0xC0 to 0xFF have distinct images, so converting there and back must
  // restore them exactly.
  for (int i = 0; i < 64; ++i) rus[i] = static_cast<char>(0xC0 + i);
  char copy[64];
  memcpy(copy, rus, 64);
  KxCommand::CP1251toCP866(copy, 64);
  KxCommand::CP866toCP1251(copy, 64);
  EXPECT_EQ(memcmp(copy, rus, 64), 0);
  KxCommand::CP1251toCP866(nullptr, 5);  // left alone
}

TEST(KxFrame, TextLimitsOfOneField) {
  // 4095 characters is the longest text one field takes, and 4096 the shortest that is refused.
  std::string t4095(4095, 'a'), t4096(4096, 'a');
  KxCommand c;
  c.MakeHeader(1);
  EXPECT_GT(c.MakeString(t4095.c_str()), 0);
  EXPECT_GT(c.MakeTail(), 4096);  // a frame may grow past 4096 bytes
  EXPECT_EQ(c.GetFieldLen(1), 4095);

  KxCommand d;
  int len = d.MakeHeader(1);
  EXPECT_EQ(d.MakeString(t4096.c_str()), -1);
  EXPECT_EQ(d.MakeValue(t4096.c_str()), -1);
  // A refused encoder appends nothing, not even a separator, so the frame can still be continued,
  // as the calls below do.
  EXPECT_EQ(static_cast<int>(d.GetLength()), len);  // frame unchanged
  std::string b2048(2048, 'x');
  // Binary data is limited by its hex form: 2048 bytes would need 4096 digits, while 2047 bytes
  // need 4094 and fit.
  EXPECT_EQ(d.MakeBin(reinterpret_cast<const unsigned char*>(b2048.data()), 2048), -1);
  EXPECT_GT(d.MakeBin(reinterpret_cast<const unsigned char*>(b2048.data()), 2047), 0);
  // Several big fields grow the buffer step by step.
  for (int i = 0; i < 5; ++i) EXPECT_GT(d.MakeValue(t4095.c_str()), 0);
  EXPECT_GT(d.MakeTail(), 5 * 4096);
  // The header, the binary field and five texts. The refused calls left no field behind.
  EXPECT_EQ(d.GetFieldCount(), 7);
  EXPECT_EQ(d.GetFieldLen(6), 4095);
}

TEST(KxFrame, EncodersWithoutFrameFail) {
  // No MakeHeader or SetPacket has run, so the encoders have no frame to append to and must return
  // -1. The readers report the absence in their own ways: -1 for codes and statuses, null for a
  // field pointer, 0 for lengths, counts and IsCmdId.
  KxCommand c;
  EXPECT_EQ(c.MakeHexB(1), -1);
  EXPECT_EQ(c.MakeHexW(1), -1);
  EXPECT_EQ(c.MakeHexDW(1), -1);
  EXPECT_EQ(c.MakeString("a"), -1);
  EXPECT_EQ(c.MakeValue("a"), -1);
  EXPECT_EQ(c.MakeCashier("a", "b"), -1);
  EXPECT_EQ(c.MakeBin(nullptr, 0), -1);
  EXPECT_EQ(c.MakeDate(), -1);
  EXPECT_EQ(c.MakeTime(), -1);
  EXPECT_EQ(c.MakeTail(), -1);
  EXPECT_EQ(c.MakeGField(1, 2, 3), -1);
  EXPECT_EQ(c.GetCmdCode(), -1);
  EXPECT_EQ(c.GetCmdId(), -1);
  EXPECT_EQ(c.IsCmdId(), 0);
  EXPECT_EQ(c.GetMainError(), -1);
  EXPECT_EQ(c.GetHardStatus(), -1);
  EXPECT_EQ(c.GetDinamicStatus(), -1);
  EXPECT_EQ(c.GetField(0, nullptr), nullptr);
  EXPECT_EQ(c.GetFieldLen(0), 0);
  EXPECT_EQ(c.CalcFields(), 0);
}

TEST(KxFrame, DateAndTimeOfABrokenDownTime) {
  // In struct tm months count from 0 and years from 1900, so month 0 and year 124 are written as
  // "01" and "24".
  struct tm t{};
  t.tm_mday = 5;
  t.tm_mon = 0;
  t.tm_year = 124;
  t.tm_hour = 7;
  t.tm_min = 3;
  KxCommand c;
  c.MakeHeader(1);
  c.MakeDate(&t);
  c.MakeTime(&t);
  // Without an argument the values are not known in advance, so only the lengths, 6 and 4, are
  // checked.
  c.MakeDate();
  c.MakeTime();
  c.MakeTail();
  char b[16];
  c.GetFieldValue(1, b, sizeof b);
  EXPECT_STREQ(b, "050124");
  c.GetFieldValue(2, b, sizeof b);
  EXPECT_STREQ(b, "0703");
  EXPECT_EQ(c.GetFieldLen(3), 6);
  EXPECT_EQ(c.GetFieldLen(4), 4);
}

TEST(KxFrame, GeneralFieldGroups) {
  KxCommand c;
  c.MakeHeader(0x73);
  // Arguments of different widths are mixed here: bytes take two digits, words four with the low
  // byte first, so 0x0102 appears as "0201".
  EXPECT_GT(c.MakeFiscalDoc(1, 2, 3, 4, 5, 6, 0x0102, 0x0304, 7), 0);
  EXPECT_GT(c.MakeGField(1, 2, 3), 0);
  // The text argument is converted like other strings: CP1251 0xC0 arrives as 0x80.
  EXPECT_GT(c.MakeGFieldExt(1, 2, 3, "\xC0"), 0);
  EXPECT_GT(c.MakeGFieldFree(1, 2, 3, 4, 5, "x"), 0);
  c.MakeTail();
  const char* expect[] = {"01", "02", "03", "04", "05", "06", "0201", "0403", "07",  // fiscal doc
                          "0100", "0200", "03",                                       // G field
                          "0100", "0200", "03", "\x80",                               // with text
                          "0100", "0200", "03", "04", "05", "x"};
  // The count comes from the array, so a new entry in expect moves it along. The 1 is for the
  // header.
  ASSERT_EQ(c.GetFieldCount(), 1 + static_cast<int>(std::size(expect)));
  for (unsigned i = 0; i < std::size(expect); ++i) {
    char b[16];
    c.GetFieldValue(i + 1, b, sizeof b);
    EXPECT_STREQ(b, expect[i]) << i;
  }
}

TEST(KxFrame, SetPacketRefusesBadFramesAndKeepsThePreviousOne) {
  std::string good = with_sum(worked_answer());
  KxCommand c;
  ASSERT_GT(c.SetPacket(good.data(), static_cast<unsigned>(good.size())), 0);

  std::string five = "\x02\x03" "ABC";
  std::string no_etx = good;
  // The last four characters are the sum, so size - 5 is the place of ETX.
  no_etx[good.size() - 5] = 'x';
  // The byte 0xFA is there to bring a letter into the sum. It comes to 0x01BE, written "be01"
  // here, where the reader wants "BE01".
  std::string lower = with_sum(std::string("\x02") + " 43" + kFS + "\xFA" + kFS + "\x03", true);
  std::string bad_sum = good;
  // Swaps the last sum digit for a different one whatever it was, so the frame differs from the
  // good one in the sum alone.
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
  std::string no_stx = good.substr(1);
  // Guard the lower-case case: its sum must hold a letter to differ.
  ASSERT_NE(lower, with_sum(std::string("\x02") + " 43" + kFS + "\xFA" + kFS + "\x03"));
  for (const std::string* bad : {&five, &no_etx, &lower, &bad_sum, &no_stx}) {
    EXPECT_EQ(c.SetPacket(bad->data(), static_cast<unsigned>(bad->size())), -1);
    // The static reader checks the frame too and does not pick an error out of a damaged one.
    EXPECT_EQ(KxCommand::GetPacketMainError(bad->data(), static_cast<unsigned>(bad->size())), -1);
    // Checked after each bad frame: a refused SetPacket must leave the earlier good frame in the
    // object.
    EXPECT_EQ(frame_of(c), good);
  }
  EXPECT_EQ(c.SetPacket(nullptr, 10), -1);
  EXPECT_EQ(KxCommand::CheckPacket(good.data(), static_cast<unsigned>(good.size())), 1);
}

TEST(KxFrame, ErrorFieldReaders) {
  std::string a = with_sum(std::string("\x02") + "!29" + kFS + "8C" + kFS + "3412" + kFS + "1907" + kFS +
                           "0102030405" + kFS + "\x03");
  KxCommand c;
  ASSERT_GT(c.SetPacket(a.data(), static_cast<unsigned>(a.size())), 0);
  EXPECT_EQ(c.GetCmdCode(), 0x29);
  EXPECT_EQ(c.GetCmdId(), '!');
  EXPECT_EQ(c.GetHardStatus(), 0x8C);
  // The dynamic status is a word with its low byte first, so "3412" reads as 0x1234. The error
  // field is two separate bytes in written order: "1907" is main error 0x19 and sub error 0x07.
  EXPECT_EQ(c.GetDinamicStatus(), 0x1234);
  EXPECT_EQ(c.GetMainError(), 0x19);
  EXPECT_EQ(c.GetSubError(), 0x07);
  EXPECT_EQ(KxCommand::GetPacketMainError(a.data(), static_cast<unsigned>(a.size())), 0x19);

  // Field 3 of 2 characters is no error field.
  std::string b = with_sum(std::string("\x02") + "!29" + kFS + "00" + kFS + "0000" + kFS + "19" + kFS + "\x03");
  ASSERT_GT(c.SetPacket(b.data(), static_cast<unsigned>(b.size())), 0);
  // The "19" alone would read as a main error, but a field that is not four characters long is
  // refused as a whole, for both readers.
  EXPECT_EQ(c.GetMainError(), -1);
  EXPECT_EQ(c.GetSubError(), -1);
  // Fewer than three FS: no main error.
  std::string d = with_sum(std::string("\x02") + "!29" + kFS + "00" + kFS + "\x03");
  EXPECT_EQ(KxCommand::GetPacketMainError(d.data(), static_cast<unsigned>(d.size())), -1);
  // A third FS right before ETX: the error characters would be the tail.
  std::string e = with_sum(std::string("\x02") + "!29" + kFS + "00" + kFS + "0000" + kFS + "\x03");
  EXPECT_EQ(KxCommand::GetPacketMainError(e.data(), static_cast<unsigned>(e.size())), -1);
}

TEST(KxFrame, FieldCopiesAreCutToTheBuffer) {
  std::string a = with_sum(std::string("\x02") + "!29" + kFS + "ABCDE" + kFS + "\x03");
  KxCommand c;
  ASSERT_GT(c.SetPacket(a.data(), static_cast<unsigned>(a.size())), 0);
  char b[8];
  memset(b, 'z', sizeof b);
  // The return value is the full field length, not the number of characters copied. A buffer of 5
  // holds four characters and the terminator, so a result equal to or above the buffer size tells
  // the caller that the text was cut.
  EXPECT_EQ(c.GetFieldValue(1, b, 5), 5);  // exactly as long as the field
  EXPECT_STREQ(b, "ABCD");
  memset(b, 'z', sizeof b);
  EXPECT_EQ(c.GetFieldValue(1, b, 0), 5);  // nothing written
  EXPECT_EQ(b[0], 'z');
  EXPECT_EQ(c.GetFieldValue(1, nullptr, 5), -1);
  // The frame has only the header and field 1, so index 2 is missing.
  EXPECT_EQ(c.GetFieldValue(2, b, 5), -1);

  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Five digits need three bytes, the odd one rounded up. Unlike GetFieldValue, which cuts the
  // text, GetFieldBin writes nothing when the buffer is too small and returns the size needed.
  EXPECT_EQ(c.GetFieldBin(1, out, 2), 3);  // does not fit: nothing written
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(c.GetFieldBin(1, out, 3), 3);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xCD);
  EXPECT_EQ(out[2], 0xE0);  // only a high nibble
  EXPECT_EQ(out[3], 0xEE);
  EXPECT_EQ(c.GetFieldBin(1, nullptr, 3), -1);
}

TEST(KxFrame, StaticConversions) {
  char h[8];
  // The bytes use 0, 9, A and F, the ends of the two ranges of hex digits.
  const unsigned char b[3] = {0x00, 0x9F, 0xFA};
  KxCommand::ByteToHex(b, 3, h);
  EXPECT_EQ(std::string(h, 6), "009FFA");
  EXPECT_EQ(KxCommand::ByteToHexNibble(0xA5, 0), 'A');
  EXPECT_EQ(KxCommand::ByteToHexNibble(0xA5, 1), '5');
  EXPECT_EQ(KxCommand::HexToByte("fA"), 0xFA);
  EXPECT_EQ(KxCommand::HexToByte("G1"), 0x01);  // other characters count as 0
  EXPECT_EQ(KxCommand::HexToWord("3412"), 0x1234);
  EXPECT_EQ(KxCommand::HexToDWord("78563412"), 0x12345678u);
  // A leading zero does not make the number octal.
  EXPECT_EQ(KxCommand::DecToInt("01234"), 1234);
  EXPECT_EQ(KxCommand::DecToInt(""), 0);
  EXPECT_EQ(KxCommand::CalcBCC("abc", 0), 0);
  std::string big(70000, '\xFF');
  // The sum is kept modulo 65536 and counts bytes as unsigned: 70000 * 255 = 17850000 leaves
  // 24208. Bytes taken as signed would add -1 each and give another result.
  EXPECT_EQ(KxCommand::CalcBCC(big.data(), 70000), static_cast<unsigned short>(70000u * 255u));
}

TEST(KxFrame, ShortPasswordHeaderIsNotReadPastItsEnd) {
  // A 5-character header cannot hold the 4-character password, id and code.
  std::string a = with_sum(std::string("\x02") + "QJXW!" + kFS + "\x03");
  KxCommand c;
  // SetPacket accepts the frame because its ends and sum are right. It is GetCmdCode and GetCmdId
  // that must notice the header length: 5 characters is neither an answer header of 3 nor a
  // password header of 7.
  ASSERT_GT(c.SetPacket(a.data(), static_cast<unsigned>(a.size())), 0);
  EXPECT_EQ(c.GetCmdCode(), -1);
  EXPECT_EQ(c.GetCmdId(), -1);
  std::string empty = with_sum(std::string("\x02") + kFS + "\x03");
  // A header field of no characters also makes a valid frame, and the code reader must return -1
  // for it.
  ASSERT_GT(c.SetPacket(empty.data(), static_cast<unsigned>(empty.size())), 0);
  EXPECT_EQ(c.GetCmdCode(), -1);
}

TEST(KxFrame, PrefixCanBeChanged) {
  static const char other[] = "ABCD";
  KxCommand::SetPrefix(other);
  KxCommand c;
  c.MakeHeader(0x01);
  c.MakeTail();
  EXPECT_EQ(std::string(c.GetBuffer() + 1, 4), "ABCD");
  EXPECT_EQ(c.GetCmdCode(), 0x01);
  // Null brings the built-in prefix back. The prefix is static, so without this step later tests
  // in the same process would build their frames with the changed one.
  KxCommand::SetPrefix(nullptr);
  EXPECT_STREQ(KxCommand::cmdPrefix, "QJXW");
  EXPECT_STREQ(KxCommand::PREFIX, "QJXW");
}

}  // namespace

// The transfer password is a setting read once per process: checked in a
// fresh copy of this program started with the setting.
#include <sys/wait.h>
#include <unistd.h>
#include "kkt_test.h"

namespace {

TEST(KxFrame, TransferPasswordIsASettingWithTheBuiltInDefault) {
  // This variable marks the child process and carries the value it should see. The child checks
  // and returns here; without the early return it would start children of its own.
  if (const char* want = getenv("KX_TEST_EXPECT_PASSWORD")) {
    EXPECT_STREQ(KxCommand::cmdPrefix, want);
    EXPECT_STREQ(KxTransferPassword(), want);
    return;
  }
  // The parent checks only the constant, because its own cmdPrefix may follow a setting in the
  // environment it was started with.
  EXPECT_STREQ(KxCommand::PREFIX, "QJXW");
  // A setting is taken only when it has exactly four characters and no field separator, which
  // would split the header. The short, long and empty ones and the one holding 0x1C fall back to
  // the default.
  struct Case {
    const char* setting;
    const char* expect;
  } cases[] = {{"ABCD", "ABCD"}, {"AB", "QJXW"}, {"ABCDE", "QJXW"}, {"AB\x1C" "D", "QJXW"}, {"", "QJXW"}};
  for (const Case& k : cases) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Set after the fork, so the parent's environment stays as it was and each case starts from
      // it.
      setenv("KKT_TRANSFER_PASSWORD", k.setting, 1);
      setenv("KX_TEST_EXPECT_PASSWORD", k.expect, 1);
      std::string self = kkt::test::self_exe();
      // The setting is read once per process, so the forked copy may already hold the old value.
      // execl starts the program afresh, and the filter limits it to this test.
      execl(self.c_str(), "self", "--gtest_filter=KxFrame.TransferPasswordIsASettingWithTheBuiltInDefault",
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied
      // from the parent, and the status 127 makes the check below fail.
      _exit(127);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // A failed expectation in the child shows up here as a non-zero exit status, and a crash as
    // WIFEXITED being false.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << k.setting;
  }
}

}  // namespace
