// Multi-tap key schemes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "zuKeyScheme.h"

namespace {

// Checks the multi-tap tables behind a static holder: a scheme number and a key select a string,
// and a press count selects one character of it. The fixture creates the holder before each test
// and frees it afterwards, so changes to a scheme don't reach the next test. The last test runs
// without the fixture, because it needs the holder to be absent at the start.
class KeyScheme : public ::testing::Test {
 protected:
  void SetUp() override { zuKeyScheme::Init(); }
  void TearDown() override { zuKeyScheme::Done(); }
};

TEST_F(KeyScheme, DefaultScheme) {
  // The count wraps at the string's length: key '2' has seven characters, so count 7 gives '2'
  // again and 9 gives index 2, 'B'. Count 255 on '9' lands on index 3, 'Y'.
  const struct {
    unsigned char key;
    unsigned char n;
    char want;
  } cases[] = {
      {'2', 0, '2'}, {'2', 1, 'A'}, {'2', 6, 'c'}, {'2', 7, '2'}, {'2', 9, 'B'},
      {'0', 4, '\r'}, {'0', 3, ' '}, {'1', 2, 'Z'}, {'7', 3, 'S'}, {'9', 3, 'Y'},
      {'9', 255, zuKeyScheme::defKeysScheme[9][255 % 7]},
      {'*', 0, 0},   {'#', 0, 0},   {'a', 0, 0},   {0, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zuKeyScheme::getKeySymbol(0, c.key, c.n), c.want) << c.key << " #" << (int)c.n;
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(0, '5'), "5JKLjkl");
  EXPECT_EQ(zuKeyScheme::getKeyScheme(0, '*'), nullptr);
  EXPECT_STREQ(zuKeyScheme::defKeysScheme[10], "*,'\"");
  EXPECT_STREQ(zuKeyScheme::defKeysScheme[11], "#+=_");
  ASSERT_NE(zuKeyScheme::handle->items[0], nullptr);
  EXPECT_STREQ(zuKeyScheme::handle->items[0]->strings[10], "*,'\"");  // stored, never answered
  // Init fills scheme 0 alone; 1 to 15 are valid but empty, and 16 is out of range.
  for (unsigned short i = 1; i < 16; ++i) EXPECT_EQ(zuKeyScheme::getKeyScheme(i, '2'), nullptr) << i;
  EXPECT_EQ(zuKeyScheme::getKeyScheme(16, '2'), nullptr);
}

TEST_F(KeyScheme, SetSchemeCopiesAndReplaces) {
  char mutableKey4[] = "";
  char two[] = "2\xC0\xC1\xC2";  // CP1251 letters ahead of the Latin ones
  // A full table has no null end mark, so reading must stop after twelve entries.
  const char* table[12] = {"0", "1", two, "3", mutableKey4, "5", "6", "7", "8", "9", "*", "#"};
  zuKeyScheme::setScheme(3, table);
  two[1] = 'X';  // the scheme keeps its own copy
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(3, '2'), "2\xC0\xC1\xC2");
  // Four characters here, so count 5 wraps to index 1.
  EXPECT_EQ(zuKeyScheme::getKeySymbol(3, '2', 5), '\xC0');
  EXPECT_EQ(zuKeyScheme::getKeyScheme(3, '4'), nullptr);  // empty string: no entry
  EXPECT_EQ(zuKeyScheme::getKeySymbol(3, '4', 0), 0);
  // A null table empties the scheme.
  zuKeyScheme::setScheme(3, nullptr);
  EXPECT_EQ(zuKeyScheme::getKeyScheme(3, '5'), nullptr);
  zuKeyScheme::setDefaultScheme(15);
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(15, '8'), "8TUVtuv");
  zuKeyScheme::setScheme(16, table);  // ignored
  zuKeyScheme::setScheme(0, table);
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(0, '1'), "1");
}

TEST_F(KeyScheme, NullEndedTableIsNotReadPastItsEnd) {
  // Five entries and the end mark, in memory that ends right there: reading
  // a twelfth entry would overrun it (AddressSanitizer would stop the test).
  const char** table = new const char*[6]{"0+", "1\xC0", "2\xC1", "3", "4", nullptr};
  zuKeyScheme::setScheme(1, table);
  // Freed before the lookups, so a scheme that kept the caller's array would read freed memory.
  delete[] table;
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(1, '1'), "1\xC0");
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(1, '4'), "4");
  for (unsigned char k = '5'; k <= '9'; ++k) EXPECT_EQ(zuKeyScheme::getKeyScheme(1, k), nullptr) << k;
}

TEST(KeySchemeNoHolder, NeutralAnswers) {
  ASSERT_EQ(zuKeyScheme::handle, nullptr);
  const char* table[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};
  zuKeyScheme::setScheme(0, table);  // does nothing without a holder
  EXPECT_EQ(zuKeyScheme::handle, nullptr);
  EXPECT_EQ(zuKeyScheme::getKeyScheme(0, '2'), nullptr);
  EXPECT_EQ(zuKeyScheme::getKeySymbol(0, '2', 0), 0);
  zuKeyScheme::Done();
  zuKeyScheme::Init();
  zuKeyScheme::Init();  // a second Init keeps the holder
  EXPECT_STREQ(zuKeyScheme::getKeyScheme(0, '3'), "3DEFdef");
  // One Done undoes both Inits, as they are not counted.
  zuKeyScheme::Done();
  EXPECT_EQ(zuKeyScheme::handle, nullptr);
}

}  // namespace
