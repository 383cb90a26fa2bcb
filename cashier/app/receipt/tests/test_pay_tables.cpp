// The payment menu's names from the register.
#include <gtest/gtest.h>

#include "pay_tables.h"
#include "scripted_port.h"

namespace {

TEST(PayMenu, EmptyNamesFromTheRegister) {
  // The menu is global to the process, so entries from elsewhere are removed first.
  PayMenu_Clear();
  PayMenu_Add(0, 1, "");
  PayMenu_Add(1, 2, "КАРТА");
  PayMenu_Add(255, 0, "");
  PayMenu_Add(2, 3, "");
  cfntest::ScriptedPort port;
  port.answers[0x4B] = {"00", "\x8D\x80\x8B", "00", "00", "00", "00", "1.00"};  // "НАЛ" in CP866
  // Two of four entries qualify: "КАРТА" already has a name and index 255 is skipped.
  EXPECT_EQ(PayMenu_LoadNames(&port), 2);
  EXPECT_EQ(port.Codes(), (std::vector<int>{0x4B, 0x4B}));
  EXPECT_EQ(port.sent[0].fields[0], "00");
  // The entry's index is sent, not its position in the menu.
  EXPECT_EQ(port.sent[1].fields[0], "02");
  EXPECT_STREQ(PayMenu_Table()[0].name, "\xCD\xC0\xCB");
  EXPECT_STREQ(PayMenu_Table()[1].name, "КАРТА");
  EXPECT_STREQ(PayMenu_Table()[2].name, "");
  EXPECT_EQ(PayMenu_LoadNames(nullptr), -1);
}

}  // namespace
