// Parsers and formatters of money, quantities, rates, dates and fields.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "numbers.h"

using namespace core;

namespace {

// One row for any of the three number parsers. When ok is false the value is not used, because the
// caller's variable must stay as it was.
struct MoneyCase {
  const char* text;
  bool ok;
  int64_t value;
};

TEST(Numbers, ParseMoneyTable) {
  // Money is kept in hundredths, with a comma or a dot as the point. Further decimals are cut, not
  // rounded: 1.239 gives 123. The byte 0x1C ends the field, so the 99 after it is ignored; that
  // literal is split because the hex escape would otherwise take in the digits.
  const MoneyCase cases[] = {
      {"12,5", true, 1250},      {"12.50", true, 1250},     {"0.05", true, 5},
      {"1.239", true, 123},      {"", true, 0},             {"12345678", true, 1234567800},
      {"123456789", false, 0},   {"1234567.89", true, 123456789}, {"12345678.9", false, 0},
      {"-5", false, 0},          {"  007", true, 700},      {"0.5", true, 50},
      {"00.10", true, 10},       {"1.2.3", false, 0},       {"12a", false, 0},
      {"5\x1c" "99", true, 500},
  };
  for (const auto& c : cases) {
    // The odd start value shows whether a refusing parser wrote to its output.
    int64_t v = -777;
    EXPECT_EQ(ParseMoney(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -777) << c.text;
  }
}

TEST(Numbers, ParseQuantityAndNumber3Tables) {
  // Quantities are kept in ten-thousandths and may be negative: -1.5 gives -15000. A fifth decimal
  // is refused here, where money would cut it.
  const MoneyCase q[] = {
      {"-1.5", true, -15000}, {"0.0001", true, 1},     {"12345678.123", false, 0},
      {"", true, 0},          {"1", true, 10000},      {"1.23456", false, 0},
      {" 2,5", true, 25000},  {"1-2", false, 0},       {"9999999", true, 99999990000},
      {"99999999", false, 0}, {"-99999.9999", true, -999999999}, {"-999999.9999", false, 0},
  };
  for (const auto& c : q) {
    int64_t v = -777;
    EXPECT_EQ(ParseQuantity(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -777) << c.text;
  }
  // Thousandths in 32 bits, so the range matters as well as the digit count: 1234567 gives
  // 1234567000 and fits, while 9999999 would need 9999999000, above 2147483647. A fourth decimal
  // is cut: 1.2345 gives 1234.
  const MoneyCase n3[] = {
      {"20", true, 20000},     {"-1.5", true, -1500},  {"0.005", true, 5},
      {"1.2345", true, 1234},  {"1234567", true, 1234567000}, {"12345678", false, 0},
      {"9999999", false, 0},   {"-1234567", true, -1234567000}, {"", true, 0}, {"x", false, 0},
  };
  for (const auto& c : n3) {
    int32_t v = -777;
    EXPECT_EQ(ParseNumber3(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -777) << c.text;
  }
}

TEST(Numbers, DecimalAndHexParsers) {
  unsigned char b = 0;
  unsigned short w = 0;
  uint32_t d = 0;
  EXPECT_TRUE(ParseDec2("", &b)); EXPECT_EQ(b, 0);
  // The parser stops after its two digits, so the 3 is ignored. The wider parsers below keep the
  // low bits of a value too large for the output: 300 becomes 44 and 70000 becomes 4464.
  EXPECT_TRUE(ParseDec2("123", &b)); EXPECT_EQ(b, 12);
  EXPECT_TRUE(ParseDec3("300", &b)); EXPECT_EQ(b, 300 % 256);
  EXPECT_TRUE(ParseDec5("70000", &w)); EXPECT_EQ(w, 70000 % 65536);
  EXPECT_TRUE(ParseDec5("42\x1c", &w)); EXPECT_EQ(w, 42);
  EXPECT_FALSE(ParseDec2("a1", &b));
  EXPECT_TRUE(HexPairToByte("0a", &b)); EXPECT_EQ(b, 10);
  EXPECT_TRUE(ParseHexByte("FF", &b)); EXPECT_EQ(b, 255);
  EXPECT_FALSE(ParseHexByte("G0", &b));
  // Hex words and dwords are written low byte first: "0201" is the bytes 02 and 01, so 0x0102. The
  // Put functions below use the same order.
  EXPECT_TRUE(ParseHexWord("0201", &w)); EXPECT_EQ(w, 0x0102);
  EXPECT_TRUE(ParseHexDword("78563412", &d)); EXPECT_EQ(d, 0x12345678u);
  char t[24];
  PutHexWord(t, 0x0102); EXPECT_STREQ(t, "0201");
  PutHexByte(t, 0xAB); EXPECT_STREQ(t, "AB");
  PutHexDword(t, 0x12345678u); EXPECT_STREQ(t, "78563412");
}

// A packed date holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1996
// from bit 9, so 2024 is stored as 28. Times are minutes since midnight. A refused date or time
// leaves 0xFFFF in the output.
TEST(Numbers, DatesAndTimes) {
  unsigned short v;
  EXPECT_TRUE(ParseDate("290224", &v));
  EXPECT_EQ(DateDay(v), 29); EXPECT_EQ(DateMonth(v), 2); EXPECT_EQ(v >> 9, 28);
  EXPECT_FALSE(ParseDate("290223", &v)); EXPECT_EQ(v, 0xFFFF);
  EXPECT_FALSE(ParseDate("310424", &v)); EXPECT_EQ(v, 0xFFFF);
  EXPECT_TRUE(ParseDate("010196", &v)); EXPECT_EQ(v >> 9, 0); EXPECT_EQ(v, 1 | 1 << 5);
  EXPECT_TRUE(ParseDate("290200", &v));   // 2000 is a leap year
  EXPECT_FALSE(ParseDate("29029", &v));   // five digits
  EXPECT_FALSE(ParseDate("2902241", &v)); // seven digits
  // 5 + (3 << 5) + (25 << 9) = 12901 = 0x3265.
  EXPECT_TRUE(ParseDate("050321\x1c", &v)); EXPECT_EQ(v, 0x3265);
  EXPECT_FALSE(ParseDate("000121", &v));
  EXPECT_FALSE(ParseDate("011321", &v));
  EXPECT_TRUE(ParseTime("2359", &v)); EXPECT_EQ(v, 1439);
  EXPECT_FALSE(ParseTime("2400", &v)); EXPECT_EQ(v, 0xFFFF);
  EXPECT_FALSE(ParseTime("1260", &v));
  EXPECT_FALSE(ParseTime("123", &v));
  // The packed time has no room for seconds, so they go to the global Sec: 13 * 60 + 7 = 787 and
  // Sec = 59.
  Sec = 0;
  EXPECT_TRUE(ParseTimeSec("130759", &v)); EXPECT_EQ(v, 787); EXPECT_EQ(Sec, 59);
  EXPECT_FALSE(ParseTimeSec("130760", &v));
  EXPECT_FALSE(CheckDate(29, 2, 0) == false);  // 2000 leap
  EXPECT_FALSE(CheckDate(29, 2, 99));          // 1999
  EXPECT_TRUE(CheckDate(31, 12, 95));
  EXPECT_FALSE(CheckDate(31, 11, 20));
  // Day 0 is 1 January 1900. From 1 January 1996, day 35063, it is 9171 days to 9 February 2021.
  EXPECT_EQ(DateToDays(PackDate(9, 2, 2021)), 44234);
  EXPECT_EQ(DateToDays(PackDate(1, 1, 1996)), 35063);
  EXPECT_EQ(DateToDays(PackDate(1, 3, 2000)) - DateToDays(PackDate(28, 2, 2000)), 2);
  char t[16];
  PutDateDigits(t, PackDate(5, 3, 2021)); EXPECT_STREQ(t, "050321");
  PutDateText(t, PackDate(5, 3, 2021)); EXPECT_STREQ(t, "05.03.2021");
  PutTimeDigits(t, 787); EXPECT_STREQ(t, "1307");
  PutTimeText(t, 787); EXPECT_STREQ(t, "13:07");
  PutTimeText(t, 0); EXPECT_STREQ(t, "00:00");
}

// One formatter row. The field n is the number of decimals and is passed to DecimalToText alone;
// the other two loops ignore it.
struct FmtCase {
  int64_t v;
  int n;
  const char* text;
};

TEST(Numbers, FormattersTable) {
  char t[48];
  // INT64_MIN is the hard case: its magnitude does not fit in int64_t, so a formatter that just
  // negates the value would overflow.
  const FmtCase money[] = {{0, 0, "0.00"}, {-5, 0, "-0.05"}, {12345, 0, "123.45"},
                           {100, 0, "1.00"}, {INT64_MIN, 0, "-92233720368547758.08"},
                           {INT64_MAX, 0, "92233720368547758.07"}};
  for (const auto& c : money) {
    MoneyToText(t, c.v);
    EXPECT_STREQ(t, c.text) << c.v;
  }
  const FmtCase fixed3[] = {{0, 3, "0"}, {5, 3, "0.005"}, {-1500, 3, "-1.5"}, {10500, 3, "10.5"},
                            {20000, 3, "20"}};
  for (const auto& c : fixed3) {
    Fixed3ToText(t, (int32_t)c.v);
    EXPECT_STREQ(t, c.text) << c.v;
  }
  // Trailing zeros are dropped, and the point with them when nothing follows it: 500 with four
  // decimals is 0.0500, printed as 0.05.
  const FmtCase dec[] = {{5000, 4, "0.5"}, {500, 4, "0.05"}, {10000, 4, "1"}, {0, 4, "0"},
                         {-12345, 4, "-1.2345"}, {42, 0, "42"}, {-42, 0, "-42"}, {123, 2, "1.23"}};
  for (const auto& c : dec) {
    DecimalToText(t, c.v, c.n);
    EXPECT_STREQ(t, c.text) << c.v << "/" << c.n;
  }
  // Zero and negative values give an empty text here, while UInt32ToText prints a 0.
  UInt64ToText(t, 0); EXPECT_STREQ(t, "");
  UInt64ToText(t, -3); EXPECT_STREQ(t, "");
  UInt64ToText(t, 1234567890123LL); EXPECT_STREQ(t, "1234567890123");
  UInt32ToText(t, 0); EXPECT_STREQ(t, "0");
  UInt32ToText(t, 4294967295u); EXPECT_STREQ(t, "4294967295");
  WordToText(t, 65535); EXPECT_STREQ(t, "65535");
  PutDec5(t, 42); EXPECT_STREQ(t, "00042");
  // When the number is wider than the field, the low digits are kept.
  PutDigitsN(t, 123, 2); EXPECT_STREQ(t, "23");
  PutDigits64(t, 1234567890123456789ULL, 19); EXPECT_STREQ(t, "1234567890123456789");
  PutDigits64(t, 7, 3); EXPECT_STREQ(t, "007");
  PutDec2(t, 7); EXPECT_STREQ(t, "07");
  EXPECT_EQ(Log2Floor(0), 0); EXPECT_EQ(Log2Floor(1), 0); EXPECT_EQ(Log2Floor(2), 1);
  EXPECT_EQ(Log2Floor(1023), 9); EXPECT_EQ(Log2Floor(0x80000000u), 31);
  // The input is Windows-1251. In these cases 0xC0 to 0xEF move down by 0x40 and 0xF0 to 0xFF by
  // 0x10, because CP866 splits its lower-case letters into two blocks.
  EXPECT_EQ(CharToCp866(0xC0), 0x80);  // А
  EXPECT_EQ(CharToCp866(0xDF), 0x9F);  // Я
  EXPECT_EQ(CharToCp866(0xE0), 0xA0);  // а
  EXPECT_EQ(CharToCp866(0xEF), 0xAF);  // п
  EXPECT_EQ(CharToCp866(0xF0), 0xE0);  // р
  EXPECT_EQ(CharToCp866(0xFF), 0xEF);  // я
  EXPECT_EQ(CharToCp866(0xA8), 0xF0);  // Ё
  EXPECT_EQ(CharToCp866(0xB8), 0xF1);  // ё
  EXPECT_EQ(CharToCp866('A'), 'A');
  EXPECT_EQ(CharToCp866(0xB9), 0xB9);
  int64_t m = INT64_MAX;
  // The sum must wrap around. Plain signed addition would be undefined in C++ at this point.
  MoneyAdd(&m, 1);
  EXPECT_EQ(m, INT64_MIN);
}

TEST(Numbers, FieldsAndTexts) {
  EXPECT_EQ(FieldLength("abc\x1c" "def"), 3);
  EXPECT_EQ(FieldLength("abc"), 3);
  // An ETX before the separator means the frame ended inside the field, which is reported as
  // 0xFFFF. So is a text too long for the search, such as the 1200 characters below.
  EXPECT_EQ(FieldLength("ab\x03" "c\x1c"), 0xFFFF);
  EXPECT_EQ(FieldFindChar("ab|c", '|'), 2);
  EXPECT_EQ(FieldFindChar("ab\x1c|", '|'), 0xFFFF);
  std::string longText(1200, 'x');
  EXPECT_EQ(FieldLength(longText.c_str()), 0xFFFF);
  EXPECT_EQ(ItemTextLength("milk|1"), 4);
  EXPECT_EQ(ItemTextLength("tea<b>"), 3);
  EXPECT_EQ(ItemTextLength(longText.c_str()), 0xFFFF);
  char buf[8];
  EXPECT_EQ(CopyField(buf, sizeof buf, "hello\x1cz"), 5);
  EXPECT_STREQ(buf, "hello");
  // Twelve characters do not fit in 8 bytes. The copy is refused and the buffer is left as an
  // empty string, not as a cut text.
  EXPECT_EQ(CopyField(buf, sizeof buf, "toolongfield\x1c"), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(CopyItemText(buf, sizeof buf, "ab|cd"), 2);
  EXPECT_STREQ(buf, "ab");
  char app[10] = "ab";
  EXPECT_EQ(AppendField(app, sizeof app, "cd\x1c"), 4);
  EXPECT_STREQ(app, "abcd");
  // 4 + 6 characters and the final zero need 11 bytes, one more than app has. Unlike CopyField, a
  // refused append keeps the old text.
  EXPECT_EQ(AppendField(app, sizeof app, "123456\x1c"), -1);
  EXPECT_STREQ(app, "abcd");
  EXPECT_TRUE(FieldEquals("abc", "abc\x1c"));
  EXPECT_FALSE(FieldEquals("ab", "abc\x1c"));
  EXPECT_FALSE(FieldEquals("abcd", "abc\x1c"));
  // Go by the results, not the name: in these cases the answer is true when the text holds some
  // character other than the given one, and false when it is empty or made of that character
  // alone.
  EXPECT_TRUE(FieldAllChar("  x\x1c", ' '));
  EXPECT_FALSE(FieldAllChar("   \x1c", ' '));
  EXPECT_FALSE(FieldAllChar("\x1c", ' '));
  EXPECT_TRUE(TextAllChar("00a", '0'));
  EXPECT_FALSE(TextAllChar("", '0'));
  char line[41];
  // 40 - 4 = 36 fill characters, 18 on each side. The line array has room for 40 characters and
  // the final zero, and a width of 41 is refused.
  ASSERT_TRUE(FieldCenter("ABCD", line, 40, '.'));
  EXPECT_EQ(std::string(line), std::string(18, '.') + "ABCD" + std::string(18, '.'));
  ASSERT_TRUE(FieldCenter("ABCD", line, 10, ' '));  // stays inside the 10 bytes
  EXPECT_EQ(std::string(line), "   ABCD   ");
  EXPECT_FALSE(FieldCenter("ABCD", line, 3, ' '));
  EXPECT_FALSE(FieldCenter("A", line, 41, ' '));
}

}  // namespace
