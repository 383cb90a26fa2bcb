// The dialog's log keeps the lines its widget can show.
#include <gtest/gtest.h>

#include <string>

#include "ofd.h"

TEST(DialogLog, KeepsWhatTheWidgetShowsAndStaysInItsBuffer) {
  char t[4096] = "";
  // 44 pixels: (44 - 4) / 8 - 1 = 4 line feeds before the new line, so the
  // five lines that fit the widget's 40 pixels
  for (int i = 1; i <= 6; ++i) OFD_MultiLineAppend(t, sizeof t, 44, ("L" + std::to_string(i)).c_str());
  EXPECT_STREQ(t, "L2\nL3\nL4\nL5\nL6");
  // a text ending in a line feed gets none more
  char u[64] = "A\n";
  OFD_MultiLineAppend(u, sizeof u, 196, "B");
  EXPECT_STREQ(u, "A\nB");
  // a long line in a small buffer: older lines go, the text stays terminated
  char v[16] = "";
  OFD_MultiLineAppend(v, sizeof v, 196, "12345");
  OFD_MultiLineAppend(v, sizeof v, 196, "abcdefghij");
  EXPECT_STREQ(v, "abcdefghij");
  OFD_MultiLineAppend(v, sizeof v, 196, "0123456789ABCDEFGHIJ");
  EXPECT_EQ(strlen(v), 15u);
  EXPECT_STREQ(v, "0123456789ABCDE");
}
