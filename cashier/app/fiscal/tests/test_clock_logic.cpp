// The clock arithmetic and the date check.
#include <gtest/gtest.h>

#include "fr_testkit.h"

namespace {

TEST(Minutes, EarlierLeapDaysCountAndMonthsAreChecked) {
  // Across the year end after a leap year: 4 minutes, not 1436.
  EXPECT_EQ(MinutesBetween("311224", "2358", "010125", "0002"), 4);
  EXPECT_EQ(MinutesBetween("280224", "2359", "010324", "0000"), 1441);  // 29.02.2024 between
  EXPECT_EQ(MinutesBetween("280223", "2359", "010323", "0000"), 1);
  EXPECT_EQ(MinutesBetween("010100", "0000", "010101", "0000"), 366 * 1440);
  EXPECT_EQ(MinutesSince2000(0, 1, 1, 0, 0), 1440);
  EXPECT_EQ(MinutesBetween("011300", "0000", "010100", "0000"), -1);
  EXPECT_EQ(MinutesBetween("010000", "0000", "010100", "0000"), -1);
}

TEST(DateCheck, RealMonthLengths) {
  EXPECT_FALSE(FR_DateIsValid(31, 4, 2025));
  EXPECT_FALSE(FR_DateIsValid(29, 2, 2023));
  EXPECT_TRUE(FR_DateIsValid(29, 2, 2024));
  EXPECT_FALSE(FR_DateIsValid(30, 2, 2024));
  EXPECT_TRUE(FR_DateIsValid(31, 12, 2025));
  EXPECT_FALSE(FR_DateIsValid(0, 1, 2025));
  EXPECT_FALSE(FR_DateIsValid(1, 13, 2025));
  EXPECT_TRUE(FR_DateIsValid(29, 2, 2000));
  EXPECT_FALSE(FR_DateIsValid(29, 2, 2100));
}

TEST(DateTimeKeys, TerminalAndControllerPairs) {
  FrDateTimeForm f = {};
  memcpy(f.termDate, "010226", 7);
  memcpy(f.termTime, "1010", 5);
  memcpy(f.ctrlDate, "020226", 7);
  memcpy(f.ctrlTime, "2020", 5);
  EXPECT_EQ(FR_DateTimeKeyHandler(1, &f), 2);
  EXPECT_STREQ(f.date, "010226");
  EXPECT_STREQ(f.time, "1010");
  EXPECT_EQ(FR_DateTimeKeyHandler(2, &f), 2);
  EXPECT_STREQ(f.date, "020226");
  EXPECT_EQ(FR_DateTimeKeyHandler(3, &f), 0);
}

}  // namespace
