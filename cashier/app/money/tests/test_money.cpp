// Decimal strings: one table per shape of operation.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "money.h"

namespace {

using Binary = int (*)(const char*, const char*, char*, size_t);

// One row is one call of fn(a, b). want is used twice: as the expected text and, by its length, as
// the expected return value.
struct BinCase {
  const char* name;
  Binary fn;
  const char* a;
  const char* b;
  const char* want;
};

// The rows fix the printed scale as well as the value. A zero result carries no sign, since it is
// printed from an integer, and a zero divisor still keeps the larger scale of the two operands.
const BinCase kBinary[] = {
    {"add", Dec_Add, "0.1", "0.25", "0.35"},
    {"add", Dec_Add, "1", "2", "3"},
    {"add", Dec_Add, "-0.05", "0.05", "0.00"},
    {"add", Dec_Add, ".5", ".5", "1.0"},
    {"sub", Dec_Sub, "1.00", "1.5", "-0.50"},
    {"sub", Dec_Sub, "5", "5.000", "0.000"},
    {"sub", Dec_Sub, "0.01", "0.1", "-0.09"},
    {"mod", Dec_Mod, "1.5", "0.5", "0.0"},
    {"mod", Dec_Mod, "1.3", "0.5", "0.3"},
    {"mod", Dec_Mod, "-1.3", "0.5", "-0.3"},
    {"mod by zero", Dec_Mod, "1.3", "0", "0.0"},
    {"mod by zero", Dec_Mod, "7", "0.000", "0.000"},
    {"mod by zero", Dec_Mod, "7", "", "0"},
    {"mul", Dec_Mul, "0.5", "0.15", "0.075"},
    {"mul", Dec_Mul, "12.50", "3", "37.50"},
    {"mul", Dec_Mul, "1.5", "2.000", "3.0000"},
    {"mul", Dec_Mul, "-0.5", "0.15", "-0.075"},
    {"percent", Dec_Percent, "100.00", "12.5", "12.50"},
    {"percent", Dec_Percent, "250.00", "10", "25.00"},
    {"percent", Dec_Percent, "100.00", "33.333", "33.33"},
    {"percent", Dec_Percent, "0.01", "50", "0.01"},
    {"percent rounds each step", Dec_Percent, "10", "14.5", "2"},
    {"subraw", Dec_SubRaw, "12", "1", "11"},
    {"subraw", Dec_SubRaw, "1.5", "1", "14"},
    {"addraw", Dec_AddRaw, "1.5", "1", "16"},
    {"divraw", Dec_DivRaw, "1.00", "3", "33"},
    {"divraw by zero", Dec_DivRaw, "1.00", "0", "0"},
    {"modraw", Dec_ModRaw, "-100", "7", "-2"},
};

TEST(Money, BinaryOperationsTable) {
  for (const BinCase& c : kBinary) {
    char out[64];
    int n = c.fn(c.a, c.b, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.name << "(" << c.a << ", " << c.b << ")";
    EXPECT_EQ(n, (int)strlen(c.want)) << c.name;
  }
}

TEST(Money, CompareTable) {
  // want is the aligned comparison and raw the one on digit values, and they can disagree: "-2.5"
  // against "-2.49" is -250 < -249 aligned, but -25 > -249 raw.
  struct {
    const char *a, *b;
    int want, raw;
  } cases[] = {
      {"1.5", "1.50", 0, -1}, {"-1", "0.01", -1, -1}, {"10", "9.99", 1, -1},
      {"", "0", 0, 0},        {".5", "0.50", 0, -1},  {"-2.5", "-2.49", -1, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Dec_Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(Dec_CompareRaw(c.a, c.b), c.raw) << c.a << " vs " << c.b;
  }
}

TEST(Money, SetScaleTable) {
  // The edge rows are those where no digit is left in front. ".4" to 0 drops its only digit and
  // leaves ".", while ".5" carries into the emptied text and gives "1."; the empty text gains just
  // a point and zeros.
  struct {
    const char* in;
    unsigned n;
    const char* want;
  } cases[] = {
      {"2.675", 2, "2.68"},   {"2.674", 2, "2.67"},  {"99.999", 2, "100.00"}, {"7", 0, "7"},
      {"5", 2, "5.00"},       {"5.", 2, "5.00"},     {"1.5", 2, "1.50"},      {"", 2, ".00"},
      {"12.5", 0, "13."},     {".005", 2, ".01"},    {"9.995", 2, "10.00"},   {"-2.345", 2, "-2.35"},
      {".5", 0, "1."},        {".4", 0, "."},        {"-.5", 0, "-1."},       {"12.34", 2, "12.34"},
      {"0.994", 2, "0.99"},   {"-9.5", 0, "-10."},
  };
  for (auto& c : cases) {
    char buf[32];
    // The function edits in place, so each literal is copied into a writable buffer first.
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(Dec_SetScale(buf, sizeof buf, c.n), 0);
    EXPECT_STREQ(buf, c.want) << c.in << " to " << c.n;
  }
}

TEST(Money, InPlaceHelpersTable) {
  char b[32];
  auto set = [&](const char* s) { snprintf(b, sizeof b, "%s", s); };
  set("5");
  EXPECT_STREQ(Dec_InsertPoint(b, sizeof b, 2), "0.05");
  set("12345");
  EXPECT_STREQ(Dec_InsertPoint(b, sizeof b, 2), "123.45");
  set("12.3.4");
  // Only the first point goes; the second stays.
  EXPECT_STREQ(StrDropPoint(b), "123.4");
  set("+7 (912) 000-11-22");
  EXPECT_STREQ(Dec_DigitsOnly(b), "79120001122");
  set("12a\xC0" "b3");
  // The literal is split because 'b' and '3' are hex digits and would otherwise be read as part of
  // the \x escape. The 'a' before the high byte is removed, the 'b' behind it stays.
  EXPECT_STREQ(Dec_DigitsOnly(b), "12\xC0" "b3");
  set("0005");
  EXPECT_STREQ(StrTrimZeros(b), "5");
  set("000");
  // The last character is kept even when it is a zero, so the text never becomes empty.
  EXPECT_STREQ(StrTrimZeros(b), "0");
  set("12.345");
  // The cut '5' raises the 4 in front of it.
  EXPECT_STREQ(Dec_Round(b, sizeof b, 1), "12.35");
  set("19.95");
  EXPECT_STREQ(Dec_Round(b, sizeof b, 2), "20.");
  set("12");
  EXPECT_STREQ(Dec_Round(b, sizeof b, 2), "12");  // not shorter than the text
  set("12.56");
  EXPECT_STREQ(Dec_RoundPlace(b, sizeof b, 2), "13.00");
  set("1.2");
  // "1.2" has two digits, fewer than the five asked for, so both become '0' around the point.
  EXPECT_STREQ(Dec_RoundPlace(b, sizeof b, 5), "0.0");
}

TEST(Money, ScalarsTable) {
  EXPECT_EQ(Dec_IsZero(""), 1);
  EXPECT_EQ(Dec_IsZero("0.000"), 1);
  EXPECT_EQ(Dec_IsZero("-0.00"), 0);
  // A comma is not taken as a decimal separator.
  EXPECT_EQ(Dec_IsZero("0,00"), 0);
  EXPECT_EQ(Dec_ToInt64("12.50"), 1250);
  EXPECT_EQ(Dec_ToInt64("-2.5"), -25);
  EXPECT_EQ(Dec_ToInt64(""), 0);
  EXPECT_EQ(Dec_ToInt64(nullptr), 0);
  EXPECT_EQ(Dec_FracLen("1.234"), 3);
  EXPECT_EQ(Dec_FracLen("12"), 0);
  EXPECT_EQ(Dec_FracLen(nullptr), 0);
  EXPECT_EQ(Dec_IsHexDigit('F'), 1);
  // Only upper-case letters count as hex digits.
  EXPECT_EQ(Dec_IsHexDigit('f'), 0);
}

TEST(Money, VatAndRatioTable) {
  // Amounts are brought to two places first: "1" with code 3 is 100, 1000 / 6 = 166, (166 + 5) /
  // 10 = 17, so "0.17". With "0.01" and code 2 the share is below half a unit and gives zero.
  struct {
    unsigned char code;
    const char *amount, *want;
  } vat[] = {{4, "110.00", "10.00"}, {5, "120.00", "20.00"}, {2, "1.00", "0.09"},
             {3, "1", "0.17"},       {1, "5", "5.00"},       {2, "0.01", "0.00"}};
  for (auto& c : vat) {
    char out[32];
    Dec_VatAmount(c.code, c.amount, out, sizeof out);
    EXPECT_STREQ(out, c.want) << (int)c.code << " " << c.amount;
  }
  char out[32];
  // Aligned, the operands are 20000 and 5000: 5000 x 1000 x 100 / 20000 = 25000, and without the
  // spare digit 2500, so "25.00".
  Dec_Ratio("200.00", "50", out, sizeof out, 2);
  EXPECT_STREQ(out, "25.00");
  Dec_Ratio("3", "1", out, sizeof out, 1);
  EXPECT_STREQ(out, "33.3");
  Dec_Ratio("0", "1", out, sizeof out, 1);
  EXPECT_STREQ(out, "0.0");
}

// Outputs may be inputs; a result that does not fit is refused, not cut.
TEST(Money, BuffersAliasAndBounds) {
  char a[16] = "1.25";
  // Both inputs and the output are the same buffer.
  EXPECT_EQ(Dec_Add(a, a, a, sizeof a), 4);
  EXPECT_STREQ(a, "2.50");
  EXPECT_EQ(Dec_Mul(a, "10", a, sizeof a), 5);
  EXPECT_STREQ(a, "25.00");

  char small[4];
  // "101.00" needs seven bytes with its terminator.
  EXPECT_EQ(Dec_Add("100.00", "1", small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  char s[5] = "5";
  // "5.0000" needs seven bytes and so does "0.0005" below; both calls must leave the five-byte
  // buffer as it was.
  EXPECT_EQ(Dec_SetScale(s, sizeof s, 4), -1);
  EXPECT_STREQ(s, "5");
  EXPECT_EQ(Dec_InsertPoint(s, sizeof s, 4), nullptr);
  EXPECT_STREQ(s, "5");

  // wrap-around instead of undefined behaviour on absurd inputs
  EXPECT_EQ(Dec_Mod("-9223372036854775808", "-1", a, sizeof a), 1);
  EXPECT_STREQ(a, "0");
  // Forty nines exceed 64 bits, so the product is a wrapped number; the test asks only that some
  // text comes back.
  std::string big(40, '9');
  char out[64];
  EXPECT_GT(Dec_Mul(big.c_str(), big.c_str(), out, sizeof out), 0);
}

}  // namespace
